#pragma once

#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Runs the insert chains of the physical inputs (1 "In 1" or "In 1/2",
// 2 "In 2", 3 the OTG pair; 0 holds editor-only instances) through libPlugbay,
// owns the one plug-in editor window and keeps parameters as presets.
// Control calls come from the main thread; process and processStereo from
// audio threads, which only ever try the lock and pass the audio through
// when it is busy, suspended or the chain is empty.
class VstInsertEngine
{
public:
    static VstInsertEngine* shared();
    // The engine when something has used it already, else null: the quit
    // sequence saves parameters without bringing a never-used engine (and
    // its preset folder) into being.
    static VstInsertEngine* sharedIfCreated();

    void setChannelChain(int physCh, std::vector<std::string> keys);

    // Real-time.
    void process(int physicalInput, float* samples, unsigned frames, double sampleRate);
    void processStereo(int physicalInput, float* left, float* right, unsigned frames, double sampleRate);

    void suspend();
    void resume(double sampleRate);

    void saveAllPluginParams();
    // Any thread.
    void notifyParamChanged(long handle);
    void ensurePresetChannel(int physCh);

    bool openEditor(const std::string& key, const std::string& displayName, int physCh);
    bool openEditor(const QString& key, const QString& displayName, int physicalInput);
    void closeEditor();
    void reattachEditor(int64_t handle, const std::string& key);

    int64_t handleForKey(const std::string& pluginKey) const;
    bool isEditorOpen() const;
    void clearAll();

    struct Impl;

private:
    VstInsertEngine();
    ~VstInsertEngine();
    VstInsertEngine(const VstInsertEngine&) = delete;
    VstInsertEngine& operator=(const VstInsertEngine&) = delete;

    std::unique_ptr<Impl> d;
};

// Sets the insert chain of the input a channel name stands for, in the order
// of the positions given; "In 1/2" sets the linked pair's second input too.
void macApplyInProcessVstChain(const QString& channelName, const QHash<QString, int>& keyToIndex);
