#pragma once

#include <QString>

// Where a channel's preview take lives: one WAV file per channel name in the
// folder "RecordingFile" of the configuration folder; a new take replaces it.
class PreviewFile
{
public:
    PreviewFile() = delete;

    static QString folder();
    // folder() + "/" + the cleaned channel name + ".wav".
    static QString pathFor(const QString& channelName);

    // Characters file names forbid (\ / : * ? " < > |) become "_"; trailing
    // blanks and dots go; an empty result becomes "unnamed".
    static QString sanitizeRecordingName(const QString& name);
};
