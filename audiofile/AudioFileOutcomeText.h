#pragma once

#include "AudioFileDecoder.h"

#include <QString>

// Why an audio file gave no clip, in the words a person reads: one text per
// outcome of AudioFileDecoder, in English and in Chinese. The sound pad shows
// them in its current language, the developer window's "In 1" music in
// Chinese. Any thread.
class AudioFileOutcomeText
{
public:
    enum class Language { English, Chinese };

    // Empty for Pending and Decoded, which are no failure. "Too long" names
    // AudioFileDecoder::LimitMinutes.
    static QString text(AudioFileDecoder::Outcome outcome, Language language);
};
