/*
 * Opens the settings store and makes device ids usable within its keys.
 */
#include "SettingsStore.h"

QSettings SettingsStore::open()
{
    return QSettings(QStringLiteral("Tonebench"), QStringLiteral("SoundPad"));
}

QString SettingsStore::deviceKeyPart(const QString& deviceId)
{
    QString id = deviceId.trimmed();
    if (id.isEmpty())
        id = QStringLiteral("unknown");
    // QSettings splits keys at "/"; "usb:1/2" becomes "usb_1_2".
    for (QChar c : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':')})
        id.replace(c, QLatin1Char('_'));
    return id;
}
