#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>

// Keeps plug-in parameter values between runs: one list of floats per plug-in
// key, in "presets.json" of the current preset folder, cached in memory.
class VstParameterPreset : public QObject
{
    Q_OBJECT
public:
    static VstParameterPreset* instance();

    void setDeviceName(const QString& name);
    bool saveParameters(const QString& key, long handle);
    bool restoreParameters(const QString& key, long handle);
    bool hasPreset(const QString& key) const;
    bool removePreset(const QString& key);

    QString sanitizeDeviceName(const QString& name) const;
    QString getPresetFilePath() const;

private:
    VstParameterPreset() = default;

    void initializePresetDirectory();
    bool savePresetToFile(const QString& key, const QList<float>& values);
    bool loadPresetFromFile(const QString& key, QList<float>& values) const;
    void loadAllPresets();
    // The file's root object; a file that exists but cannot be read or parsed
    // is renamed aside first, so rebuilding it loses nothing for good.
    QJsonObject readRootSettingAside();
    bool writeRoot(const QJsonObject& root);

    static VstParameterPreset* s_instance;

    mutable QRecursiveMutex m_mutex;
    QString m_presetDirectory;
    QString m_deviceName;
    QHash<QString, QList<float>> m_presets;
    bool m_initialized = false;
};
