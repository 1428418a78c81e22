#pragma once

#include "BuildFolder.h"
#include "PlugbayCrashFiles.h"
#include "PlugbayProxy.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

// The sorted keys of a plug-in list message.
inline QStringList listKeys(const QJsonObject& listMessage)
{
    QStringList keys = listMessage.value("payload").toObject().value("list").toObject().keys();
    keys.sort();
    return keys;
}

// Client delays shrunk so that every restart, retry and time-out of a test
// happens within a second or two; the proportions of the real values stay.
inline PlugbayProxy::Timing fastTiming()
{
    PlugbayProxy::Timing t;
    t.connectTimeout = 3000; // a peer under the sanitizers needs a moment to open its server
    t.connectAfterStart = 20;
    t.serverNotFoundRetry = 20;
    t.connectRetryBase = 50;
    t.connectRetryMax = 200;
    t.restartBackoffBase = 50;
    t.restartBackoffMax = 500;
    t.heartbeatCheck = 100;
    t.heartbeatGrace = 1200;
    t.heartbeatTimeout = 1000;
    t.restartAfterExit = 20;
    t.reconnectAfterDisconnect = 20;
    t.startAfterRestart = 50;
    t.editorWatchdog = 200;
    t.activeListCoalesce = 60;
    return t;
}

// The plug-in paths of most tests do not exist; they are kept away from the
// in-process engine unless a test asks for it.
inline void setUpProxy(PlugbayProxy& proxy, bool inProcessEngine = false)
{
    proxy.setHostProcessPath(QString(TB_PEER_PATH));
    proxy.setTiming(fastTiming());
    if (!inProcessEngine)
        proxy.setInProcessChainApplier([](const QString&, const QHash<QString, int>&) {});
}

inline PlugbayCrashFiles crashFiles()
{
    return PlugbayCrashFiles(PlugbayCrashFiles::defaultConfigFolder());
}

inline QJsonObject readMarker()
{
    QFile file(crashFiles().markerPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Forgets every crash file a previous test function left behind.
inline void clearCrashFiles()
{
    QDir(crashFiles().crashFolder()).removeRecursively();
    QFile::remove(crashFiles().markerPath());
}
