#pragma once

#include "AudioDecoding.h"

#include <QString>

#include <memory>

// A decoding through QtMultimedia's decoder (GStreamer's playbin), on a
// thread of its own (DetachedWork): the decoder lives there from its start
// to its stop. Stopping it sets its pipeline to null, which waits for the
// pipeline's streaming threads, also when the decoder ends or gives up by
// itself; on the owner's thread a read that does not come back would hold
// the window with it, for good.
//
// The thread that owns it: every function, and its signals are emitted
// there. The decoder's thread converts each buffer to left/right pairs and
// hands it over (AudioHandover), waiting while a second of audio is not
// taken. stop() and deleting it only ask the decoder's thread to stop.
class QtAudioDecoding : public AudioDecoding
{
    Q_OBJECT
public:
    explicit QtAudioDecoding(const QString& path, QObject* parent = nullptr);
    ~QtAudioDecoding() override;

    void start() override;
    void takeAudio(std::vector<float>& audio) override;
    qint64 durationMs() const override;
    bool missingDecoder() const override;
    void stop() override;

private:
    // What the decoder's thread shares with this decoding, in
    // QtAudioDecoding.cpp.
    struct Shared;
    // The decoder's thread, from the decoder's start to its stop.
    static void decode(const std::shared_ptr<Shared>& shared, const QString& path);

    QString m_path;
    std::shared_ptr<Shared> m_shared;
    bool m_started = false;
};
