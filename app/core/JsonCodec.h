#pragma once

#include "AudioChannelInfo.h"
#include "VstInfo.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The one JSON form of the shared records. Reading is forgiving: a missing key
// or a value of another JSON type gives a fixed default, never an error.
class JsonCodec
{
public:
    JsonCodec() = delete;

    // Plug-in object: "vstId" (decimal text), "vstName", "vstFilePath",
    // "vstIndex", "vstState", "vstView". The catalogue fields are not part of it.
    static QJsonObject toJson(const VstInfo& info);
    static VstInfo fromJsonVst(const QJsonObject& object);

    // Channel object: every field under its own name. Missing gains read as 0,
    // not as the record's default of 100.
    static QJsonObject toJson(const AudioChannelInfo& info);
    static AudioChannelInfo fromJsonChannel(const QJsonObject& object);

    static QJsonArray toJsonStringList(const QList<QString>& list);
    // A non-string element gives an empty entry rather than being skipped.
    static QStringList fromJsonStringList(const QJsonArray& array);
};
