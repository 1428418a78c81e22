// KelvoFirmwareUpdata.exe, our stand-in for the maker's firmware flashing
// tool: the firmware dialog starts it as
//
//   KelvoFirmwareUpdata.exe FIRMWARE_FILE --pid HHHH [--already-in-dfu]
//
// with an absolute firmware file and the target's product id in four
// lower-case hex digits. -h or --help prints that line (status 0); any other
// command line ends it with exit code 2 and the line on standard error before
// it records or writes anything. It records the call (FlashToolFiles.h),
// checks the file (a regular, non-empty file of at most 16 MiB), and then
// follows its scenario (FlashToolScript.h), writing its progress to
// ~/AppData/Roaming/KelvoToneBench2x2/Firmware_bin.txt, the place the dialog
// reads. By default it counts to 100% in about a second, tells the simulated
// interface (over the simulated world's control socket) that the device
// took the firmware, and writes "success 1".
//
// No signal handlers: SIGTERM and SIGKILL end it as they would the real tool.

#include "FlashToolFiles.h"
#include "FlashToolScript.h"

#include "ControlClient.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>

namespace {

constexpr qint64 kLargestFirmware = 16 * 1024 * 1024;
constexpr char kUsage[] = "usage: KelvoFirmwareUpdata.exe FIRMWARE_FILE --pid HHHH [--already-in-dfu]\n";

bool validCommandLine(const QStringList& args)
{
    static const QRegularExpression pidRule(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{4}")));
    if (args.size() != 3 && args.size() != 4)
        return false;
    if (args[1] != QLatin1String("--pid") || !pidRule.match(args[2]).hasMatch())
        return false;
    return args.size() == 3 || args[3] == QLatin1String("--already-in-dfu");
}

void recordCall(const QStringList& args, const QByteArray& firmware, bool readable)
{
    QJsonObject call{{"argv", QJsonArray::fromStringList(args)},
                     {"pid", qint64(QCoreApplication::applicationPid())},
                     {"startMs", QDateTime::currentMSecsSinceEpoch()}};
    if (readable) {
        call.insert("size", qint64(firmware.size()));
        call.insert("sha256",
                    QString::fromLatin1(QCryptographicHash::hash(firmware, QCryptographicHash::Sha256).toHex()));
    }
    QDir().mkpath(flashtool::folder());
    QFile file(flashtool::callsFile());
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QJsonDocument(call).toJson(QJsonDocument::Compact) + '\n');
}

QStringList scenarioLines(const QString& pidHex)
{
    for (const QString& path : {flashtool::scenarioFile(pidHex), flashtool::scenarioFile()}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    }
    return flashtool::FlashToolScript::defaultLines();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.contains(QLatin1String("-h")) || args.contains(QLatin1String("--help"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!validCommandLine(args)) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    // Read once, so the digest recorded is of the bytes checked.
    QByteArray firmware;
    bool readable = false;
    const QString path = args.value(0);
    const QFileInfo info(path);
    if (info.isAbsolute() && info.isFile() && info.size() <= kLargestFirmware) {
        QFile file(path);
        readable = file.open(QIODevice::ReadOnly);
        if (readable)
            firmware = file.readAll();
    }
    recordCall(args, firmware, readable);

    if (!readable || firmware.isEmpty()) {
        std::fprintf(stderr, "firmware file %s: not an absolute path of a readable, non-empty file of at most 16 MiB\n",
                     qPrintable(path));
        return 3;
    }
    std::printf("flashing %s (%lld bytes) to product id %s%s\n", qPrintable(path), qlonglong(firmware.size()),
                qPrintable(args[2]), args.size() == 4 ? ", already in update mode" : "");
    std::fflush(stdout);

    flashtool::FlashToolScript script;
    QString error;
    if (!script.load(scenarioLines(args[2]), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 5;
    }
    flashtool::FlashToolScript::Run run;
    run.progressPath = QDir::homePath() + QStringLiteral("/AppData/Roaming/KelvoToneBench2x2/Firmware_bin.txt");
    run.firmwarePath = path;
    run.productId = args[2];
    run.simSocket = simworld::ControlClient::defaultSocketPath();
    return script.run(run);
}
