#pragma once

// Takes GStreamer's video sinks out of autoplugging in this process, once,
// before QtMultimedia decodes the first file through GStreamer.
//
// Nothing here plays video, yet GStreamer's playbin tries the video sinks it
// may autoplug whenever a file holds a video track, also when it is told to
// decode the audio only: it opens each to see whether it works. DirectFB's
// sink (GStreamer's bad set) crashes the whole process doing so on a machine
// without a frame buffer, on a desktop too, for an MP4, AVI or Matroska
// file with a video track. With the video sinks at rank none, playbin tries
// none of them.
//
// GUI thread, before the first QAudioDecoder; later calls do nothing.
class VideoSinksOff
{
public:
    static void ensure();
};
