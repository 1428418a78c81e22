// The settings panel, the sound pad and the firmware dialog as native child
// windows of the main window: created once and only with a window, placed,
// moved and resized with it, shown and hidden, popups closed, drags handed on
// to the sound pad, the language passed on, and taken out of the window at
// shutdown. Runs on a private X server (xcb): the offscreen platform has no
// child windows.

#include "ConfigManager.h"
#include "LogCapture.h"
#include "TestMain.h"
#include "WidgetContainer.h"

#include "flashkit/FirmwareUpgradeWidget.h"
#include "outside/panelkit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDataStream>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

// Waits on the X server, which shares the cores with everything else: a
// window's first exposure, its reports of a new place or size. On a busy
// machine they take seconds; a wait ends as soon as its condition holds.
constexpr int kWindowSystemMs = 30000;

WidgetContainer::Timings fastTimings()
{
    WidgetContainer::Timings t;
    t.firmwareRetryMs = 20;
    t.firmwareQueryTimeoutMs = 60000;
    t.firmwareServerAbortMs = 200;
    t.recordingPollMs = 20;
    return t;
}

// A one-second 48 kHz mono WAV of a constant level.
QString writeClip(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    const quint32 frames = 48000;
    QDataStream out(&f);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + frames * 2);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(48000) << quint32(96000) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(frames * 2);
    for (quint32 i = 0; i < frames; ++i)
        out << qint16(8192);
    return path;
}

// The warnings and errors logged while it lives, from any thread; every
// message goes on to the handler installed before.
class WarningLog
{
public:
    WarningLog()
    {
        QMutexLocker lock(&mutex());
        previous() = qInstallMessageHandler(&WarningLog::handler);
        warnings().clear();
    }
    ~WarningLog()
    {
        QMutexLocker lock(&mutex());
        qInstallMessageHandler(previous());
    }
    // A list of its own: another thread may log meanwhile.
    QStringList lines() const
    {
        QMutexLocker lock(&mutex());
        QStringList copy;
        for (const QString& line : warnings())
            copy.append(line);
        return copy;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        QtMessageHandler next = nullptr;
        {
            QMutexLocker lock(&mutex());
            if (type != QtDebugMsg && type != QtInfoMsg)
                warnings().append(message);
            next = previous();
        }
        if (next)
            next(type, context, message);
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler p = nullptr;
        return p;
    }
    static QStringList& warnings()
    {
        static QStringList w;
        return w;
    }
};

// A click as the window system delivers it to the widget's window: unlike
// a click sent to the widget itself, a modal dialog blocks it. Placed in
// the window's own coordinates: a window made anew knows its place on the
// screen only once the X server has reported it.
void userClick(QWidget* w, QPoint at = QPoint(-1, -1))
{
    QWidget* top = w->window();
    const QPoint local = at.x() < 0 ? w->rect().center() : at;
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, local));
}

// The sound pad's preset dialog, a window of its own.
QDialog* presetDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("presetDialog"))
            return qobject_cast<QDialog*>(w);
    }
    return nullptr;
}

// The main window the widgets live in, and the container; the widgets are
// deleted at the end, as nothing else owns them.
struct Rig
{
    Rig()
        : container(std::make_unique<WidgetContainer>(fastTimings(), nullptr))
    {
        window.resize(1250, 736);
        window.setPosition(40, 30);
        window.show();
    }
    ~Rig()
    {
        container->shutdown();
        QPointer<QWidget> widgets[] = {container->soundPadWidget(), container->settingWidget(),
                                       container->upgradeWidget()};
        container.reset();
        for (QPointer<QWidget>& w : widgets)
            delete w.data();
    }
    bool embedAll()
    {
        if (!QTest::qWaitForWindowExposed(&window, kWindowSystemMs))
            return false;
        container->setRootObj(&window);
        container->initSoundPadWidget();
        container->initSettingWidget();
        container->initUpgradeWidget();
        return container->soundPadWidget() && container->settingWidget() && container->upgradeWidget();
    }
    QWidget* pad(int index) const
    {
        return container->soundPadWidget()->findChild<QWidget*>(QStringLiteral("pad%1").arg(index));
    }

    QWindow window;
    std::unique_ptr<WidgetContainer> container;
};

} // namespace

class TestWidgetEmbedding : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The sound pad's channel of the configuration, which holds its visibility.
        AudioChannelInfo fx;
        fx.channelName = QStringLiteral("Fx 1/2");
        fx.isVisible = true;
        ConfigManager::instance()->setChannel(QStringLiteral("Fx 1/2"), fx);
    }

    void nothingIsMadeBeforeTheWindowIsKnown()
    {
        Rig rig;
        LogCapture log;
        rig.container->initSoundPadWidget();
        rig.container->initSettingWidget();
        rig.container->initUpgradeWidget();
        QVERIFY(!rig.container->soundPadWidget());
        QVERIFY(!rig.container->settingWidget());
        QVERIFY(!rig.container->upgradeWidget());
        QVERIFY(log.contains("[WidgetContainer] initSoundPadWidget: rootObj/mainWindow 未就绪"));
        QVERIFY(log.contains("[WidgetContainer] initSettingWidget: rootObj/mainWindow 未就绪"));
        QVERIFY(log.contains("[WidgetContainer] initUpgradeWidget: rootObj/mainWindow 未就绪"));
        // A dialog is not made to be hidden.
        rig.container->setUpgradeVisible(false);
        QVERIFY(!rig.container->upgradeWidget());

        QVERIFY(rig.embedAll());
        QCOMPARE(rig.container->mainWindow(), &rig.window);
    }

    void eachWidgetIsMadeOnceAsAChildWindow()
    {
        Rig rig;
        QVERIFY(rig.embedAll());
        QWidget* pad = rig.container->soundPadWidget();
        QWidget* panel = rig.container->settingWidget();
        QWidget* dialog = rig.container->upgradeWidget();
        rig.container->initSoundPadWidget();
        rig.container->initSettingWidget();
        rig.container->initUpgradeWidget();
        QCOMPARE(rig.container->soundPadWidget(), pad);
        QCOMPARE(rig.container->settingWidget(), panel);
        QCOMPARE(rig.container->upgradeWidget(), dialog);
        for (QWidget* w : {pad, panel, dialog}) {
            QVERIFY(w->windowHandle());
            QCOMPARE(w->windowHandle()->parent(), &rig.window);
            QVERIFY(!w->parentWidget());
        }
        // One poll and one firmware timer pair, however often it is asked.
        QCOMPARE(rig.container->findChildren<QTimer*>("stereoRecordingPollTimer").size(), 1);
        QCOMPARE(rig.container->findChildren<QTimer*>("firmwareRetryTimer").size(), 1);
        // The pad is shown at once, the panel and the dialog when asked.
        QTRY_VERIFY(pad->isVisible());
        QVERIFY(!panel->isVisible());
        QVERIFY(!dialog->isVisible());
    }

    void soundPadStaysOnItsPlaceAsTheWindowMoves()
    {
        Rig rig;
        QVERIFY(rig.embedAll());
        QWidget* pad = rig.container->soundPadWidget();
        rig.container->setSoundPadRect(866, 76, 384, 484);
        QTRY_COMPARE_WITH_TIMEOUT(pad->geometry(), QRect(866, 76, 384, 484), kWindowSystemMs);
        QTRY_COMPARE_WITH_TIMEOUT(pad->mapToGlobal(QPoint(0, 0)), rig.window.position() + QPoint(866, 76),
                                  kWindowSystemMs);
        // The child window travels with the main window.
        rig.window.setPosition(200, 120);
        QTRY_COMPARE_WITH_TIMEOUT(rig.window.position(), QPoint(200, 120), kWindowSystemMs);
        QTRY_COMPARE_WITH_TIMEOUT(pad->mapToGlobal(QPoint(0, 0)), QPoint(200 + 866, 120 + 76), kWindowSystemMs);
        rig.container->setSoundPadRect(700, 76, 384, 400);
        QTRY_COMPARE_WITH_TIMEOUT(pad->geometry(), QRect(700, 76, 384, 400), kWindowSystemMs);
    }

    // The sound-pad column of the QML window holds the pad, also when the
    // window grows or shrinks, and its drops reach the pad.
    void soundPadFollowsItsQmlColumn()
    {
        auto container = std::make_unique<WidgetContainer>(fastTimings(), nullptr);
        // As the page does when it shows the mixer.
        container->setSoundPadVisible(true, false);
        QQmlApplicationEngine engine;
        engine.rootContext()->setContextProperty("widgetContainer", container.get());
        engine.loadData(R"(
            import QtQuick
            import "qrc:/"
            Window {
                width: 1000; height: 600; x: 30; y: 40; visible: true
                Item {
                    id: column
                    objectName: "column"
                    anchors.right: parent.right; anchors.top: parent.top; anchors.bottom: parent.bottom
                    anchors.topMargin: 70
                    width: 384
                    SoundPadLayout { objectName: "layout"; anchors.fill: parent }
                }
            })");
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        QVERIFY(window);
        // As the start-up code does, before the deferred calls of the QML run.
        container->setRootObj(window);
        QTRY_VERIFY(container->soundPadWidget());
        QWidget* pad = container->soundPadWidget();
        QTRY_COMPARE_WITH_TIMEOUT(pad->geometry(), QRect(1000 - 384, 70, 384, 530), kWindowSystemMs);
        QTRY_VERIFY(pad->isVisible());

        // The column follows the window's size as the X server reports it.
        window->resize(1300, 700);
        QTRY_COMPARE_WITH_TIMEOUT(pad->geometry(), QRect(1300 - 384, 70, 384, 630), kWindowSystemMs);
        window->resize(1100, 650);
        QTRY_COMPARE_WITH_TIMEOUT(pad->geometry(), QRect(1100 - 384, 70, 384, 580), kWindowSystemMs);

        // Placed while hidden, it is in its place when it shows again, and
        // stays there once the X server has reported what it was asked.
        container->setSoundPadVisible(false, false);
        QVERIFY(!pad->isVisible());
        window->resize(1200, 640);
        QTRY_COMPARE_WITH_TIMEOUT(pad->geometry(), QRect(1200 - 384, 70, 384, 570), kWindowSystemMs);
        QVERIFY(!pad->isVisible());
        container->setSoundPadVisible(true, false);
        QVERIFY(pad->isVisible());
        QGuiApplication::sync();
        QTRY_COMPARE_WITH_TIMEOUT(pad->geometry(), QRect(1200 - 384, 70, 384, 570), kWindowSystemMs);

        container->shutdown();
        QVERIFY(!pad->windowHandle()->parent());
        container.reset();
        delete pad;
    }

    void visibilityAndItsStoredChoice_data()
    {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("stored");
        QTest::newRow("hide, not stored") << false << false << true;
        QTest::newRow("hide, stored") << false << true << false;
        QTest::newRow("show, stored") << true << true << true;
    }

    void visibilityAndItsStoredChoice()
    {
        QFETCH(bool, visible);
        QFETCH(bool, save);
        QFETCH(bool, stored);
        Rig rig;
        QVERIFY(rig.embedAll());
        rig.container->setSoundPadVisible(true, false);
        QSignalSpy changed(rig.container.get(), &WidgetContainer::soundPadVisibleChanged);
        rig.container->setSoundPadVisible(visible, save);
        QCOMPARE(rig.container->soundPadVisible(), visible);
        QCOMPARE(rig.container->soundPadWidget()->isVisible(), visible);
        QCOMPARE(changed.size(), visible ? 0 : 1);
        QCOMPARE(ConfigManager::instance()->loadSoundPadVisible(), stored);
    }

    void panelAndDialogAreCentred_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<QPoint>("panelAt");
        // The panel is 420 wide; its height is its own.
        QTest::newRow("roomy") << QSize(1250, 736) << QPoint((1250 - 420) / 2, -1);
        QTest::newRow("odd width") << QSize(1251, 737) << QPoint((1251 - 420) / 2, -1);
        QTest::newRow("smaller than the panel") << QSize(300, 200) << QPoint(0, 0);
    }

    // Each time it opens: the window system's view of an embedded window
    // that has been shown once must not push it off the centre.
    void panelAndDialogAreCentred()
    {
        QFETCH(QSize, windowSize);
        QFETCH(QPoint, panelAt);
        Rig rig;
        QVERIFY(rig.embedAll());
        rig.window.resize(windowSize);
        QTRY_COMPARE_WITH_TIMEOUT(rig.window.size(), windowSize, kWindowSystemMs);
        QWidget* panel = rig.container->settingWidget();
        QWidget* dialog = rig.container->upgradeWidget();
        for (int opening = 1; opening <= 2; ++opening) {
            rig.container->setSettingVisible(true);
            QVERIFY(panel->isVisible());
            const int expectedY =
                panelAt.y() >= 0 ? panelAt.y() : qMax(0, (windowSize.height() - panel->height()) / 2);
            QCOMPARE(panel->geometry().topLeft(), QPoint(panelAt.x(), expectedY));
            // Once the X server has reported the shown window, it is still there.
            QGuiApplication::sync();
            QTRY_COMPARE_WITH_TIMEOUT(panel->geometry().topLeft(), QPoint(panelAt.x(), expectedY), kWindowSystemMs);
            rig.container->setSettingVisible(false);
            QVERIFY(!panel->isVisible());

            rig.container->setUpgradeVisible(true);
            QVERIFY(dialog->isVisible());
            const QPoint dialogAt(qMax(0, (windowSize.width() - dialog->width()) / 2),
                                  qMax(0, (windowSize.height() - dialog->height()) / 2));
            QCOMPARE(dialog->geometry().topLeft(), dialogAt);
            QGuiApplication::sync();
            QTRY_COMPARE_WITH_TIMEOUT(dialog->geometry().topLeft(), dialogAt, kWindowSystemMs);
            rig.container->setUpgradeVisible(false);
            QVERIFY(!dialog->isVisible());
        }
    }

    void otherPopupsClose_data()
    {
        QTest::addColumn<int>("opening");
        QTest::addColumn<bool>("panelOpen");
        QTest::addColumn<bool>("dialogOpen");
        QTest::addColumn<bool>("presetOpen");
        QTest::newRow("all") << 0 << false << false << false;
        QTest::newRow("control panel") << 1 << true << false << false;
        QTest::newRow("firmware dialog") << 2 << false << true << false;
        QTest::newRow("session popup") << 3 << false << false << false;
        QTest::newRow("sound pad preset dialog") << 8 << false << false << true;
    }

    void otherPopupsClose()
    {
        QFETCH(int, opening);
        QFETCH(bool, panelOpen);
        QFETCH(bool, dialogOpen);
        QFETCH(bool, presetOpen);
        Rig rig;
        QVERIFY(rig.embedAll());
        rig.container->setSettingVisible(true);
        rig.container->setUpgradeVisible(true);
        auto* settings = rig.container->soundPadWidget()->findChild<QAbstractButton*>("padSettings2");
        QVERIFY(settings);
        settings->click();
        QDialog* preset = presetDialog();
        QVERIFY(preset);
        QTRY_VERIFY(preset->isVisible());
        // The preset dialog opening closes the others by itself.
        QVERIFY(!rig.container->settingWidget()->isVisible());
        rig.container->setSettingVisible(true);
        rig.container->setUpgradeVisible(true);

        QSignalSpy qml(rig.container.get(), &WidgetContainer::closeAllQmlPopups);
        rig.container->closeOtherPopups(opening);
        QCOMPARE(rig.container->settingWidget()->isVisible(), panelOpen);
        QCOMPARE(rig.container->upgradeWidget()->isVisible(), dialogOpen);
        QCOMPARE(preset->isVisible(), presetOpen);
        QCOMPARE(qml.size(), 1);
        QCOMPARE(qml.at(0).at(0).toInt(), opening);
    }

    // A pad's preset dialog opened in the embedded sound pad, as the user
    // opens it with the pad's button: no warning on the way (Qt refused the
    // pad's child window as the dialog's transient parent at every opening),
    // a window of its own over the pad, not modal, closed with its button.
    // Its file dialog blocks the preset dialog alone, not the main window.
    void presetDialogOpensWithoutWarnings_data()
    {
        QTest::addColumn<int>("openings");
        QTest::addColumn<bool>("chooseFile");
        QTest::newRow("once") << 1 << false;
        QTest::newRow("again after closing") << 2 << false;
        QTest::newRow("with its file dialog") << 1 << true;
    }

    void presetDialogOpensWithoutWarnings()
    {
        QFETCH(int, openings);
        QFETCH(bool, chooseFile);
        Rig rig;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window, kWindowSystemMs));
        rig.container->setRootObj(&rig.window);
        rig.container->initSoundPadWidget();
        Panelkit::MainSoundPadWidget* pad = rig.container->soundPadWidget();
        QVERIFY(pad);
        rig.container->setSoundPadRect(866, 76, 384, 484);
        QTRY_VERIFY(pad->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(pad->mapToGlobal(QPoint(0, 0)), rig.window.position() + QPoint(866, 76),
                                  kWindowSystemMs);
        auto* settings = pad->findChild<QAbstractButton*>("padSettings2");
        QVERIFY(settings);
        QSignalSpy closed(pad, &Panelkit::MainSoundPadWidget::presetDialogClosed);
        QSignalSpy muted(pad, &Panelkit::MainSoundPadWidget::muteStatusChanged);

        WarningLog warnings;
        for (int opening = 1; opening <= openings; ++opening) {
            userClick(settings);
            QDialog* dialog = presetDialog();
            QVERIFY(dialog);
            QVERIFY(dialog->isVisible());
            // Centred on the pad, as a dialog is on its parent widget; both
            // read as it opened, before a late report of the X server may
            // move either.
            const QRect padOnScreen(pad->mapToGlobal(QPoint(0, 0)), pad->size());
            QVERIFY2(padOnScreen.contains(dialog->geometry().center()),
                     qPrintable(QStringLiteral("dialog at %1,%2").arg(dialog->x()).arg(dialog->y())));
            QVERIFY(dialog->windowHandle());
            QVERIFY(!dialog->windowHandle()->parent());
            QVERIFY(!dialog->isModal());
            QCOMPARE(dialog->windowModality(), Qt::NonModal);

            if (chooseFile) {
                userClick(dialog->findChild<QAbstractButton*>("presetChooseButton"));
                auto* chooser = dialog->findChild<QFileDialog*>("presetFileDialog");
                QVERIFY(chooser);
                QTRY_VERIFY(chooser->isVisible());
                QCOMPARE(chooser->windowModality(), Qt::WindowModal);
                // The preset dialog takes no input, the main window does:
                // once the pad's mute button has taken its click, the loop
                // switch has had its own.
                auto* loop = dialog->findChild<QAbstractButton*>("presetLoopSwitch");
                userClick(loop, QPoint(8, 8));
                userClick(pad->findChild<QAbstractButton*>("soundMuteButton"));
                QTRY_COMPARE(muted.size(), 1);
                QVERIFY(!loop->isChecked());
                chooser->reject();
                QVERIFY(!chooser->isVisible());
            }

            userClick(dialog->findChild<QAbstractButton*>("presetCloseButton"));
            QTRY_VERIFY(!dialog->isVisible());
            QCOMPARE(closed.size(), opening);
        }
        QVERIFY2(warnings.lines().isEmpty(), qPrintable(warnings.lines().join(QLatin1Char('\n'))));
    }

    // A drop on the sound pad's place in the window lands on the pad under
    // the point, with the dropped file.
    void dropsReachThePadUnderThePoint_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("withFile");
        QTest::newRow("first pad") << 0 << true;
        QTest::newRow("sixth pad") << 5 << true;
        QTest::newRow("no urls") << 3 << false;
    }

    void dropsReachThePadUnderThePoint()
    {
        QFETCH(int, target);
        QFETCH(bool, withFile);
        QTemporaryDir dir;
        const QString clip = writeClip(dir.filePath("clip one.wav"));
        QVERIFY(!clip.isEmpty());
        Rig rig;
        QVERIFY(rig.embedAll());
        const QPoint padAt(866, 76);
        rig.container->setSoundPadRect(padAt.x(), padAt.y(), 384, 484);
        QTRY_COMPARE_WITH_TIMEOUT(rig.container->soundPadWidget()->geometry().topLeft(), padAt, kWindowSystemMs);
        QWidget* targetPad = rig.pad(target);
        QVERIFY(targetPad);
        const QPoint scene = padAt + targetPad->mapTo(rig.container->soundPadWidget(), targetPad->rect().center());

        rig.container->forwardDragEnterToSoundPad(scene.x(), scene.y());
        QTRY_VERIFY(targetPad->property("dropTarget").toBool());
        rig.container->forwardDragMoveToSoundPad(scene.x(), scene.y());
        rig.container->forwardDropToSoundPad(withFile ? QList<QUrl>{QUrl::fromLocalFile(clip)} : QList<QUrl>{},
                                             scene.x(), scene.y());
        if (withFile) {
            QTRY_COMPARE_WITH_TIMEOUT(targetPad->property("stateName").toString(), QString("ready"), 15000);
            QCOMPARE(targetPad->property("clipName").toString(), QString("clip one.wav"));
        } else {
            // A drop that took a file shows it decoding at once.
            QCOMPARE(targetPad->property("stateName").toString(), QString("empty"));
        }
        for (int i = 0; i < 8; ++i) {
            if (i != target)
                QCOMPARE(rig.pad(i)->property("stateName").toString(), QString("empty"));
        }
        // A drag that leaves ends the highlight.
        rig.container->forwardDragEnterToSoundPad(scene.x(), scene.y());
        QTRY_VERIFY(targetPad->property("dropTarget").toBool());
        rig.container->forwardDragLeaveToSoundPad();
        QTRY_VERIFY(!targetPad->property("dropTarget").toBool());
    }

    void languageReachesBothLibraries()
    {
        Rig rig;
        // Without widgets only the firmware library follows.
        Panelkit::setLanguage(Panelkit::Chinese);
        rig.container->setLanguageStyle(true);
        QCOMPARE(Flashkit::getCurrentLanguage(), Flashkit::English);
        QCOMPARE(Panelkit::getCurrentLanguage(), Panelkit::Chinese);
        QVERIFY(rig.embedAll());
        rig.container->setLanguageStyle(false);
        QCOMPARE(Flashkit::getCurrentLanguage(), Flashkit::Chinese);
        QCOMPARE(Panelkit::getCurrentLanguage(), Panelkit::Chinese);
        rig.container->setLanguageStyle(true);
        QCOMPARE(Panelkit::getCurrentLanguage(), Panelkit::English);
    }

    // The panel is laid out once, in the stored language: built in Chinese
    // and switched when the sound pad comes, it cost every English start the
    // Chinese fonts.
    void panelIsMadeInTheStoredLanguage_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("language");
        QTest::newRow("English") << QStringLiteral("English") << int(Panelkit::English);
        QTest::newRow("Chinese") << QStringLiteral("简体中文") << int(Panelkit::Chinese);
    }

    void panelIsMadeInTheStoredLanguage()
    {
        QFETCH(QString, stored);
        QFETCH(int, language);
        Rig rig;
        ConfigManager::instance()->setLanguage(stored);
        Panelkit::setLanguage(language == Panelkit::English ? Panelkit::Chinese : Panelkit::English);
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window, kWindowSystemMs));
        rig.container->setRootObj(&rig.window);
        rig.container->initSettingWidget();
        QVERIFY(rig.container->settingWidget());
        QCOMPARE(int(Panelkit::getCurrentLanguage()), language);
        bool chinese = false;
        for (const QLabel* label : rig.container->settingWidget()->findChildren<QLabel*>()) {
            for (const QChar c : label->text())
                chinese = chinese || (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF);
        }
        QCOMPARE(chinese, language == Panelkit::Chinese);
    }

    void maskCoversThePad()
    {
        Rig rig;
        rig.container->setSoundPadMaskVisible(true);
        QVERIFY(rig.embedAll());
        QWidget* mask = rig.container->soundPadWidget()->findChild<QWidget*>("maskOverlay");
        QVERIFY(mask);
        QTRY_VERIFY(mask->isVisible());
        rig.container->setSoundPadMaskVisible(false);
        QTRY_VERIFY(!mask->isVisible());
    }

    // Closing takes every embedded window out of the main window, hidden,
    // the firmware dialog included.
    void shutdownDetachesEveryWidget()
    {
        Rig rig;
        QVERIFY(rig.embedAll());
        rig.container->setSettingVisible(true);
        rig.container->setUpgradeVisible(true);
        rig.container->shutdown();
        for (QWidget* w : {static_cast<QWidget*>(rig.container->soundPadWidget()),
                           static_cast<QWidget*>(rig.container->settingWidget()),
                           static_cast<QWidget*>(rig.container->upgradeWidget())}) {
            QVERIFY(!w->windowHandle()->parent());
            QVERIFY(!w->isVisible());
        }
    }
};

TB_TEST_MAIN(TestWidgetEmbedding)
#include "tst_widgetembedding.moc"
