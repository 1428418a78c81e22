// The interface languages: the start-up choice, switching with its signals,
// font and stored choice, and the translator, which must leave every text it
// does not know as it is.
#include "ConfigManager.h"
#include "JsonTranslator.h"
#include "LanguageManager.h"
#include "TestMain.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

// Qt Test runs init() and cleanup() around every test function and every data row, so a test
// always gets a new LanguageManager and a configuration without the previous test's choice. Most
// tests call initialize() themselves, because one of them has to store a language before start-up.
// Results are read from the manager's properties, from the JSON file on disk through
// storedLanguage(), and from texts looked up with QCoreApplication::translate().
class TestStartupLanguage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstStartIsEnglish();
    void switchToChinese();
    void unsupportedNameChangesNothing();
    void unregisteredStoredLanguageFallsBack();
    void translation_data();
    void translation();
    void translatorAnswersNullForUnknown();
    void trKeyAndArguments_data();
    void trKeyAndArguments();
    void installerLanguageCodes_data();
    void installerLanguageCodes();
    void qmlTextsFollowTheLanguage();
    void cleanupRemovesTranslator();

private:
    QString storedLanguage() const;

    LanguageManager* m_manager = nullptr;
};

void TestStartupLanguage::init()
{
    // The configuration singleton outlives the tests, so the file has to go before the reload;
    // otherwise the language stored by the previous test would be loaded again.
    QFile::remove(ConfigManager::instance()->globalConfigPath());
    ConfigManager::instance()->loadGlobalConfig();
    m_manager = new LanguageManager;
}

void TestStartupLanguage::cleanup()
{
    // Takes the translator out of the application before the manager goes, so the next test starts
    // untranslated. This also runs for tests that never called initialize(), and a second time
    // after cleanupRemovesTranslator().
    m_manager->cleanup();
    delete m_manager;
    m_manager = nullptr;
}

// Parses the file itself instead of asking ConfigManager, so a choice held only in memory does not
// count as stored. The result is empty when the file cannot be opened, is not a JSON object or has
// no "language" text.
QString TestStartupLanguage::storedLanguage() const
{
    QFile file(ConfigManager::instance()->globalConfigPath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("language")).toString();
}

void TestStartupLanguage::firstStartIsEnglish()
{
    // The spy is attached before initialize() because the start-up choice itself must announce
    // languageChanged exactly once.
    QSignalSpy changed(m_manager, &LanguageManager::languageChanged);
    m_manager->initialize();
    QCOMPARE(m_manager->currentLanguage(), QStringLiteral("English"));
    QCOMPARE(m_manager->currentLanguageCode(), QStringLiteral("en_US"));
    QCOMPARE(m_manager->fontFamily(), QStringLiteral("Segoe UI"));
    QCOMPARE(storedLanguage(), QStringLiteral("English"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_manager->availableLanguages(), (QStringList{QStringLiteral("简体中文"), QStringLiteral("English")}));
}

void TestStartupLanguage::switchToChinese()
{
    m_manager->initialize();
    QStringList order;
    // The three handlers write to one list, which keeps the order across different signals;
    // separate spies would only give counts. The connections end with this manager when it is
    // deleted below.
    connect(m_manager, &LanguageManager::currentLanguageChanged, this, [&] { order << "currentLanguageChanged"; });
    connect(m_manager, &LanguageManager::fontFamilyChanged, this, [&] { order << "fontFamilyChanged"; });
    connect(m_manager, &LanguageManager::languageChanged, this, [&] { order << "languageChanged"; });

    // Sets the language by property name, the way QML does. setProperty() returns true only for a
    // declared property that accepts the value.
    QVERIFY(m_manager->setProperty("currentLanguage", QStringLiteral("简体中文")));
    QCOMPARE(order, (QStringList{"currentLanguageChanged", "fontFamilyChanged", "languageChanged"}));
    QCOMPARE(m_manager->currentLanguageCode(), QStringLiteral("zh_CN"));
    QCOMPARE(m_manager->fontFamily(), QStringLiteral("Microsoft YaHei"));
    QCOMPARE(QApplication::font().family(), QStringLiteral("Microsoft YaHei"));
    QCOMPARE(storedLanguage(), QStringLiteral("简体中文"));
    QCOMPARE(ConfigManager::instance()->loadCurLanguage(), QStringLiteral("简体中文"));

    // The stored choice is what the next start picks up.
    delete m_manager;
    // The file is neither removed nor reloaded here, so this manager meets what the first one
    // stored. cleanup() later deletes this second instance.
    m_manager = new LanguageManager;
    m_manager->initialize();
    QCOMPARE(m_manager->currentLanguageCode(), QStringLiteral("zh_CN"));
}

void TestStartupLanguage::unsupportedNameChangesNothing()
{
    m_manager->initialize();
    // Attached after initialize(), so the signals of the start-up choice do not spoil the expected
    // count of 0.
    QSignalSpy changed(m_manager, &LanguageManager::currentLanguageChanged);
    // The expected warning must be announced before the call that logs it, and the test fails if
    // it never comes. The pattern is anchored at the start only, so the rest of the message may
    // vary.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Language not supported: \"Deutsch\""));
    m_manager->setCurrentLanguage(QStringLiteral("Deutsch"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Language code not found: \"ja_JP\""));
    m_manager->setCurrentLanguageCode(QStringLiteral("ja_JP"));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m_manager->currentLanguageCode(), QStringLiteral("en_US"));
    QCOMPARE(storedLanguage(), QStringLiteral("English"));
}

void TestStartupLanguage::unregisteredStoredLanguageFallsBack()
{
    // Written through ConfigManager and saved before initialize(), which is when the stored name
    // is looked at. The fallback must also replace the bad name in the file, not just in memory.
    ConfigManager::instance()->setLanguage(QStringLiteral("Klingon"));
    QVERIFY(ConfigManager::instance()->saveGlobalConfig());
    m_manager->initialize();
    QCOMPARE(m_manager->currentLanguage(), QStringLiteral("English"));
    QCOMPARE(storedLanguage(), QStringLiteral("English"));
}

void TestStartupLanguage::translation_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    QTest::newRow("English source in Chinese") << "简体中文" << "Channels" << "通道";
    // A source text may be in either language: with English active, a Chinese source still has to
    // come out in English.
    QTest::newRow("Chinese source in English") << "English" << "通道" << "Channels";
    QTest::newRow("English source in English") << "English" << "Channels" << "Channels";
    QTest::newRow("mask text in Chinese") << "简体中文" << "Waiting for device connection" << "等待设备连接";
    QTest::newRow("scan refusal in Chinese") << "简体中文" << "No folder is checked. Check a folder to scan."
                                             << "没有勾选扫描文件夹，请先勾选要扫描的文件夹。";
    QTest::newRow("unknown text in Chinese") << "简体中文" << "Not a known text" << "Not a known text";
    QTest::newRow("unknown text in English") << "English" << "Not a known text" << "Not a known text";
}

void TestStartupLanguage::translation()
{
    QFETCH(QString, language);
    QFETCH(QString, source);
    QFETCH(QString, expected);
    m_manager->initialize();
    m_manager->setCurrentLanguage(language);
    // translate() takes a byte string, so the source is passed as UTF-8, which the Chinese row
    // needs. For unknown texts Qt returns the source when no installed translator has an answer.
    QCOMPARE(QCoreApplication::translate("main", source.toUtf8().constData()), expected);
}

// Calls the translator directly, without installing it. Null matters here: Qt reads it as "not
// found" and goes on to the next translator, then to the source text. The context "ctx" appears
// nowhere in the map, so it plays no part in the lookup.
void TestStartupLanguage::translatorAnswersNullForUnknown()
{
    const QHash<QString, QString> map{{QStringLiteral("Channels"), QStringLiteral("通道")},
                                      {QStringLiteral("Blank"), QString(QLatin1String(""))}};
    JsonTranslator translator(&map);
    QCOMPARE(translator.translate("ctx", "Channels"), QStringLiteral("通道"));
    QVERIFY(translator.translate("ctx", "Unknown").isNull());
    QVERIFY(translator.translate("ctx", "Blank").isNull());
    QVERIFY(translator.translate("ctx", nullptr).isNull());
    // Without a map the translator must still answer, with null, even for a text the other one
    // knew.
    JsonTranslator without(nullptr);
    QVERIFY(without.translate("ctx", "Channels").isNull());
}

void TestStartupLanguage::trKeyAndArguments_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("expected");
    QTest::newRow("known key") << "menu_bar__channels" << QVariantList{} << "Channels";
    QTest::newRow("unknown key") << "no_such_key" << QVariantList{} << "no_such_key";
    // The key's text is "Stop scan (%1%)": 42 replaces %1 and the percent sign behind it stays,
    // giving "(42%)". Without an argument the placeholder is left as written.
    QTest::newRow("percent after placeholder") << "plugin_manager__stop_scan_progress" << QVariantList{42}
                                               << "Stop scan (42%)";
    QTest::newRow("missing argument stays") << "plugin_manager__stop_scan_progress" << QVariantList{}
                                            << "Stop scan (%1%)";
}

void TestStartupLanguage::trKeyAndArguments()
{
    QFETCH(QString, key);
    QFETCH(QVariantList, args);
    QFETCH(QString, expected);
    m_manager->initialize();
    QCOMPARE(m_manager->trKeyArgs(key, args), expected);
    // trKey() takes no arguments, so it can be compared only in the rows that pass none.
    if (args.isEmpty())
        QCOMPARE(m_manager->trKey(key), expected);
}

void TestStartupLanguage::installerLanguageCodes_data()
{
    QTest::addColumn<int>("lcid");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("displayName");
    QTest::newRow("Chinese") << 2052 << "zh_CN" << "简体中文";
    QTest::newRow("English") << 1033 << "en_US" << "English";
    // More codes are known than languages are offered: 1041 gives "ja_JP", but that code has no
    // display name. An unknown number gives an empty code, and that in turn an empty name.
    QTest::newRow("Japanese, shipped but not offered") << 1041 << "ja_JP" << "";
    QTest::newRow("Indonesian") << 1057 << "id_ID" << "";
    QTest::newRow("unknown") << 9999 << "" << "";
}

void TestStartupLanguage::installerLanguageCodes()
{
    QFETCH(int, lcid);
    QFETCH(QString, code);
    QFETCH(QString, displayName);
    QCOMPARE(LanguageManager::languageCodeFromLcid(lcid), code);
    // initialize() is not called in this test, so the display names have to be there as soon as
    // the manager is constructed.
    QCOMPARE(m_manager->getLanguageDisplayName(code), displayName);
}

void TestStartupLanguage::qmlTextsFollowTheLanguage()
{
    m_manager->initialize();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nText { text: qsTr(\"Channels\") }", QUrl());
    // Declared after the engine, so it is destroyed before it.
    QScopedPointer<QObject> text(component.create());
    QVERIFY2(text, qPrintable(component.errorString()));
    QCOMPARE(text->property("text").toString(), QStringLiteral("Channels"));
    m_manager->setCurrentLanguage(QStringLiteral("简体中文"));
    // Changing the language does not by itself re-evaluate qsTr() bindings; retranslate() makes
    // the engine do so, hence its place after the switch.
    engine.retranslate();
    QCOMPARE(text->property("text").toString(), QStringLiteral("通道"));
}

void TestStartupLanguage::cleanupRemovesTranslator()
{
    m_manager->initialize();
    m_manager->setCurrentLanguage(QStringLiteral("简体中文"));
    QCOMPARE(QCoreApplication::translate("main", "Channels"), QStringLiteral("通道"));
    // The switch to Chinese above proves the translator was active, so getting the source text
    // back can only come from its removal.
    m_manager->cleanup();
    QCOMPARE(QCoreApplication::translate("main", "Channels"), QStringLiteral("Channels"));
}

TB_TEST_MAIN(TestStartupLanguage)

#include "tst_startup_language.moc"
