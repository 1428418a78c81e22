/*
 * Forwards the chain and editor calls of a channel to the in-process plug-in engine and keeps no
 * state of its own.
 */
#include "EngineChannelInserts.h"

#include "VstInsertEngine.h"

EngineChannelInserts& EngineChannelInserts::shared()
{
    // Built on the first call; later calls return this same object.
    static EngineChannelInserts inserts;
    return inserts;
}

void EngineChannelInserts::applyChain(const QString& channelName, const QHash<QString, int>& keyToIndex)
{
    macApplyInProcessVstChain(channelName, keyToIndex);
}

bool EngineChannelInserts::openEditor(const QString& pluginKey, const QString& displayName, int physicalInput)
{
    return VstInsertEngine::shared()->openEditor(pluginKey, displayName, physicalInput);
}

void EngineChannelInserts::closeEditor()
{
    VstInsertEngine::shared()->closeEditor();
}
