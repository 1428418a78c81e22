/*
 * Converts plug-in and channel records to variant maps and back. The VstInfo keys are spelled out
 * in both directions, so a change to one needs the same change in the other. Channel fields
 * instead run through the ChannelFields tables, whose entries pair a key with a member pointer, so
 * toMap() and fromMapChannel() stay in step by themselves.
 */
#include "RecordMap.h"

#include "ChannelFields.h"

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

// Keeps the order of the entries; a missing key and a value that is no list both give an empty
// list.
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
    // Goes out as text because a JavaScript number is a double: 9007199254740993 would come back
    // as 9007199254740992.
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
    // Generic because each table holds member pointers of a different type; lists need their own
    // loop for the conversion.
    const auto put = [&](const auto& fields) {
        for (const auto& f : fields)
            m.insert(QLatin1String(f.key), c.*f.member);
    };
    put(ChannelFields::texts);
    put(ChannelFields::wholes);
    put(ChannelFields::flags);
    put(ChannelFields::levels);
    for (const auto& f : ChannelFields::lists)
        m.insert(QLatin1String(f.key), toVariantList(c.*f.member));
    return m;
}

VstInfo RecordMap::fromMapVst(const QVariantMap& m)
{
    VstInfo info;
    bool ok = false;
    // Reading through toString() accepts both "42" and a numeric 42; text such as "12a" fails to
    // parse and gives 0.
    const qint64 id = m.value(QStringLiteral("vstId")).toString().toLongLong(&ok, 10);
    info.vstId = ok ? id : 0;
    info.vstName = m.value(QStringLiteral("vstName")).toString();
    info.vstFilePath = m.value(QStringLiteral("vstFilePath")).toString();
    // Only a missing key gives -1; an unreadable value becomes 0, which looks like a real index.
    info.vstIndex = readInt(m, QStringLiteral("vstIndex"), -1);
    info.vstState = readInt(m, QStringLiteral("vstState"), 0);
    info.vstView = readBool(m, QStringLiteral("vstView"), false);
    return info;
}

AudioChannelInfo RecordMap::fromMapChannel(const QVariantMap& m)
{
    AudioChannelInfo c;
    for (const auto& f : ChannelFields::texts)
        c.*f.member = m.value(QLatin1String(f.key)).toString();
    // Whole numbers and flags carry their own default in the table; missing texts become empty and
    // missing levels 0.0.
    for (const auto& f : ChannelFields::wholes)
        c.*f.member = readInt(m, QLatin1String(f.key), f.missing);
    for (const auto& f : ChannelFields::flags)
        c.*f.member = readBool(m, QLatin1String(f.key), f.missing);
    for (const auto& f : ChannelFields::levels)
        c.*f.member = m.value(QLatin1String(f.key)).toDouble();
    for (const auto& f : ChannelFields::lists)
        c.*f.member = readList(m, QLatin1String(f.key));
    return c;
}
