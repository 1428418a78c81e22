#pragma once

#include <QUrl>

// Opens a folder in the desktop's file manager. The program goes through the
// desktop services; tests record the calls instead. Main thread only.
class DesktopOpener
{
public:
    virtual ~DesktopOpener() = default;

    virtual bool openFolder(const QString& folder);
};
