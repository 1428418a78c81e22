#include "RecordMap.h"

namespace {

QVariantList toVariantList(const QStringList& list)
{
    QVariantList out;
    out.reserve(list.size());
    for (const QString& s : list)
        out.append(s);
    return out;
}

// A missing key gives the default; a present value that does not convert gives 0.
int readInt(const QVariantMap& m, const QString& key, int def)
{
    const auto it = m.constFind(key);
    return it == m.constEnd() ? def : it->toInt();
}

bool readBool(const QVariantMap& m, const QString& key, bool def)
{
    const auto it = m.constFind(key);
    return it == m.constEnd() ? def : it->toBool();
}

QStringList readList(const QVariantMap& m, const QString& key)
{
    QStringList out;
    const auto it = m.constFind(key);
    if (it == m.constEnd())
        return out;
    const QVariantList list = it->toList();
    for (const QVariant& v : list)
        out.append(v.toString());
    return out;
}

} // namespace

QVariantMap RecordMap::toMap(const VstInfo& info)
{
    QVariantMap m;
    m.insert(QStringLiteral("vstId"), QString::number(info.vstId));
    m.insert(QStringLiteral("vstName"), info.vstName);
    m.insert(QStringLiteral("vstFilePath"), info.vstFilePath);
    m.insert(QStringLiteral("vstIndex"), info.vstIndex);
    m.insert(QStringLiteral("vstState"), info.vstState);
    m.insert(QStringLiteral("vstView"), info.vstView);
    return m;
}

QVariantMap RecordMap::toMap(const AudioChannelInfo& c)
{
    QVariantMap m;
    m.insert(QStringLiteral("channelName"), c.channelName);
    m.insert(QStringLiteral("bindAliasName"), c.bindAliasName);
    m.insert(QStringLiteral("leftAliasName"), c.leftAliasName);
    m.insert(QStringLiteral("rightAliasName"), c.rightAliasName);
    m.insert(QStringLiteral("leftChannelId"), c.leftChannelId);
    m.insert(QStringLiteral("rightChannelId"), c.rightChannelId);
    m.insert(QStringLiteral("streamGain"), c.streamGain);
    m.insert(QStringLiteral("chatGain"), c.chatGain);
    m.insert(QStringLiteral("outputGain"), c.outputGain);
    m.insert(QStringLiteral("allMute"), c.allMute);
    m.insert(QStringLiteral("streamMute"), c.streamMute);
    m.insert(QStringLiteral("chatMute"), c.chatMute);
    m.insert(QStringLiteral("isSolo"), c.isSolo);
    m.insert(QStringLiteral("isVisible"), c.isVisible);
    m.insert(QStringLiteral("isLink"), c.isLink);
    m.insert(QStringLiteral("isBind"), c.isBind);
    m.insert(QStringLiteral("isInput"), c.isInput);
    m.insert(QStringLiteral("isVirtual"), c.isVirtual);
    m.insert(QStringLiteral("leftLevel"), c.leftLevel);
    m.insert(QStringLiteral("rightLevel"), c.rightLevel);
    m.insert(QStringLiteral("processInfoList"), toVariantList(c.processInfoList));
    m.insert(QStringLiteral("vstPlugsList"), toVariantList(c.vstPlugsList));
    return m;
}

VstInfo RecordMap::fromMapVst(const QVariantMap& m)
{
    VstInfo info;
    bool ok = false;
    const qint64 id = m.value(QStringLiteral("vstId")).toString().toLongLong(&ok, 10);
    info.vstId = ok ? id : 0;
    info.vstName = m.value(QStringLiteral("vstName")).toString();
    info.vstFilePath = m.value(QStringLiteral("vstFilePath")).toString();
    info.vstIndex = readInt(m, QStringLiteral("vstIndex"), -1);
    info.vstState = readInt(m, QStringLiteral("vstState"), 0);
    info.vstView = readBool(m, QStringLiteral("vstView"), false);
    return info;
}

AudioChannelInfo RecordMap::fromMapChannel(const QVariantMap& m)
{
    AudioChannelInfo c;
    c.channelName = m.value(QStringLiteral("channelName")).toString();
    c.bindAliasName = m.value(QStringLiteral("bindAliasName")).toString();
    c.leftAliasName = m.value(QStringLiteral("leftAliasName")).toString();
    c.rightAliasName = m.value(QStringLiteral("rightAliasName")).toString();
    c.leftChannelId = readInt(m, QStringLiteral("leftChannelId"), -1);
    c.rightChannelId = readInt(m, QStringLiteral("rightChannelId"), -1);
    c.streamGain = readInt(m, QStringLiteral("streamGain"), 0);
    c.chatGain = readInt(m, QStringLiteral("chatGain"), 0);
    c.outputGain = readInt(m, QStringLiteral("outputGain"), 0);
    c.allMute = readBool(m, QStringLiteral("allMute"), false);
    c.streamMute = readBool(m, QStringLiteral("streamMute"), false);
    c.chatMute = readBool(m, QStringLiteral("chatMute"), false);
    c.isSolo = readBool(m, QStringLiteral("isSolo"), false);
    c.isVisible = readBool(m, QStringLiteral("isVisible"), true);
    c.isLink = readBool(m, QStringLiteral("isLink"), false);
    c.isBind = readBool(m, QStringLiteral("isBind"), false);
    c.isInput = readBool(m, QStringLiteral("isInput"), false);
    c.isVirtual = readBool(m, QStringLiteral("isVirtual"), false);
    c.leftLevel = m.value(QStringLiteral("leftLevel")).toDouble();
    c.rightLevel = m.value(QStringLiteral("rightLevel")).toDouble();
    c.processInfoList = readList(m, QStringLiteral("processInfoList"));
    c.vstPlugsList = readList(m, QStringLiteral("vstPlugsList"));
    return c;
}
