#pragma once

#include <QObject>
#include <QString>

#include <vector>

// A decoding of one file to interleaved stereo floats at 48000 Hz that runs
// in threads of its own (GStreamer's, or a thread the decoding keeps), as
// AudioFileDecoder drives it: a pipeline the program links itself
// (LinkedDecoding) or QtMultimedia's decoder (QtAudioDecoding).
//
// The thread that owns it: every function, and every signal is emitted
// there. Nothing of it makes that thread wait for the decoding's threads,
// not even stop() or the destructor: a thread held in a read that does not
// come back (a network share gone during a load) is let go, and what it
// holds is freed when the read comes back, if ever.
class AudioDecoding : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // failed() follows when it cannot start.
    virtual void start() = 0;
    // Puts the audio that has come since the last call (left/right pairs)
    // in `audio`, and keeps the room `audio` had for what comes next.
    virtual void takeAudio(std::vector<float>& audio) = 0;
    // The file's length as GStreamer tells it, in milliseconds; -1 while it
    // tells none, or none a file could have.
    virtual qint64 durationMs() const = 0;
    // Whether the file holds audio that no decoder of this machine takes
    // (once failed() came).
    virtual bool missingDecoder() const = 0;
    // Ends the decoding at once: no signal comes after. Its threads stop
    // and let go of the file when they can. Idempotent.
    virtual void stop() = 0;

signals:
    // There is audio to take.
    void audioReady();
    // Every piece has come; the audio not taken yet is still there.
    void ended();
    void failed(const QString& why);
    // durationMs() has changed.
    void durationChanged();
};
