// The frameless window helper: the outside-press watch that closes menus and
// popups, and the resize cursors of the window's edges.
#include "ResizeQmlWindow.h"
#include "TestMain.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QWindow>

namespace {

// Counts the presses that reach it, to show the watch never eats one.
class PressCountingWindow : public QWindow
{
public:
    // Counts from 0 in each test and data row, since init() makes a new window every time.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        event->accept();
    }
};

} // namespace

class TestStartupResize : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pressWatch_data();
    void pressWatch();
    void writingIsPressDoesNotArm();
    void noWindowNoReport();
    void cursorGrid_data();
    void cursorGrid();
    void cursorWithoutWindow();

private:
    // Takes window coordinates, not screen ones, and sends a full click to m_window.
    void press(const QPoint& local);

    // Owned by the fixture: made in init(), deleted in cleanup(). A test that deletes it earlier
    // must null it.
    PressCountingWindow* m_window = nullptr;
};

void TestStartupResize::init()
{
    m_window = new PressCountingWindow;
    m_window->setGeometry(100, 100, 400, 300);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestStartupResize::cleanup()
{
    // May already be null after cursorWithoutWindow(); deleting null does nothing.
    delete m_window;
    m_window = nullptr;
}

void TestStartupResize::press(const QPoint& local)
{
    QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, local);
    // The release pairs with the press, so a following press does not start with the button still
    // held.
    QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, local);
}

void TestStartupResize::pressWatch_data()
{
    // Steps: 'a' arm, 'p' press outside, 'i' press inside the exclusion area.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("reports");
    QTest::newRow("never armed") << "pp" << 0;
    QTest::newRow("armed once") << "ap" << 1;
    QTest::newRow("second press not reported") << "app" << 1;
    // One report per arming: the first 'p' uses up the first 'a', and the second 'a' allows the
    // second report.
    QTest::newRow("armed again") << "apap" << 2;
    QTest::newRow("inside the exclusion area") << "ai" << 0;
    // A press inside the area is not reported and must not use up the arming either, so the press
    // outside still gives the 1 report.
    QTest::newRow("inside, then outside") << "aip" << 1;
}

void TestStartupResize::pressWatch()
{
    QFETCH(QString, steps);
    QFETCH(int, reports);
    ResizeQmlWindow resize;
    resize.setWindow(m_window);
    // The exclusion area is global: the window's top-left quarter on screen.
    const QPoint inside(20, 20);
    // mapToGlobal follows the window wherever the platform placed it. The area covers 0 to 100 in
    // both window directions, so (20, 20) falls inside and (300, 200) outside.
    resize.addExclusionArea(QRectF(m_window->mapToGlobal(QPoint(0, 0)), QSizeF(100, 100)));
    QSignalSpy spy(&resize, &ResizeQmlWindow::isPressChanged);
    int pressesSent = 0;
    for (const QChar step : steps) {
        if (step == QLatin1Char('a')) {
            resize.setIsPress();
        } else {
            press(step == QLatin1Char('i') ? inside : QPoint(300, 200));
            ++pressesSent;
        }
    }
    QCOMPARE(spy.count(), reports);
    // Holds for reported, excluded and unarmed presses alike: "aip" sends 2, and the window must
    // count 2.
    QCOMPARE(m_window->presses, pressesSent);
}

void TestStartupResize::writingIsPressDoesNotArm()
{
    ResizeQmlWindow resize;
    resize.setWindow(m_window);
    QSignalSpy spy(&resize, &ResizeQmlWindow::isPressChanged);
    resize.setProperty("isPress", true);
    resize.setProperty("isPress", true);
    resize.setProperty("isPress", false);
    // Three writes but two changes: the repeated true must not signal again.
    QCOMPARE(spy.count(), 2);
    press(QPoint(300, 200));
    // Had writing the property armed the watch, this press would raise the count to 3.
    QCOMPARE(spy.count(), 2);
}

void TestStartupResize::noWindowNoReport()
{
    ResizeQmlWindow resize;
    resize.setIsPress();
    // Created after the arming, so it would record only a signal caused by the press.
    QSignalSpy spy(&resize, &ResizeQmlWindow::isPressChanged);
    press(QPoint(300, 200));
    QCOMPARE(spy.count(), 0);
}

void TestStartupResize::cursorGrid_data()
{
    QTest::addColumn<int>("direct");
    // Needed beside the shape because 0 is also the value of Qt::ArrowCursor; where this is false,
    // the shape column is ignored.
    QTest::addColumn<bool>("changes");
    QTest::addColumn<int>("shape");
    QTest::newRow("0 outside the grid") << 0 << false << 0;
    QTest::newRow("1 top-left") << 1 << true << int(Qt::SizeFDiagCursor);
    QTest::newRow("2 top") << 2 << true << int(Qt::SizeVerCursor);
    QTest::newRow("3 top-right") << 3 << true << int(Qt::SizeBDiagCursor);
    QTest::newRow("4 left") << 4 << true << int(Qt::SizeHorCursor);
    QTest::newRow("5 inside") << 5 << true << int(Qt::ArrowCursor);
    QTest::newRow("6 right") << 6 << true << int(Qt::SizeHorCursor);
    QTest::newRow("7 bottom-left") << 7 << true << int(Qt::SizeBDiagCursor);
    QTest::newRow("8 bottom") << 8 << true << int(Qt::SizeVerCursor);
    QTest::newRow("9 bottom-right") << 9 << true << int(Qt::SizeFDiagCursor);
    QTest::newRow("10 outside the grid") << 10 << false << 0;
}

void TestStartupResize::cursorGrid()
{
    QFETCH(int, direct);
    QFETCH(bool, changes);
    QFETCH(int, shape);
    ResizeQmlWindow resize;
    resize.setWindow(m_window);
    // No row expects this shape as a change, so an untouched cursor differs from a set one. Row 5
    // would otherwise pass without any call, as the arrow is the default.
    m_window->setCursor(Qt::WaitCursor);
    resize.setMyCursor(direct);
    const Qt::CursorShape expected = changes ? Qt::CursorShape(shape) : Qt::WaitCursor;
    QCOMPARE(m_window->cursor().shape(), expected);
}

void TestStartupResize::cursorWithoutWindow()
{
    ResizeQmlWindow resize;
    resize.setMyCursor(5); // nothing to set it on, and no crash
    resize.setWindow(m_window);
    delete m_window; // the window goes away under the helper
    // Without this, cleanup() would delete the window a second time.
    m_window = nullptr;
    // The helper must notice the deletion itself, as setWindow() is not called again.
    QVERIFY(!resize.window());
    resize.setMyCursor(5);
}

TB_TEST_MAIN(TestStartupResize)

#include "tst_startup_resize.moc"
