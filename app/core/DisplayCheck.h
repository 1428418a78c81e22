#pragma once

#include <QString>

// Whether the program can open its windows at all. Without a display Qt's
// windowing platforms abort the start with a message that does not say what
// to do; the program ends with a line that does instead.
class DisplayCheck
{
public:
    DisplayCheck() = delete;

    // The one line to print before ending when the platform Qt will use
    // (the -platform argument, else QT_QPA_PLATFORM, else the default) needs
    // a display and neither DISPLAY nor WAYLAND_DISPLAY names one; empty when
    // the start may go on. The line names the command to run on a virtual
    // display: TONEBENCH_LAUNCH_COMMAND when the program was started by a
    // launcher that sets it, else argv[0]. Before the application object
    // exists, main thread.
    static QString missingDisplayMessage(int argc, const char* const* argv);
};
