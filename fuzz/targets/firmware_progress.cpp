// The flashing tool's progress file as the firmware dialog polls it: the last
// line of the file's tail window, and what that line says. The input: two
// bytes that set how many bytes of earlier lines come first (so the window's
// edge falls anywhere in them), then the end of the file.
#include "FuzzCheck.h"
#include "FuzzSupport.h"

#include "ProgressFile.h"

using Flashkit::detail::ProgressFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tbfuzz::init(tbfuzz::App::Core);
    static const QString path = tbfuzz::scratchPath(QStringLiteral("Firmware_bin.txt"));
    if (size < 2)
        return 0;
    const int leading = (data[0] | data[1] << 8) % (3 * ProgressFile::kTailBytes);
    QByteArray content;
    while (content.size() < leading)
        content += "37%\n";
    content.truncate(leading);
    content += tbfuzz::bytes(data + 2, size - 2);
    if (!tbfuzz::writeFile(path, content))
        return 0;

    QString line;
    const ProgressFile::State state = ProgressFile::lastLine(path, &line);
    TB_FUZZ_CHECK(state != ProgressFile::State::Missing);
    TB_FUZZ_CHECK(state == ProgressFile::State::HasLine || line.isEmpty());
    // A line never reaches back past the window the dialog reads.
    TB_FUZZ_CHECK(line.size() <= ProgressFile::kTailBytes);
    ProgressFile::parse(line);
    return 0;
}
