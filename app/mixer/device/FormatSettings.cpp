/*
 * Loads and saves per-device audio values and one display switch. Each call opens the settings
 * store anew, so nothing is cached here between a save and the next load.
 */
#include "FormatSettings.h"

#include "SettingsStore.h"

namespace {

QSettings store()
{
    return SettingsStore::open();
}

} // namespace

QString FormatSettings::deviceSettingsKey(const QString& uid, const QString& key)
{
    return QStringLiteral("asio/%1/%2").arg(SettingsStore::deviceKeyPart(uid), key);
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
