#pragma once

#include "LinkedDecoding.h"

// Decodes the audio of a file that holds other streams beside it (video,
// subtitles, pictures): decodebin takes the file apart as QtMultimedia's
// playbin does, with the same demuxers, and plugs a decoder for its audio
// streams alone. Every other stream leaves decodebin as its demuxer hands it
// on, undecoded, for a fake sink. Through playbin each video frame was
// decoded and thrown away: a music video took many times its audio's time,
// the video decoder's threads left memory behind at every decoding, and the
// cut head of an MPEG-TS file waited for a picture that never came.
//
// Of several streams of audio, one is decoded: the one playbin plays (the
// first by its stream id of those a decoder here takes); the others are
// handed on undecoded like the video. The stream of decoded audio goes to
// the output (LinkedDecoding); should it go (a chained file's next part),
// the next part's takes its place.
// Where no stream of audio is exposed, the decoding ends without audio, or
// fails when a stream of audio found no decoder on this machine
// (missingDecoder()).
//
// Threads as LinkedDecoding.
class AudioStreamDecoding : public LinkedDecoding
{
    Q_OBJECT
public:
    explicit AudioStreamDecoding(const QString& path, QObject* parent = nullptr);

protected:
    QString linkDecoder(GstBin* pipeline, GstElement* file, GstElement* output) override;
};
