/*
 * Checks the look and the press handling of a progress bar that acts as a button. The painting
 * tests give the bar a size, a value and a border, let it paint into an image and compare single
 * pixels with the expected colours. Hovering is simulated by sending enter and leave events
 * straight to the bar, so the real pointer plays no part. The press test counts the bar's signals
 * and the presses that reach its parent.
 */
#include "TestMain.h"

#include "ClickableProgressBar.h"

#include <QEnterEvent>
#include <QImage>
#include <QSignalSpy>

namespace {

// The bar's expected colours, compared exactly; a changed default in the bar has to be changed
// here too.
const QColor kBackground(48, 49, 60);
const QColor kProgress(73, 74, 86);
const QColor kHover(36, 95, 89);

// The bar as it paints itself, on a transparent image of its own size.
QImage paint(ClickableProgressBar& bar)
{
    QImage image(bar.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps Qt from filling the image first, so places
    // the bar does not paint stay transparent and can be checked by their alpha.
    bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QColor at(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

// sendEvent delivers before it returns, so the bar has handled the event by the time it is painted
// next.
void hover(ClickableProgressBar& bar, bool in)
{
    if (in) {
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(&bar, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&bar, &leave);
    }
}

// A parent that counts the presses it receives.
class PressCounter : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

} // namespace

class TestClickableProgressBar : public QObject
{
    Q_OBJECT
private slots:
    void newBarLooksPlain()
    {
        ClickableProgressBar bar;
        QVERIFY(bar.isClickable());
        QCOMPARE(bar.backgroundColor(), kBackground);
        QCOMPARE(bar.progressColor(), kProgress);
        QCOMPARE(bar.borderWidth(), 0.0);
        QCOMPARE(bar.borderColor().alpha(), 0);
    }

    // The bar is 408 pixels wide, so a value of 50 out of 100 fills it up to x = 204. The samples
    // at 200 and 208 lie four pixels to either side, clear of a softened edge.
    void fillFollowsTheValue_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("x");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("half: left quarter filled") << 50 << 100 << kProgress;
        QTest::newRow("half: just left of the middle filled") << 50 << 200 << kProgress;
        QTest::newRow("half: just right of the middle empty") << 50 << 208 << kBackground;
        QTest::newRow("half: right quarter empty") << 50 << 300 << kBackground;
        QTest::newRow("zero: nothing filled") << 0 << 100 << kBackground;
        QTest::newRow("full: right end filled") << 100 << 395 << kProgress;
    }
    void fillFollowsTheValue()
    {
        QFETCH(int, value);
        QFETCH(int, x);
        QFETCH(QColor, expected);
        ClickableProgressBar bar;
        bar.resize(408, 48);
        bar.setRange(0, 100);
        bar.setValue(value);
        const QImage image = paint(bar);
        // Row 24 is the middle of the 48 pixel height, away from the rounded corners.
        QCOMPARE(at(image, x, 24), expected);
    }

    void fillIsClippedToThePill()
    {
        ClickableProgressBar bar;
        bar.resize(408, 48);
        bar.setRange(0, 100);
        bar.setValue(100);
        const QImage image = paint(bar);
        // The rounded ends leave the corners empty; the middle of an end is painted.
        QCOMPARE(at(image, 1, 1).alpha(), 0);
        QCOMPARE(at(image, 406, 46).alpha(), 0);
        QCOMPARE(at(image, 2, 24), kProgress);
    }

    void emptyRangeFillsNothing()
    {
        ClickableProgressBar bar;
        bar.resize(408, 48);
        // Minimum and maximum are equal, so the filled share cannot be computed by dividing by the
        // span; the bar must show as empty.
        bar.setRange(5, 5);
        const QImage image = paint(bar);
        QCOMPARE(at(image, 100, 24), kBackground);
    }

    // Hovering shows only if the border has both a width and a colour that is not transparent;
    // each of the first two rows lacks one of these.
    void hoverChangesTheLookOnlyWithAVisibleBorder_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<QColor>("border");
        QTest::addColumn<QColor>("hovered");
        QTest::newRow("no border") << 0.0 << QColor(47, 212, 179) << kBackground;
        QTest::newRow("transparent border") << 2.0 << QColor(Qt::transparent) << kBackground;
        QTest::newRow("visible border") << 2.0 << QColor(47, 212, 179) << kHover;
    }
    void hoverChangesTheLookOnlyWithAVisibleBorder()
    {
        QFETCH(double, width);
        QFETCH(QColor, border);
        QFETCH(QColor, hovered);
        ClickableProgressBar bar;
        bar.resize(408, 48);
        bar.setBorderWidth(width);
        bar.setBorderColor(border);
        hover(bar, true);
        QCOMPARE(at(paint(bar), 200, 24), hovered);
        // Leaving must restore the plain background, not just stop further changes.
        hover(bar, false);
        QCOMPARE(at(paint(bar), 200, 24), kBackground);
    }

    void borderIsDrawnInsideTheBar()
    {
        ClickableProgressBar bar;
        bar.resize(408, 48);
        bar.setBorderColor(QColor(47, 212, 179));
        bar.setBorderWidth(2);
        const QImage image = paint(bar);
        // Rows 0 and 47 are the outermost of the 48. A border centred on the edge would lose half
        // its width outside the image.
        QCOMPARE(at(image, 200, 0), QColor(47, 212, 179));
        QCOMPARE(at(image, 200, 47), QColor(47, 212, 179));
        QCOMPARE(at(image, 200, 24), kBackground);
    }

    void clearBorderEndsBorderAndHover()
    {
        ClickableProgressBar bar;
        bar.resize(408, 48);
        bar.setBorderColor(QColor(47, 212, 179));
        bar.setBorderWidth(2);
        hover(bar, true);
        QCOMPARE(at(paint(bar), 200, 24), kHover);
        // No leave event is sent before this, so the bar is still hovered: the plain look must
        // come from the missing border alone.
        bar.clearBorder();
        const QImage image = paint(bar);
        QCOMPARE(at(image, 200, 24), kBackground);
        QCOMPARE(at(image, 200, 0), kBackground);
    }

    void pressesClickOnlyWhileClickable()
    {
        PressCounter parent;
        parent.resize(500, 100);
        // The parent owns the bar and deletes it when the test ends.
        auto* bar = new ClickableProgressBar(&parent);
        bar->setGeometry(10, 10, 408, 48);
        QSignalSpy clicked(bar, &ClickableProgressBar::clicked);

        // The press itself clicks, without waiting for the release.
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(clicked.count(), 1);

        bar->setClickable(false);
        // Taken just before the press, so the check below measures this one press only.
        const int pressesBefore = parent.presses;
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(parent.presses, pressesBefore + 1); // the ignored press went on to the parent

        bar->setClickable(true);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(clicked.count(), 1); // releases never click
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(clicked.count(), 2);
    }
};

TB_TEST_MAIN(TestClickableProgressBar)
#include "tst_clickableprogressbar.moc"
