// Every text of the firmware dialog shows whole, in each screen and in both
// languages, with the fonts the program draws (the test main installs the
// stand-ins for the maker's families, as ToneBench does). The dialog keeps
// its fixed size, so a text wider than its label is cut on both sides.

#include "TestMain.h"

#include "FlashkitFixture.h"

#include "ClickableProgressBar.h"
#include "ProgressFile.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>

using namespace fktest;

namespace {

enum class Screen {
    Opened,
    UpToDate,
    CheckFailed,
    Available,
    Blocked,
    UsbConnection,
    R1UsbConnection,
    OtgConnection,
    R1OtgConnection,
    Upgrading,
    Completed,
    Failure,
};

} // namespace

Q_DECLARE_METATYPE(Screen)

namespace {

void setVersions(FirmwareUpgradeWidget& w, const QString& pc, const QString& otg)
{
    Access::remotePcVersion(w) = QStringLiteral("1.3.0");
    Access::remoteOtgVersion(w) = QStringLiteral("1.1.2");
    Access::devicePcVersion(w) = pc;
    Access::deviceOtgVersion(w) = otg;
    Access::upgradePlan(w) = Access::decideUpgradePlan(w);
    Access::updateUIByUpgradeState(w);
}

// A recovery under way on the given model, as its downloads leave it.
void startRecovery(FirmwareUpgradeWidget& w, Flashkit::DeviceModel model)
{
    w.setDeviceModel(model);
    Access::upgradePlan(w) = 3;
    Access::isUpgrading(w) = true;
    Access::autoRecoverRunning(w) = true;
}

bool enter(FirmwareUpgradeWidget& w, Screen screen)
{
    switch (screen) {
    case Screen::Opened:
        return true;
    case Screen::UpToDate:
        setVersions(w, QStringLiteral("1.3.0"), QStringLiteral("1.1.2"));
        return true;
    case Screen::CheckFailed: // no new firmware known: the server could not be asked
        Access::serverCheckFailed(w) = true;
        setVersions(w, QStringLiteral("1.3.0"), QStringLiteral("1.1.2"));
        return w.findChild<QLabel*>(QStringLiteral("upToDateLb"))->text() != QString::fromUtf8("无新版固件");
    case Screen::Available:
        setVersions(w, QStringLiteral("1.2.3"), QStringLiteral("1.1.2"));
        return true;
    case Screen::Blocked:
        setVersions(w, QStringLiteral("1.0.5"), QStringLiteral("1.0.5"));
        return true;
    case Screen::UsbConnection:
    case Screen::R1UsbConnection:
        startRecovery(w, screen == Screen::R1UsbConnection ? Flashkit::R1 : Flashkit::R2);
        Access::showConnectionScreen(w, false);
        Access::showWaitingBar(w);
        return true;
    case Screen::OtgConnection:
    case Screen::R1OtgConnection:
        startRecovery(w, screen == Screen::R1OtgConnection ? Flashkit::R1 : Flashkit::R2);
        Access::finishFirstHalf(w);
        return true;
    case Screen::Upgrading: {
        // The second half under way, as its progress file shows it: the bar
        // carries the longer of the two texts and the percentage above it.
        startRecovery(w, Flashkit::R2);
        Access::finishFirstHalf(w);
        QDir().mkpath(Flashkit::detail::ProgressFile::folder());
        QFile progress(Flashkit::detail::ProgressFile::path());
        if (!progress.open(QIODevice::WriteOnly | QIODevice::Truncate) || progress.write("98%\n") <= 0)
            return false;
        progress.close();
        Access::progressTimer(w)->start(10);
        auto* percent = w.findChild<QLabel*>(QStringLiteral("upgradeProgDisPlay"));
        if (!QTest::qWaitFor([&] { return percent->isVisibleTo(&w) && percent->text() == QLatin1String("99%"); }, 5000)
            || Access::isWaitingForUSB(w))
            return false;
        // The widest the percentage gets while the tool still runs.
        percent->setText(QStringLiteral("100%"));
        return true;
    }
    case Screen::Completed:
        startRecovery(w, Flashkit::R2);
        Access::pcUpgradeCompleted(w) = true;
        Access::finishUpgrade(w);
        return true;
    case Screen::Failure:
        startRecovery(w, Flashkit::R2);
        Access::showUpgradeFailureUI(w);
        return true;
    }
    return false;
}

// The visible texts that do not fit: a text wider than its label, a wrapped
// text taller than its label, or a label that reaches out of its parent,
// which cuts it too. A text on one line needs only the width: its glyphs lie
// well within the label's height.
QStringList cutTexts(FirmwareUpgradeWidget& w)
{
    QStringList cut;
    const QList<QLabel*> labels = w.findChildren<QLabel*>();
    for (QLabel* label : labels) {
        if (!label->isVisibleTo(&w) || label->text().isEmpty())
            continue;
        label->ensurePolished();
        const QString what = QStringLiteral("%1 \"%2\" in %3 (%4x%5)")
                                 .arg(label->objectName(), label->text(), label->font().family())
                                 .arg(label->contentsRect().width())
                                 .arg(label->contentsRect().height());
        const QRect room = label->contentsRect();
        const QFontMetrics fm = label->fontMetrics();
        const QString text = label->text();
        if (label->textFormat() != Qt::PlainText) {
            const QSize need = label->sizeHint() - (label->size() - room.size());
            if (need.width() > room.width() || need.height() > room.height())
                cut << QStringLiteral("%1 needs %2x%3").arg(what).arg(need.width()).arg(need.height());
        } else if (!label->wordWrap()) {
            for (const QString& line : text.split(QLatin1Char('\n'))) {
                if (fm.horizontalAdvance(line) > room.width())
                    cut << QStringLiteral("%1 needs %2 for \"%3\"").arg(what).arg(fm.horizontalAdvance(line)).arg(line);
            }
        } else {
            const int wide = fm.boundingRect(QRect(0, 0, room.width(), 1000), Qt::TextWordWrap, text).width();
            const int high = label->heightForWidth(label->width());
            const bool oneLine = !text.contains(QLatin1Char('\n')) && high <= label->heightForWidth(10000);
            if (wide > room.width() || (!oneLine && high > label->height()))
                cut << QStringLiteral("%1 needs %2 wide, %3 high").arg(what).arg(wide).arg(high);
        }
        if (!label->parentWidget()->rect().contains(label->geometry()))
            cut << QStringLiteral("%1 reaches out of %2").arg(what, label->parentWidget()->objectName());
    }
    return cut;
}

} // namespace

class TestFirmwareTexts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { useTestSettings(); }
    void init()
    {
        useTestSettings();
        tbhid::SimHid::instance().reset();
        QFile::remove(Flashkit::detail::ProgressFile::path());
    }
    void cleanup()
    {
        Flashkit::setLanguage(Flashkit::Chinese);
        QFile::remove(Flashkit::detail::ProgressFile::path());
    }

    void everyTextShowsWhole_data()
    {
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<int>("language");
        // Chosen before the dialog opens (as ToneBench does) or switched
        // while the screen is up.
        QTest::addColumn<bool>("switched");
        const QList<QPair<const char*, Screen>> screens{
            {"opened", Screen::Opened},
            {"up to date", Screen::UpToDate},
            {"check failed", Screen::CheckFailed},
            {"available", Screen::Available},
            {"blocked, offline tool", Screen::Blocked},
            {"usb connection", Screen::UsbConnection},
            {"R1 usb connection", Screen::R1UsbConnection},
            {"otg connection", Screen::OtgConnection},
            {"R1 otg connection", Screen::R1OtgConnection},
            {"upgrading", Screen::Upgrading},
            {"completed", Screen::Completed},
            {"failure", Screen::Failure},
        };
        for (const auto& [name, screen] : screens) {
            for (const auto& [tag, language] :
                 {std::pair{"zh", Flashkit::Chinese}, std::pair{"en", Flashkit::English}}) {
                QTest::addRow("%s %s", name, tag) << screen << int(language) << false;
                QTest::addRow("%s %s, switched", name, tag) << screen << int(language) << true;
            }
        }
    }
    void everyTextShowsWhole()
    {
        QFETCH(Screen, screen);
        QFETCH(int, language);
        QFETCH(bool, switched);
        const auto target = static_cast<Flashkit::Language>(language);
        const auto other = target == Flashkit::Chinese ? Flashkit::English : Flashkit::Chinese;
        Flashkit::setLanguage(switched ? other : target);
        FirmwareUpgradeWidget w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(enter(w, screen));
        if (switched)
            Flashkit::setLanguage(target);
        QCOMPARE(Access::isChinese(w), target == Flashkit::Chinese);
        QCOMPARE(w.size(), QSize(472, 418));
        const QStringList cut = cutTexts(w);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }
};

TB_TEST_MAIN(TestFirmwareTexts)
#include "tst_firmwaretexts.moc"
