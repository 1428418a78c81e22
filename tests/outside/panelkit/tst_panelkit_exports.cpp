// libPanelkit shows the program exactly the interface of its header: every
// name it exports belongs to it, and everything the program calls is there.
#include "TestMain.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

// The dynamic symbols the library defines, demangled.
QStringList exportedSymbols()
{
    // nm runs as a separate process that reads the library's file, so the list shows what the
    // linker really exported and not what the header declares. The option -D selects the dynamic
    // table, --defined-only drops names the library merely imports, and -C turns mangled names
    // into C++ signatures.
    QProcess nm;
    // The arguments go as a list without a shell, so a library path with blanks stays one
    // argument.
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral("-C"),
                                    QString(PANELKIT_LIB)});
    // waitForFinished is false when nm could not be started or needs more than 30 seconds. Both
    // cases, and a nonzero exit code, end in an empty list, which initTestCase turns into a
    // failure.
    if (!nm.waitForFinished(30000) || nm.exitCode() != 0)
        return {};
    QStringList names;
    // The output ends with a newline, and SkipEmptyParts drops the empty piece after it.
    const QStringList lines = QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // "<address> <type> <name>"; the name itself may hold blanks.
    static const QRegularExpression line(QStringLiteral("^[0-9a-fA-F]+ ([A-Za-z]) (.+)$"));
    // A line such as "0000000000012340 T Panelkit::getCurrentLanguage()" gives the name from the
    // second capture. Lines of another form, for example without an address, are passed over.
    for (const QString& l : lines) {
        const auto m = line.match(l);
        if (m.hasMatch())
            names << m.captured(2);
    }
    // One text can appear more than once, since the variants of a constructor demangle to the same
    // signature. Both tests only ask whether a name is allowed or present, so duplicates do no
    // harm.
    return names;
}

}  // namespace

// The symbol list is read once and checked in both directions: nothing beyond the allowed pattern,
// and nothing missing from the list of called names.
class TestPanelkitExports : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the other tests and skips them when it fails.
    void initTestCase()
    {
        m_symbols = exportedSymbols();
        // Without this check an empty list would let onlyTheInterfaceIsExported pass, because it
        // would find no stray name in it.
        QVERIFY2(!m_symbols.isEmpty(), qPrintable(QStringLiteral("nm found no symbols in ") + PANELKIT_LIB));
    }

    // The class names must be followed by "::" or the end of the text, so "vtable for
    // Panelkit::AudioManager" is accepted while a name like Panelkit::AudioManagerHelper is not. A
    // new class or free function in the interface needs its name added to the pattern.
    void onlyTheInterfaceIsExported()
    {
        // Members of the header's four classes, their vtables and type
        // information, the two language functions; the linker's own markers.
        // In particular no ControlMessages outside the namespace: libFlashkit
        // has a helper of that short name, whose calls it could take.
        static const QRegularExpression allowed(QStringLiteral(
            R"(^((vtable|typeinfo|typeinfo name) for |non-virtual thunk to )?)"
            R"(Panelkit::(MainParameterSettingWidget|MainSoundPadWidget|AudioManager|ControlMessages)(::|$))"
            R"(|^Panelkit::(setLanguage|getCurrentLanguage)\()"
            R"(|^(_init|_fini|_edata|_end|__bss_start)$)"));
        // Strays are collected first, so that one failure lists them all instead of stopping at
        // the first.
        QStringList stray;
        for (const QString& s : m_symbols) {
            if (!allowed.match(s).hasMatch())
                stray << s;
        }
        QVERIFY2(stray.isEmpty(), qPrintable("exported beyond the interface:\n" + stray.join('\n')));
    }

    // Each symbol becomes a row of its own, so a failure names the missing one and the remaining
    // rows still run.
    void calledNamesAreExported_data()
    {
        QTest::addColumn<QString>("symbol");
        // The texts must be spelt as the demangler prints them: const after the type, enums with
        // their full scope, and typedefs resolved, hence QMap<QString, QVariant>. Signals and
        // staticMetaObject are listed too, because connecting through a pointer to member refers
        // to both.
        const QStringList names = {
            "Panelkit::setLanguage(Panelkit::Language)",
            "Panelkit::getCurrentLanguage()",
            "Panelkit::ControlMessages::getInstance()",
            "Panelkit::ControlMessages::sendRandomMessage(unsigned short, short)",
            "Panelkit::AudioManager::setPcmBackend(Panelkit::AudioManager::PcmBackend)",
            "Panelkit::MainParameterSettingWidget::MainParameterSettingWidget(QWidget*)",
            "Panelkit::MainParameterSettingWidget::setDeviceName(QString const&)",
            "Panelkit::MainParameterSettingWidget::setDeviceModel(Panelkit::DeviceModel)",
            "Panelkit::MainParameterSettingWidget::setASIOInfo(QMap<QString, QVariant>)",
            "Panelkit::MainParameterSettingWidget::closeMicMonitor(bool)",
            "Panelkit::MainParameterSettingWidget::setOTGMonitorVol(short)",
            "Panelkit::MainParameterSettingWidget::setMic2OTGRecVol(short)",
            "Panelkit::MainParameterSettingWidget::setRateSwitchBusy(bool)",
            "Panelkit::MainParameterSettingWidget::setStereoRecordingState(bool)",
            "Panelkit::MainParameterSettingWidget::setStereoRecordingStateR4(bool, bool)",
            "Panelkit::MainParameterSettingWidget::setFirmwareUpdateAvailable(bool)",
            "Panelkit::MainParameterSettingWidget::safeModeStatusChanged(bool)",
            "Panelkit::MainParameterSettingWidget::ASIOLatencyStatusChanged(bool)",
            "Panelkit::MainParameterSettingWidget::ASIOBufferMapChanged(int)",
            "Panelkit::MainParameterSettingWidget::samplingRateChanged(double)",
            "Panelkit::MainParameterSettingWidget::stereoBindStatusChanged(bool)",
            "Panelkit::MainParameterSettingWidget::pcFirmwareVersionChanged(QString const&)",
            "Panelkit::MainParameterSettingWidget::otgFirmwareVersionChanged(QString const&)",
            "Panelkit::MainParameterSettingWidget::firmwareUpdateRequested()",
            "Panelkit::MainParameterSettingWidget::staticMetaObject",
            "Panelkit::MainSoundPadWidget::MainSoundPadWidget(QWidget*)",
            "Panelkit::MainSoundPadWidget::setLeftLevel(double)",
            "Panelkit::MainSoundPadWidget::setRightLevel(double)",
            "Panelkit::MainSoundPadWidget::setStreamVolume(int)",
            "Panelkit::MainSoundPadWidget::setChatVolume(int)",
            "Panelkit::MainSoundPadWidget::setStreamStatus(bool)",
            "Panelkit::MainSoundPadWidget::setChatStatus(bool)",
            "Panelkit::MainSoundPadWidget::setSoundMuteStatus(bool)",
            "Panelkit::MainSoundPadWidget::setVolumeLinkStatus(bool)",
            "Panelkit::MainSoundPadWidget::setSoundPadHideStatus(bool)",
            "Panelkit::MainSoundPadWidget::endCurrentState()",
            "Panelkit::MainSoundPadWidget::closePresetDialog()",
            "Panelkit::MainSoundPadWidget::streamVolumeChanged(int)",
            "Panelkit::MainSoundPadWidget::chatVolumeChanged(int)",
            "Panelkit::MainSoundPadWidget::streamStatusChanged(bool)",
            "Panelkit::MainSoundPadWidget::chatStatusChanged(bool)",
            "Panelkit::MainSoundPadWidget::muteStatusChanged(bool)",
            "Panelkit::MainSoundPadWidget::presetDialogOpening()",
            "Panelkit::MainSoundPadWidget::presetDialogClosed()",
            "Panelkit::MainSoundPadWidget::staticMetaObject",
        };
        for (const QString& n : names)
            QTest::newRow(qPrintable(n)) << n;
    }

    void calledNamesAreExported()
    {
        QFETCH(QString, symbol);
        // The whole signature is compared. A changed parameter type fails here, although the
        // pattern in onlyTheInterfaceIsExported would still accept the new name.
        QVERIFY2(m_symbols.contains(symbol), qPrintable(symbol));
    }

private:
    // Filled by initTestCase and only read afterwards.
    QStringList m_symbols;
};

TB_TEST_GUILESS_MAIN(TestPanelkitExports)
#include "tst_panelkit_exports.moc"
