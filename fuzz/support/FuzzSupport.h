#pragma once

// What every fuzz target shares: a private home for the files the parsers
// read and write, a quiet Qt, the application object, and small helpers to
// turn the fuzzer's bytes into the files and pieces the parsers take.
//
// Threads: the fuzzer's thread only (it is the Qt main thread of the target).

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace tbfuzz {

enum class App { Core, Gui, Widgets };

// Once per process, before the first input: HOME, the XDG folders and TMPDIR
// point at a fresh temporary folder (child processes inherit them), the
// offscreen platform is chosen, Qt's messages are dropped (TB_FUZZ_VERBOSE=1
// keeps them), and the application object of the given kind is made. Later
// calls return at once.
void init(App kind);

// The input as bytes Qt owns (a deep copy: nothing reads the fuzzer's buffer later).
QByteArray bytes(const uint8_t* data, size_t size);

// A path in the private temporary folder; the same name gives the same path.
QString scratchPath(const QString& name);
// Replaces the file's content; false when it cannot be written.
bool writeFile(const QString& path, const QByteArray& content);

// The input cut at its first NUL byte: the part before and the part after
// (empty when there is none). Lets one input carry two documents.
std::pair<QByteArray, QByteArray> splitAtNul(const QByteArray& input);

// Runs the event loop until done() holds or timeoutMs passed; false on time-out.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);

} // namespace tbfuzz
