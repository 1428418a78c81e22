#include "FormatSettings.h"

#include <QSettings>

namespace {

QSettings store()
{
    return QSettings(QStringLiteral("Tonebench"), QStringLiteral("SoundPad"));
}

} // namespace

QString FormatSettings::deviceSettingsKey(const QString& uid, const QString& key)
{
    QString id = uid.trimmed();
    if (id.isEmpty())
        id = QStringLiteral("unknown");
    for (QChar c : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':')})
        id.replace(c, QLatin1Char('_'));
    return QStringLiteral("asio/%1/%2").arg(id, key);
}

double FormatSettings::loadSavedSampleRate(const QString& uid)
{
    return store().value(deviceSettingsKey(uid, QStringLiteral("currentSampleRate")), 0.0).toDouble();
}

int FormatSettings::loadSavedPreferredSize(const QString& uid)
{
    return store().value(deviceSettingsKey(uid, QStringLiteral("preferredSize")), 0).toInt();
}

void FormatSettings::saveSampleRate(const QString& uid, double rate)
{
    store().setValue(deviceSettingsKey(uid, QStringLiteral("currentSampleRate")), rate);
}

void FormatSettings::savePreferredSize(const QString& uid, int size)
{
    store().setValue(deviceSettingsKey(uid, QStringLiteral("preferredSize")), size);
}

bool FormatSettings::showDelayTime()
{
    return store().value(QStringLiteral("asio/statusDisplay"), true).toBool();
}
