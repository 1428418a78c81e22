/*
 * Stores a plug-in's parameter values as a list of floats in presets.json and puts them back
 * later, matching plug-ins by the path and name inside their key. setDeviceName has to come first:
 * it picks the folder, creates it when missing and fills the m_presets cache. Until then
 * getPresetFilePath returns an empty string and nothing is saved. Saving rewrites the JSON root
 * and then the cache, while restoring looks in the cache first and in the file second. m_mutex is
 * recursive because methods that hold it call getPresetFilePath, which takes it again.
 */
#include "VstParameterPreset.h"

#include "VstProtocol.h"
#include "outside/plugbay.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <cmath>

VstParameterPreset* VstParameterPreset::s_instance = nullptr;

namespace {

// The path and name taken out of a plug-in key; with either one empty it stands for a key that
// names no plug-in.
struct SplitKey
{
    QString path;
    QString name;
    bool valid() const { return !path.isEmpty() && !name.isEmpty(); }
};

// A key without '|' is turned away before it is parsed, so it gives an invalid SplitKey and
// matches no preset, not even one under the identical string.
SplitKey splitKey(const QString& key)
{
    if (!key.contains(QLatin1Char('|')))
        return {};
    return {VstProtocol::plugbayPluginFilePath(key), VstProtocol::plugbayPluginName(key)};
}

// Two keys name the same plug-in when both split into a non-empty path and
// name that are equal once trimmed and normalised.
bool sameKey(const QString& a, const QString& b)
{
    const SplitKey x = splitKey(a), y = splitKey(b);
    return x.valid() && y.valid() && x.path == y.path && x.name == y.name;
}

// Rebuilds the key from its parsed halves, so one plug-in is written under one spelling. An
// invalid key gives an empty string, which callers must test for before they use it as a map key.
QString normalisedKey(const QString& key)
{
    const SplitKey k = splitKey(key);
    return k.valid() ? VstProtocol::plugbayPluginKey(k.path, k.name) : QString();
}

QList<float> toValues(const QJsonArray& array)
{
    QList<float> values;
    values.reserve(array.size());
    for (const QJsonValue& v : array)
        values.append(static_cast<float>(v.toDouble()));
    return values;
}

} // namespace

VstParameterPreset* VstParameterPreset::instance()
{
    // Threads that ask for the first time together queue here, so one of them creates the object
    // and the others find it.
    static QMutex creation;
    QMutexLocker lock(&creation);
    if (!s_instance)
        s_instance = new VstParameterPreset();
    return s_instance;
}

// Makes one folder name out of a device name. For example " USB: Mix 2 " is trimmed, ':' and the
// blanks become '_', and the result is "USB__Mix_2". A name of blanks alone is empty after
// trimming and becomes "default".
QString VstParameterPreset::sanitizeDeviceName(const QString& name) const
{
    if (name.isEmpty())
        return QStringLiteral("default");
    QString s = name.trimmed();
    for (QChar c : {u'<', u'>', u':', u'"', u'/', u'\\', u'|', u'?', u'*'})
        s.replace(c, QLatin1Char('_'));
    s.replace(QLatin1Char(' '), QLatin1Char('_'));
    return s.isEmpty() ? QStringLiteral("default") : s;
}

void VstParameterPreset::setDeviceName(const QString& name)
{
    QMutexLocker lock(&m_mutex);
    if (name == m_deviceName)
        return;
    const QString old = m_deviceName;
    m_deviceName = name;
    qDebug() << "[VstParameterPreset] Device name changed from" << old << "to" << name;
    // The cached presets belong to the old folder, so they go before the new one is read.
    // m_initialized drops as well: if the new folder cannot be made, later saves are refused
    // instead of landing in the old one.
    m_presets.clear();
    m_initialized = false;
    initializePresetDirectory();
    loadAllPresets();
}

// Without a device name the presets lie in the base folder itself, with one in a subfolder of it.
// m_initialized turns true only once the folder exists, and the file methods take that as their
// leave to go on.
void VstParameterPreset::initializePresetDirectory()
{
    QString dir = QDir::homePath() + QStringLiteral("/AppData/Roaming/KelvoToneBench2x2/vst");
    if (!m_deviceName.isEmpty())
        dir += QLatin1Char('/') + sanitizeDeviceName(m_deviceName);
    m_presetDirectory = dir;
    if (!QDir(dir).exists()) {
        if (!QDir().mkpath(dir)) {
            qWarning() << "[VstParameterPreset] Failed to create preset directory:" << dir;
            return;
        }
        qDebug() << "[VstParameterPreset] Created preset directory:" << dir;
    }
    m_initialized = true;
    qDebug() << "[VstParameterPreset] Preset directory initialized:" << dir << "for device:" << m_deviceName;
}

QString VstParameterPreset::getPresetFilePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_initialized ? m_presetDirectory + QStringLiteral("/presets.json") : QString();
}

// Callers hold m_mutex, so no other save can come between this read and the write they follow it
// with.
QJsonObject VstParameterPreset::readRootSettingAside()
{
    const QString path = getPresetFilePath();
    QFile file(path);
    if (!file.exists())
        return {};
    QJsonParseError error {};
    QJsonDocument doc;
    if (file.open(QIODevice::ReadOnly))
        doc = QJsonDocument::fromJson(file.readAll(), &error);
    else
        error.error = QJsonParseError::IllegalValue;
    file.close();
    if (error.error == QJsonParseError::NoError && doc.isObject())
        return doc.object();
    // QFile::rename does not overwrite, so the time in milliseconds keeps a file set aside earlier
    // from blocking this one.
    const QString aside = path + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    if (QFile::rename(path, aside))
        qWarning() << "[VstParameterPreset] Unreadable preset file set aside as:" << aside;
    else
        qWarning() << "[VstParameterPreset] Unreadable preset file could not be set aside:" << path;
    return {};
}

bool VstParameterPreset::writeRoot(const QJsonObject& root)
{
    // Written to a temporary file and renamed over the old one, so a crash
    // mid-write never leaves a truncated presets.json behind.
    const QString path = getPresetFilePath();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "[VstParameterPreset] Failed to open file for writing:" << path;
        return false;
    }
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    // commit also fails when the write before it did, so the result of write needs no check of its
    // own.
    if (!file.commit()) {
        qWarning() << "[VstParameterPreset] Failed to open file for writing:" << path;
        return false;
    }
    return true;
}

void VstParameterPreset::loadAllPresets()
{
    if (!m_initialized)
        return;
    const QString path = getPresetFilePath();
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        qDebug() << "[VstParameterPreset] Preset file does not exist yet:" << path;
        return;
    }
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "[VstParameterPreset] Failed to parse preset file:" << error.errorString();
        QMutexLocker lock(&m_mutex);
        // Called for its side effect alone: the broken file is moved out of the way and the
        // returned object is not used.
        readRootSettingAside();
        return;
    }
    QMutexLocker lock(&m_mutex);
    m_presets.clear();
    const QJsonObject presets = doc.object().value(QStringLiteral("presets")).toObject();
    // Keys enter the cache as the file spells them, not normalised. That is why lookups walk the
    // entries with sameKey instead of asking the hash for the key.
    for (auto it = presets.begin(); it != presets.end(); ++it) {
        if (splitKey(it.key()).valid())
            m_presets.insert(it.key(), toValues(it.value().toArray()));
    }
    qDebug() << "[VstParameterPreset] Loaded" << m_presets.size() << "presets from disk";
}

bool VstParameterPreset::saveParameters(const QString& key, long handle)
{
    if (key.isEmpty() || handle <= 0) {
        qWarning() << "[VstParameterPreset] Invalid parameters for saveParameters";
        return false;
    }
    const int count = ::getParameterSize(handle);
    // Having no parameters counts as success, since there is nothing that could be lost.
    if (count <= 0) {
        qDebug() << "[VstParameterPreset] Plugin has no parameters to save:" << key;
        return true;
    }
    QList<float> values;
    values.reserve(count);
    for (int i = 0; i < count; ++i)
        values.append(::getParameter(handle, i));
    return savePresetToFile(key, values);
}

bool VstParameterPreset::savePresetToFile(const QString& key, const QList<float>& values)
{
    if (getPresetFilePath().isEmpty()) {
        qWarning() << "[VstParameterPreset] Cannot save preset: directory not initialized";
        return false;
    }
    // Held from reading the root to writing it, so two saves cannot both start from the same
    // content and lose one another's entry.
    QMutexLocker lock(&m_mutex);
    QJsonObject root = readRootSettingAside();
    QJsonObject presets = root.value(QStringLiteral("presets")).toObject();
    const QString normalised = normalisedKey(key);
    if (normalised.isEmpty() || !normalised.contains(QLatin1Char('|'))) {
        qWarning() << "[VstParameterPreset] Invalid preset key:" << key;
        return false;
    }
    // Drops other spellings of the same plug-in, so one entry is left. keys() returns a copy,
    // which makes removing inside the loop possible.
    for (const QString& existing : presets.keys()) {
        if (sameKey(existing, normalised))
            presets.remove(existing);
    }
    QJsonArray array;
    // JSON can hold neither NaN nor infinity, so 0.0 is written and the later values keep their
    // positions.
    for (float v : values)
        array.append(std::isfinite(v) ? double(v) : 0.0);
    presets.insert(normalised, array);
    root.insert(QStringLiteral("presets"), presets);
    if (!writeRoot(root))
        return false;
    // Reached only after the file was written, so a failed write leaves the cache with the values
    // it had.
    for (const QString& cached : m_presets.keys()) {
        if (sameKey(cached, normalised))
            m_presets.remove(cached);
    }
    m_presets.insert(normalised, values);
    qDebug() << "[VstParameterPreset] Saved preset for:" << normalised << "parameters:" << values.size();
    return true;
}

bool VstParameterPreset::restoreParameters(const QString& key, long handle)
{
    if (key.isEmpty() || handle < 1) {
        qWarning() << "[VstParameterPreset] Invalid parameters for restoreParameters";
        return false;
    }
    QList<float> values;
    {
        // The values are copied out and the lock released before the plug-in library is called.
        QMutexLocker lock(&m_mutex);
        for (auto it = m_presets.constBegin(); it != m_presets.constEnd(); ++it) {
            if (sameKey(it.key(), key)) {
                values = it.value();
                break;
            }
        }
    }
    // An empty cached list is treated like a missing one, and the file is asked.
    if (values.isEmpty()) {
        if (!loadPresetFromFile(key, values)) {
            qDebug() << "[VstParameterPreset] No preset found for:" << key;
            return false;
        }
        QMutexLocker lock(&m_mutex);
        const QString normalised = normalisedKey(key);
        if (!normalised.isEmpty())
            m_presets.insert(normalised, values);
    }
    const int count = ::getParameterSize(handle);
    if (count <= 0) {
        qWarning() << "[VstParameterPreset] Plugin has no parameters:" << key;
        return false;
    }
    // With 10 saved values and 8 parameters the first 8 are set and the mismatch is logged. With 5
    // saved values, parameters 0 to 4 are set and 5 to 7 keep what they have.
    const int n = qMin(int(values.size()), count);
    if (n == 0) {
        qWarning() << "[VstParameterPreset] No parameters to restore for:" << key;
        return false;
    }
    for (int i = 0; i < n; ++i)
        ::setParameter(handle, i, values[i]);
    if (values.size() > count)
        qWarning() << "[VstParameterPreset] Parameter count mismatch for:" << key << "saved:" << values.size()
                   << "current:" << count;
    qDebug() << "[VstParameterPreset] Restored" << n << "parameters for:" << key;
    return true;
}

// Only reads: a broken file is reported but stays where it is, and values is untouched unless the
// key is found. An entry with an empty array still returns true, and restoreParameters then stops
// at n == 0.
bool VstParameterPreset::loadPresetFromFile(const QString& key, QList<float>& values) const
{
    const QString path = getPresetFilePath();
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "[VstParameterPreset] Failed to parse JSON:" << error.errorString();
        return false;
    }
    const QJsonObject presets = doc.object().value(QStringLiteral("presets")).toObject();
    for (auto it = presets.begin(); it != presets.end(); ++it) {
        if (sameKey(it.key(), key)) {
            values = toValues(it.value().toArray());
            qDebug() << "[VstParameterPreset] Loaded preset for:" << it.key() << "parameters:" << values.size();
            return true;
        }
    }
    return false;
}

// A hit in the cache ends the search; the file is read and parsed only on a miss.
bool VstParameterPreset::hasPreset(const QString& key) const
{
    if (!splitKey(key).valid())
        return false;
    QMutexLocker lock(&m_mutex);
    for (auto it = m_presets.constBegin(); it != m_presets.constEnd(); ++it) {
        if (sameKey(it.key(), key))
            return true;
    }
    if (!m_initialized)
        return false;
    QFile file(getPresetFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    const QJsonObject presets = doc.object().value(QStringLiteral("presets")).toObject();
    for (auto it = presets.begin(); it != presets.end(); ++it) {
        if (sameKey(it.key(), key))
            return true;
    }
    return false;
}

bool VstParameterPreset::removePreset(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    if (!m_initialized)
        return false;
    QJsonObject root = readRootSettingAside();
    QJsonObject presets = root.value(QStringLiteral("presets")).toObject();
    // Keeps the spelling used in the file, because remove needs the exact key and the caller's may
    // differ from it.
    QString found;
    for (auto it = presets.begin(); it != presets.end(); ++it) {
        if (sameKey(it.key(), key)) {
            found = it.key();
            break;
        }
    }
    if (found.isEmpty())
        return false;
    presets.remove(found);
    root.insert(QStringLiteral("presets"), presets);
    if (!writeRoot(root))
        return false;
    // The cache follows only after the file was written. The loop has to end right after erase,
    // which invalidates the iterator.
    for (auto it = m_presets.begin(); it != m_presets.end(); ++it) {
        if (sameKey(it.key(), key)) {
            m_presets.erase(it);
            break;
        }
    }
    qDebug() << "[VstParameterPreset] Removed preset for:" << found;
    return true;
}
