#pragma once

#include <QString>
#include <QStringList>

// "VstStateConfig.json" of a device: {"channels": {channel name: [plug-in
// keys switched on, top row first]}}. Writing one channel keeps the other
// channels and every other member of the file as they were read.
//
// The file is replaced whole through a temporary file, so a crash mid-write
// leaves the previous one. A file that exists but cannot be read or parsed
// is set aside (".bad-" and the time) before a new one is written, so the
// other channels it may still hold are not lost; when it cannot be set
// aside nothing is written.
//
// Threads: main thread (it does file I/O).
class VstStateFile
{
public:
    VstStateFile() = delete;

    // False, with the reason logged, when nothing was written.
    static bool writeChannel(const QString& path, const QString& channelName, const QStringList& keys);
};
