#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QStringList>
#include <QWindow>

#include <memory>

class DesktopOpener;
class FileChooser;
class FirmwareReplyGate;
struct DebugToolPaths;

class QNetworkAccessManager;
class QTimer;
class QWidget;

namespace Panelkit {
class MainParameterSettingWidget;
class MainSoundPadWidget;
} // namespace Panelkit

namespace Flashkit {
class FirmwareUpgradeWidget;
} // namespace Flashkit

// The bridge between the QML main window and three native widget windows
// that live inside it: the settings panel and the sound pad of the maker's
// widget library and the firmware dialog. It creates each widget once, makes
// its native window a child of the main window, places, shows and hides it
// for QML, forwards drags into the sound pad and switches the widgets'
// language. It also relays the panel's and the pad's requests to the mixer
// control and the mixer's state back into them, follows the connected
// interface, reads the interface's firmware version and gives the sound pad
// its audio back end.
//
// Threads: create it, call it and delete it on the main thread; its signals
// are emitted there. The firmware version query waits for the server in a
// local event loop, so other main-thread events (timers, device changes, QML)
// run inside that call.
//
// Part of its state lives in dynamic properties of the object itself and in
// child objects found by name (timers "firmwareRetryTimer",
// "firmwareQueryTimeout", "stereoRecordingPollTimer", the network manager
// "firmwareNam"), each created once.
class WidgetContainer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool soundPadVisible READ soundPadVisible NOTIFY soundPadVisibleChanged)
    Q_PROPERTY(QString currentFirmwareVersion READ currentFirmwareVersion NOTIFY firmwareVersionChanged)
    Q_PROPERTY(bool firmwareUpdateAvailable READ firmwareUpdateAvailable NOTIFY firmwareVersionChanged)

public:
    // The popup kinds shared with the QML views: closeOtherPopups keeps the
    // one being opened.
    enum PopupType {
        None = 0,
        ControlPanel = 1,
        FirmwareUpgrade = 2,
        SessionPopup = 3,
        VstPopup = 4,
        MenuDropdown = 5,
        PluginManager = 6,
        AppUpdate = 7,
        SoundPadPresetDialog = 8,
    };
    Q_ENUM(PopupType)

    // Intervals and limits; tests scale them down.
    struct Timings {
        int firmwareRetryMs = 200;
        int firmwareQueryTimeoutMs = 10000;
        int firmwareServerAbortMs = 2000;
        int recordingPollMs = 200;
    };

    explicit WidgetContainer(QObject* parent = nullptr);
    WidgetContainer(const Timings& timings, QObject* parent);
    ~WidgetContainer() override;

    bool soundPadVisible() const { return m_soundPadVisible; }
    QString currentFirmwareVersion() const { return m_currentFirmwareVersion; }
    bool firmwareUpdateAvailable() const { return m_firmwareUpdateAvailable; }

    // What it holds, for the start-up code and tests.
    QObject* rootObject() const { return m_rootObj; }
    QWindow* mainWindow() const { return m_mainWindow; }
    Panelkit::MainSoundPadWidget* soundPadWidget() const;
    Panelkit::MainParameterSettingWidget* settingWidget() const;
    Flashkit::FirmwareUpgradeWidget* upgradeWidget() const;
    bool soundPadMaskVisible() const { return m_soundPadMask; }
    QString deviceName() const { return m_deviceName; }
    int deviceModel() const { return m_deviceModel; }

    // Stores the QML root object; the main window is the object itself when
    // it is a window, else the window of a QML item. Not for QML.
    void setRootObj(QObject* obj);

    // Does nothing in this build; the exit step calls it.
    Q_INVOKABLE static void flushPendingOperations();
    Q_INVOKABLE bool hasPendingOperations() const { return false; }

    // Closes the settings panel and the sound pad, then takes every embedded
    // native window out of the main window, so none outlives it. QML calls it
    // when the window is closing, the start-up code on its exit paths.
    Q_INVOKABLE void shutdown();

    // Embedding. Each widget is created at most once, and only once the main
    // window is known; the sound pad is shown at once, the panel and the
    // firmware dialog when asked.
    Q_INVOKABLE void initSoundPadWidget();
    Q_INVOKABLE void initSettingWidget();
    Q_INVOKABLE void initUpgradeWidget();

    // The sound pad's place in main-window coordinates.
    Q_INVOKABLE void setSoundPadRect(int x, int y, int width, int height);
    Q_INVOKABLE void setSoundPadVisible(bool isVisble, bool saveConfig = true);
    Q_INVOKABLE void restoreSoundPadVisibleFromConfig();
    Q_INVOKABLE void setSoundPadMaskVisible(bool isVisble);
    // Centre the panel or the dialog in the main window.
    Q_INVOKABLE void setSettingRect();
    Q_INVOKABLE void setSettingVisible(bool isVisble);
    Q_INVOKABLE void setUpgradeRect();
    // The firmware dialog, centred and raised. The dialog also shows itself
    // when a recovery starts: it is then centred likewise, once the other
    // popups are closed. The panel's firmware button opens it too.
    Q_INVOKABLE void setUpgradeVisible(bool isVisble);
    // Hides every popup but the one of openingType (a PopupType) and asks QML
    // to do the same with its own.
    Q_INVOKABLE void closeOtherPopups(int openingType);

    // Drags over the sound pad's place in the QML window, in scene
    // coordinates, delivered to the sound pad as drag events.
    Q_INVOKABLE void forwardDragEnterToSoundPad(int sceneX, int sceneY);
    Q_INVOKABLE void forwardDragMoveToSoundPad(int sceneX, int sceneY);
    Q_INVOKABLE void forwardDropToSoundPad(const QList<QUrl>& urls, int sceneX, int sceneY);
    Q_INVOKABLE void forwardDragLeaveToSoundPad();

    Q_INVOKABLE void setLanguageStyle(bool isEnglish);

    // Leaving mobile mode: the panel's microphone monitor and OTG volumes back on.
    Q_INVOKABLE void applyExitMobileOperations();

    // Accepted from the QML views; no effect in this build.
    Q_INVOKABLE void setMicMute(const QString& channelName, bool isMute);
    Q_INVOKABLE void setHardwareChannelName(bool isLeft, const QString& name);
    Q_INVOKABLE void setWidgetVisible(bool isVisble);

    // Debug tools of the developer window and the help menu: "In 1" replaced
    // by a music file, recordings of the output mixes, the log and recording
    // folders, log collection and the virtual driver's versions.
    Q_INVOKABLE bool debugIn1Replace(bool on);
    Q_INVOKABLE QString debugIn1PickFile();
    Q_INVOKABLE bool debugIn1ReplaceActive() const;
    Q_INVOKABLE QString debugIn1MusicPath() const;
    Q_INVOKABLE QString debugIn1MusicName() const;
    // "正在解码: <name>" while the music file decodes, else empty.
    Q_INVOKABLE QString debugIn1DecodingStatus() const;
    // Each starts its output's recording: false when it could not (the
    // recording folder or the file could not be made), true also when the
    // output already recorded.
    Q_INVOKABLE bool startDebugRecordHp();
    Q_INVOKABLE bool startDebugRecordOtg();
    Q_INVOKABLE bool startDebugRecordStream();
    Q_INVOKABLE bool startDebugRecordChat();
    Q_INVOKABLE void stopDebugRecord();
    Q_INVOKABLE void openDebugRecordDir();
    Q_INVOKABLE void openDebugLogDir();
    // Asks for a folder, zips the logs into it and reports with logsCollected.
    Q_INVOKABLE void collectLogs();
    Q_INVOKABLE QStringList virtualDriverVersion() const;

    // The file and folder dialogs and the desktop opener; tests put their
    // own in place (null: the program's own). Not owned.
    void setFileChooser(FileChooser* chooser);
    void setDesktopOpener(DesktopOpener* opener);
    void setDebugToolPaths(const DebugToolPaths& paths);

    // Firmware version query: starts or restarts it (the two timers), and
    // connects the panel's version reports once.
    void initFirmwareVersionQuery();
    // -1, 0 or 1 as a is lower than, equal to or higher than b.
    static int compareVersions(const QString& a, const QString& b);
    // The continuous read of the three version registers from start, in the
    // device-frame format; logged as it is built.
    static QByteArray buildFirmwareQueryFrame(quint16 start);
    // "firmware/<device id>/" for the device of the last information map.
    QString firmwareVersionKeyPrefix() const;
    QString savedPcFirmwareVersion() const;
    void saveFirmwareVersionsToConfig(const QString& pc, const QString& otg);

public slots:
    void syncSoundPadVisibleFromConfig();

    // From the panel and the pad, relayed to the mixer control.
    void onSafeModeStatusChanged(bool status);
    void onASIOLatencyStatusChanged(bool isVisible);
    void onCurrentSampleChanged(double curSample);
    void onCurrentBufferSizeChanged(int curBufferSize);
    void onStereoBindStatusChanged(bool isBind);
    void onStreamVolumeChanged(int value);
    void onChatVolumeChanged(int value);
    void onStreamStatusChanged(bool streamStatus);
    void onChatStatusChanged(bool chatStatus);
    void onAllMuteStatusChanged(bool isMuted);
    void onPresetDialogOpening();
    void onPresetDialogClosed();

    // From the mixer control, fed into the panel and the pad.
    void onSoundPadLevelUpdated(double leftLevel, double rightLevel);
    void onSoundPadChannelInfoUpdated(const QVariantMap& map);
    void onAsionInfoUpdated(const QVariantMap& asioInfo);
    void onConnectDeviceChanged(const QString& deviceName);
    void onCloseMicMonitor(bool isOpen);
    void onCloseOtgMonitor(bool isOpen);
    void onRateSwitchBusyChanged(bool busy);
    void onDevicePidUpdated(int pid);

    // A version to show and whether the server offers a newer one.
    void onFirmwareVersionChanged(const QString& version, bool isUpdate);

signals:
    void soundPadVisibleChanged();
    void asioDelayTimeVisible(bool isVisible);
    void safeModeStatusChanged(bool isOpen);
    void currentSampleChanged(double rate);
    void currentBufferSizeChanged(int bufferSize);
    void stereoBindStatusChanged(bool isBind);
    void streamVolumeChanged(int value);
    void chatVolumeChanged(int value);
    void streamMuteStatusChanged(bool streamStatus);
    void chatMuteStatusChanged(bool chatStatus);
    void allMuteStatusChanged(bool chatStatus);
    void requestAsioInfoUpdated();
    void firmwareVersionChanged(const QString& version, bool isUpdate);
    void closeAllQmlPopups(int exceptType);
    void in1MusicStatusChanged(const QString& msg);
    void in1MusicFileChanged(const QString& fileName);
    void logsCollected(bool ok, const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // At the end of construction: the stored In 1 replacement comes back.
    void initDebugTools();

    struct DebugTools;
    struct DebugToolsDeleter {
        void operator()(DebugTools* tools) const;
    };
    std::unique_ptr<DebugTools, DebugToolsDeleter> m_debug;

    // Embedding.
    // The panel library takes the stored language before one of its widgets
    // is made, so that none is laid out in another language first.
    void takeStoredPanelLanguage();
    bool embed(QWidget* widget, const char* noHandleWarning);
    void detachEmbeddedWindows();
    void centreInMainWindow(QWidget* widget);
    QPoint sceneToSoundPad(int sceneX, int sceneY) const;
    void applySoundPadStartValues();

    // Relay.
    void pushStereoRecordingState();
    // Forgets the version of the interface before; replies to reads queued
    // until now answer no later query.
    void resetFirmwareState();
    // Whether this program reads the connected interface's version over HID
    // itself (the KT40 series is left to the firmware dialog's reads).
    bool readsVersionOverHid() const;
    // An interface whose version this program does not read itself shows,
    // when it comes back, what was last shown for it in this run, from when
    // its device information names it until the firmware dialog's read
    // answers.
    void showKnownFirmware();
    // What the interface reported of its firmware, and what is shown.
    struct FirmwareReports
    {
        QString pc;
        QString otg;
        QString shown;
        bool update = false;
    };
    FirmwareReports firmwareReports() const;
    // Takes reports again for the interface of now, after a reset.
    void takeFirmwareReports(const FirmwareReports& reports);
    void waitForReconnectThenQuery();

    // Firmware query.
    QTimer* childTimer(const char* name) const;
    void stopFirmwareTimers();
    void pollFirmwareVersion();
    void onFirmwareQueryTimeout();
    // Whether a version report answers the interface of now: none does once
    // the interface has left and until the next one comes, nor a reply to a
    // read queued before the last change of interface.
    bool reportIsCurrent(const char* what, const QString& version) const;
    void onPcFirmwareVersion(const QString& version);
    void onOtgFirmwareVersion(const QString& version);
    void onUpgradeDisplayMsg(const QString& version, bool isUpdate);
    // The interface's reported PC version is older than the server's newest.
    bool serverHasNewerPcFirmware() const;
    // The dialog came up by itself (a recovery starts).
    void onUpgradeWidgetShown();
    // The panel's firmware button.
    void openUpgradeFromPanel();
    QNetworkAccessManager* firmwareNetworkManager();
    QString deviceId() const;

    Timings m_timings;
    QPointer<QObject> m_rootObj;
    QPointer<QWindow> m_mainWindow;
    QPointer<Panelkit::MainSoundPadWidget> m_soundPad;
    QPointer<Panelkit::MainParameterSettingWidget> m_settingWidget;
    QPointer<Flashkit::FirmwareUpgradeWidget> m_upgradeWidget;

    bool m_soundPadVisible = false;
    bool m_soundPadMask = false;
    // Where QML last placed the sound pad, in main-window coordinates.
    QRect m_soundPadRect;
    QVariantMap m_soundPadMap;
    QVariantMap m_asioInfo;
    QString m_deviceName;
    int m_deviceModel = 1;
    // The last interface left and no other came since.
    bool m_interfaceLeft = false;

    QString m_currentFirmwareVersion;
    bool m_firmwareUpdateAvailable = false;
    bool m_firmwareSignalsConnected = false;
    // A server query is waiting in its local event loop.
    bool m_firmwareFetchRunning = false;
    // Counts connections: a server answer is taken only for the connection
    // that asked for it.
    quint64 m_firmwareConnection = 0;
    // Holds back version reports until the replies to reads queued before
    // the last change of interface are through.
    FirmwareReplyGate* m_replyGate = nullptr;
    // The PC version and update flag last shown for each interface (by its
    // device id) in this run. Forgotten when a firmware update may change
    // them: the firmware dialog saw an interface in firmware-update mode, or
    // sent the user to the offline upgrade tool and the interface changed.
    struct KnownFirmware
    {
        QString version;
        bool update = false;
    };
    QHash<QString, KnownFirmware> m_knownFirmware;
    // The offline upgrade tool was opened since the last change of interface.
    bool m_firmwareMayChangeOutside = false;
    // The interface that came last is not read here: its device information
    // (and so its id) is still to come.
    bool m_knownFirmwarePending = false;
    // setUpgradeVisible is showing the dialog (no recovery showed it).
    bool m_showingUpgrade = false;
};
