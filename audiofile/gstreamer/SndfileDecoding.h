#pragma once

#include "LinkedDecoding.h"

class GstFileType;

// Decodes a file of a kind GStreamer reads through libsndfile's element,
// sfdec (IRCAM, NIST, PARIS, SDS, XI): the file and sfdec, linked to the
// output before the pipeline plays (LinkedDecoding).
//
// Not through QtMultimedia: its playbin links sfdec's source pad onward
// only once sfdec has told the pad's format, while sfdec's own thread goes
// straight on to push its first buffer. When the push comes first (mostly
// from the second decoding of a process on, when GStreamer's plug-ins are
// loaded and sfdec is quick), it finds no pad linked, and sfdec then stops
// its thread with neither an error nor an end: the decoding waits for
// ever. Linked before it plays, every buffer has somewhere to go.
//
// Threads as LinkedDecoding.
class SndfileDecoding : public LinkedDecoding
{
    Q_OBJECT
public:
    // Whether a file of this type is decoded here: where GStreamer would put
    // sfdec to it first.
    static bool takes(const GstFileType& type);

    explicit SndfileDecoding(const QString& path, QObject* parent = nullptr);

protected:
    QString linkDecoder(GstBin* pipeline, GstElement* file, GstElement* output) override;
};
