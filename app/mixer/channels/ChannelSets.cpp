/*
 * Builds the mixer's channel rows from fixed names and ids, and converts a hardware list between
 * separate and stereo-bound inputs. All lists go through one record helper, which sets only
 * identity fields and leaves the rest at the defaults of AudioChannelInfo. Rows are found by
 * channelName, so the literals here must stay the same in every function that builds or searches
 * for them.
 */
#include "ChannelSets.h"

namespace {

// The one alias fills the bind, left and right names alike, so a fresh row reads the same whether
// it is bound or not.
AudioChannelInfo record(const QString& name, const QString& alias, int left, int right, bool isInput, bool isVirtual,
                        bool isBind)
{
    AudioChannelInfo info;
    info.channelName = name;
    info.bindAliasName = alias;
    info.leftAliasName = alias;
    info.rightAliasName = alias;
    info.leftChannelId = left;
    info.rightChannelId = right;
    info.isInput = isInput;
    info.isVirtual = isVirtual;
    info.isBind = isBind;
    return info;
}

AudioChannelInfo in2Record()
{
    return record(QStringLiteral("In 2"), QStringLiteral("In2"), 2, -1, true, false, false);
}

AudioChannelInfo otgRecord()
{
    return record(QStringLiteral("OTG Input 1/2"), QStringLiteral("OTG input 1/2"), 3, 4, true, false, false);
}

int indexOfName(const QList<AudioChannelInfo>& list, const QString& name)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).channelName == name)
            return i;
    }
    return -1;
}

} // namespace

QList<AudioChannelInfo> ChannelSets::hardwareInputs(int inputChannelCount)
{
    QList<AudioChannelInfo> list;
    if (inputChannelCount > 0)
        list.append(record(QStringLiteral("In 1"), QStringLiteral("In1"), 1, -1, true, false, false));
    if (inputChannelCount > 1)
        list.append(in2Record());
    // The OTG pair uses ids 3 and 4, so a device with three inputs gets only In 1 and In 2.
    if (inputChannelCount > 3)
        list.append(otgRecord());
    return list;
}

QList<AudioChannelInfo> ChannelSets::busOutputs()
{
    return {record(QStringLiteral("Stream Input"), QStringLiteral("Stream Input"), 200, 201, false, false, true),
            record(QStringLiteral("Chat Input"), QStringLiteral("Chat Input"), 202, 203, false, false, true)};
}

QList<AudioChannelInfo> ChannelSets::applicationChannels()
{
    QList<AudioChannelInfo> list;
    // Pair 1, for example, gives "Playback 3/4" with ids 102 and 103. virtualChannelName reverses
    // this numbering, so the two must change together.
    for (int pair = 0; pair < 3; ++pair) {
        const QString name = QStringLiteral("Playback %1/%2").arg(2 * pair + 1).arg(2 * pair + 2);
        list.append(record(name, name, 100 + 2 * pair, 101 + 2 * pair, true, true, false));
    }
    return list;
}

QList<AudioChannelInfo> ChannelSets::effectsReturns()
{
    struct Row {
        const char* name;
        int left, right;
    };
    // Ids repeat between rows: "Fx 1/2" and "Fx 3/4" both carry 1 and 2. Only the name tells these
    // rows apart.
    static const Row rows[] = {{"Fx 1/2", 1, 2}, {"Fx 3", 1, -1}, {"Fx 4", 2, -1}, {"Fx 3/4", 1, 2}, {"Fx 5/6", 3, 4}};
    QList<AudioChannelInfo> list;
    for (const Row& row : rows) {
        const QString name = QString::fromLatin1(row.name);
        list.append(record(name, name, row.left, row.right, true, false, false));
    }
    return list;
}

void ChannelSets::bindInputs(QList<AudioChannelInfo>& list, bool bind, int inputChannelCount)
{
    int first = -1;
    for (int i = 0; i < list.size() && first < 0; ++i) {
        const QString& name = list.at(i).channelName;
        if (name == QLatin1String("In 1") || name == QLatin1String("In 1/2"))
            first = i;
    }
    // Binding needs two inputs. With one input a bind request is handled as unbound, and an "In
    // 1/2" row turns back into "In 1".
    const bool bound = bind && inputChannelCount > 1;
    if (first >= 0 && inputChannelCount > 0) {
        // The row is rewritten where it stands, so its gains, mutes and other settings survive
        // both binding and unbinding.
        AudioChannelInfo& in1 = list[first];
        const QString name = bound ? QStringLiteral("In 1/2") : QStringLiteral("In 1");
        const QString alias = bound ? QStringLiteral("In 1/2") : QStringLiteral("In1");
        in1.channelName = name;
        in1.bindAliasName = in1.leftAliasName = in1.rightAliasName = alias;
        in1.leftChannelId = 1;
        in1.rightChannelId = bound ? 2 : -1;
        in1.isBind = bound;
    }
    if (bound) {
        // Removing "In 2" also drops its settings; a later unbind inserts a row with default ones.
        for (int i = int(list.size()) - 1; i >= 0; --i) {
            if (list.at(i).channelName == QLatin1String("In 2")) {
                list.removeAt(i);
                break;
            }
        }
    } else if (indexOfName(list, QStringLiteral("In 2")) < 0 && inputChannelCount > 1 && first >= 0) {
        // Nothing has been removed on this branch, so first still points at the In 1 row and the
        // new row lands right behind it.
        list.insert(first + 1, in2Record());
    }
    if (indexOfName(list, QStringLiteral("OTG Input 1/2")) < 0 && inputChannelCount >= 4)
        list.append(otgRecord());
}

QString ChannelSets::virtualChannelName(int channelId)
{
    // The range test must come before the division: id 99 would give -1 / 2, which truncates to 0
    // and would pass for the first pair. Id 103 gives pair 1, "Playback 3/4".
    if (channelId < 100 || channelId > 105)
        return QString();
    const int pair = (channelId - 100) / 2;
    return QStringLiteral("Playback %1/%2").arg(2 * pair + 1).arg(2 * pair + 2);
}
