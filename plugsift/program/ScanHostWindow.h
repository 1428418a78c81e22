#pragma once

class QWidget;

// The scan's host window: one native, off-screen, frameless tool window of
// 64 by 64 pixels that the process owns while the library scans. Created on
// the first call (main thread, after the application object) and kept for
// the life of the process.
class ScanHostWindow
{
public:
    ScanHostWindow() = delete;

    static QWidget* instance();
};
