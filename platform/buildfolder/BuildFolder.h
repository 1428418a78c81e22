#pragma once

// Files and folders of the build, and of the source tree, for code that runs
// from the build: the test plug-ins and helper programs that tests, demos and
// benchmarks start, and a stand-in machine root inside the build folder. They
// are compiled in relative to the build folder (tb_build_paths in
// cmake/TbTargets.cmake) and found again when the program runs: an absolute
// path in a compile line differs between clones, and a fresh clone could then
// not be served from the compiler cache another one filled.
namespace BuildFolder {

// relativeToBuild as an absolute path in the build folder the running program
// belongs to: the parent of its bin/ folder, where every program of the build
// lands. The text stays valid until the program ends, like a string literal;
// it works before the application object exists. Any thread.
const char* path(const char* relativeToBuild);

} // namespace BuildFolder
