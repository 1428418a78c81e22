#pragma once

// What one run of the stand-in flashing tool does, one command a line:
//
//   ramp FROM TO STEP MS   writes FROM%, FROM+STEP%, ... up to TO%, each followed by a pause of MS
//   write TEXT             writes the line TEXT ("37%", "success 1", "success 0", "success")
//   sleep MS               pauses
//   await PATH             pauses until PATH exists (a test's latch: the run goes on when
//                          the test has seen the dialog where it wants it)
//   flash [VERSION]        the simulated interface takes the firmware: the device with the
//                          run's product id reports VERSION (else the one in the file's name,
//                          "R2_PC1.3.0.bin") and leaves firmware-update mode; when that fails
//                          the tool writes "success 0" and exits with 4
//   truncate               empties the progress file
//   remove                 deletes the progress file
//   hang                   waits until it is killed
//   crash                  ends by a crash (SIGABRT, no core file)
//   exit N                 ends with exit code N
//
// Blank lines and lines starting with "#" are skipped. After the last
// command the tool ends with exit code 0. Each progress line is written with
// one write() to the file opened with O_APPEND, so a reader sees whole lines.

#include <QString>
#include <QStringList>

namespace flashtool {

class FlashToolScript
{
public:
    // ramp 0 100 10 100, flash, write success 1: about a second and a success.
    static QStringList defaultLines();

    // False (with the line at fault) when a command is unknown or malformed.
    bool load(const QStringList& lines, QString* error);

    struct Run
    {
        QString progressPath;  // the progress file
        QString firmwarePath;  // the file the tool was handed
        QString productId;     // four lower-case hex digits
        QString simSocket;     // the simulated world's control socket
    };
    // Carries the commands out; returns the exit code.
    int run(const Run& run);

private:
    bool writeLine(const QString& progressPath, const QByteArray& line);
    bool flash(const Run& run, const QString& version);

    QList<QStringList> m_commands;
};

} // namespace flashtool
