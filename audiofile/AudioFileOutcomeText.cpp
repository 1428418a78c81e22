/*
 * Looks an outcome up in a fixed table and returns its text in the chosen language, decoded from
 * UTF-8.
 */
#include "AudioFileOutcomeText.h"

namespace {

struct Texts
{
    AudioFileDecoder::Outcome outcome;
    const char* english;
    const char* chinese;
};

using Outcome = AudioFileDecoder::Outcome;

constexpr Texts kTexts[] = {
    {Outcome::Folder, "A folder, not a file", "是文件夹，不是文件"},
    {Outcome::CannotOpen, "Cannot open the file", "无法打开文件"},
    {Outcome::NotAudio, "Not an audio file", "不是音频文件"},
    {Outcome::Unsupported, "Format not supported", "不支持此格式"},
    {Outcome::NoAudio, "No audio found", "没有音频"},
    {Outcome::TooLong, "Too long (over %1 min)", "太长（超过 %1 分钟）"},
    {Outcome::Failed, "Cannot decode", "无法解码"},
};

} // namespace

QString AudioFileOutcomeText::text(AudioFileDecoder::Outcome outcome, Language language)
{
    for (const Texts& t : kTexts) {
        if (t.outcome != outcome)
            continue;
        const QString text = QString::fromUtf8(language == Language::English ? t.english : t.chinese);
        // Only the TooLong row holds a %1, so only it goes through arg(), which would warn about a
        // text with no place to fill.
        return outcome == Outcome::TooLong ? text.arg(AudioFileDecoder::LimitMinutes) : text;
    }
    // An outcome without a row in kTexts gives a null string.
    return {};
}
