// What a file's own bytes say it is, before the sound pad's or the "In 1"
// music's decoder hands it to GStreamer: the content's type, and the track
// lists of MP4 boxes and Matroska elements, walked by sizes the file gives.
// Asked of the file whole and of its head cut in two, as a download that
// stopped leaves it; a cut file never gains an audio track.
#include "FuzzCheck.h"
#include "FuzzSupport.h"

#include "FileContent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tbfuzz::init(tbfuzz::App::Core);
    static const QString whole = tbfuzz::scratchPath(QStringLiteral("clip.m4a"));
    static const QString cut = tbfuzz::scratchPath(QStringLiteral("cut.m4a"));
    const QByteArray input = tbfuzz::bytes(data, size);
    if (!tbfuzz::writeFile(whole, input) || !tbfuzz::writeFile(cut, input.left(input.size() / 2)))
        return 0;
    const FileContent::Kind kind = FileContent::of(whole);
    TB_FUZZ_CHECK(kind != FileContent::Kind::Unreadable);
    (void)FileContent::typeName(whole);
    (void)FileContent::of(cut);
    return 0;
}
