#pragma once

#include "DesktopOpener.h"
#include "FileChooser.h"
#include "In1Voice.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// A chooser that answers from a script: each request takes the next answer
// (empty: cancelled) and records its title. With holdOpenUntil, a request
// stays open, running the event loop as a dialog does, until it holds (for
// at most 30 s).
class ScriptedChooser : public FileChooser
{
public:
    QStringList answers;
    QStringList titles;
    std::function<bool()> holdOpenUntil;

    QString chooseOpenFile(const QString& title, const QString&, const QString&) override { return next(title); }
    QString chooseFolder(const QString& title, const QString&) override { return next(title); }

private:
    QString next(const QString& title)
    {
        titles << title;
        if (holdOpenUntil) {
            const QDeadlineTimer deadline(30000);
            while (!holdOpenUntil() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        }
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
};

class RecordingOpener : public DesktopOpener
{
public:
    QStringList opened;
    bool openFolder(const QString& folder) override
    {
        opened << folder;
        return true;
    }
};

// Records what reaches the voice: each load's frames and first sample, and
// the calls in order.
class RecordingVoice : public In1Voice
{
public:
    QStringList calls;
    QList<unsigned> loadedFrames;
    QList<float> firstLeft;

    void load(std::vector<float> interleavedLR, double rate) override
    {
        calls << QStringLiteral("load %1").arg(rate);
        loadedFrames << unsigned(interleavedLR.size() / 2);
        firstLeft << (interleavedLR.empty() ? 0.0f : interleavedLR[0]);
    }
    void startLoop() override { calls << QStringLiteral("start"); }
    void stop() override { calls << QStringLiteral("stop"); }
};
