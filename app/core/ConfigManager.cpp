/*
 * Keeps the configuration in memory behind one read-write lock and moves it to and from JSON
 * files: one per device, a global one and the plug-in manager file. Loading reads a file first,
 * then swaps the values in under the write lock; saving copies them under the read lock and writes
 * afterwards. Signals go out after the lock is released, so that a slot can call back into the
 * store. loadConfig sets the device that a save without a name falls back on. Many setters change
 * memory alone until the next save.
 */
#include "ConfigManager.h"

#include "AudioMode.h"
#include "ConfigFolder.h"
#include "CoreMetaTypes.h"
#include "DeviceConfigFile.h"
#include "JsonFile.h"
#include "RecordMap.h"
#include "VstProtocol.h"

#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QReadLocker>
#include <QWriteLocker>

namespace {
const char* const kLog = "[ConfigManager]";

void makeFolder(const QString& path)
{
    QDir().mkpath(path); // a failure shows up when the file is opened
}
} // namespace

ConfigManager* ConfigManager::instance()
{
    // Lives until the process ends; it needs no application object to go.
    static ConfigManager store;
    return &store;
}

ConfigManager::ConfigManager(QObject* parent) : QObject(parent)
{
    registerCoreMetaTypes();
}

ConfigManager::~ConfigManager() = default;

// ---------------------------------------------------------------- paths

QString ConfigManager::defaultPath(const QString& deviceType) const
{
    // An empty type means the root itself; the doubled slash this puts before the file name is
    // read as one.
    const QString folder = deviceType.isEmpty() ? ConfigFolder::root() + QLatin1Char('/')
                                                : ConfigFolder::deviceFolder(deviceType);
    makeFolder(folder);
    return folder + QStringLiteral("/KelvoToneBenchConfig.json");
}

QString ConfigManager::defaultGlobalPath() const
{
    const QString root = ConfigFolder::root();
    makeFolder(root);
    const QString path = root + QStringLiteral("/GlobalConfig.json");
    // exchange returns the old value, so the first call alone runs the check, even when several
    // threads ask. That call may set aside or create the global file, although it was asked just
    // for a path.
    if (!m_versionChecked.exchange(true))
        checkVersionMarker(path);
    return path;
}

QString ConfigManager::defaultPluginManagerPath() const
{
    const QString root = ConfigFolder::root();
    makeFolder(root);
    return root + QStringLiteral("/PluginManagerConfig.json");
}

QString ConfigManager::configPath(const QString& deviceType) const
{
    return defaultPath(deviceType);
}

QString ConfigManager::globalConfigPath() const
{
    return defaultGlobalPath();
}

QString ConfigManager::pluginManagerConfigPath() const
{
    return defaultPluginManagerPath();
}

QString ConfigManager::vstStateConfigPath(const QString& deviceType) const
{
    const QString name = deviceType.trimmed();
    // Unlike defaultPath, a blank name gives no path instead of one under the root;
    // loadVstStateConfig then has nothing to load.
    if (name.isEmpty())
        return QString();
    const QString folder = ConfigFolder::deviceFolder(name);
    makeFolder(folder);
    return folder + QStringLiteral("/VstStateConfig.json");
}

void ConfigManager::checkVersionMarker(const QString& path) const
{
    const JsonFile::ReadResult read = JsonFile::readObject(path);
    // A version that is absent or not a number counts as 0, so a file with version 2, or with
    // none, is set aside just like a broken one.
    if (read.status == JsonFile::Status::Ok && read.object.value(QStringLiteral("version")).toInt(0) == 1)
        return;
    // Keep what fails the check instead of overwriting it: the user's settings
    // stay recoverable from the set-aside copy.
    if (read.status != JsonFile::Status::Missing)
        JsonFile::setAside(path, kLog);
    makeFolder(ConfigFolder::root());
    QJsonObject marker;
    marker.insert(QStringLiteral("version"), 1);
    JsonFile::writeObject(path, marker);
}

// ---------------------------------------------------------------- global file

bool ConfigManager::saveGlobalConfig() const
{
    QString language;
    QString lastDir;
    int mode = 0;
    {
        QReadLocker lock(&m_lock);
        language = m_language;
        lastDir = m_lastVstDirectory;
        mode = m_audioMode;
    }
    // Built from scratch with these four keys, so any other key in the file does not survive a
    // save.
    QJsonObject root;
    root.insert(QStringLiteral("version"), 1);
    root.insert(QStringLiteral("language"), language);
    root.insert(QStringLiteral("lastVstDirectory"), lastDir);
    root.insert(QStringLiteral("audioMode"), mode);
    return JsonFile::writeObject(globalConfigPath(), root);
}

bool ConfigManager::loadGlobalConfig()
{
    const QString path = globalConfigPath();
    const JsonFile::ReadResult read = JsonFile::readObject(path);
    // On a first start globalConfigPath() has normally just written a file holding the version
    // alone, so the read gives Ok and the empty language is replaced further down. This branch is
    // for a file that is missing all the same.
    if (read.status == JsonFile::Status::Missing) {
        {
            QWriteLocker lock(&m_lock);
            m_language = QStringLiteral("English");
        }
        emit globalConfigChanged();
        return true;
    }
    // Either kind of failure leaves memory unchanged and sends no signal. Broken JSON is moved out
    // of the way; a file that cannot be read stays where it is.
    if (read.status == JsonFile::Status::Invalid) {
        JsonFile::setAside(path, kLog);
        return false;
    }
    if (read.status != JsonFile::Status::Ok)
        return false;

    QString language = read.object.value(QStringLiteral("language")).toString();
    const QString lastDir = read.object.value(QStringLiteral("lastVstDirectory")).toString();
    qDebug() << "[ConfigManager] loadGlobalConfig: language=" << language << "lastVstDir=" << lastDir;
    if (language.isEmpty())
        language = QStringLiteral("English");
    const int mode = AudioMode::fromValue(read.object.value(QStringLiteral("audioMode")).toInt(0));
    {
        QWriteLocker lock(&m_lock);
        m_language = language;
        m_lastVstDirectory = lastDir;
        m_audioMode = mode;
    }
    emit globalConfigChanged();
    return true;
}

void ConfigManager::setAudioMode(int mode)
{
    {
        // The inner block gives up the write lock before saveGlobalConfig takes the same lock for
        // reading; a thread still holding it for writing would wait for itself there.
        QWriteLocker lock(&m_lock);
        m_audioMode = AudioMode::fromValue(mode);
    }
    // The global file gets the mode at once, the device's file with the next saveConfig. A
    // loadConfig before that brings back the mode from the device's file.
    saveGlobalConfig();
}

int ConfigManager::audioMode() const
{
    QReadLocker lock(&m_lock);
    return m_audioMode;
}

QString ConfigManager::getLastVstDirectory() const
{
    QReadLocker lock(&m_lock);
    return m_lastVstDirectory;
}

// Changes memory only and sends no signal; the next saveGlobalConfig, which saveConfig also calls,
// writes it.
void ConfigManager::setLastVstDirectory(const QString& dir)
{
    QWriteLocker lock(&m_lock);
    m_lastVstDirectory = dir;
}

QString ConfigManager::loadCurLanguage() const
{
    QReadLocker lock(&m_lock);
    return m_language;
}

// Stored as given, even when empty; the fallback to English belongs to loadGlobalConfig. Listeners
// are told at once, but the file waits for the next save.
void ConfigManager::setLanguage(const QString& displayName)
{
    {
        QWriteLocker lock(&m_lock);
        m_language = displayName;
    }
    emit globalConfigChanged();
}

// ---------------------------------------------------------------- channels

bool ConfigManager::hasChannel(const QString& name) const
{
    QReadLocker lock(&m_lock);
    return m_channels.contains(name);
}

// An unknown name gives a default record (gains 100, ids -1, visible) that looks like a real one;
// hasChannel tells the two apart.
AudioChannelInfo ConfigManager::channel(const QString& name) const
{
    QReadLocker lock(&m_lock);
    return m_channels.value(name);
}

void ConfigManager::setChannel(const QString& name, const AudioChannelInfo& info)
{
    {
        QWriteLocker lock(&m_lock);
        AudioChannelInfo copy = info;
        // With a new name there is nothing to keep, so the lists that came with info are stored.
        const auto it = m_channels.constFind(name);
        if (it != m_channels.constEnd()) {
            // The lists have their own setters; a record from a view must not wipe them.
            copy.processInfoList = it->processInfoList;
            copy.vstPlugsList = it->vstPlugsList;
        }
        m_channels.insert(name, copy);
    }
    emit changed();
}

// Shared by the two list setters; plugins chooses which list is replaced. An unknown name gets a
// default record holding just this list, with channelName left empty because the name serves as
// the key alone.
void ConfigManager::setChannelList(const QString& name, const QStringList& list, bool plugins)
{
    {
        QWriteLocker lock(&m_lock);
        AudioChannelInfo record = m_channels.value(name);
        (plugins ? record.vstPlugsList : record.processInfoList) = list;
        m_channels.insert(name, record);
    }
    emit changed();
}

void ConfigManager::setChannelVstPlugsList(const QString& name, const QStringList& list)
{
    setChannelList(name, list, true);
}

void ConfigManager::setChannelProcessInfoList(const QString& name, const QStringList& list)
{
    setChannelList(name, list, false);
}

bool ConfigManager::removeChannel(const QString& name)
{
    bool removed = false;
    {
        QWriteLocker lock(&m_lock);
        removed = m_channels.remove(name) > 0;
    }
    if (removed)
        emit changed();
    return removed;
}

QStringList ConfigManager::channelKeys() const
{
    QReadLocker lock(&m_lock);
    return m_channels.keys();
}

// ---------------------------------------------------------------- plug-in list

QList<VstInfo> ConfigManager::getVstList() const
{
    QReadLocker lock(&m_lock);
    return m_vstList;
}

// Takes no lock itself: the caller must hold m_lock for reading or writing. A position outside the
// list counts as unknown, so with three plug-ins an indexed 3 gives -1 and callers can use the
// result without another check.
int ConfigManager::vstPosition(const QString& key) const
{
    const int pos = m_vstIndexByKey.value(key, -1);
    return pos >= 0 && pos < m_vstList.size() ? pos : -1;
}

bool ConfigManager::hasVst(const QString& key) const
{
    QReadLocker lock(&m_lock);
    return vstPosition(key) >= 0;
}

VstInfo ConfigManager::vst(const QString& key) const
{
    QReadLocker lock(&m_lock);
    const int pos = vstPosition(key);
    return pos < 0 ? VstInfo() : m_vstList.at(pos);
}

void ConfigManager::setVst(const QString& key, const VstInfo& info)
{
    {
        QWriteLocker lock(&m_lock);
        const int pos = vstPosition(key);
        if (pos >= 0) {
            m_vstList[pos] = info;
        } else {
            m_vstIndexByKey.remove(key);
            // The size before the append is the new entry's position: with two plug-ins listed,
            // the third is indexed as 2. After the append it would be 3, one past the end.
            m_vstIndexByKey.insert(key, int(m_vstList.size()));
            m_vstList.append(info);
        }
    }
    emit changed();
}

bool ConfigManager::removeVst(const QString& key)
{
    {
        QWriteLocker lock(&m_lock);
        const int pos = vstPosition(key);
        if (pos < 0)
            return false;
        // The entries behind the removed one move up, so their old positions are wrong and the
        // index is rebuilt: removing B from A, B, C leaves C at 1. Keys are formed anew from path
        // and name, so a key given to setVst still finds its entry if it was formed the same way.
        m_vstList.removeAt(pos);
        m_vstIndexByKey.clear();
        for (int p = 0; p < m_vstList.size(); ++p) {
            m_vstList[p].vstIndex = p;
            m_vstIndexByKey.insert(VstProtocol::plugbayPluginKey(m_vstList[p].vstFilePath, m_vstList[p].vstName), p);
        }
    }
    emit changed();
    return true;
}

void ConfigManager::moveVst(int from, int to)
{
    {
        QWriteLocker lock(&m_lock);
        const int n = int(m_vstList.size());
        if (from < 0 || from >= n || to < 0 || to >= n || from == to)
            return;
        // The second position is the one after the move: taking A, B, C from 0 to 2 gives B, C, A,
        // which are then numbered 0, 1, 2.
        m_vstList.move(from, to);
        m_vstIndexByKey.clear();
        for (int p = 0; p < n; ++p) {
            m_vstList[p].vstIndex = p;
            const QString key = VstProtocol::plugbayPluginKey(m_vstList[p].vstFilePath, m_vstList[p].vstName);
            // An entry with an empty key keeps its place and number in the list but cannot be
            // looked up.
            if (!key.isEmpty())
                m_vstIndexByKey.insert(key, p);
        }
    }
    emit changed();
}

QHash<QString, int> ConfigManager::vstIndexMapForChannel(const QString& channelName) const
{
    // Trimmed here and in the setter alike, so " Mic " and "Mic" share one map. Channel records,
    // by contrast, are looked up by the name as given.
    const QString name = channelName.trimmed();
    if (name.isEmpty())
        return {};
    QReadLocker lock(&m_lock);
    return m_channelVstIndexMaps.value(name);
}

void ConfigManager::setVstIndexMapForChannel(const QString& channelName, const QHash<QString, int>& map)
{
    const QString name = channelName.trimmed();
    if (name.isEmpty())
        return;
    QWriteLocker lock(&m_lock);
    m_channelVstIndexMaps.insert(name, map);
}

// ---------------------------------------------------------------- device settings

QVariantMap ConfigManager::asioInfoMap() const
{
    QReadLocker lock(&m_lock);
    return m_asioInfo;
}

void ConfigManager::setAsioInfoMap(const QVariantMap& map)
{
    {
        QWriteLocker lock(&m_lock);
        m_asioInfo = map;
    }
    emit changed();
}

int ConfigManager::headphoneStatus() const
{
    QReadLocker lock(&m_lock);
    return m_headphoneStatus;
}

// Like the setters after it for OTG, solo and the default devices, this changes memory without a
// signal; the next saveConfig writes the value.
void ConfigManager::setHeadphoneStatus(int status)
{
    QWriteLocker lock(&m_lock);
    m_headphoneStatus = status;
}

int ConfigManager::otgStatus() const
{
    QReadLocker lock(&m_lock);
    return m_otgStatus;
}

void ConfigManager::setOtgStatus(int status)
{
    QWriteLocker lock(&m_lock);
    m_otgStatus = status;
}

QString ConfigManager::soloChannel() const
{
    QReadLocker lock(&m_lock);
    return m_soloChannel;
}

void ConfigManager::setSoloChannel(const QString& name)
{
    QWriteLocker lock(&m_lock);
    m_soloChannel = name;
}

QString ConfigManager::loadDefaultInput() const
{
    QReadLocker lock(&m_lock);
    return m_defaultInput;
}

void ConfigManager::setDefaultInput(const QString& input)
{
    QWriteLocker lock(&m_lock);
    m_defaultInput = input;
}

QString ConfigManager::loadDefaultOutput() const
{
    QReadLocker lock(&m_lock);
    return m_defaultOutput;
}

void ConfigManager::setDefaultOutput(const QString& output)
{
    QWriteLocker lock(&m_lock);
    m_defaultOutput = output;
}

// ---------------------------------------------------------------- sound pad

namespace {
bool isSoundPadChannel(const QString& name)
{
    // Both parts may stand anywhere and case counts: "Fx 1" matches, and so does "Fx 10", while
    // "FX 1" does not.
    return name.contains(QLatin1String("Fx")) && name.contains(QLatin1Char('1'));
}
} // namespace

bool ConfigManager::loadSoundPadVisible() const
{
    QReadLocker lock(&m_lock);
    for (auto it = m_channels.cbegin(); it != m_channels.cend(); ++it) {
        if (isSoundPadChannel(it.key()))
            return it->isVisible;
    }
    return true;
}

void ConfigManager::setSoundPadVisible(const bool& visible)
{
    bool changedValue = false;
    {
        QWriteLocker lock(&m_lock);
        for (auto it = m_channels.begin(); it != m_channels.end(); ++it) {
            if (!isSoundPadChannel(it.key()))
                continue;
            if (it->isVisible != visible) {
                it->isVisible = visible;
                changedValue = true;
            }
            // Stops at the first match even if it already had the wanted value, so the channel
            // changed is the one loadSoundPadVisible reads.
            break;
        }
    }
    if (!changedValue)
        return;
    // The empty name stands for the current device. With none loaded nothing is written, yet the
    // new value holds in memory and the signal follows.
    saveConfig(QString());
    emit changed();
}

// ---------------------------------------------------------------- per-device file

bool ConfigManager::saveConfig(const QString& deviceName) const
{
    QString device = deviceName.trimmed();
    DeviceConfigFile::State s;
    {
        // One lock covers all the copies, so the plug-in list, the channels and the orders in the
        // files come from the same moment.
        QReadLocker lock(&m_lock);
        if (device.isEmpty())
            device = m_currentDevice.trimmed();
        if (device.isEmpty())
            return false;
        // loadConfig sets this mark when a file could neither be loaded nor set aside. Saving now
        // would replace that file with a state that was started empty.
        if (!m_unsavableDevice.isEmpty() && device == m_unsavableDevice) {
            qWarning() << kLog << "saveConfig: refusing to overwrite the unreadable file of" << device;
            return false;
        }
        s.channels = m_channels;
        s.vstList = m_vstList;
        s.asioInfo = m_asioInfo;
        s.headphoneStatus = m_headphoneStatus;
        s.otgStatus = m_otgStatus;
        s.soloChannel = m_soloChannel;
        s.orderMaps = m_channelVstIndexMaps;
        s.defaultInput = m_defaultInput;
        s.defaultOutput = m_defaultOutput;
        s.audioMode = m_audioMode;
    }
    const QJsonObject root = DeviceConfigFile::toJson(s);
    // Called outside the lock, since it locks for itself, and before the folder name is checked,
    // so language and mode are saved even when the device's file cannot be.
    saveGlobalConfig();
    QString why;
    if (!ConfigFolder::deviceFolderNameFits(device, &why)) {
        qWarning().noquote() << kLog << "saveConfig: cannot save the configuration:" << why;
        return false;
    }
    const QString path = configPath(device);
    if (!JsonFile::writeObject(path, root, &why)) {
        qWarning().noquote() << kLog << "saveConfig: cannot write" << path << ":" << why;
        return false;
    }
    // The plug-in list and orders also go to the shared plug-in manager file, from the same copy.
    // A false here can come after the device's file was already written.
    return PluginManagerFile::writePluginHalf(s.vstList, s.orderMaps);
}

bool ConfigManager::loadConfig(const QString& deviceName)
{
    const QString device = deviceName.trimmed();
    {
        QWriteLocker lock(&m_lock);
        // Set before the read, so saves without a name go to the new device even when its file is
        // missing or broken. Clearing the mark gives a device refused earlier a new chance.
        m_currentDevice = device;
        m_unsavableDevice.clear();
    }
    const QString path = configPath(device);
    const JsonFile::ReadResult read = JsonFile::readObject(path);
    const bool exists = read.status != JsonFile::Status::Missing;
    qDebug() << "[ConfigManager] loadConfig device=" << device << "path=" << path << "exists=" << exists;

    bool ok = true;
    if (read.status == JsonFile::Status::Missing) {
        qDebug() << "[ConfigManager] loadConfig: file not found, clearing channels";
    } else if (read.status != JsonFile::Status::Ok) {
        // Start this device afresh rather than keep the previous device's
        // channels, which the next save would write into this device's folder.
        ok = false;
        // An empty result means the bad file is still in place, and the device is then marked so
        // that saveConfig leaves it alone. Once the file has been moved, its path is free for a
        // fresh save.
        const bool setAside = !JsonFile::setAside(path, kLog).isEmpty();
        qWarning() << kLog << "loadConfig: cannot load" << path << "- starting device" << device << "empty";
        if (!setAside) {
            QWriteLocker lock(&m_lock);
            m_unsavableDevice = device;
        }
    }

    // A device met for the first time still shares the global plug-in list and
    // order, which live in the plug-in manager file.
    const DeviceConfigFile::State s =
        DeviceConfigFile::fromJson(read.object, PluginManagerFile::readPluginManagerJson());
    {
        QWriteLocker lock(&m_lock);
        // Replaced together with the index under one lock: the index holds positions in this very
        // list, and a reader between the two could get the wrong plug-in.
        m_vstList = s.vstList;
        m_vstIndexByKey = s.vstIndexByKey;
        m_channels = s.channels;
        qDebug() << "[ConfigManager] loadConfig: loaded" << m_channels.size() << "channels";
        m_asioInfo = s.asioInfo;
        m_headphoneStatus = s.headphoneStatus;
        m_otgStatus = s.otgStatus;
        m_soloChannel = s.soloChannel;
        m_defaultInput = s.defaultInput;
        m_defaultOutput = s.defaultOutput;
        m_channelVstIndexMaps = s.orderMaps;
        // The device's mode takes over from the one loadGlobalConfig set, and the next save writes
        // it to the global file as well.
        m_audioMode = s.audioMode;
    }
    // Both signals follow a failed load too, because memory has been replaced either way; the
    // return value tells of the failure.
    emit changed();
    emit initVstList();
    return ok;
}

// ---------------------------------------------------------------- plug-in manager file

bool ConfigManager::savePluginManagerConfig(const QVariantList& scanPaths, const QVariantList& catalogPlugins) const
{
    QList<VstInfo> list;
    PluginManagerFile::OrderMaps maps;
    {
        QReadLocker lock(&m_lock);
        list = m_vstList;
        maps = m_channelVstIndexMaps;
    }
    QJsonObject root;
    // Gives up without writing when the present file cannot be taken over. Otherwise the four
    // inserts replace just their own keys in the object.
    if (!PluginManagerFile::readForRewrite(root))
        return false;
    root.insert(QStringLiteral("scanPaths"), PluginManagerFile::scanPathsToJson(scanPaths));
    root.insert(QStringLiteral("catalogPlugins"), PluginManagerFile::catalogToJson(catalogPlugins));
    root.insert(QStringLiteral("favoriteVst"), PluginManagerFile::vstListToJson(list));
    root.insert(QStringLiteral("vstIndex"), PluginManagerFile::vstIndexMapsToJson(maps));
    return PluginManagerFile::writePluginManagerJson(root);
}

QVariantMap ConfigManager::loadPluginManagerConfig() const
{
    QVariantMap result;
    // Both keys are there from the start, so a caller finds two empty lists when the file is
    // missing or broken.
    result.insert(QStringLiteral("scanPaths"), QVariantList());
    result.insert(QStringLiteral("catalogPlugins"), QVariantList());
    const JsonFile::ReadResult read = JsonFile::readObject(pluginManagerConfigPath());
    if (read.status != JsonFile::Status::Ok)
        return result;
    result.insert(QStringLiteral("scanPaths"),
                  PluginManagerFile::scanPathsFromJson(read.object.value(QStringLiteral("scanPaths"))));
    result.insert(QStringLiteral("catalogPlugins"),
                  PluginManagerFile::catalogFromJson(read.object.value(QStringLiteral("catalogPlugins"))));
    return result;
}

// Merges the plug-in lists of the device's state file into the channels in memory. It sends no
// signal and saves nothing, and it must follow loadConfig, which would otherwise replace the
// channels it has filled.
void ConfigManager::loadVstStateConfig(const QString& deviceName)
{
    const QString path = vstStateConfigPath(deviceName);
    if (path.isEmpty())
        return;
    const JsonFile::ReadResult read = JsonFile::readObject(path);
    switch (read.status) {
    case JsonFile::Status::Missing:
        qDebug() << "[ConfigManager] loadVstStateConfig: file not found, skip";
        return;
    case JsonFile::Status::Unreadable:
        qDebug() << "[ConfigManager] loadVstStateConfig: cannot open file";
        return;
    case JsonFile::Status::Invalid:
        qDebug() << "[ConfigManager] loadVstStateConfig: invalid JSON";
        return;
    case JsonFile::Status::Ok:
        break;
    }
    const QJsonObject channels = read.object.value(QStringLiteral("channels")).toObject();
    if (channels.isEmpty())
        return;
    {
        QReadLocker lock(&m_lock);
        qDebug() << "[ConfigManager] loadVstStateConfig: file channels=" << channels.keys()
                 << "mem channels=" << m_channels.keys();
    }
    int merged = 0;
    int created = 0;
    {
        QWriteLocker lock(&m_lock);
        for (auto it = channels.constBegin(); it != channels.constEnd(); ++it) {
            const QString name = it.key().trimmed();
            if (name.isEmpty() || !it.value().isArray())
                continue;
            QStringList keys;
            for (const QJsonValue& v : it.value().toArray()) {
                // Entries that are not strings are dropped: a list of "a", 3, "b" gives "a" and
                // "b" in that order.
                if (v.isString())
                    keys.append(v.toString());
            }
            // An empty list does not clear a channel's plug-ins: this file can replace a list but
            // not empty it.
            if (keys.isEmpty())
                continue;
            auto existing = m_channels.find(name);
            if (existing != m_channels.end()) {
                existing->vstPlugsList = keys;
                ++merged;
            } else {
                // A channel unknown so far becomes a visible input named after its key, with the
                // remaining fields at their defaults, such as gains of 100.
                AudioChannelInfo record;
                record.channelName = name;
                record.bindAliasName = name;
                record.leftAliasName = name;
                record.rightAliasName = name;
                record.isVisible = true;
                record.isInput = true;
                record.vstPlugsList = keys;
                m_channels.insert(name, record);
                ++created;
            }
        }
    }
    qDebug() << "[ConfigManager] loadVstStateConfig: merged VST state for" << merged << "channels, created"
             << created << "new channels";
}

// ---------------------------------------------------------------- map bridge

QVariantMap ConfigManager::toMap(const VstInfo& info)
{
    return RecordMap::toMap(info);
}

QVariantMap ConfigManager::toMap(const AudioChannelInfo& info)
{
    return RecordMap::toMap(info);
}

VstInfo ConfigManager::fromMapVst(const QVariantMap& map)
{
    return RecordMap::fromMapVst(map);
}

AudioChannelInfo ConfigManager::fromMapChannel(const QVariantMap& map)
{
    return RecordMap::fromMapChannel(map);
}

QVariantMap ConfigManager::channelMap(const QString& key) const
{
    // An unknown key goes through as a default record, so the map alone does not show whether the
    // channel exists.
    return toMap(channel(key));
}

QVariantMap ConfigManager::vstMap(const QString& key) const
{
    return toMap(vst(key));
}

void ConfigManager::setChannelMap(const QString& key, const QVariantMap& map)
{
    // The map stands for the whole record: keys it lacks are not filled in from the stored
    // channel, and setChannel keeps just the two lists of a channel it already has.
    setChannel(key, fromMapChannel(map));
}

void ConfigManager::setVstMap(const QString& key, const QVariantMap& map)
{
    setVst(key, fromMapVst(map));
}
