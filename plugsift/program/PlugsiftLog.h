#pragma once

#include <QString>
#include <QTime>
#include <QtGlobal>

// Plugsift's log, "Log/PlugbayProcessLog.txt" in the configuration folder.
// Each message is one line: the local time as "hh:mm:ss:zzz", a tab, the
// message, "\r\n". The file is opened, written and closed per message, so a
// worker that dies mid-scan loses no line it has logged; it is emptied first
// when it has grown beyond 20 MiB. Nothing goes to standard error: the
// console of a worker belongs to its line protocol.
class PlugsiftLog
{
public:
    PlugsiftLog() = delete;

    static constexpr qint64 kMaxSize = 20971520; // 20 MiB

    // Formed anew at each call, so a changed HOME is followed.
    static QString folder();
    static QString filePath();

    static QString formatLine(const QTime& when, const QString& message);

    // A text from outside (a plug-in's name, a file path) made safe to put in
    // a message: line breaks, tabs and every other control character become
    // escapes ("\n", "\r", "\t", "\xNN", "\u2028"), so it cannot split a
    // line of the log or start a forged one.
    static QString escaped(const QString& text);

    // The Qt message handler of the process; any thread. Messages raised
    // while a message is being written (a file warning) are dropped.
    static void outputMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
};
