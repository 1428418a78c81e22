#pragma once

namespace tbtest {

// A file or folder of the build or the source tree, given relative to the
// build folder (tb_test_paths in cmake/TbTargets.cmake names them so), as an
// absolute path in the build folder the running program belongs to: the
// parent of its bin/ folder, where every program of the build lands. The
// text stays valid until the program ends, like a string literal; it works
// before the application object exists. Any thread.
const char* buildPath(const char* relativeToBuild);

} // namespace tbtest
