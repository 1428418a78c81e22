/*
 * Converts plug-in and channel records to JSON objects and back. Channel fields are driven by the
 * ChannelFields tables, which pair a key with a member pointer, so both directions walk the same
 * tables and stay in step. The small readers at the top check the JSON type of a value before
 * using it, which is what turns bad input into defaults.
 */
#include "JsonCodec.h"

#include "ChannelFields.h"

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

// No conversion is attempted: the number 1 or the text "true" gives the default.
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

// When the value is not an array the target is left alone, so the record keeps what it was
// constructed with.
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
    // Text keeps all 64 bits; a reader that holds JSON numbers as doubles is exact only up to
    // 2^53, so 9007199254740993 would turn into 9007199254740992.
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
    // An id stored as a JSON number reads as empty text, fails to parse and becomes 0, as does
    // "12x".
    const qint64 id = readString(o, "vstId").toLongLong(&ok, 10);
    info.vstId = ok ? id : 0;
    info.vstName = readString(o, "vstName");
    info.vstFilePath = readString(o, "vstFilePath");
    // A missing index becomes -1, which sorts ahead of position 0 when the device's plug-in list
    // is loaded.
    info.vstIndex = readInt(o, "vstIndex", -1);
    info.vstState = readInt(o, "vstState", 0);
    info.vstView = readBool(o, "vstView", false);
    return info;
}

QJsonObject JsonCodec::toJson(const AudioChannelInfo& c)
{
    QJsonObject o;
    // Generic because each table has its own member type; insert picks the matching JSON type.
    const auto put = [&](const auto& fields) {
        for (const auto& f : fields)
            o.insert(QLatin1String(f.key), c.*f.member);
    };
    put(ChannelFields::texts);
    put(ChannelFields::wholes);
    put(ChannelFields::flags);
    put(ChannelFields::levels);
    // Lists need converting to an array first, so they cannot go through put.
    for (const auto& f : ChannelFields::lists)
        o.insert(QLatin1String(f.key), toJsonStringList(c.*f.member));
    // This field is handled outside the tables, here and in fromJsonChannel; the two lines must
    // keep the same key.
    o.insert(QStringLiteral("recordingPath"), c.recordingPath);
    return o;
}

AudioChannelInfo JsonCodec::fromJsonChannel(const QJsonObject& o)
{
    AudioChannelInfo c;
    for (const auto& f : ChannelFields::texts)
        c.*f.member = readString(o, f.key);
    // Each entry carries its own default for a missing key, which may differ from the record's
    // initial value.
    for (const auto& f : ChannelFields::wholes)
        c.*f.member = readInt(o, f.key, f.missing);
    for (const auto& f : ChannelFields::flags)
        c.*f.member = readBool(o, f.key, f.missing);
    for (const auto& f : ChannelFields::levels)
        c.*f.member = readDouble(o, f.key);
    for (const auto& f : ChannelFields::lists)
        readList(o, f.key, c.*f.member);
    c.recordingPath = readString(o, "recordingPath");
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
    // The empty placeholder keeps later entries at their positions: ["a", 5, "b"] gives "a", "",
    // "b".
    for (const QJsonValue& v : array)
        out.append(v.isString() ? v.toString() : QString());
    return out;
}
