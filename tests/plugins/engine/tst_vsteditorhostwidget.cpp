// The editor window on its own, and the engine's editor operations with the
// real library (offscreen).
#include "TestMain.h"
#include "VstEditorHostWidget.h"
#include "VstInsertEngine.h"
#include "outside/plugbay.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>

namespace {

void sendMouse(QWidget* target, QEvent::Type type, const QPoint& local, Qt::MouseButton button = Qt::LeftButton)
{
    const QPointF global = target->mapToGlobal(QPointF(local));
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent ev(type, QPointF(local), global, type == QEvent::MouseMove ? Qt::NoButton : button, buttons,
                   Qt::NoModifier);
    QApplication::sendEvent(target, &ev);
}

double savedValue(const char* folder, const QString& k, int index)
{
    QFile f(QDir::homePath() + "/AppData/Roaming/KelvoToneBench2x2/vst/" + folder + "/presets.json");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QJsonArray values =
        QJsonDocument::fromJson(f.readAll()).object().value("presets").toObject().value(k).toArray();
    return index < values.size() ? values.at(index).toDouble() : -1;
}

// The pointer moves to the global point `to`, with the left button down or not.
void sendMotion(QWidget* target, const QPoint& to, bool held)
{
    QMouseEvent ev(QEvent::MouseMove, target->mapFromGlobal(QPointF(to)), QPointF(to), Qt::NoButton,
                   held ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &ev);
}

// The editor window under a window manager that moves windows on request
// (or, with managerMoves false, under none): it records each request.
class ManagedEditorHost : public VstEditorHostWidget
{
public:
    bool tryStartSystemMove() override
    {
        ++systemMoveRequests;
        return managerMoves;
    }
    bool managerMoves = true;
    int systemMoveRequests = 0;
};

// A shown editor window and the point of its title bar a drag grabs, in the
// bar's and in screen coordinates.
struct TitleBarGrip
{
    explicit TitleBarGrip(bool managerMoves = true)
    {
        window.managerMoves = managerMoves;
        window.setGeometry(100, 100, 400, 300);
        window.show();
        exposed = QTest::qWaitForWindowExposed(&window);
        title = window.findChild<QWidget*>("titleBar");
        before = window.pos();
        at = window.findChild<QLabel*>("titleLabel")->geometry().center();
        grab = title->mapToGlobal(at);
    }

    ManagedEditorHost window;
    bool exposed = false;
    QWidget* title = nullptr;
    QPoint before;
    QPoint at;
    QPoint grab;
};

VstEditorHostWidget* openWindow()
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (auto* e = qobject_cast<VstEditorHostWidget*>(w); e && e->isVisible())
            return e;
    return nullptr;
}

} // namespace

class TestVstEditorHostWidget : public QObject
{
    Q_OBJECT
private slots:
    void construction()
    {
        VstEditorHostWidget w;
        QCOMPARE(w.windowTitle(), QStringLiteral("VST Plugin"));
        QVERIFY(w.windowFlags() & Qt::Window);
        QVERIFY(!w.testAttribute(Qt::WA_QuitOnClose)); // never keeps the program alive
        QVERIFY(w.embedWinId() != 0);
        QCOMPARE(w.findChild<QLabel*>("titleLabel")->text(), QStringLiteral("VST Editor"));
        w.setTitleText("Delay");
        QCOMPARE(w.findChild<QLabel*>("titleLabel")->text(), QStringLiteral("Delay"));
        QCOMPARE(w.size(), QSize(580, 400));
    }

    void sizeFollowsTheEditor()
    {
        VstEditorHostWidget w;
        w.show();
        QSignalSpy spy(&w, &VstEditorHostWidget::sizeChanged);
        w.setEmbedContainerSize(640, 480);
        QCOMPARE(w.size(), QSize(664, 540));
        QCOMPARE(w.embedWidget()->size(), QSize(640, 480));
        QCOMPARE(spy.count(), 0);
        w.resize(700, 600);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toSize(), QSize(676, 540));
        QCOMPARE(w.embedWidget()->size(), QSize(676, 540));
        w.setEmbedContainerSize(-1, 100);
        QCOMPARE(w.size(), QSize(700, 600));
    }

    void grips_data()
    {
        QTest::addColumn<int>("grip");
        QTest::addColumn<QRect>("expected");
        // Window at (100,100) 400x300; the cursor moves (+30,+20).
        QTest::newRow("top-left") << 0 << QRect(130, 120, 370, 280);
        QTest::newRow("top") << 1 << QRect(100, 120, 400, 280);
        QTest::newRow("top-right") << 2 << QRect(100, 120, 430, 280);
        QTest::newRow("right") << 3 << QRect(100, 100, 430, 300);
        QTest::newRow("bottom-right") << 4 << QRect(100, 100, 430, 320);
        QTest::newRow("bottom") << 5 << QRect(100, 100, 400, 320);
        QTest::newRow("bottom-left") << 6 << QRect(130, 100, 370, 320);
        QTest::newRow("left") << 7 << QRect(130, 100, 370, 300);
    }
    void grips()
    {
        QFETCH(int, grip);
        QFETCH(QRect, expected);
        VstEditorHostWidget w;
        w.setGeometry(100, 100, 400, 300);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QList<QWidget*> grips;
        for (QObject* c : w.children())
            if (auto* cw = qobject_cast<QWidget*>(c); cw && cw->testAttribute(Qt::WA_NativeWindow) && cw->width() <= 400
                                                      && (cw->width() == 8 || cw->height() == 8))
                grips.append(cw);
        QCOMPARE(grips.size(), 8);
        QWidget* handle = grips[grip];
        const QPoint start = handle->rect().center();
        sendMouse(handle, QEvent::MouseButtonPress, start);
        const QPoint global = handle->mapToGlobal(start) + QPoint(30, 20);
        QMouseEvent move(QEvent::MouseMove, w.mapFromGlobal(QPointF(global)), QPointF(global), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &move);
        QMouseEvent rightUp(QEvent::MouseButtonRelease, QPointF(), QPointF(global), Qt::RightButton, Qt::LeftButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&w, &rightUp); // not the end of the resize
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(), QPointF(global), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(&w, &up);
        QCOMPARE(w.geometry(), expected);
        // The grips follow the new size.
        QCOMPARE(grips[4]->geometry(), QRect(expected.width() - 8, expected.height() - 8, 8, 8));
    }

    void leftGripStopsAtTheMinimumWidth()
    {
        VstEditorHostWidget w;
        w.setGeometry(100, 100, 400, 300);
        w.beginEdgeResize(Qt::LeftEdge, QPoint(100, 200));
        w.performManualResize(QPoint(600, 200));
        w.endEdgeResize();
        QCOMPARE(w.geometry(), QRect(300, 100, 200, 300));
        w.beginEdgeResize(Qt::BottomEdge, QPoint(100, 400));
        w.performManualResize(QPoint(100, 0));
        w.endEdgeResize();
        QCOMPARE(w.geometry(), QRect(300, 100, 200, 144));
    }

    void titleBarDragMovesTheWindow()
    {
        VstEditorHostWidget w;
        w.setGeometry(100, 100, 400, 300);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWidget* title = w.findChild<QWidget*>("titleBar");
        const QPoint before = w.pos();
        const QPoint onLabel = w.findChild<QLabel*>("titleLabel")->geometry().center();
        sendMouse(title, QEvent::MouseButtonPress, onLabel);
        QMouseEvent move(QEvent::MouseMove, QPointF(onLabel + QPoint(40, 25)),
                         title->mapToGlobal(QPointF(onLabel + QPoint(40, 25))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(title, &move);
        QCoreApplication::processEvents(); // the button is still held after the motion's turn
        sendMouse(title, QEvent::MouseButtonRelease, onLabel + QPoint(40, 25));
        QCOMPARE(w.pos(), before + QPoint(40, 25));

        // A press on the close button does not start a drag.
        auto* close = w.findChild<QPushButton*>("closeBtn");
        QVERIFY(!w.isInTitleBarDragArea(close));
        QVERIFY(w.isInTitleBarDragArea(w.findChild<QLabel*>("titleLabel")));
    }

    // A tap, or a press, a small slide and a release, that reach the window
    // in one event turn (the button already up again): no move is asked of
    // the window manager, and the pointer going on without a button leaves
    // the window where it was.
    void quickTapOnTitleBarMovesNothing_data()
    {
        QTest::addColumn<bool>("slide");
        QTest::addColumn<bool>("managerMoves");
        QTest::newRow("tap, window manager moves") << false << true;
        QTest::newRow("tap with a slide, window manager moves") << true << true;
        QTest::newRow("tap, window follows by hand") << false << false;
        QTest::newRow("tap with a slide, window follows by hand") << true << false;
    }
    void quickTapOnTitleBarMovesNothing()
    {
        QFETCH(bool, slide);
        QFETCH(bool, managerMoves);
        TitleBarGrip g(managerMoves);
        QVERIFY(g.exposed);
        sendMouse(g.title, QEvent::MouseButtonPress, g.at);
        if (slide)
            sendMotion(g.title, g.grab + QPoint(4, 1), true);
        sendMouse(g.title, QEvent::MouseButtonRelease, g.at + (slide ? QPoint(4, 1) : QPoint()));
        QCoreApplication::processEvents();
        sendMotion(g.title, g.grab + QPoint(120, 30), false);
        QCoreApplication::processEvents();
        sendMotion(g.title, g.grab + QPoint(200, 60), false);
        QCoreApplication::processEvents();

        QCOMPARE(g.window.pos(), g.before);
        QCOMPARE(g.window.systemMoveRequests, 0);
    }

    // A press held past the turn of its first motion hands the move to the
    // window manager, once; the window does not also follow by hand.
    void heldDragIsHandedToTheWindowManager()
    {
        TitleBarGrip g;
        QVERIFY(g.exposed);
        sendMouse(g.title, QEvent::MouseButtonPress, g.at);
        QCoreApplication::processEvents();
        sendMotion(g.title, g.grab + QPoint(10, 5), true);
        QCoreApplication::processEvents();
        QCOMPARE(g.window.systemMoveRequests, 1);
        sendMotion(g.title, g.grab + QPoint(90, 60), true);
        QCoreApplication::processEvents();
        QCOMPARE(g.window.systemMoveRequests, 1);
        QCOMPARE(g.window.pos(), g.before); // the stand-in manager moves nothing itself
        sendMouse(g.title, QEvent::MouseButtonRelease, g.at);
    }

    // Without a window manager's move the window follows a held drag by hand
    // from the turn after its first motion, and stops at the release.
    void heldDragFollowsByHandUntilRelease()
    {
        TitleBarGrip g(false);
        QVERIFY(g.exposed);
        sendMouse(g.title, QEvent::MouseButtonPress, g.at);
        sendMotion(g.title, g.grab + QPoint(10, 5), true);
        QCoreApplication::processEvents();
        QCOMPARE(g.window.pos(), g.before + QPoint(10, 5));
        sendMotion(g.title, g.grab + QPoint(60, 45), true);
        QCOMPARE(g.window.pos(), g.before + QPoint(60, 45));
        sendMouse(g.title, QEvent::MouseButtonRelease, g.title->mapFromGlobal(g.grab + QPoint(60, 45)));
        sendMotion(g.title, g.grab + QPoint(90, 80), false);
        QCoreApplication::processEvents();
        QCOMPARE(g.window.pos(), g.before + QPoint(60, 45));
    }

    void closeRequestsBecomeSignals()
    {
        VstEditorHostWidget w;
        w.show();
        QSignalSpy spy(&w, &VstEditorHostWidget::closeRequested);
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        QCOMPARE(spy.count(), 1);
        QTest::mouseClick(w.findChild<QPushButton*>("closeBtn"), Qt::LeftButton);
        QCOMPARE(spy.count(), 2);
    }

    void containerOutlivesTheWindow()
    {
        auto* w = new VstEditorHostWidget;
        QPointer<QWidget> container = w->embedWidget();
        delete w;
        QVERIFY(container);
        QVERIFY(!container->parentWidget());
        QVERIFY(container->isHidden());
        delete container.data();
    }

    // --- engine side ---------------------------------------------------

    void openReusesAndClosesSaving()
    {
        auto* engine = VstInsertEngine::shared();
        const QString key = QString(PBX_DELAY) + QStringLiteral("|Delay");
        QVERIFY(engine->openEditor(key, "My Delay", 2));
        VstEditorHostWidget* window = openWindow();
        QVERIFY(window);
        QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(window->findChild<QLabel*>("titleLabel")->text(), QStringLiteral("My Delay"));
        QCOMPARE(window->size(), QSize(320 + 24, 180 + 60)); // the plug-in's own editor size
        const QList<QSlider*> sliders = window->embedWidget()->findChildren<QSlider*>();
        QCOMPARE(sliders.size(), 3);
        const int64_t editorOnly = engine->handleForKey(key.toStdString());
        QVERIFY(editorOnly > 0);

        // Opening it again only brings it forward.
        QVERIFY(engine->openEditor(key, "My Delay", 2));
        QCOMPARE(openWindow(), window);

        // Resizing the window resizes the plug-in's view.
        window->resize(500, 400);
        QCOMPARE(window->embedWidget()->findChild<QWidget*>("plugbayEditor")->size(), QSize(476, 340));

        // A slider move, then the close button: the value lands in "Editor".
        sliders[0]->setValue(420);
        QPointer<VstEditorHostWidget> guard(window);
        QTest::mouseClick(window->findChild<QPushButton*>("closeBtn"), Qt::LeftButton);
        QVERIFY(!engine->isEditorOpen());
        QVERIFY(window->isHidden());
        QTRY_VERIFY(!guard);
        QCOMPARE(savedValue("Editor", key, 0), double(0.42f));

        // A second open uses the same editor-only instance.
        QVERIFY(engine->openEditor(key, "My Delay", 2));
        QCOMPARE(engine->handleForKey(key.toStdString()), editorOnly);
        engine->closeEditor();
        engine->closeEditor(); // nothing open: harmless
    }

    void anotherPluginReplacesTheWindow()
    {
        auto* engine = VstInsertEngine::shared();
        QVERIFY(engine->openEditor(QString(PBX_GAIN) + QStringLiteral("|Gain"), "Gain", 1));
        QPointer<VstEditorHostWidget> first = openWindow();
        QVERIFY(first);
        QVERIFY(engine->openEditor(QString(PBX_OFFSET) + QStringLiteral("|Offset"), "Offset", 1));
        QTRY_VERIFY(!first);
        QVERIFY(openWindow());
        engine->closeEditor();
    }

    void openFailures()
    {
        auto* engine = VstInsertEngine::shared();
        QVERIFY(!engine->openEditor(QStringLiteral("/nonexistent/x.pbx|X"), "X", 1));
        QVERIFY(!engine->isEditorOpen());
        QVERIFY(!openWindow());
    }

    // An open coming in from the event processing inside openEditor must not
    // delete the window the outer call is still setting up.
    void nestedOpenIsRefused()
    {
        auto* engine = VstInsertEngine::shared();
        bool nested = true;
        QMetaObject::invokeMethod(
            qApp, [&] { nested = engine->openEditor(QString(PBX_OFFSET) + QStringLiteral("|Nested"), "Nested", 1); },
            Qt::QueuedConnection);
        QVERIFY(engine->openEditor(QString(PBX_GAIN) + QStringLiteral("|Outer"), "Outer", 1));
        QVERIFY(!nested);
        VstEditorHostWidget* window = openWindow();
        QVERIFY(window);
        QCOMPARE(window->findChild<QLabel*>("titleLabel")->text(), QStringLiteral("Outer"));
        QVERIFY(window->embedWidget()->findChild<QSlider*>());
        engine->closeEditor();
    }

    void editorFollowsItsPluginIntoAChain()
    {
        auto* engine = VstInsertEngine::shared();
        const std::string key = std::string(PBX_GAIN) + "|Follow";
        QVERIFY(engine->openEditor(key, "Follow", 1));
        VstEditorHostWidget* window = openWindow();
        QSlider* slider = window->embedWidget()->findChild<QSlider*>();
        slider->setValue(900);
        const int64_t editorOnly = engine->handleForKey(key);

        engine->setChannelChain(1, {key});
        const int64_t chained = engine->handleForKey(key);
        QVERIFY(chained > 0 && chained != editorOnly);
        QCOMPARE(getParameter(chained, 0), 0.9f); // values copied over
        QCOMPARE(openWindow(), window);           // same window
        QSlider* moved = window->embedWidget()->findChild<QSlider*>();
        QVERIFY(moved);
        moved->setValue(100); // now drives the chain's instance
        QCOMPARE(getParameter(chained, 0), 0.1f);
        QCOMPARE(getParameter(editorOnly, 0), 0.9f);

        engine->closeEditor(); // saved into the chain's folder
        QCOMPARE(savedValue("In_1", QString::fromStdString(key), 0), double(0.1f));
        engine->setChannelChain(1, {});
    }

    // Closing the main window ends the program even with an editor open.
    // (Runs the application's event loop, so it comes last.)
    void openEditorDoesNotKeepTheProgramAlive()
    {
        auto* engine = VstInsertEngine::shared();
        QWidget mainWindow;
        mainWindow.show();
        QVERIFY(engine->openEditor(QString(PBX_GAIN) + QStringLiteral("|Quit"), "Quit", 1));
        QTimer::singleShot(0, &mainWindow, [&] { mainWindow.close(); });
        QTimer safety;
        safety.setSingleShot(true);
        connect(&safety, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
        safety.start(10000);
        QCOMPARE(QApplication::exec(), 0); // 7: the editor kept it running
        engine->closeEditor();
    }
};

TB_TEST_MAIN(TestVstEditorHostWidget)
#include "tst_vsteditorhostwidget.moc"
