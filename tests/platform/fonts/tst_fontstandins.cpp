// The families the program's windows name are drawn in installed stand-ins
// of close metrics, Latin letters and Chinese characters alike, and other
// families are left alone.

#include "TestMain.h"

#include "FontStandIns.h"

#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

using tbfonts::FontStandIns;

namespace {

// The families that draw `text` in `family`, in lower case and sorted.
QStringList drawnFamilies(const QString& family, const QString& text)
{
    QFont font(family);
    font.setPixelSize(16);
    font.setBold(true);
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    const QList<QGlyphRun> runs = layout.glyphRuns();
    for (const QGlyphRun& run : runs)
        families << run.rawFont().familyName().toLower();
    families.removeDuplicates();
    families.sort();
    return families;
}

} // namespace

class TestFontStandIns : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { FontStandIns::install(); }

    void drawnInTheStandIn_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("drawnIn");
        const QString latin = QStringLiteral("liberation sans");
        const QString chinese = QStringLiteral("noto sans cjk sc");
        QTest::newRow("Segoe UI, English") << "Segoe UI" << "Update Completed" << latin;
        QTest::newRow("Segoe UI, Chinese") << "Segoe UI" << "升级完成" << chinese;
        QTest::newRow("YaHei, English") << "Microsoft YaHei" << "Update Completed" << latin;
        QTest::newRow("YaHei, Chinese") << "Microsoft YaHei" << "升级完成" << chinese;
        QTest::newRow("other family") << "DejaVu Serif" << "Update Completed" << "dejavu serif";
    }
    void drawnInTheStandIn()
    {
        QFETCH(QString, family);
        QFETCH(QString, text);
        QFETCH(QString, drawnIn);
        QCOMPARE(drawnFamilies(family, text), QStringList{drawnIn});
    }

    // Mixed text takes each stand-in for its own characters, with the Latin
    // widths the windows were laid out for.
    void mixedTextKeepsTheLatinWidths()
    {
        QCOMPARE(drawnFamilies(QStringLiteral("Microsoft YaHei"), QStringLiteral("待USB线")),
                 (QStringList{QStringLiteral("liberation sans"), QStringLiteral("noto sans cjk sc")}));
        QFont asked(QStringLiteral("Microsoft YaHei"));
        QFont standIn(QStringLiteral("Liberation Sans"));
        for (QFont* font : {&asked, &standIn}) {
            font->setPixelSize(16);
            font->setBold(true);
        }
        QCOMPARE(QFontMetrics(asked).horizontalAdvance(QStringLiteral("USB ports")),
                 QFontMetrics(standIn).horizontalAdvance(QStringLiteral("USB ports")));
    }

    void installingAgainAddsNothing()
    {
        FontStandIns::install();
        for (const QString& family : {QStringLiteral("Segoe UI"), QStringLiteral("Microsoft YaHei")}) {
            // Qt keeps the names in lower case.
            QStringList expected = FontStandIns::standInsFor(family);
            for (QString& name : expected)
                name = name.toLower();
            QCOMPARE(QFont::substitutes(family), expected);
        }
        QVERIFY(FontStandIns::standInsFor(QStringLiteral("DejaVu Serif")).isEmpty());
    }
};

TB_TEST_GUI_MAIN(TestFontStandIns)
#include "tst_fontstandins.moc"
