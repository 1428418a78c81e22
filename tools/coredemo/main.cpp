// coredemo: exercises the configuration store and the log handler the way
// ToneBench does at start-up and when the user adds a plug-in to a channel.
//
//   coredemo [--plugin <file>]
//
// Everything goes to $HOME/AppData/Roaming/KelvoToneBench2x2.

#include "BuildFolder.h"
#include "CommandLineCheck.h"
#include "ConfigFolder.h"
#include "ConfigManager.h"
#include "LogHandler.h"
#include "SystemDiagnostics.h"
#include "VstProtocol.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#ifndef TB_DEMO_PLUGIN
#define TB_DEMO_PLUGIN ""
#endif

namespace {
const QString kDevice = QStringLiteral("KT40 Live");
const QString kChannel = QStringLiteral("In 1");

// An explicit --plugin wins and is made absolute against the working directory, without a check
// that the file exists. The built-in path counts only if its file is there. The last resort asks
// QCoreApplication for its path, so call this only once the application object exists.
QString pluginPath(const QCommandLineParser& args)
{
    if (args.isSet(QStringLiteral("plugin")))
        return QFileInfo(args.value(QStringLiteral("plugin"))).absoluteFilePath();
    const QString built = QString::fromUtf8(TB_DEMO_PLUGIN);
    if (!built.isEmpty() && QFileInfo::exists(built))
        return built;
    // Any file will do for the configuration: the program's own.
    return QCoreApplication::applicationFilePath();
}
} // namespace

int main(int argc, char** argv)
{
    // Before the log handler, which writes its first lines at once.
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Loads \"KT40 Live\", adds a channel and a plug-in, and saves."));
    args.addOption({QStringLiteral("plugin"), QStringLiteral("Plug-in file to add to \"In 1\"."), QStringLiteral("file")});
    // The parser is filled here, before QCoreApplication exists; main() parses nothing later, and
    // pluginPath() reads the same object.
    CommandLineCheck::answer(args, argc, argv, CommandLineCheck::Application::Core);

    qInstallMessageHandler(outputMessage);
    logSystemDiagnostics();

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ToneBench 2"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.8"));

    ConfigManager* config = ConfigManager::instance();
    config->loadGlobalConfig();
    // A failed load only warns: the steps below still set the channel and plug-in and save them.
    if (!config->loadConfig(kDevice))
        qWarning() << "[coredemo] the configuration of" << kDevice << "could not be read; starting it afresh";

    // Start from the stored entry, so fields not assigned below keep their values. The edits are
    // made on a local object and take effect through setChannel().
    AudioChannelInfo in1 = config->channel(kChannel);
    in1.channelName = kChannel;
    in1.leftAliasName = QStringLiteral("Voice");
    in1.leftChannelId = 0;
    in1.isInput = true;
    config->setChannel(kChannel, in1);

    VstInfo plugin;
    plugin.vstFilePath = pluginPath(args);
    plugin.vstName = QStringLiteral("Demo Gain");
    plugin.vstId = 1;
    plugin.vstState = 1;
    plugin.vstIndex = 0;
    // Built from path and name, so both must be set first. The same key then links the plug-in's
    // record, the channel's list and the index map, where its 0 matches vstIndex.
    const QString key = VstProtocol::plugbayPluginKey(plugin.vstFilePath, plugin.vstName);
    config->setVst(key, plugin);
    config->setChannelVstPlugsList(kChannel, {key});
    config->setVstIndexMapForChannel(kChannel, {{key, 0}});

    const bool saved = config->saveConfig(QString());
    qInfo() << "[coredemo] saved" << kDevice << ":" << saved;

    const QString root = ConfigFolder::root();
    // Relative to the root: the third becomes <root>/KT40 Live/KelvoToneBenchConfig.json.
    const QStringList files{QStringLiteral("GlobalConfig.json"), QStringLiteral("PluginManagerConfig.json"),
                            kDevice + QStringLiteral("/KelvoToneBenchConfig.json"),
                            QStringLiteral("Log/KelvoToneBenchLog.txt")};
    QTextStream out(stdout);
    out << "Configuration folder: " << root << "\n";
    // Starts from the save's result: if saving failed, the exit status is 1 even when all four
    // files exist.
    bool all = saved;
    for (const QString& f : files) {
        const bool exists = QFileInfo::exists(root + QLatin1Char('/') + f);
        // No early exit, so each file gets its line even after one is missing.
        all = all && exists;
        out << (exists ? "  written  " : "  MISSING  ") << f << "\n";
    }
    out << "Channel \"" << kChannel << "\" carries the plug-in " << key << "\n";
    out.flush();

    // As at quit: stop the handler, then hand messages back to Qt.
    logHandlerStopped.store(true);
    qInstallMessageHandler(nullptr);
    return all ? 0 : 1;
}
