#pragma once

#include <QString>

// The interface's sample rate and buffer size as remembered per device in the
// program's small settings store ("Tonebench"/"SoundPad"), under
// "asio/<uid>/", and the latency display switch "asio/statusDisplay". Main
// thread.
class FormatSettings
{
public:
    FormatSettings() = delete;

    // "asio/<uid>/<key>": the UID trimmed, "unknown" when empty, with "/",
    // "\" and ":" turned into "_" so it stays one level of the key.
    static QString deviceSettingsKey(const QString& uid, const QString& key);
    // 0 when nothing is saved for the device.
    static double loadSavedSampleRate(const QString& uid);
    static int loadSavedPreferredSize(const QString& uid);
    static void saveSampleRate(const QString& uid, double rate);
    static void savePreferredSize(const QString& uid, int size);
    // Whether the main window shows the latency strip; true when never set.
    static bool showDelayTime();
};
