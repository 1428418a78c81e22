// The scan list file as the worker rebuilds it after a scan: the plug-in host
// library's export (JSON text it copies into the worker's buffer) merged over
// the previous "VstScanList.json". The input: one byte that sets how the
// library answers the size query and the copy, the previous file, a NUL byte,
// the library's export.
#include "FuzzCheck.h"
#include "FuzzSupport.h"

#include "JsonFile.h"
#include "ScanLibrary.h"
#include "ScanListFile.h"

#include <QFile>
#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace {

// The host library's export, as honest or as careless as the input says:
// the size it reports may be off by a few bytes from the text it copies, and
// the copy may report another count than it wrote. It never writes past the
// capacity it is given.
class Library : public ScanLibrary
{
public:
    QByteArray text;
    int sizeSkew = 0;  // added to the true size (text and NUL) in the size query
    int countSkew = 0; // added to the bytes written in the copy's answer

    void scanDirectory(const QByteArray&) override {}
    float scanProgress() override { return 1.0f; }
    int scannedPluginCount() override { return 0; }
    int scannedPlugins(VstPluginInfo*, int) override { return 0; }
    int exportScanList(char* buffer, int capacity) override
    {
        const int size = int(text.size()) + 1;
        if (!buffer)
            return size + sizeSkew;
        const int written = std::min(capacity, size);
        if (written <= 0)
            return 0;
        std::memcpy(buffer, text.constData(), size_t(std::min<int>(written, int(text.size()))));
        if (written == size)
            buffer[size - 1] = '\0';
        return written + countSkew;
    }
    void stopScan() override {}
    void setFileHook(FileHook) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tbfuzz::init(tbfuzz::App::Core);
    static const QString path = tbfuzz::scratchPath(QStringLiteral("VstScanList.json"));
    if (size == 0)
        return 0;
    const auto [previous, exported] = tbfuzz::splitAtNul(tbfuzz::bytes(data + 1, size - 1));
    // An empty first part stands for no previous file at all.
    if (previous.isEmpty())
        QFile::remove(path);
    else if (!tbfuzz::writeFile(path, previous))
        return 0;

    Library library;
    library.text = exported;
    library.sizeSkew = int(data[0] & 0x07) - 3; // -3 .. 4
    library.countSkew = int((data[0] >> 3) & 0x03) - 1; // -1 .. 2
    ScanListFile(library, path).save();

    // A list the worker wrote holds each plug-in once, and none without a path and a name.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || (file.readAll() == previous && !previous.isEmpty()))
        return 0;
    const JsonFile::ReadResult saved = JsonFile::readObject(path);
    if (saved.status != JsonFile::Status::Ok)
        return 0; // the export kept as it came, when it was no JSON object
    QSet<QString> keys;
    for (const QJsonValue& plugin : saved.object.value(QLatin1String("plugins")).toArray()) {
        TB_FUZZ_CHECK(plugin.isObject());
        const QString key = ScanListFile::dedupKey(plugin.toObject());
        TB_FUZZ_CHECK(!key.isEmpty() && !keys.contains(key));
        keys.insert(key);
    }
    return 0;
}
