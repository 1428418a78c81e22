#pragma once

#include "ChannelInserts.h"

// The channel chains and editor of the process-wide in-process plug-in
// engine (VstInsertEngine).
class EngineChannelInserts : public ChannelInserts
{
public:
    static EngineChannelInserts& shared();

    void applyChain(const QString& channelName, const QHash<QString, int>& keyToIndex) override;
    bool openEditor(const QString& pluginKey, const QString& displayName, int physicalInput) override;
    void closeEditor() override;
};
