/*
 * Turns a language choice into loaded texts, a stored setting and a matching font. A display name
 * is mapped to a code; the code selects a client.json, whose key-to-text pairs are joined with the
 * manifest's key-to-source pairs into m_sourceMap, the hash whose address the translator was
 * given. The current code, the configuration, the font and the signals follow only when that load
 * succeeded, so a failed switch leaves the previous language in force. At start, initialize picks
 * the stored language, then the installer's, then English, and goes through the same path.
 */
#include "LanguageManager.h"

#include "ConfigManager.h"
#include "JsonTranslator.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSettings>
#include <QWidget>

namespace {

// Returns an empty object for every failure, so callers test isEmpty() instead of an error code. A
// file that cannot be opened is silent here; broken JSON, or a root that is not an object, also
// logs a warning.
QJsonObject readJsonObject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning() << "Failed to parse JSON:" << path << error.errorString();
        return QJsonObject();
    }
    return document.object();
}

// A missing "client" member, or one that is not an object, gives an empty hash. A value that is
// not a string becomes an empty text, but its key is still present.
QHash<QString, QString> readClientStrings(const QJsonObject& object)
{
    QHash<QString, QString> strings;
    const QJsonObject client = object.value(QStringLiteral("client")).toObject();
    for (auto it = client.begin(); it != client.end(); ++it)
        strings.insert(it.key(), it.value().toString());
    return strings;
}

void setFontRecursively(QWidget* widget, const QFont& font)
{
    widget->setFont(font);
    // Only direct children are fetched because the recursion reaches the deeper levels itself; a
    // full search here would set the same widgets again at every level.
    const auto children = widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        setFontRecursively(child, font);
}

} // namespace

// The application object must exist before this one: both casts give null otherwise, and they are
// not repeated later. Without m_guiApp no switch succeeds; with a QGuiApplication that is no
// QApplication, languages work but the widget font is left alone. m_sourceMap is declared after
// m_translator and so is not constructed yet when its address is passed; the address may be kept
// here but not read through.
LanguageManager::LanguageManager(QObject* parent)
    : QObject(parent)
    , m_translator(new JsonTranslator(&m_sourceMap, this))
    , m_guiApp(qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    , m_widgetApp(qobject_cast<QApplication*>(QCoreApplication::instance()))
    , m_currentCode(QStringLiteral("en_US"))
{
    registerLanguage(QStringLiteral("zh_CN"), QStringLiteral("简体中文"));
    registerLanguage(QStringLiteral("en_US"), QStringLiteral("English"));
    // Qt reports an empty translator as not installed but uses it all the same.
    if (m_guiApp)
        QCoreApplication::installTranslator(m_translator);
}

LanguageManager::~LanguageManager() = default;

// The list keeps the order of registration, which availableLanguages shows, and serves lookups by
// code; the map serves lookups by display name. A repeated display name replaces the map entry but
// adds a second one to the list.
void LanguageManager::registerLanguage(const QString& code, const QString& displayName)
{
    const LanguageInfo info{code, displayName};
    m_languages.append(info);
    m_languageMap.insert(displayName, info);
}

QString LanguageManager::currentLanguage() const
{
    for (const LanguageInfo& info : m_languages) {
        if (info.code == m_currentCode)
            return info.displayName;
    }
    return QStringLiteral("English");
}

QStringList LanguageManager::availableLanguages() const
{
    QStringList names;
    for (const LanguageInfo& info : m_languages)
        names.append(info.displayName);
    return names;
}

QString LanguageManager::fontFamilyFor(const QString& code)
{
    if (code == QLatin1String("zh_CN") || code == QLatin1String("ja_JP") || code == QLatin1String("ko_KR"))
        return QStringLiteral("Microsoft YaHei");
    return QStringLiteral("Segoe UI");
}

QString LanguageManager::fontFamily() const
{
    return fontFamilyFor(m_currentCode);
}

QString LanguageManager::translationsRoot() const
{
    // A folder next to the program replaces the built-in language files.
    const QString local = QCoreApplication::applicationDirPath() + QStringLiteral("/i18n");
    // The manifest decides, not the folder: an i18n folder without manifest.json is ignored. Once
    // it is there, all files come from that folder, with no fallback to the built-in ones for a
    // single language.
    if (QFileInfo::exists(local + QStringLiteral("/manifest.json")))
        return local;
    return QStringLiteral(":/i18n");
}

QString LanguageManager::resolveTranslationPath(const QString& code) const
{
    // With the built-in files, "zh_CN" gives ":/i18n/zh_CN/client.json".
    return translationsRoot() + QLatin1Char('/') + code + QStringLiteral("/client.json");
}

bool LanguageManager::loadManifest()
{
    const QString path = translationsRoot() + QStringLiteral("/manifest.json");
    const QJsonObject keys = readJsonObject(path).value(QStringLiteral("keys")).toObject();
    if (keys.isEmpty()) {
        qWarning() << "Translation manifest is empty or missing:" << path;
        return false;
    }
    // The old keys are dropped only after the new ones proved usable, so a failed reload keeps the
    // earlier manifest.
    m_manifestKeys.clear();
    for (auto it = keys.begin(); it != keys.end(); ++it)
        m_manifestKeys.insert(it.key(), it.value().toString());
    return true;
}

bool LanguageManager::loadLanguageFile(const QString& code)
{
    const QString path = resolveTranslationPath(code);
    const QJsonObject object = readJsonObject(path);
    if (object.isEmpty()) {
        qWarning() << "Failed to load translation file:" << path;
        return false;
    }
    // Reached only with a non-empty file, so a failure above keeps the texts of the previous
    // language. The source map is derived from these texts and has to be rebuilt each time they
    // change.
    m_translations = readClientStrings(object);
    rebuildSourceMap();
    return true;
}

// Joins the tables by key. Suppose the manifest has k = "Save", the Chinese file k = "保存" and the
// loaded language k = "Store": the map then gets "Save" -> "Store" and "保存" -> "Store". Needs the
// manifest and m_translations to be loaded first.
void LanguageManager::rebuildSourceMap()
{
    m_sourceMap.clear();
    for (auto it = m_translations.cbegin(); it != m_translations.cend(); ++it) {
        // A key the manifest does not know gives an empty source and is left out here; trKey can
        // still find it.
        const QString source = m_manifestKeys.value(it.key());
        if (!source.isEmpty())
            m_sourceMap.insert(source, it.value());
    }
    // Views may write their texts in Chinese as well: map those too.
    const QHash<QString, QString> chinese =
        readClientStrings(readJsonObject(resolveTranslationPath(QStringLiteral("zh_CN"))));
    for (auto it = chinese.cbegin(); it != chinese.cend(); ++it) {
        const QString text = m_translations.value(it.key());
        // An empty text on either side is skipped, so a missing translation adds no entry. Where a
        // Chinese text equals a manifest source, this later insert wins.
        if (!it.value().isEmpty() && !text.isEmpty())
            m_sourceMap.insert(it.value(), text);
    }
}

// Loads the texts but does not change m_currentCode or notify anyone; setCurrentLanguageCode does
// that after a true result. Only registered codes pass, whatever folders exist on disk.
bool LanguageManager::switchLanguage(const QString& code)
{
    if (!m_guiApp) {
        qWarning() << "Application instance not found";
        return false;
    }
    const QString name = getLanguageDisplayName(code);
    if (name.isEmpty()) {
        qWarning() << "Language code not found:" << code;
        return false;
    }
    // The manifest is kept across switches, so it is read here only if an earlier attempt failed
    // or none was made.
    if (m_manifestKeys.isEmpty() && !loadManifest())
        return false;
    if (!loadLanguageFile(code))
        return false;
    qDebug() << "Language switched to:" << name << "(" << code << ")";
    return true;
}

void LanguageManager::setCurrentLanguageCode(const QString& code)
{
    if (!switchLanguage(code))
        return;
    // The code has to change before the next steps: currentLanguage() and setGlobalFont() both
    // derive their result from it. The signals come last so that a slot or binding reading the
    // properties sees the new language and font.
    m_currentCode = code;
    ConfigManager* config = ConfigManager::instance();
    config->setLanguage(currentLanguage());
    config->saveGlobalConfig();
    setGlobalFont();
    emit currentLanguageChanged();
    emit fontFamilyChanged();
    emit languageChanged();
}

void LanguageManager::setCurrentLanguage(const QString& displayName)
{
    const auto it = m_languageMap.constFind(displayName);
    if (it == m_languageMap.constEnd()) {
        qWarning() << "Language not supported:" << displayName;
        return;
    }
    setCurrentLanguageCode(it->code);
}

QString LanguageManager::getLanguageCode(const QString& displayName) const
{
    // An unknown name yields a default entry and thus an empty code.
    return m_languageMap.value(displayName).code;
}

QString LanguageManager::getLanguageDisplayName(const QString& code) const
{
    for (const LanguageInfo& info : m_languages) {
        if (info.code == code)
            return info.displayName;
    }
    return QString();
}

// Knows more languages than the constructor registers, so a result still needs
// getLanguageDisplayName to tell whether it can be used.
QString LanguageManager::languageCodeFromLcid(int identifier)
{
    switch (identifier) {
    case 1031: return QStringLiteral("de_DE");
    case 1033: return QStringLiteral("en_US");
    case 1034: return QStringLiteral("es_ES");
    case 1036: return QStringLiteral("fr_FR");
    case 1040: return QStringLiteral("it_IT");
    case 1041: return QStringLiteral("ja_JP");
    case 1042: return QStringLiteral("ko_KR");
    case 1045: return QStringLiteral("pl_PL");
    case 1046: return QStringLiteral("pt_PT");
    case 1049: return QStringLiteral("ru_RU");
    case 1054: return QStringLiteral("th_TH");
    case 1055: return QStringLiteral("tr_TR");
    case 1057: return QStringLiteral("id_ID");
    case 2052: return QStringLiteral("zh_CN");
    default: return QString();
    }
}

QString LanguageManager::installerLanguageCode() const
{
    QString text;
    int number = 0;
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    QSettings settings(QStringLiteral("HKEY_CURRENT_USER\\Software\\KelvoToneBench2x2"), QSettings::NativeFormat);
    const QVariant value = settings.value(QStringLiteral("KELVO:Language"));
    text = value.toString();
    // A missing or non-numeric value gives 0, which is not in the table, so the result ends up
    // empty and the caller chooses the default.
    number = value.toInt();
#endif
    // Elsewhere there is no installer store: the native format there is a
    // settings file of that name in the working folder, which is not ours.
    if (text == QLatin1String("2052") || number == 2052)
        return QStringLiteral("zh_CN");
    QString code = languageCodeFromLcid(number);
    if (code.isEmpty())
        code = languageCodeFromLcid(text.toInt());
    return code;
}

void LanguageManager::initialize()
{
    if (m_manifestKeys.isEmpty())
        loadManifest();
    ConfigManager* config = ConfigManager::instance();
    QString language = config->loadCurLanguage();
    // The stored name counts only if the configuration file exists; otherwise the installer's
    // choice decides.
    if (language.isEmpty() || !QFileInfo::exists(config->globalConfigPath())) {
        QString code = installerLanguageCode();
        if (code.isEmpty())
            code = QStringLiteral("en_US");
        // A known but unregistered language ends in English: 1031 gives "de_DE", which has no
        // display name here, so the name comes back empty.
        language = getLanguageDisplayName(code);
        if (language.isEmpty())
            language = QStringLiteral("English");
    }
    // Catches a stored name that is not registered, which setCurrentLanguage would refuse without
    // loading any language.
    if (!m_languageMap.contains(language))
        language = QStringLiteral("English");
    setCurrentLanguage(language);
    // A successful switch has already set the font. This covers a failed one, where m_currentCode
    // is unchanged and its font still has to be applied.
    if (m_widgetApp && QApplication::font().family() != fontFamily())
        setGlobalFont();
}

void LanguageManager::setGlobalFont()
{
    if (!m_guiApp || !m_widgetApp)
        return;
    const QString family = fontFamily();
    QFont font = QApplication::font();
    if (font.family() != family) {
        font.setFamily(family);
        QApplication::setFont(font);
    }
    const auto widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        // Widgets already in the family are skipped, including children reached through a parent
        // earlier in this loop.
        if (widget->font().family() == family)
            continue;
        // sendEvent delivers at once and takes no ownership, so events on the stack will do. Both
        // go out before the font is read, so a change made by a handler is included; then only the
        // family is replaced, keeping this widget's size and weight.
        QEvent appFontChange(QEvent::ApplicationFontChange);
        QCoreApplication::sendEvent(widget, &appFontChange);
        QEvent fontChange(QEvent::FontChange);
        QCoreApplication::sendEvent(widget, &fontChange);
        QFont widgetFont = widget->font();
        widgetFont.setFamily(family);
        setFontRecursively(widget, widgetFont);
        widget->updateGeometry();
        widget->update();
    }
}

// An unknown key is returned as its own text; a key with an empty translation returns the empty
// text.
QString LanguageManager::trKey(const QString& key) const
{
    const auto it = m_translations.constFind(key);
    return it == m_translations.constEnd() ? key : it.value();
}

QString LanguageManager::substituteArgs(const QString& text, const QVariantList& args)
{
    // One pass from left to right, so an argument's own text is never read
    // again as a placeholder.
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%') && i + 1 < text.size() && text.at(i + 1).isDigit()) {
            qsizetype j = i + 1;
            // All following digits belong to the number, so "%12" means argument 12, not argument
            // 1 followed by "2".
            while (j < text.size() && text.at(j).isDigit())
                ++j;
            const int n = text.mid(i + 1, j - i - 1).toInt();
            // Numbers start at 1. A number without an argument stays in the text: "%2/%1 %9" with
            // the arguments a and b gives "b/a %9".
            if (n >= 1 && n <= args.size()) {
                result += args.at(n - 1).toString();
                // Stops on the last digit because the loop's own ++i then moves past it.
                i = j - 1;
                continue;
            }
        }
        result += c;
    }
    return result;
}

QString LanguageManager::trKeyArgs(const QString& key, const QVariantList& args) const
{
    return substituteArgs(trKey(key), args);
}

// Only uninstalls the translator; the loaded tables stay, so trKey keeps answering.
void LanguageManager::cleanup()
{
    if (m_guiApp && m_translator)
        QCoreApplication::removeTranslator(m_translator);
}
