// ToneBench's entry: starts the services in their order, wires them, loads
// the main window and runs the event loop; shuts them down in order at quit.
#include "ActivationServer.h"
#include "AllocatorThresholds.h"
#include "AppVersionManager.h"
#include "AudioChannelManage.h"
#include "AudioRecorderWorker.h"
#include "AudioSessionManager.h"
#include "AudioSessionModel.h"
#include "ChannelListModel.h"
#include "ConfigFolder.h"
#include "ConfigManager.h"
#include "DisplayCheck.h"
#include "DockQuitEventFilter.h"
#include "FontStandIns.h"
#include "LanguageManager.h"
#include "LogHandler.h"
#include "MenuLinks.h"
#include "QuitSignalWatcher.h"
#include "ResizeQmlWindow.h"
#include "SaveLeftovers.h"
#include "ScanPathListModel.h"
#include "ScanResultFolder.h"
#include "ShutdownCoordinator.h"
#include "SimWorld.h"
#include "SingleInstanceGuard.h"
#include "StartupSteps.h"
#include "SystemDiagnostics.h"
#include "TapMixer.h"
#include "TrustedAuthorities.h"
#include "VstCatalogListModel.h"
#include "VstInputInserts.h"
#include "VstInsertEngine.h"
#include "VstListModel.h"
#include "VstManage.h"
#include "WidgetContainer.h"


#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSGRendererInterface>
#include <QTimer>
#include <QWindow>
#include <QtQml>

#include <cstdio>

#ifndef TB_ORGANIZATION_NAME
#define TB_ORGANIZATION_NAME "Kelvo"
#endif
#ifndef TB_ORGANIZATION_DOMAIN
#define TB_ORGANIZATION_DOMAIN "kelvo.example"
#endif

// The window's closing signal carries a Qt-private event type this file never looks into.
Q_DECLARE_OPAQUE_POINTER(QQuickCloseEvent*)

namespace {

const char* const kIconPath = ":/res/tonebench_icon.ico";

} // namespace

int main(int argc, char** argv)
{
    // Before any thread allocates: see the class for why.
    AllocatorThresholds::fix();
    // Before anything is logged: without a display this line is all the output.
    const QString noDisplay = DisplayCheck::missingDisplayMessage(argc, argv);
    if (!noDisplay.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(noDisplay));
        return 1;
    }

    StartupSteps steps;
    steps.logStep(QStringLiteral("main() enter"));

    QDir().mkdir(QDir::homePath() + QStringLiteral("/AppData/Roaming/KelvoToneBench2x2") + QStringLiteral("/Log"));
    qInstallMessageHandler(outputMessage);
    logSystemDiagnostics();
    steps.logStep(QStringLiteral("log handler + system info"));

    // Both outlive the application object: the quit handlers reach them.
    SingleInstanceGuard guard;
    ShutdownCoordinator shutdown;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ToneBench 2"));
    QApplication::setApplicationDisplayName(QStringLiteral("ToneBench 2"));
    QApplication::setOrganizationName(QStringLiteral(TB_ORGANIZATION_NAME));
    QApplication::setOrganizationDomain(QStringLiteral(TB_ORGANIZATION_DOMAIN));
    QApplication::setApplicationVersion(QStringLiteral("1.2.8"));
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(kIconPath)));
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
    // Before the first window: its texts are placed for the maker's fonts.
    tbfonts::FontStandIns::install();
    steps.logStep(QStringLiteral("QApplication created & metadata"));

    const SingleInstanceGuard::Outcome instance = guard.acquire();
    if (instance == SingleInstanceGuard::Outcome::NotifiedRunning
        || instance == SingleInstanceGuard::Outcome::Unreachable)
        return 0;
    // Right after the guard: a start that finds the guard taken asks this
    // server, and waits only a few seconds for it. Connections that come
    // before the window exists are answered once it does.
    auto* activationServer = new ActivationServer(guard.serverPath(), &app);
    if (guard.hasFolder())
        activationServer->start();
    qputenv("QSG_INFO", "1");
    steps.logStep(QStringLiteral("single-instance + activate server"));

    // A logout, a shutdown or Ctrl+C ends the program like its own quit does:
    // the configuration is saved and the guard, sockets and segment released.
    // A signal that comes during start-up is acted on once the event loop runs.
    auto* quitSignals = new QuitSignalWatcher(&app);
    quitSignals->watch();
    QObject::connect(quitSignals, &QuitSignalWatcher::quitRequested, &app, [] {
        // As when the user closes the window: its closing handlers run first.
        const QWindowList windows = QGuiApplication::topLevelWindows();
        for (QWindow* window : windows)
            window->close();
        QCoreApplication::quit();
    });
    // Only the holder of the guard may: another instance's save may be under way.
    if (instance == SingleInstanceGuard::Outcome::FirstInstance)
        SaveLeftovers::removeAll(ConfigFolder::root());

    // The program runs on the simulated platform (TONEBENCH_SIM_SCENARIO or the
    // default world): its devices and applications exist before any service looks.
    simworld::SimWorld::installForProgram();
    // A preview that replaces an input in the mix goes through that input's
    // plug-ins, as the live input does.
    TapMixer::shared().setInsertProcessor(&VstInputInserts::shared());

    // Before the first request: the update check and the firmware query run
    // from the first second.
    TrustedAuthorities::addFromEnvironment();

    QPointer<VstManage> vstManage = new VstManage(&app);
    QPointer<AudioChannelManage> audioManager = new AudioChannelManage(&app);
    // The channel models outlive the QML engine, which only borrows them.
    ChannelListModel hardwareModel;
    ChannelListModel virtualModel;
    ChannelListModel outputModel;
    hardwareModel.connectHardwareChannelsUpdated(audioManager);
    virtualModel.connectVirtualChannelsUpdated(audioManager);
    outputModel.connectOutputChannelsUpdated(audioManager);
    QPointer<LanguageManager> languageManager = new LanguageManager(&app);
    QPointer<WidgetContainer> widgetContainer = new WidgetContainer(&app);
    auto* resize = new ResizeQmlWindow(&app);
    auto* recorderWorker = new AudioRecorderWorker(&app);
    QPointer<AudioSessionManager> sessionManager = new AudioSessionManager(&app);
    QPointer<AppVersionManager> appVersionManager = new AppVersionManager(&app);
    steps.logStep(QStringLiteral("core managers created"));

    QObject::connect(audioManager, &AudioChannelManage::soundPadLevelUpdated, widgetContainer,
                     &WidgetContainer::onSoundPadLevelUpdated);
    QObject::connect(audioManager, &AudioChannelManage::AsioInfoUpdated, widgetContainer,
                     &WidgetContainer::onAsionInfoUpdated);
    QObject::connect(audioManager, &AudioChannelManage::soundPadChannelInfoUpdated, widgetContainer,
                     &WidgetContainer::onSoundPadChannelInfoUpdated);
    QObject::connect(audioManager, &AudioChannelManage::ConnectDeviceChanged, widgetContainer,
                     &WidgetContainer::onConnectDeviceChanged);
    QObject::connect(audioManager, &AudioChannelManage::ConnectDeviceChanged, vstManage,
                     &VstManage::onConnectDeviceChanged);
    QObject::connect(audioManager, &AudioChannelManage::ConnectDeviceChanged, sessionManager,
                     &AudioSessionManager::onConnectDeviceChanged);
    QObject::connect(audioManager, &AudioChannelManage::devicePidUpdated, widgetContainer,
                     &WidgetContainer::onDevicePidUpdated);
    QObject::connect(audioManager, &AudioChannelManage::closeMicMonitor, widgetContainer,
                     &WidgetContainer::onCloseMicMonitor);
    QObject::connect(audioManager, &AudioChannelManage::closeOtgMonitor, widgetContainer,
                     &WidgetContainer::onCloseOtgMonitor);
    QObject::connect(audioManager, &AudioChannelManage::rateSwitchBusyChanged, widgetContainer,
                     &WidgetContainer::onRateSwitchBusyChanged);
    QObject::connect(audioManager, &AudioChannelManage::rateSwitchBusyChanged, sessionManager,
                     &AudioSessionManager::setSuppressSessionRefresh);
    QObject::connect(widgetContainer, &WidgetContainer::safeModeStatusChanged, audioManager,
                     &AudioChannelManage::setSafeModeStatus);
    QObject::connect(widgetContainer, &WidgetContainer::currentSampleChanged, audioManager,
                     &AudioChannelManage::setCurSampleRate);
    QObject::connect(audioManager, &AudioChannelManage::curSampleRateUpdated, widgetContainer,
                     [widgetContainer](float rate) {
                         if (widgetContainer)
                             widgetContainer->onCurrentSampleChanged(static_cast<double>(rate));
                     });
    QObject::connect(widgetContainer, &WidgetContainer::currentBufferSizeChanged, audioManager,
                     [audioManager](int frames) {
                         if (audioManager)
                             audioManager->setCurBufferSize(static_cast<unsigned int>(frames));
                     });
    QObject::connect(widgetContainer, &WidgetContainer::stereoBindStatusChanged, audioManager,
                     &AudioChannelManage::setStereoBindStatus);
    QObject::connect(widgetContainer, &WidgetContainer::streamVolumeChanged, audioManager,
                     &AudioChannelManage::onSoundpadStreamVolumeChanged);
    QObject::connect(widgetContainer, &WidgetContainer::chatVolumeChanged, audioManager,
                     &AudioChannelManage::onSoundpadChatVolumeChanged);
    QObject::connect(widgetContainer, &WidgetContainer::streamMuteStatusChanged, audioManager,
                     &AudioChannelManage::onSoundpadStreamMuteStatusChanged);
    QObject::connect(widgetContainer, &WidgetContainer::chatMuteStatusChanged, audioManager,
                     &AudioChannelManage::onSoundpadChatMuteStatusChanged);
    QObject::connect(widgetContainer, &WidgetContainer::allMuteStatusChanged, audioManager,
                     &AudioChannelManage::onSoundpadAllMuteStatusChanged);
    QObject::connect(widgetContainer, &WidgetContainer::requestAsioInfoUpdated, audioManager,
                     &AudioChannelManage::onRequestAsioInfoUpdated);
    QObject::connect(sessionManager, &AudioSessionManager::sendMessage, audioManager,
                     &AudioChannelManage::onMessage);
    steps.logStep(QStringLiteral("signal connections done"));

    ShutdownCoordinator::Actions& actions = shutdown.actions();
    actions.hasWidgetContainer = [widgetContainer] { return !widgetContainer.isNull(); };
    actions.audioMode = [] { return ConfigManager::instance()->audioMode(); };
    actions.applyExitMobileOperations = [widgetContainer] {
        if (widgetContainer)
            widgetContainer->applyExitMobileOperations();
    };
    actions.clearRouteForDawMode = [audioManager] {
        if (audioManager)
            audioManager->clearRouteForDawMode();
    };
    actions.closeOtgMonitor = [widgetContainer] {
        if (widgetContainer)
            widgetContainer->onCloseOtgMonitor(true);
    };
    actions.stopLogHandler = [] {
        logHandlerStopped.store(true);
        qInstallMessageHandler(nullptr);
    };
    actions.savePluginParams = [] {
        if (VstInsertEngine* engine = VstInsertEngine::sharedIfCreated())
            engine->saveAllPluginParams();
    };
    actions.flushPendingOperations = [] { WidgetContainer::flushPendingOperations(); };
    actions.shutdownWidgetContainer = [widgetContainer] {
        if (widgetContainer)
            widgetContainer->shutdown();
    };
    actions.cleanupLanguage = [languageManager] {
        if (languageManager)
            languageManager->cleanup();
    };
    actions.cleanupSessions = [sessionManager] {
        if (sessionManager)
            sessionManager->cleanup();
    };
    actions.shutdownChannels = [audioManager] {
        if (audioManager)
            audioManager->shutdown();
    };
    actions.saveDeviceConfig = [audioManager] {
        if (audioManager)
            ConfigManager::instance()->saveConfig(audioManager->currentDevice());
    };
    actions.releaseInstanceGuard = [&guard] { guard.release(); };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&shutdown] { shutdown.onAboutToQuit(); });
    // The network managers' connection threads end here, while the
    // application object still exists: ended with their managers after it,
    // Qt 6.4 closes a kept TLS connection (the firmware query's) without its
    // TLS back end and warns at every quit.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&app] {
        const QList<QNetworkAccessManager*> managers = app.findChildren<QNetworkAccessManager*>();
        for (QNetworkAccessManager* manager : managers)
            manager->clearConnectionCache();
    });

    // Styled controls look alike on every platform only in the basic style.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    // The window is drawn on the processor, and only where it changed: a
    // moving meter then costs its few bars of pixels instead of a whole
    // frame through a graphics stack that has no GPU behind it here.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    // After the engine, and with it the scan workers of the plug-in
    // manager's models and their result files, are gone.
    const auto removeScanFolder = qScopeGuard([] { ScanResultFolder::removeIfEmpty(); });
    QQmlApplicationEngine engine;
    qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/Utils.qml")), "Utils", 1, 0, "Utils");
    qmlRegisterSingletonInstance("Kelvo.Models", 1, 0, "HardwareModel", &hardwareModel);
    qmlRegisterSingletonInstance("Kelvo.Models", 1, 0, "VirtualModel", &virtualModel);
    qmlRegisterSingletonInstance("Kelvo.Models", 1, 0, "OutputModel", &outputModel);
    qmlRegisterType<VstListModel>("Kelvo.Models", 1, 0, "VstListModel");
    qmlRegisterType<ScanPathListModel>("Kelvo.Models", 1, 0, "ScanPathListModel");
    qmlRegisterType<VstCatalogListModel>("Kelvo.Models", 1, 0, "VstCatalogListModel");
    qmlRegisterType<AudioSessionModel>("Kelvo.Models", 1, 0, "AudioSessionModel");
    qRegisterMetaType<QImage>("QImage");
    QQmlContext* context = engine.rootContext();
    context->setContextProperty(QStringLiteral("audioManager"), audioManager.data());
    context->setContextProperty(QStringLiteral("configManager"), ConfigManager::instance());
    context->setContextProperty(QStringLiteral("widgetContainer"), widgetContainer.data());
    context->setContextProperty(QStringLiteral("Resize"), resize);
    context->setContextProperty(QStringLiteral("recorderWorker"), recorderWorker);
    context->setContextProperty(QStringLiteral("vstManager"), vstManage.data());
    context->setContextProperty(QStringLiteral("sessionManager"), sessionManager.data());
    context->setContextProperty(QStringLiteral("appVersionManager"), appVersionManager.data());
    context->setContextProperty(QStringLiteral("languageManager"), languageManager.data());
    context->setContextProperty(QStringLiteral("menuLinks"), MenuLinks::fromBuildAndEnvironment());
    steps.logStep(QStringLiteral("QML registration + context properties"));

    // Connected before the language is first set, so that the libraries'
    // windows (the firmware dialog, the panels) start in it too.
    QObject::connect(
        languageManager, &LanguageManager::languageChanged, languageManager,
        [&engine, languageManager, widgetContainer, appVersionManager] {
            engine.retranslate();
            const bool english = languageManager->currentLanguageCode() == QLatin1String("en_US");
            if (widgetContainer)
                widgetContainer->setLanguageStyle(english);
            if (appVersionManager)
                appVersionManager->setIsLanguageEnglish(english);
        },
        Qt::DirectConnection);
    languageManager->initialize();
    steps.logStep(QStringLiteral("languageManager initialized"));

    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    if (engine.rootObjects().isEmpty()) {
        shutdown.onLoadFailed();
        return -1;
    }
    steps.logStep(QStringLiteral("QML loaded (main.qml)"));

    QObject* root = engine.rootObjects().constFirst();
    context->setContextProperty(QStringLiteral("mainWindow"), root);
    widgetContainer->setRootObj(root);
    vstManage->setRootObj(root);
    widgetContainer->initSettingWidget();
    steps.logStep(QStringLiteral("root obj + setting widget init"));

    if (auto* window = qobject_cast<QWindow*>(root)) {
        if (auto* quickWindow = qobject_cast<QQuickWindow*>(window)) {
            QObject::connect(quickWindow, &QQuickWindow::closing, &app,
                             [&shutdown] { shutdown.performShutdownOnce(); });
        }
        QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app,
                         [&shutdown] { shutdown.performShutdownOnce(); });
        auto* quitFilter = new DockQuitEventFilter([&shutdown] { shutdown.performShutdownOnce(); },
                                                   [audioManager] {
                                                       if (audioManager)
                                                           audioManager->shutdown();
                                                   },
                                                   &app);
        app.installEventFilter(quitFilter);
        window->setIcon(QIcon(QString::fromLatin1(kIconPath)));
        resize->setWindow(window);
        activationServer->attachWindow(window);
    }
    steps.logStep(QStringLiteral("window setup done"));

    QTimer::singleShot(1000, [vstManage, appVersionManager] {
        if (vstManage)
            vstManage->startDeferredInitialization();
        if (appVersionManager)
            appVersionManager->checkForUpdates();
    });

    steps.logStep(QStringLiteral("entering event loop (app.exec)"));
    return app.exec();
}
