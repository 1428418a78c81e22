/*
 * Hands a folder to the desktop services as a file URL.
 */
#include "DesktopOpener.h"

#include <QDesktopServices>

bool DesktopOpener::openFolder(const QString& folder)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
