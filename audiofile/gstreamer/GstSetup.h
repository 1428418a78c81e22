#pragma once

// GStreamer, made ready once in this process before the program's first use
// of it: initialised, and its video sinks taken out of autoplugging.
//
// Nothing here plays video, yet GStreamer's playbin tries the video sinks it
// may autoplug whenever a file holds a video track, also when it is told to
// decode the audio only: it opens each to see whether it works. DirectFB's
// sink (GStreamer's bad set) crashes the whole process doing so on a machine
// without a frame buffer, on a desktop too, for an MP4, AVI or Matroska
// file with a video track. With the video sinks at rank none, playbin tries
// none of them.
//
// Any thread, before the first QAudioDecoder and the first pipeline or type
// finding of the program's own; later calls do nothing. False when GStreamer
// cannot be initialised.
class GstSetup
{
public:
    static bool ensure();
};
