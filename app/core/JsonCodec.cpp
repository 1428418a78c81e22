#include "JsonCodec.h"

#include <QJsonValue>

namespace {

QString readString(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// Whole numbers within 32 bits only; 2.5 or 2^32 give the default.
int readInt(const QJsonObject& o, const char* key, int def)
{
    return o.value(QLatin1String(key)).toInt(def);
}

bool readBool(const QJsonObject& o, const char* key, bool def)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() ? v.toBool() : def;
}

double readDouble(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? v.toDouble() : 0.0;
}

void readList(const QJsonObject& o, const char* key, QStringList& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isArray())
        out = JsonCodec::fromJsonStringList(v.toArray());
}

} // namespace

QJsonObject JsonCodec::toJson(const VstInfo& info)
{
    QJsonObject o;
    o.insert(QStringLiteral("vstId"), QString::number(info.vstId));
    o.insert(QStringLiteral("vstName"), info.vstName);
    o.insert(QStringLiteral("vstFilePath"), info.vstFilePath);
    o.insert(QStringLiteral("vstIndex"), info.vstIndex);
    o.insert(QStringLiteral("vstState"), info.vstState);
    o.insert(QStringLiteral("vstView"), info.vstView);
    return o;
}

VstInfo JsonCodec::fromJsonVst(const QJsonObject& o)
{
    VstInfo info;
    bool ok = false;
    const qint64 id = readString(o, "vstId").toLongLong(&ok, 10);
    info.vstId = ok ? id : 0;
    info.vstName = readString(o, "vstName");
    info.vstFilePath = readString(o, "vstFilePath");
    info.vstIndex = readInt(o, "vstIndex", -1);
    info.vstState = readInt(o, "vstState", 0);
    info.vstView = readBool(o, "vstView", false);
    return info;
}

QJsonObject JsonCodec::toJson(const AudioChannelInfo& c)
{
    QJsonObject o;
    o.insert(QStringLiteral("channelName"), c.channelName);
    o.insert(QStringLiteral("bindAliasName"), c.bindAliasName);
    o.insert(QStringLiteral("leftAliasName"), c.leftAliasName);
    o.insert(QStringLiteral("rightAliasName"), c.rightAliasName);
    o.insert(QStringLiteral("recordingPath"), c.recordingPath);
    o.insert(QStringLiteral("leftChannelId"), c.leftChannelId);
    o.insert(QStringLiteral("rightChannelId"), c.rightChannelId);
    o.insert(QStringLiteral("streamGain"), c.streamGain);
    o.insert(QStringLiteral("chatGain"), c.chatGain);
    o.insert(QStringLiteral("outputGain"), c.outputGain);
    o.insert(QStringLiteral("allMute"), c.allMute);
    o.insert(QStringLiteral("streamMute"), c.streamMute);
    o.insert(QStringLiteral("chatMute"), c.chatMute);
    o.insert(QStringLiteral("isSolo"), c.isSolo);
    o.insert(QStringLiteral("isVisible"), c.isVisible);
    o.insert(QStringLiteral("isLink"), c.isLink);
    o.insert(QStringLiteral("isBind"), c.isBind);
    o.insert(QStringLiteral("isInput"), c.isInput);
    o.insert(QStringLiteral("isVirtual"), c.isVirtual);
    o.insert(QStringLiteral("leftLevel"), c.leftLevel);
    o.insert(QStringLiteral("rightLevel"), c.rightLevel);
    o.insert(QStringLiteral("processInfoList"), toJsonStringList(c.processInfoList));
    o.insert(QStringLiteral("vstPlugsList"), toJsonStringList(c.vstPlugsList));
    return o;
}

AudioChannelInfo JsonCodec::fromJsonChannel(const QJsonObject& o)
{
    AudioChannelInfo c;
    c.channelName = readString(o, "channelName");
    c.bindAliasName = readString(o, "bindAliasName");
    c.leftAliasName = readString(o, "leftAliasName");
    c.rightAliasName = readString(o, "rightAliasName");
    c.recordingPath = readString(o, "recordingPath");
    c.leftChannelId = readInt(o, "leftChannelId", -1);
    c.rightChannelId = readInt(o, "rightChannelId", -1);
    c.streamGain = readInt(o, "streamGain", 0);
    c.chatGain = readInt(o, "chatGain", 0);
    c.outputGain = readInt(o, "outputGain", 0);
    c.allMute = readBool(o, "allMute", false);
    c.streamMute = readBool(o, "streamMute", false);
    c.chatMute = readBool(o, "chatMute", false);
    c.isSolo = readBool(o, "isSolo", false);
    c.isVisible = readBool(o, "isVisible", true);
    c.isLink = readBool(o, "isLink", false);
    c.isBind = readBool(o, "isBind", false);
    c.isInput = readBool(o, "isInput", false);
    c.isVirtual = readBool(o, "isVirtual", false);
    c.leftLevel = readDouble(o, "leftLevel");
    c.rightLevel = readDouble(o, "rightLevel");
    readList(o, "processInfoList", c.processInfoList);
    readList(o, "vstPlugsList", c.vstPlugsList);
    return c;
}

QJsonArray JsonCodec::toJsonStringList(const QList<QString>& list)
{
    QJsonArray a;
    for (const QString& s : list)
        a.append(s);
    return a;
}

QStringList JsonCodec::fromJsonStringList(const QJsonArray& array)
{
    QStringList out;
    out.reserve(array.size());
    for (const QJsonValue& v : array)
        out.append(v.isString() ? v.toString() : QString());
    return out;
}
