#pragma once

// Registers the shared records under the names that queued connections and
// QML use ("VstInfo", "QList<VstInfo>", "QList<AudioChannelInfo>"). Safe to
// call more than once and from any thread.
void registerCoreMetaTypes();
