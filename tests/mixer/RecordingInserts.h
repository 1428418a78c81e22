#pragma once

// Insert chains for tests: they note every call ("process 1",
// "processStereo 3", "suspend", "resume 96000") and pass the audio through,
// or, once marking is on, mark what they process (a mono signal times 2, a
// pair times 2 on the left and 3 on the right), so a test can tell
// processed audio from raw audio.

#include "level/InputInserts.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

#include <atomic>

class RecordingInserts : public InputInserts
{
public:
    void setMarking(bool marking) { m_marking = marking; }

    void process(int physicalInput, float* samples, unsigned frames, double) override
    {
        for (unsigned i = 0; m_marking && i < frames; ++i)
            samples[i] *= 2.0f;
        note(QStringLiteral("process %1").arg(physicalInput));
    }
    void processStereo(int physicalInput, float* left, float* right, unsigned frames, double) override
    {
        for (unsigned i = 0; m_marking && i < frames; ++i) {
            left[i] *= 2.0f;
            right[i] *= 3.0f;
        }
        note(QStringLiteral("processStereo %1").arg(physicalInput));
    }
    void suspend() override
    {
        note(QStringLiteral("suspend"));
        qInfo("[test] inserts suspend");
    }
    void resume(double sampleRate) override
    {
        const QString call = QStringLiteral("resume %1").arg(sampleRate, 0, 'f', 0);
        note(call);
        qInfo("[test] inserts %s", qPrintable(call));
    }

    // Not noted: the recording chains hold no plug-ins to hand a rate to.
    void useSampleRate(double) override {}
    // Never passes a block through for its rate.
    void logUnpreparedRates() override {}

    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_calls.clear();
    }

private:
    void note(const QString& call)
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(call);
    }

    std::atomic<bool> m_marking{false};
    mutable QMutex m_mutex;
    QStringList m_calls;
};
