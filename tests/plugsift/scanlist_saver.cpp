// One of several processes saving the same scan list at once: save number i
// exports this saver's first i + 1 plug-ins, as a library that keeps finding
// plug-ins would. Usage:
//   scanlist_saver <file> <saver id> <saves> [<ms before a wait for the lock is logged>]
//   scanlist_saver --abandon-lock <file>   takes the file's lock and dies holding it
#include "ScanListFile.h"
#include "ScriptedScanLibrary.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <unistd.h>

namespace {
void quiet(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg) {
        fprintf(stderr, "%s\n", qPrintable(message));
        fflush(stderr);
    }
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--abandon-lock")) {
        QLockFile lock(args.at(2) + QStringLiteral(".lock"));
        if (!lock.tryLock(0))
            return 3;
        ::_exit(0);
    }
    if (args.size() != 4 && args.size() != 5)
        return 2;
    const QString id = args.at(2);
    const int saves = args.at(3).toInt();
    ScanListFile::Timings timings;
    if (args.size() == 5)
        timings.lockWaitNoticeMs = args.at(4).toInt();

    ScriptedScanLibrary library;
    ScanListFile file(library, args.at(1), timings);
    QJsonArray plugins;
    for (int i = 0; i < saves; ++i) {
        QJsonObject plugin;
        plugin.insert("name", QStringLiteral("Plug %1-%2").arg(id).arg(i));
        plugin.insert("filePath", QStringLiteral("/saver%1/p%2.pbx").arg(id).arg(i));
        plugins.append(plugin);
        library.exportText = QJsonDocument(QJsonObject {{"plugins", plugins}}).toJson(QJsonDocument::Compact);
        file.save();
    }
    return 0;
}
