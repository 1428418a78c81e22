#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>

// ToneBench's Qt message handler: every message of the process goes to
// "Log/KelvoToneBenchLog.txt" in the configuration folder and to standard
// error. main installs it with qInstallMessageHandler before the application
// object exists; the quit sequence sets logHandlerStopped and removes it.

// Once true the handler writes nothing, from any thread.
extern std::atomic<bool> logHandlerStopped;

void outputMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
