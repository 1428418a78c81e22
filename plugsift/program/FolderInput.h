#pragma once

#include <QStringList>

class StdinReader;

// The folder phase of the worker's standard input (main thread, before the
// event loop): one folder per line, trimmed, blank lines skipped, closed by
// "END_INPUT". Returns true at "END_INPUT" (even with no folder), and at the
// end of input exactly when at least one folder was read. Lines after
// "END_INPUT" stay in the reader for the stop monitor.
bool readDirectoriesFromStdin(QStringList& folders, StdinReader& input);
