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
// audio threads. Those never take a lock, allocate or make a system call of
// the engine's: the control side publishes the chains as an immutable
// snapshot that an audio thread picks up with one atomic load, and frees a
// replaced one on a control thread once no audio thread can still be in it.
// A suspended engine or an empty chain passes the audio through.
//
// A plug-in instance is called by one thread at a time. Its rate and block
// size are set on the control side only, before it is first published or
// while the engine is suspended (with every audio thread out of the chains);
// an input's chain is run by one audio thread at a time (another that comes
// meanwhile passes its block through); parameter reads and writes from the
// control side and the editor never enter the plug-in (the library hands
// written values to the thread that runs it next).
class VstInsertEngine
{
public:
    static VstInsertEngine* shared();
    // The engine when something has used it already, else null: the quit
    // sequence saves parameters without bringing a never-used engine (and
    // its preset folder) into being.
    static VstInsertEngine* sharedIfCreated();

    void setChannelChain(int physCh, std::vector<std::string> keys);

    // Real-time: runs the input's chain in place. A block at a rate above 0
    // other than the one the plug-ins were prepared for (as the mixer
    // compares rates, DeviceInfoMap::sameRate) passes through: the rate is
    // handed over on the control side (useSampleRate, resume).
    void process(int physicalInput, float* samples, unsigned frames, double sampleRate);
    void processStereo(int physicalInput, float* left, float* right, unsigned frames, double sampleRate);

    // Every chain passes audio through until resume(); returns once no audio
    // thread is inside a plug-in any more.
    void suspend();
    // The instances take the rate (when above 0; else the last one) and the
    // chains run again. Nothing when not suspended.
    void resume(double sampleRate);
    // Before audio threads run blocks at this rate: when above 0 and not the
    // instances' rate, the chains are suspended, the instances take it and
    // the chains run again. While suspended it is kept for the resume.
    void useSampleRate(double sampleRate);
    // Control side, on a beat: logs each chain that passed blocks through
    // for a rate its plug-ins were not prepared for, once until they take a
    // rate again. The audio threads only note it.
    void logUnpreparedRates();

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
    // Unloads every instance, once no audio thread can be inside one.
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
