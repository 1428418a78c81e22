#pragma once

#include <QHash>
#include <QString>

// What a channel's insert list asks of the plug-in engine: the chain of the
// input a channel name stands for, and the one editor window. The program
// uses the in-process engine (EngineChannelInserts); tests may record the
// calls instead.
//
// Threads: main thread only.
class ChannelInserts
{
public:
    virtual ~ChannelInserts() = default;

    // Replaces the chain of the channel's input with the keys in the order
    // of their positions; an empty map empties it.
    virtual void applyChain(const QString& channelName, const QHash<QString, int>& keyToIndex) = 0;
    // Opens the plug-in's editor, or brings it forward when it is open.
    virtual bool openEditor(const QString& pluginKey, const QString& displayName, int physicalInput) = 0;
    virtual void closeEditor() = 0;
};
