// Parameter presets: folders, key matching, restore counts, safe rewriting.
#include "TestMain.h"
#include "VstParameterPreset.h"
#include "outside/plugbay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <unistd.h>

namespace {

// Has to agree with the folder the presets object builds for itself, since getPresetFilePath() is
// compared against it.
QString vstDir()
{
    return QDir::homePath() + "/AppData/Roaming/KelvoToneBench2x2/vst";
}

// A missing or unparsable file gives an empty object, so lookups in it yield empty values and the
// caller's comparison fails instead of crashing.
QJsonObject readJson(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// A failing QVERIFY here returns from this helper only; the test is marked failed but its function
// runs on.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Unloads its plug-in at the end of the scope, also when a failed check returns early. Do not copy
// one: both copies would unload the same handle.
class Instance
{
public:
    Instance(const char* path, const char* name) : h(loadPluginByName(path, name)) {}
    ~Instance() { unloadPlugin(h); }
    int64_t h;
};

const QString kGainKey = QString(PBX_GAIN) + QStringLiteral("|Gain");
const QString kDelayKey = QString(PBX_DELAY) + QStringLiteral("|Delay");

} // namespace

// The presets object is a singleton whose current folder carries over from test to test, so tests
// that store something select a folder of their own first.
class TestVstParameterPreset : public QObject
{
    Q_OBJECT
private slots:
    void sanitize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        // The outer blanks are trimmed, then the inner blank and the slash each become an
        // underscore.
        QTest::newRow("blanks around a pair") << " In 1/2 " << "In_1_2";
        // Nothing is left after trimming, which counts as an empty name.
        QTest::newRow("blanks only") << "   " << "default";
        QTest::newRow("empty") << "" << "default";
        QTest::newRow("nine characters") << "a<b>c:d\"e/f\\g|h?i*j" << "a_b_c_d_e_f_g_h_i_j";
        QTest::newRow("plain") << "OTG" << "OTG";
    }
    // Converting a name must not select a folder: the next test needs none to be chosen yet.
    void sanitize()
    {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QCOMPARE(VstParameterPreset::instance()->sanitizeDeviceName(name), folder);
    }

    // Has to stay ahead of every test that calls setDeviceName(), because a folder once selected
    // stays selected.
    void beforeAnyFolderSavesFail()
    {
        Instance g(PBX_GAIN, "Gain");
        QTest::ignoreMessage(QtWarningMsg, "[VstParameterPreset] Cannot save preset: directory not initialized");
        QVERIFY(!VstParameterPreset::instance()->saveParameters(kGainKey, g.h));
    }

    void saveAndRestoreIntoANewInstance()
    {
        auto* presets = VstParameterPreset::instance();
        presets->setDeviceName("In 1");
        Instance a(PBX_DELAY, "Delay");
        setParameter(a.h, 0, 0.125f);
        setParameter(a.h, 2, 0.75f);
        QVERIFY(presets->saveParameters(kDelayKey, a.h));
        const QString file = vstDir() + "/In_1/presets.json";
        QCOMPARE(presets->getPresetFilePath(), file);
        const QJsonArray saved = readJson(file).value("presets").toObject().value(kDelayKey).toArray();
        // All three parameters are stored, the untouched one included.
        QCOMPARE(saved.size(), 3);
        // 0.125 is exact in binary, so float and double compare equal here.
        QCOMPARE(saved.at(0).toDouble(), 0.125);

        Instance b(PBX_DELAY, "Delay");
        QVERIFY(presets->restoreParameters(kDelayKey, b.h));
        QCOMPARE(getParameter(b.h, 0), 0.125f);
        // Never set in the first instance, so this is the plug-in's own default, saved and
        // restored like the rest.
        QCOMPARE(getParameter(b.h, 1), 0.3f);
        QCOMPARE(getParameter(b.h, 2), 0.75f);
        // Blanks around the path and the name do not matter when a key is looked up.
        QVERIFY(presets->hasPreset(QStringLiteral(" ") + PBX_DELAY + QStringLiteral(" | Delay ")));
    }

    void normalisedReplacementKeepsOtherMembers()
    {
        auto* presets = VstParameterPreset::instance();
        const QString file = vstDir() + "/Replace/presets.json";
        // Written before the folder is selected, since selecting is what reads the file.
        writeFile(file, "{\"other\": {\"kept\": true}}");
        presets->setDeviceName("Replace");
        Instance g(PBX_GAIN, "Gain");
        setParameter(g.h, 0, 0.25f);
        QVERIFY(presets->saveParameters(kGainKey, g.h));
        setParameter(g.h, 0, 0.5f);
        QVERIFY(presets->saveParameters(QStringLiteral(" ") + PBX_GAIN + QStringLiteral(" |  Gain "), g.h));
        const QJsonObject root = readJson(file);
        QCOMPARE(root.value("other").toObject().value("kept").toBool(), true);
        const QJsonObject stored = root.value("presets").toObject();
        // The padded key was reduced to the plain one and replaced its entry; a second entry would
        // mean that one plug-in had two presets.
        QCOMPARE(stored.keys(), QStringList {kGainKey});
        QCOMPARE(stored.value(kGainKey).toArray().at(0).toDouble(), 0.5);

        // A key without a name can never be stored.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Invalid preset key"));
        QVERIFY(!presets->saveParameters(QString(PBX_GAIN), g.h));
    }

    void restoreCounts_data()
    {
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<QList<float>>("expected");
        QTest::addColumn<bool>("mismatch");
        // The plug-in has three parameters: the first three values are used, the other seven
        // dropped, with a warning.
        QTest::newRow("more saved than parameters")
            << QByteArray("[0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9,1.0]") << QList<float> {0.1f, 0.2f, 0.3f} << true;
        // The third parameter has no saved value and stays at its default of 0.5, without a
        // warning.
        QTest::newRow("fewer saved") << QByteArray("[0.9,0.8]") << QList<float> {0.9f, 0.8f, 0.5f} << false;
    }
    void restoreCounts()
    {
        QFETCH(QByteArray, values);
        QFETCH(QList<float>, expected);
        QFETCH(bool, mismatch);
        // A folder for each row, such as "Counts_fewer_saved". With a shared one the second row
        // would not be read, as selecting the current folder again does not reload it.
        const QString folder = QStringLiteral("Counts_%1").arg(QTest::currentDataTag()).replace(' ', '_');
        writeFile(vstDir() + "/" + folder + "/presets.json",
                  "{\"presets\":{\"" + kDelayKey.toUtf8() + "\":" + values + "}}");
        auto* presets = VstParameterPreset::instance();
        presets->setDeviceName(folder);
        Instance d(PBX_DELAY, "Delay");
        // ignoreMessage() also fails the test if the warning never comes, so both branches check
        // the log.
        if (mismatch)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Parameter count mismatch for:.*saved: 10 current: 3"));
        else
            QTest::failOnWarning(QRegularExpression("Parameter count mismatch"));
        QVERIFY(presets->restoreParameters(kDelayKey, d.h));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(getParameter(d.h, i), expected[i]);
    }

    void pluginWithoutParameters()
    {
        auto* presets = VstParameterPreset::instance();
        presets->setDeviceName("NoParams");
        Instance s(PBX_NOPARAMS, "Silence");
        // Having nothing to save counts as success, yet no file is made, and the restore then
        // finds no preset.
        QVERIFY(presets->saveParameters(QString(PBX_NOPARAMS) + QStringLiteral("|Silence"), s.h));
        QVERIFY(!QFile::exists(vstDir() + "/NoParams/presets.json"));
        QVERIFY(!presets->restoreParameters(QString(PBX_NOPARAMS) + QStringLiteral("|Silence"), s.h));
    }

    void folderSwitchKeepsOnlyTheCurrentFolder()
    {
        auto* presets = VstParameterPreset::instance();
        Instance g(PBX_GAIN, "Gain");
        presets->setDeviceName("In_1");
        setParameter(g.h, 0, 0.3f);
        QVERIFY(presets->saveParameters(kGainKey, g.h));
        presets->setDeviceName("OTG");
        // In_1's entry must not show through after the switch.
        QVERIFY(!presets->hasPreset(kGainKey));
        setParameter(g.h, 0, 0.7f);
        QVERIFY(presets->saveParameters(kGainKey, g.h));

        // Selecting the same folder again does not reload: the cache wins.
        writeFile(vstDir() + "/OTG/presets.json", "{\"presets\":{\"" + kGainKey.toUtf8() + "\":[0.1]}}");
        presets->setDeviceName("OTG");
        Instance fresh(PBX_GAIN, "Gain");
        // 0.7 comes from memory; the 0.1 just written to the file goes unread.
        QVERIFY(presets->restoreParameters(kGainKey, fresh.h));
        QCOMPARE(getParameter(fresh.h, 0), 0.7f);
        // A real change of folder brings back In_1's own value, 0.3.
        presets->setDeviceName("In_1");
        QVERIFY(presets->restoreParameters(kGainKey, fresh.h));
        QCOMPARE(getParameter(fresh.h, 0), 0.3f);
    }

    void failedWriteKeepsTheOldFile()
    {
        if (::geteuid() == 0)
            QSKIP("permissions do not bind root");
        auto* presets = VstParameterPreset::instance();
        presets->setDeviceName("ReadOnly");
        Instance g(PBX_GAIN, "Gain");
        setParameter(g.h, 0, 0.2f);
        QVERIFY(presets->saveParameters(kGainKey, g.h));
        const QString dir = vstDir() + "/ReadOnly";
        // Only the folder is locked; the old file itself stays writable. The save fails because it
        // has to create a new file beside the old one, which is also why the old one survives.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        setParameter(g.h, 0, 0.9f);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to open file for writing"));
        const bool saved = presets->saveParameters(kGainKey, g.h);
        // Unlocked before the result is checked, since a failing check returns at once and would
        // leave the folder read-only.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!saved);
        // The stored number is the float 0.2f widened to double, which is not the double 0.2.
        QCOMPARE(readJson(dir + "/presets.json").value("presets").toObject().value(kGainKey).toArray().at(0).toDouble(),
                 double(0.2f));
    }

    void corruptFileIsSetAside()
    {
        const QString dir = vstDir() + "/Corrupt";
        // The closing braces are missing, so parsing fails as soon as the folder is selected.
        writeFile(dir + "/presets.json", "{\"presets\": {\"/x.pbx|Gain\": [0.5]"); // cut short
        auto* presets = VstParameterPreset::instance();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to parse preset file"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("set aside"));
        presets->setDeviceName("Corrupt");
        const QStringList aside = QDir(dir).entryList({"presets.json.corrupt-*"}, QDir::Files);
        // Exactly one copy, so the folder must hold none from an earlier run.
        QCOMPARE(aside.size(), 1);
        QFile kept(dir + "/" + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QVERIFY(kept.readAll().startsWith("{\"presets\": {\"/x.pbx|Gain\""));
        Instance g(PBX_GAIN, "Gain");
        // With the damaged file out of the way, saving starts a new one under the usual name.
        QVERIFY(presets->saveParameters(kGainKey, g.h));
        QVERIFY(readJson(dir + "/presets.json").value("presets").toObject().contains(kGainKey));
    }

    void removePreset()
    {
        auto* presets = VstParameterPreset::instance();
        presets->setDeviceName("Remove");
        Instance g(PBX_GAIN, "Gain");
        QVERIFY(presets->saveParameters(kGainKey, g.h));
        QVERIFY(presets->hasPreset(kGainKey));
        QVERIFY(presets->removePreset(QStringLiteral(" ") + PBX_GAIN + QStringLiteral("|Gain")));
        QVERIFY(!presets->hasPreset(kGainKey));
        // The first removal, through a padded key, took the entry; a second finds nothing and says
        // so.
        QVERIFY(!presets->removePreset(kGainKey));
        // The entry is gone from the file as well, not only from memory.
        QVERIFY(readJson(vstDir() + "/Remove/presets.json").value("presets").toObject().isEmpty());
    }
};

TB_TEST_GUILESS_MAIN(TestVstParameterPreset)
#include "tst_vstparameterpreset.moc"
