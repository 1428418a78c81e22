/*
 * Updates one channel in a device's state file by reading the whole object, replacing that
 * channel's key list and writing the object back.
 */
#include "VstStateFile.h"

#include "JsonFile.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

namespace {
const char* const kLog = "[VstListModel]";
}

bool VstStateFile::writeChannel(const QString& path, const QString& channelName, const QStringList& keys)
{
    const JsonFile::ReadResult read = JsonFile::readObject(path);
    QJsonObject root;
    switch (read.status) {
    case JsonFile::Status::Ok:
        root = read.object;
        break;
    // No file yet is a normal start: root stays empty and the write below creates the file.
    case JsonFile::Status::Missing:
        break;
    case JsonFile::Status::Unreadable:
    case JsonFile::Status::Invalid:
        // An empty result means the old file is still in place, so writing would overwrite it.
        if (JsonFile::setAside(path, kLog).isEmpty()) {
            qWarning().noquote() << kLog << "saveVstStateToFile: cannot write to" << path;
            return false;
        }
        break;
    }
    // A missing "channels" member reads as an empty object, so the first channel creates it.
    QJsonObject channels = root.value(QStringLiteral("channels")).toObject();
    channels.insert(channelName, QJsonArray::fromStringList(keys));
    root.insert(QStringLiteral("channels"), channels);
    QString error;
    if (!JsonFile::writeObject(path, root, &error)) {
        qWarning().noquote() << kLog << "saveVstStateToFile: cannot write to" << path << error;
        return false;
    }
    return true;
}
