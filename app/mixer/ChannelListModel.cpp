/*
 * Keeps one list of mixer strips as a Qt list model and passes the rows' gains and mutes on to the
 * mixer. A connect call binds the audio manager, loads its present list and subscribes to later
 * ones; the first load resets the model, later ones become row removals, replacements and
 * insertions. Strip actions find their row by name, store the value in the row and the
 * configuration, then send and announce it. A row with plug-ins is silenced at its raw input and
 * heard through an effects return, so m_insertMap redirects its gains, mutes and levels.
 */
#include "ChannelListModel.h"

#include "AudioChannelManage.h"
#include "ConfigManager.h"
#include "channels/ChannelRowRules.h"

#include <QDebug>
#include <QSet>

namespace {

// Built by counting from the first role to the last, so the enum must stay contiguous, with
// ChannelNameRole first and RightLevelRole last. A role outside that range would not be refreshed
// when updateInPlace replaces a row.
const QList<int> kAllRoles = [] {
    QList<int> roles;
    for (int role = ChannelListModel::ChannelNameRole; role <= ChannelListModel::RightLevelRole; ++role)
        roles.append(role);
    return roles;
}();

// The bus of an output row is told by its name alone. The match is case-sensitive, and a name
// without "Stream" counts as the chat bus.
bool isStreamOutput(const QString& channelName)
{
    return channelName.contains(QLatin1String("Stream"));
}

// Keeps the delivered order and any repeated names; updateInPlace drops the repeats itself.
QStringList namesOf(const QList<AudioChannelInfo>& list)
{
    QStringList names;
    for (const AudioChannelInfo& info : list) {
        if (!info.channelName.isEmpty())
            names.append(info.channelName);
    }
    return names;
}

} // namespace

ChannelListModel::ChannelListModel(QObject* parent)
    : ChannelListModel(nullptr, parent)
{
}

ChannelListModel::ChannelListModel(ConfigManager* config, QObject* parent)
    : QAbstractListModel(parent)
    , m_config(config ? config : ConfigManager::instance())
{
    // A configuration change brings back only the visibility of one row; the other fields are not
    // read again here.
    connect(m_config, &ConfigManager::changed, this, &ChannelListModel::syncSoundPadVisibleFromConfig);
}

ChannelListModel::~ChannelListModel() = default;

// --- Qt model

int ChannelListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: only the invalid root index has children. Answering a row count for a
    // valid parent would make Qt treat the rows as a tree.
    if (parent.isValid())
        return 0;
    return static_cast<int>(m_ChannelList.size());
}

QVariant ChannelListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_ChannelList.size())
        return QVariant();
    const AudioChannelInfo& row = m_ChannelList.at(index.row());
    switch (role) {
    case ChannelNameRole:
        return row.channelName;
    case BindAliasNameRole:
        return row.bindAliasName;
    case LeftAliasNameRole:
        // Without an alias the strip shows its channel name. get() applies the same fallback; the
        // right alias has none.
        return row.leftAliasName.isEmpty() ? row.channelName : row.leftAliasName;
    case RightAliasNameRole:
        return row.rightAliasName;
    case LeftChannelIdRole:
        return row.leftChannelId;
    case RightChannelIdRole:
        return row.rightChannelId;
    case StreamGainRole:
        return row.streamGain;
    case ChatGainRole:
        return row.chatGain;
    case OutputGainRole:
        return row.outputGain;
    case AllMuteRole:
        return row.allMute;
    case StreamMuteRole:
        return row.streamMute;
    case ChatMuteRole:
        return row.chatMute;
    case IsSoloRole:
        return row.isSolo;
    case IsVisibleRole:
        return row.isVisible;
    case IsLinkRole:
        return row.isLink;
    case IsBindRole:
        return row.isBind;
    case IsInputRole:
        return row.isInput;
    case IsVirtualRole:
        return row.isVirtual;
    case LeftLevelRole:
        return row.leftLevel;
    case RightLevelRole:
        return row.rightLevel;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> ChannelListModel::roleNames() const
{
    return {
        {ChannelNameRole, "channelName"},     {BindAliasNameRole, "bindAliasName"},
        {LeftAliasNameRole, "leftAliasName"}, {RightAliasNameRole, "rightAliasName"},
        {LeftChannelIdRole, "leftChannelId"}, {RightChannelIdRole, "rightChannelId"},
        {StreamGainRole, "streamGain"},       {ChatGainRole, "chatGain"},
        {OutputGainRole, "outputGain"},       {AllMuteRole, "allMute"},
        {StreamMuteRole, "streamMute"},       {ChatMuteRole, "chatMute"},
        {IsSoloRole, "isSolo"},               {IsVisibleRole, "isVisible"},
        {IsLinkRole, "isLink"},               {IsBindRole, "isBind"},
        {IsInputRole, "isInput"},             {IsVirtualRole, "isVirtual"},
        {LeftLevelRole, "leftLevel"},         {RightLevelRole, "rightLevel"},
    };
}

void ChannelListModel::setIsInit(bool isInit)
{
    // Setting this to false makes the next delivered list a full load with a model reset, even if
    // its content is unchanged.
    if (m_isInit == isInit)
        return;
    m_isInit = isInit;
    emit isInitChanged();
}

// Counts visible rows only, unlike rowCount(): with four rows of which one is hidden, this gives 3
// and rowCount() gives 4. A change of visibility therefore has to emit countChanged.
int ChannelListModel::count() const
{
    int visible = 0;
    for (const AudioChannelInfo& row : m_ChannelList)
        visible += row.isVisible ? 1 : 0;
    return visible;
}

// --- Binding

bool ChannelListModel::bind(QObject* audioManager)
{
    // The cast gives null for a null pointer or an object of another type. The earlier binding is
    // then kept, and the connect methods return without loading or subscribing.
    auto* manager = qobject_cast<AudioChannelManage*>(audioManager);
    if (!manager)
        return false;
    m_mixer = manager;
    return true;
}

void ChannelListModel::connectHardwareChannelsUpdated(QObject* audioManager)
{
    if (!bind(audioManager))
        return;
    // The effects returns first, so that inputs with plug-ins are routed
    // through them by the load that follows.
    onFxChannelsUpdated(m_mixer->getFxChannelList());
    // An empty list is skipped here because loading it would set m_isInit; the first list to
    // arrive by signal can then still be a full load.
    const QList<AudioChannelInfo> hardware = m_mixer->getHardwareChannelList();
    if (!hardware.isEmpty())
        initChannelList(hardware);
    // A repeated call must not double the slots. Qt::UniqueConnection works only with member
    // functions, so replacing one of these slots by a lambda would lose that protection.
    connect(m_mixer, &AudioChannelManage::hardwareChannelsUpdated, this, &ChannelListModel::initChannelList,
            Qt::UniqueConnection);
    connect(m_mixer, &AudioChannelManage::fxChannelsUpdated, this, &ChannelListModel::onFxChannelsUpdated,
            Qt::UniqueConnection);
    connect(m_mixer, &AudioChannelManage::channelVstStateChanged, this, &ChannelListModel::onChannelVstStateChanged,
            Qt::UniqueConnection);
    connect(m_mixer, &AudioChannelManage::fxLevelUpdated, this, &ChannelListModel::onLevelUpdated,
            Qt::UniqueConnection);
    connect(m_mixer, &AudioChannelManage::hardwareLevelUpdated, this, &ChannelListModel::onLevelUpdated,
            Qt::UniqueConnection);
}

void ChannelListModel::connectVirtualChannelsUpdated(QObject* audioManager)
{
    if (!bind(audioManager))
        return;
    // The present list is loaded before the signals are connected, so levels find their rows in
    // place. No effects returns are fetched or subscribed to for this view.
    const QList<AudioChannelInfo> channels = m_mixer->getVirtualChannelList();
    if (!channels.isEmpty())
        initChannelList(channels);
    connect(m_mixer, &AudioChannelManage::virtualChannelsUpdated, this, &ChannelListModel::initChannelList,
            Qt::UniqueConnection);
    connect(m_mixer, &AudioChannelManage::virtualLevelUpdated, this, &ChannelListModel::onLevelUpdated,
            Qt::UniqueConnection);
}

void ChannelListModel::connectOutputChannelsUpdated(QObject* audioManager)
{
    if (!bind(audioManager))
        return;
    const QList<AudioChannelInfo> channels = m_mixer->getOutputChannelList();
    if (!channels.isEmpty())
        initChannelList(channels);
    connect(m_mixer, &AudioChannelManage::outputChannelsUpdated, this, &ChannelListModel::initChannelList,
            Qt::UniqueConnection);
    connect(m_mixer, &AudioChannelManage::outputLevelUpdated, this, &ChannelListModel::onLevelUpdated,
            Qt::UniqueConnection);
}

// --- Loading

void ChannelListModel::initChannelList(QList<AudioChannelInfo> channelList)
{
    // m_isInit alone picks the path. Updating in place keeps the surviving rows, so attached views
    // need not rebuild them all.
    if (m_isInit)
        updateInPlace(channelList);
    else
        fullLoad(channelList);
}

// A channel the configuration does not know is used as delivered. The levels in the result are not
// settled here: callers must overwrite them, with the current ones for an existing row or 0 for a
// new one.
AudioChannelInfo ChannelListModel::merged(const AudioChannelInfo& delivered) const
{
    if (!m_config->hasChannel(delivered.channelName))
        return delivered;
    return ChannelRowRules::mergeWithSaved(delivered, m_config->channel(delivered.channelName));
}

void ChannelListModel::fullLoad(const QList<AudioChannelInfo>& channelList)
{
    // An empty list is only logged; the load goes on, empties the model and still counts as the
    // initial load.
    if (channelList.isEmpty())
        qWarning() << "initChannelList is NULL";
    // Stays set until the last signal below has been emitted, so a level that arrives from within
    // one of their handlers is dropped instead of emitting dataChanged in the middle of the load.
    m_resetting = true;
    beginResetModel();
    m_ChannelList.clear();
    m_rowIndex.clear();
    for (const AudioChannelInfo& delivered : channelList) {
        if (delivered.channelName.isEmpty())
            continue;
        // The name is the key of m_rowIndex. With two rows of one name the index could point at
        // only one of them, and the other would never get levels or actions.
        if (m_rowIndex.contains(delivered.channelName)) {
            qWarning() << "[initChannelList] channel delivered twice, kept once:" << delivered.channelName;
            continue;
        }
        AudioChannelInfo row = delivered;
        row.leftLevel = row.rightLevel = 0.0;
        if (m_config->hasChannel(row.channelName)) {
            row = ChannelRowRules::mergeWithSaved(row, m_config->channel(row.channelName));
            // Zeroed again after the merge, so the meters start at 0 whatever levels the merged
            // record carries.
            row.leftLevel = row.rightLevel = 0.0;
        } else {
            qDebug() << "[initChannelList] hasChannel=false for" << row.channelName;
        }
        m_ChannelList.append(row);
        // The index entry must exist before routeRow, because a row with plug-ins is looked up by
        // name there and would be left unrouted if it were not found. The third row kept gets 3 -
        // 1 = 2.
        m_rowIndex.insert(row.channelName, int(m_ChannelList.size()) - 1);
        routeRow(row);
    }
    m_headphoneStatus = m_config->headphoneStatus();
    m_otgStatus = m_config->otgStatus();
    endResetModel();
    m_isInit = true;
    // The signals come after endResetModel, when handlers can read the finished rows. Both status
    // signals are sent even if their values did not change; updateInPlace sends them only on a
    // change.
    emit finishedInit();
    emit countChanged();
    emit headphoneStatusChanged();
    emit otgStatusChanged();
    m_resetting = false;
}

// Applies a new list to the existing rows in a fixed order: removals, replacements, then
// insertions. The replacement step relies on every remaining row having a delivered record, which
// the removals ensure.
void ChannelListModel::updateInPlace(const QList<AudioChannelInfo>& channelList)
{
    const int headphone = m_config->headphoneStatus();
    const int otg = m_config->otgStatus();
    // Compared before the members are overwritten, but announced only at the end, when the rows
    // are settled too.
    const bool headphoneChanged = headphone != m_headphoneStatus;
    const bool otgChanged = otg != m_otgStatus;
    m_headphoneStatus = headphone;
    m_otgStatus = otg;
    const auto emitStatusChanges = [this, headphoneChanged, otgChanged] {
        if (headphoneChanged)
            emit headphoneStatusChanged();
        if (otgChanged)
            emit otgStatusChanged();
    };

    if (channelList.isEmpty()) {
        // Without rows the last index would be 0 - 1 = -1, which is not a valid range for
        // beginRemoveRows.
        if (!m_ChannelList.isEmpty()) {
            beginRemoveRows(QModelIndex(), 0, int(m_ChannelList.size()) - 1);
            m_ChannelList.clear();
            m_rowIndex.clear();
            endRemoveRows();
            emit countChanged();
        }
        emitStatusChanges();
        return;
    }

    // Delivered position of each name (the first, should a name come twice).
    const QStringList delivered = namesOf(channelList);
    // Positions count distinct, non-empty names. A delivery of A, an empty name, A again and B
    // gives A position 0 and B position 1.
    QHash<QString, int> deliveredAt;
    QHash<QString, AudioChannelInfo> deliveredRecord;
    for (const AudioChannelInfo& info : channelList) {
        if (info.channelName.isEmpty() || deliveredAt.contains(info.channelName))
            continue;
        deliveredAt.insert(info.channelName, int(deliveredAt.size()));
        deliveredRecord.insert(info.channelName, info);
    }

    // Runs backwards, since removing a row shifts those after it: going forwards would skip the
    // row that moves into the gap.
    for (int row = int(m_ChannelList.size()) - 1; row >= 0; --row) {
        if (!deliveredAt.contains(m_ChannelList.at(row).channelName))
            remove(row);
    }

    bool replaced = false;
    for (int row = 0; row < m_ChannelList.size(); ++row) {
        const AudioChannelInfo& current = m_ChannelList.at(row);
        // The record is merged with the saved one as in a full load, but the row keeps its present
        // levels, so an update does not make a running meter drop to 0.
        AudioChannelInfo next = merged(deliveredRecord.value(current.channelName));
        next.leftLevel = current.leftLevel;
        next.rightLevel = current.rightLevel;
        // An equal row is neither sent to the mixer nor announced to the views, so delivering the
        // same list twice costs only the comparison.
        if (ChannelRowRules::sameShownContent(next, current))
            continue;
        // Replaced before routeRow, which for a row with plug-ins reads the record from the list
        // again and must find the new one there. From here on, current no longer describes the old
        // row.
        m_ChannelList[row] = next;
        m_rowIndex.insert(next.channelName, row);
        routeRow(next);
        emit dataChanged(index(row), index(row), kAllRoles);
        replaced = true;
    }

    QList<AudioChannelInfo> added;
    int firstAddedAt = -1;
    // Walks the delivered names so that new rows keep the delivered order among themselves.
    for (const QString& name : delivered) {
        if (m_rowIndex.contains(name) || name.isEmpty())
            continue;
        bool already = false;
        // m_rowIndex does not hold the new rows until they are inserted below, so a name delivered
        // twice has to be caught in the collected list.
        for (const AudioChannelInfo& info : std::as_const(added))
            already = already || info.channelName == name;
        if (already)
            continue;
        if (firstAddedAt < 0)
            firstAddedAt = deliveredAt.value(name);
        AudioChannelInfo row = merged(deliveredRecord.value(name));
        row.leftLevel = row.rightLevel = 0.0;
        added.append(row);
    }
    if (!added.isEmpty()) {
        // All new rows go in as one block, after the last existing row that was delivered before
        // the first of them; existing rows keep their order. With rows A and C and a delivery of
        // A, B, C, B has position 1: A at 0 moves the point to 1, C at 2 does not, and the result
        // is A, B, C.
        int point = 0;
        for (int row = 0; row < m_ChannelList.size(); ++row) {
            if (deliveredAt.value(m_ChannelList.at(row).channelName) < firstAddedAt)
                point = row + 1;
        }
        // Qt takes the last row inclusively: two rows inserted at 1 are announced as 1 to 2.
        beginInsertRows(QModelIndex(), point, point + int(added.size()) - 1);
        for (int k = 0; k < added.size(); ++k)
            m_ChannelList.insert(point + k, added.at(k));
        // The index is right again before endInsertRows, so a handler of the insertion can already
        // look rows up by name. Routing waits until afterwards because it needs the same lookup.
        rebuildRowIndex();
        endInsertRows();
        emit countChanged();
        for (const AudioChannelInfo& row : std::as_const(added))
            routeRow(row);
    }

    // Tells of replaced rows only; added and removed rows are announced by countChanged.
    if (replaced)
        emit finishedUpdate();
    emitStatusChanges();
}

// Inserting or removing a row shifts the position of every later one, so the whole index is
// rebuilt rather than patched.
void ChannelListModel::rebuildRowIndex()
{
    m_rowIndex.clear();
    for (int row = 0; row < m_ChannelList.size(); ++row)
        m_rowIndex.insert(m_ChannelList.at(row).channelName, row);
}

// --- Mixer

void ChannelListModel::routeRow(const AudioChannelInfo& row)
{
    // A row with plug-ins is heard through its effects return. Every path
    // that adds or replaces such a row routes it there at once: waiting for
    // the next effects-return list would leave the mixer with the values of
    // the channel that was there before (for instance the mutes of a hidden
    // "In 2" on the right side of a freshly bound "In 1/2").
    if (!row.vstPlugsList.isEmpty())
        onChannelVstStateChanged(row.channelName, true);
    else
        applyRow(row);
}

// Sends a row's values to its own channels. A row with plug-ins is refused, because unmuting its
// raw input would let it be heard beside its effects return.
void ChannelListModel::applyRow(const AudioChannelInfo& row)
{
    if (!m_mixer || !row.vstPlugsList.isEmpty())
        return;
    // An output row keeps its mute in streamMute whichever bus it stands for, so the chat bus is
    // read from that field as well.
    if (!row.isInput) {
        const bool isStream = isStreamOutput(row.channelName);
        m_mixer->setOutputGain(row.outputGain, isStream);
        m_mixer->setOutputMute(row.streamMute, isStream);
        return;
    }
    // Gains go out as stored even for a muted row. The mutes are the effective ones from
    // ChannelRowRules, not the plain fields.
    sendGain(row, row.streamGain, true);
    sendGain(row, row.chatGain, false);
    sendBothMutes(row, ChannelRowRules::effectiveStreamMute(row), ChannelRowRules::effectiveChatMute(row));
}

void ChannelListModel::sendGain(const AudioChannelInfo& target, int gain, bool isStream)
{
    if (!m_mixer)
        return;
    // An id of -1 marks a side without a channel. A row with left id 1 and right id -1 makes one
    // call, a row with ids 1 and 2 makes two.
    for (const int id : {target.leftChannelId, target.rightChannelId}) {
        if (id != -1)
            m_mixer->setInputGain(id, target.isVirtual, gain, isStream);
    }
}

void ChannelListModel::sendMute(const AudioChannelInfo& target, bool mute, bool isStream)
{
    if (!m_mixer)
        return;
    for (const int id : {target.leftChannelId, target.rightChannelId}) {
        if (id != -1)
            m_mixer->setInputMute(id, target.isVirtual, mute, isStream);
    }
}

// Each id gets its stream mute, then its chat mute.
void ChannelListModel::sendBothMutes(const AudioChannelInfo& target, bool streamMute, bool chatMute)
{
    if (!m_mixer)
        return;
    for (const int id : {target.leftChannelId, target.rightChannelId}) {
        if (id == -1)
            continue;
        m_mixer->setInputMute(id, target.isVirtual, streamMute, true);
        m_mixer->setInputMute(id, target.isVirtual, chatMute, false);
    }
}

// Finds the effects return that belongs to an input. The optional outputs are filled even when the
// result is null, with position -1 for an unknown name, so callers can log them. The pointer leads
// into m_fxList and does not outlast a new list; callers that change the record index m_fxList by
// the position instead.
const AudioChannelInfo* ChannelListModel::fxRecordFor(const QString& inputName, QString* fxName,
                                                      int* fxPosition) const
{
    const QString name = ChannelRowRules::fxChannelFor(inputName);
    if (fxName)
        *fxName = name;
    const int position = name.isEmpty() ? -1 : m_fxIndex.value(name, -1);
    if (fxPosition)
        *fxPosition = position;
    if (position < 0 || position >= m_fxList.size())
        return nullptr;
    return &m_fxList.at(position);
}

// Moves a row between its raw input and its effects return: true hands it to the return, false
// gives it back. The row must already be in m_rowIndex.
void ChannelListModel::onChannelVstStateChanged(QString channelName, bool state)
{
    if (channelName.isEmpty())
        return;
    int row = -1;
    if (findRow(channelName, &row) != Lookup::Found) {
        qWarning() << "Invalid index for channel ID" << channelName;
        return;
    }
    const AudioChannelInfo& input = m_ChannelList.at(row);
    const bool streamMute = ChannelRowRules::effectiveStreamMute(input);
    const bool chatMute = ChannelRowRules::effectiveChatMute(input);
    QString fxName;
    const AudioChannelInfo* fx = fxRecordFor(channelName, &fxName);
    // Without a return the raw input keeps the row's own mutes and stays audible. m_insertMap is
    // left alone, so onFxChannelsUpdated tries again for a row with plug-ins that is not in it.
    if (!fx) {
        qWarning() << "[allMute][onChannelVstStateChanged] fx channel unavailable:" << fxName
                   << "-> fallback to raw channel mute for" << channelName;
        sendBothMutes(input, streamMute, chatMute);
        return;
    }
    if (state) {
        // This entry, from input name to return name, is what later sends the row's gain and mute
        // changes to the return and shows the return's levels in the row. It is made even while no
        // mixer is bound.
        m_insertMap.insert(channelName, fxName);
        // The raw input falls silent; the effects return carries the row.
        sendBothMutes(input, true, true);
        if (!m_mixer)
            return;
        // Both sides of the return take over the row's values. With streamGain 80, chatGain 50 and
        // return ids 1 and 2, each id gets 80 for the stream bus, 50 for the chat bus and the two
        // effective mutes: eight calls in all.
        for (const int id : {fx->leftChannelId, fx->rightChannelId}) {
            if (id == -1)
                continue;
            m_mixer->setInputGain(id, fx->isVirtual, input.streamGain, true);
            m_mixer->setInputGain(id, fx->isVirtual, input.chatGain, false);
            m_mixer->setInputMute(id, fx->isVirtual, streamMute, true);
            m_mixer->setInputMute(id, fx->isVirtual, chatMute, false);
        }
        return;
    }
    // Dropping the entry first lets the levels of the raw input reach the row again.
    m_insertMap.remove(channelName);
    sendBothMutes(input, streamMute, chatMute);
    if (!m_mixer)
        return;
    // The return goes back to gain 100 and unmuted on both buses, so it does not keep the values
    // of the row it carried.
    for (const int id : {fx->leftChannelId, fx->rightChannelId}) {
        if (id == -1)
            continue;
        m_mixer->setInputGain(id, fx->isVirtual, 100, true);
        m_mixer->setInputGain(id, fx->isVirtual, 100, false);
        m_mixer->setInputMute(id, fx->isVirtual, false, true);
        m_mixer->setInputMute(id, fx->isVirtual, false, false);
    }
}

void ChannelListModel::onFxChannelsUpdated(QList<AudioChannelInfo> channelList)
{
    // An empty list is ignored, so the returns known so far stay usable.
    if (channelList.isEmpty())
        return;
    m_fxList = channelList;
    m_fxIndex.clear();
    for (int k = 0; k < m_fxList.size(); ++k)
        m_fxIndex.insert(m_fxList.at(k).channelName, k);
    // Rows with plug-ins loaded before this list existed went to their raw
    // input; route them through their effects return now.
    const QList<AudioChannelInfo> rows = m_ChannelList;
    // Works on a copy of the rows. Rows already in m_insertMap are routed and are not sent again.
    for (const AudioChannelInfo& row : rows) {
        if (row.channelName.isEmpty() || row.vstPlugsList.isEmpty() || m_insertMap.contains(row.channelName))
            continue;
        qDebug() << "[allMute][onFxChannelsUpdated] replay VST state for" << row.channelName
                 << "(fx map was empty at initChannelList)";
        onChannelVstStateChanged(row.channelName, true);
    }
}

// Saves under the label of the connected interface. Without a mixer or a label nothing is saved
// here, though the actions have already handed their record to m_config.
void ChannelListModel::saveDeviceConfig() const
{
    if (!m_mixer)
        return;
    const QString device = m_mixer->currentDevice();
    if (!device.isEmpty())
        m_config->saveConfig(device);
}

// --- Levels

void ChannelListModel::onLevelUpdated(QString channelId, double leftLevel, double rightLevel)
{
    // A null name is dropped here; an empty one finds no row further down.
    if (m_resetting || channelId.isNull())
        return;
    // An input with plug-ins shows what its effects return carries.
    if (m_insertMap.contains(channelId))
        return;
    // The map leads from input to return, so a return's level needs a search by value. With an
    // entry X to Y, a level for Y lands in row X, while one for X was dropped above. A return that
    // carries no row keeps its own name and is dropped below unless a row has that name.
    QString target = channelId;
    for (auto it = m_insertMap.cbegin(); it != m_insertMap.cend(); ++it) {
        if (it.value() == channelId) {
            target = it.key();
            if (target.isEmpty() || !m_rowIndex.contains(target))
                return;
            break;
        }
    }
    if (!m_rowIndex.contains(target))
        return;
    const int row = m_rowIndex.value(target);
    if (row < 0 || row >= m_ChannelList.size()) {
        qWarning() << "Invalid index for channel ID" << target;
        return;
    }
    AudioChannelInfo& info = m_ChannelList[row];
    QList<int> roles;
    // Each side is compared exactly and only changed roles are announced, so a meter at rest
    // causes no view updates however often it is polled.
    if (info.leftLevel != leftLevel) {
        info.leftLevel = leftLevel;
        roles.append(LeftLevelRole);
    }
    if (info.rightLevel != rightLevel) {
        info.rightLevel = rightLevel;
        roles.append(RightLevelRole);
    }
    if (!roles.isEmpty())
        emit dataChanged(index(row), index(row), roles);
}

// --- Strip actions

ChannelListModel::Lookup ChannelListModel::findRow(const QString& channelName, int* row) const
{
    // Unknown leaves *row untouched, while OutOfRange leaves the bad position in it. Callers have
    // to go by the result, not by the number.
    const auto it = m_rowIndex.constFind(channelName);
    if (it == m_rowIndex.cend())
        return Lookup::Unknown;
    *row = it.value();
    if (*row < 0 || *row >= m_ChannelList.size())
        return Lookup::OutOfRange;
    return Lookup::Found;
}

// The common entry check of the strip actions: a valid row, or -1 after a log line. The text in
// what serves the log only. Actions that pass needsMixer as false also work before a manager is
// bound; the others may use m_mixer unchecked once they have a row.
int ChannelListModel::actionRow(const QString& channelName, const char* what, bool needsMixer) const
{
    int row = -1;
    const Lookup lookup = findRow(channelName, &row);
    if (lookup == Lookup::Unknown || (needsMixer && !m_mixer)) {
        qWarning() << what << channelName << "not found";
        return -1;
    }
    if (lookup == Lookup::OutOfRange) {
        qWarning() << "Invalid index for channel ID" << channelName;
        return -1;
    }
    return row;
}

// The one path by which strip actions change a row. The field is written first, because apply gets
// the record and works out the effective mutes from it. The device save comes after apply, so that
// an effects-return record stored there is saved with it. dataChanged comes last.
template <typename T, typename Apply>
void ChannelListModel::changeField(int row, T AudioChannelInfo::*field, const T& value, int role, DeviceSave save,
                                   Apply&& apply)
{
    // A reference into the list, used until after apply has run, so apply must not add or remove
    // rows.
    AudioChannelInfo& info = m_ChannelList[row];
    // An unchanged value stops here: nothing is stored, sent, saved or announced.
    if (info.*field == value)
        return;
    info.*field = value;
    m_config->setChannel(info.channelName, info);
    apply(info);
    if (save == DeviceSave::Yes)
        saveDeviceConfig();
    emitRowChanged(row, {role});
}

void ChannelListModel::emitRowChanged(int row, const QList<int>& roles)
{
    emit dataChanged(index(row), index(row), roles);
}

void ChannelListModel::updateStreamVolume(QString channelName, float streamValue)
{
    updateGain(channelName, streamValue, true);
}

void ChannelListModel::updateChatVolume(QString channelName, float monitorValue)
{
    updateGain(channelName, monitorValue, false);
}

void ChannelListModel::updateGain(const QString& channelName, float value, bool isStream)
{
    const int row = actionRow(channelName, isStream ? "updateStreamVolume ID" : "updateChatVolume ID", true);
    if (row < 0)
        return;
    // Rounded before the comparison in changeField, so small slider movements cost nothing: 79.6
    // and 80.4 both give 80, and the second ends there.
    const int gain = qRound(value);
    // Gains are stored without a device save, unlike the output volume below. The lambda may
    // capture by reference because changeField calls it before returning.
    changeField(row, isStream ? &AudioChannelInfo::streamGain : &AudioChannelInfo::chatGain, gain,
                isStream ? StreamGainRole : ChatGainRole, DeviceSave::No, [&](const AudioChannelInfo& info) {
                    // With an active insert only the effects return gets the new gain; the raw
                    // input is muted and carries nothing to the mix.
                    if (!m_insertMap.contains(channelName)) {
                        sendGain(info, gain, isStream);
                        return;
                    }
                    QString fxName;
                    int fxPosition = -1;
                    const AudioChannelInfo* fx = fxRecordFor(channelName, &fxName, &fxPosition);
                    if (isStream) {
                        qDebug("[ChannelListModel] updateStreamVolume VST path: '%s' fxName='%s' fxIndex=%d val=%d "
                               "lch=%d rch=%d isVirtual=%d",
                               qUtf8Printable(channelName), qUtf8Printable(fxName), fxPosition, gain,
                               fx ? fx->leftChannelId : -1, fx ? fx->rightChannelId : -1,
                               fx ? int(fx->isVirtual) : -1);
                    }
                    // If the return is unknown, the gain is only stored and shown.
                    if (fx)
                        sendGain(*fx, gain, isStream);
                });
}

void ChannelListModel::updateOutputVolume(QString channelName, float monitorValue)
{
    const int row = actionRow(channelName, "updateOutputVolume ID", true);
    if (row < 0)
        return;
    const int gain = qRound(monitorValue);
    // m_mixer needs no check in the lambda: actionRow has already refused the action without one.
    changeField(row, &AudioChannelInfo::outputGain, gain, OutputGainRole, DeviceSave::Yes,
                [&](const AudioChannelInfo&) { m_mixer->setOutputGain(gain, isStreamOutput(channelName)); });
}

void ChannelListModel::updateVisibleState(QString channelName, bool isVisible)
{
    const int row = actionRow(channelName, "Channel ID", false);
    if (row < 0)
        return;
    changeField(row, &AudioChannelInfo::isVisible, isVisible, IsVisibleRole, DeviceSave::Yes,
                [&](const AudioChannelInfo& info) {
                    // Worked out from the record that already holds the new isVisible. The fields
                    // streamMute and chatMute themselves are not altered by hiding a row.
                    const bool streamMute = ChannelRowRules::effectiveStreamMute(info);
                    const bool chatMute = ChannelRowRules::effectiveChatMute(info);
                    const bool hasVst = m_insertMap.contains(channelName);
                    qDebug() << "[allMute][updateVisibleState] channel=" << channelName << "isVisible=" << isVisible
                             << "hasVst=" << hasVst << "-> streamMute=" << streamMute << "chatMute=" << chatMute;
                    // Also null when the insert is active but its return is not in the list; the
                    // row's mutes then go to the raw input.
                    const AudioChannelInfo* fx = hasVst ? fxRecordFor(channelName) : nullptr;
                    if (fx) {
                        // The raw input stays silent whether the row is shown or hidden; otherwise
                        // it would be heard beside the return.
                        sendBothMutes(info, true, true);
                        sendBothMutes(*fx, streamMute, chatMute);
                    } else {
                        sendBothMutes(info, streamMute, chatMute);
                    }
                    // count() counts visible rows, so it has just changed. Handlers already read
                    // the new visibility, although dataChanged for the row follows only after
                    // apply.
                    emit countChanged();
                    // Grows with every change, so it also tells apart states with an equal count,
                    // as when one row is hidden and another one shown.
                    ++m_visibleRevision;
                    emit visibleRevisionChanged();
                    emit finishedUpdate();
                });
}

void ChannelListModel::updateSoloState(QString channelName, bool isChecked)
{
    Q_UNUSED(channelName)
    Q_UNUSED(isChecked)
}

void ChannelListModel::updateLinkState(QString channelName, bool isChecked)
{
    const int row = actionRow(channelName, "Channel ID", false);
    if (row < 0)
        return;
    // The link flag is stored and announced only; no gain or mute is sent for it.
    changeField(row, &AudioChannelInfo::isLink, isChecked, IsLinkRole, DeviceSave::No,
                [this](const AudioChannelInfo&) { emit countChanged(); });
}

void ChannelListModel::updateInputMuteState(QString channelName, bool isStream, bool isChecked)
{
    const int row = actionRow(channelName, "updateInputMuteState: channel", true);
    if (row < 0)
        return;
    changeField(row, isStream ? &AudioChannelInfo::streamMute : &AudioChannelInfo::chatMute, isChecked,
                isStream ? StreamMuteRole : ChatMuteRole, DeviceSave::Yes, [&](const AudioChannelInfo& info) {
                    // The mixer gets the effective mute of the whole record, which need not equal
                    // isChecked.
                    const bool mute = isStream ? ChannelRowRules::effectiveStreamMute(info)
                                               : ChannelRowRules::effectiveChatMute(info);
                    if (!m_insertMap.contains(channelName)) {
                        sendMute(info, mute, isStream);
                        return;
                    }
                    QString fxName;
                    int fxPosition = -1;
                    if (fxRecordFor(channelName, &fxName, &fxPosition)) {
                        // Taken by position because fxRecordFor returns a read-only pointer. The
                        // return's record keeps the user's choice while the mixer gets the
                        // effective mute, and it is stored here so that the device save after
                        // apply includes it.
                        AudioChannelInfo& fx = m_fxList[fxPosition];
                        (isStream ? fx.streamMute : fx.chatMute) = isChecked;
                        sendMute(fx, mute, isStream);
                        m_config->setChannel(fxName, fx);
                    }
                });
}

void ChannelListModel::updateOutputMuteState(QString channelName, bool isChecked)
{
    const int row = actionRow(channelName, "updateOutputMuteState: channel", true);
    if (row < 0)
        return;
    // Both buses use streamMute for their mute, matching what applyRow reads when the row is
    // loaded.
    changeField(row, &AudioChannelInfo::streamMute, isChecked, StreamMuteRole, DeviceSave::Yes,
                [&](const AudioChannelInfo&) { m_mixer->setOutputMute(isChecked, isStreamOutput(channelName)); });
}

void ChannelListModel::updateAllMuteState(QString channelName, bool isChecked)
{
    const int row = actionRow(channelName, "updateAllMuteState ID", true);
    if (row < 0)
        return;
    changeField(row, &AudioChannelInfo::allMute, isChecked, AllMuteRole, DeviceSave::Yes,
                [&](const AudioChannelInfo& info) {
                    // Both buses are worked out anew from the record. The row's own streamMute and
                    // chatMute stay as the user set them, so they are still there when allMute is
                    // released.
                    const bool streamMute = ChannelRowRules::effectiveStreamMute(info);
                    const bool chatMute = ChannelRowRules::effectiveChatMute(info);
                    if (!m_insertMap.contains(channelName)) {
                        sendBothMutes(info, streamMute, chatMute);
                        return;
                    }
                    QString fxName;
                    int fxPosition = -1;
                    if (fxRecordFor(channelName, &fxName, &fxPosition)) {
                        AudioChannelInfo& fx = m_fxList[fxPosition];
                        fx.allMute = isChecked;
                        sendBothMutes(fx, streamMute, chatMute);
                        m_config->setChannel(fxName, fx);
                    }
                });
}

void ChannelListModel::updateAliasName(QString channelName, QString aliasName)
{
    const int row = actionRow(channelName, "Channel ID", false);
    if (row < 0)
        return;
    // Setting an empty alias makes data() and get() fall back to the channel name.
    changeField(row, &AudioChannelInfo::leftAliasName, aliasName, LeftAliasNameRole, DeviceSave::No,
                [this](const AudioChannelInfo&) { emit countChanged(); });
}

void ChannelListModel::setOutputChannel(bool isStream, bool isOtg, bool isConnect)
{
    if (!m_mixer)
        return;
    m_mixer->setOutputChannel(isStream, isOtg, isConnect);
    // One status per output: 1 for the stream bus, 2 for the chat bus, 0 for none. Connecting the
    // chat bus to a headphone at 1 makes it 2, and disconnecting either bus makes it 0. The mixer
    // call above is made even if the status stays the same; storing, announcing and saving are
    // then skipped.
    const int status = isConnect ? (isStream ? 1 : 2) : 0;
    if (isOtg) {
        if (m_otgStatus == status)
            return;
        m_otgStatus = status;
        m_config->setOtgStatus(status);
        emit otgStatusChanged();
    } else {
        if (m_headphoneStatus == status)
            return;
        m_headphoneStatus = status;
        m_config->setHeadphoneStatus(status);
        emit headphoneStatusChanged();
    }
    saveDeviceConfig();
}

// --- Rows as maps, removal

QVariantMap ChannelListModel::get(QString channelName) const
{
    // A null or unknown name gives an empty map. Otherwise the map is a snapshot under the same
    // keys as roleNames(), and it does not follow later changes of the row.
    if (channelName.isNull())
        return {};
    int row = -1;
    if (findRow(channelName, &row) != Lookup::Found)
        return {};
    const AudioChannelInfo& info = m_ChannelList.at(row);
    QVariantMap map;
    map.insert(QStringLiteral("channelName"), info.channelName);
    map.insert(QStringLiteral("leftAliasName"), info.leftAliasName.isEmpty() ? info.channelName : info.leftAliasName);
    map.insert(QStringLiteral("rightAliasName"), info.rightAliasName);
    map.insert(QStringLiteral("leftChannelId"), info.leftChannelId);
    map.insert(QStringLiteral("rightChannelId"), info.rightChannelId);
    map.insert(QStringLiteral("streamGain"), info.streamGain);
    map.insert(QStringLiteral("chatGain"), info.chatGain);
    map.insert(QStringLiteral("outputGain"), info.outputGain);
    map.insert(QStringLiteral("allMute"), info.allMute);
    map.insert(QStringLiteral("streamMute"), info.streamMute);
    map.insert(QStringLiteral("chatMute"), info.chatMute);
    map.insert(QStringLiteral("isSolo"), info.isSolo);
    map.insert(QStringLiteral("isVisible"), info.isVisible);
    map.insert(QStringLiteral("isLink"), info.isLink);
    map.insert(QStringLiteral("isBind"), info.isBind);
    map.insert(QStringLiteral("isInput"), info.isInput);
    map.insert(QStringLiteral("isVirtual"), info.isVirtual);
    map.insert(QStringLiteral("leftLevel"), info.leftLevel);
    map.insert(QStringLiteral("rightLevel"), info.rightLevel);
    return map;
}

// Takes the row out of the model only; its record in the configuration stays. A position outside
// the list is ignored.
void ChannelListModel::remove(int index)
{
    if (index < 0 || index >= m_ChannelList.size())
        return;
    beginRemoveRows(QModelIndex(), index, index);
    qDebug() << "m_ChannelList[index].channelName ==" << m_ChannelList.at(index).channelName << "--index=" << index;
    m_ChannelList.removeAt(index);
    // Rebuilt before endRemoveRows, so handlers of the removal find the shifted rows at their new
    // positions.
    rebuildRowIndex();
    endRemoveRows();
    emit countChanged();
}

// The position is one in the whole list, hidden rows included: visible, hidden, visible, hidden
// gives 2. A result of 0 can mean that the first row is the last visible one or that none is
// visible; count() tells the two apart.
int ChannelListModel::getVisibleEndIndex() const
{
    for (int row = int(m_ChannelList.size()) - 1; row >= 0; --row) {
        if (m_ChannelList.at(row).isVisible)
            return row;
    }
    return 0;
}

void ChannelListModel::syncSoundPadVisibleFromConfig()
{
    for (int row = 0; row < m_ChannelList.size(); ++row) {
        AudioChannelInfo& channel = m_ChannelList[row];
        // The row is recognised by a name that contains both "Fx" and "1", anywhere and in any
        // order. Only the first such row is handled.
        if (!channel.channelName.contains(QLatin1String("Fx")) || !channel.channelName.contains(QLatin1String("1")))
            continue;
        const bool visible = m_config->loadSoundPadVisible();
        // The value comes from the configuration, so it is neither stored back nor sent to the
        // mixer; only the row and its views follow.
        if (channel.isVisible != visible) {
            channel.isVisible = visible;
            emitRowChanged(row, {IsVisibleRole});
        }
        return;
    }
}
