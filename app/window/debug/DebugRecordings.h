#pragma once

#include <QString>

#include <functional>

class MacAudioRecorder;

// WAV recordings of the mixer's four output mixes for debugging, into the
// folder "ToneBench_DebugRecordings" on the desktop: the recorder's slots 10
// (headphone output), 11 (OTG output), 12 (stream feed) and 13 (chat feed),
// which the mixer's output block feeds while they record.
//
// Main thread only.
class DebugRecordings
{
public:
    enum Output { Headphone = 10, Otg = 11, Stream = 12, Chat = 13 };

    // rate gives the mixer's current sample rate at each start.
    DebugRecordings(MacAudioRecorder& recorder, std::function<double()> rate);

    // Starts the output's recording into a new file named after the output
    // and the local time; returns the file's path. A slot that already
    // records keeps its running recording. Empty, with a warning in the log,
    // when the recording could not start: the folder or the file could not
    // be made.
    QString start(Output output);
    // Ends every one of the four that records.
    void stopAll();

    // Formed at the first use and kept for the process's life; made (with
    // its parents) whenever it is missing, at each call, since the person
    // may remove it while ToneBench runs.
    QString folder();

private:
    MacAudioRecorder& m_recorder;
    std::function<double()> m_rate;
    QString m_folder;
};
