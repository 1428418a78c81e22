#pragma once

#include "AudioDecoding.h"

#include <QString>

#include <memory>

class DecodingLink;
class LinkedPipeline;
typedef struct _GstBin GstBin;
typedef struct _GstBuffer GstBuffer;
typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

// A decoding in a pipeline the program links itself, to interleaved stereo
// floats at 48000 Hz: what reads and decodes the file (each kind its own,
// linkDecoder()), then audioconvert, audioresample, the format, and a fake
// sink that hands each buffer over. The output part is linked before the
// pipeline plays, so every buffer the decoder pushes has somewhere to go.
//
// GUI thread (the thread that owns it): every public function, and
// audioReady(), ended() and failed() are emitted there. The decoding runs in
// GStreamer's streaming threads, which hold at most about a second of audio
// that has not been taken yet and wait for takeAudio() beyond it
// (AudioHandover). stop() and deleting it let the pipeline go without
// waiting for those threads (LinkedPipeline).
class LinkedDecoding : public AudioDecoding
{
    Q_OBJECT
public:
    ~LinkedDecoding() override;

    void start() override;
    void takeAudio(std::vector<float>& audio) override;
    qint64 durationMs() const override;
    bool missingDecoder() const override;
    void stop() override;

protected:
    LinkedDecoding(const QString& path, QObject* parent);

    // Called once by start(), on the owner's thread, before the pipeline
    // plays: adds to `pipeline` what decodes the bytes of `file` (the
    // file's source, in the pipeline already) and links its decoded audio to
    // `output` (the converter, which takes any raw audio), at once or from a
    // streaming thread once the decoded pad is there. An error text, empty
    // when it is built.
    virtual QString linkDecoder(GstBin* pipeline, GstElement* file, GstElement* output) = 0;
    // An element of the factory given, added to `pipeline`; null when this
    // machine has no such factory. Any thread.
    static GstElement* addElement(GstBin* pipeline, const char* factory);

    const QString& path() const { return m_path; }
    // What the streaming threads share with this decoding, for the
    // callbacks linkDecoder() connects: they reach the decoding only through
    // it.
    const std::shared_ptr<DecodingLink>& link() const { return m_link; }
    // Within linkDecoder(): what the callbacks it connects are given, kept
    // until the pipeline is freed (LinkedPipeline::keepForCallbacks).
    void keepForCallbacks(std::shared_ptr<void> data);

private:
    static void onHandoff(GstElement* sink, GstBuffer* buffer, GstPad* pad, DecodingLink* link);

    QString m_path;
    std::shared_ptr<DecodingLink> m_link;
    LinkedPipeline* m_pipeline = nullptr;
    bool m_started = false;
};
