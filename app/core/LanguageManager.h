/*
 * Gives QML the language as properties and callable methods. Display names are what the writable
 * property takes and what is stored, while codes select files and fonts. The list of languages is
 * a CONSTANT property without a change signal, so it has to be complete before QML first reads it.
 */
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

class JsonTranslator;
class QApplication;
class QGuiApplication;

// The user-interface language: chooses it at start, switches it on request,
// stores the choice, answers Qt's translation of the QML texts from JSON
// language files and sets the font family that goes with the language.
class LanguageManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentLanguage READ currentLanguage WRITE setCurrentLanguage NOTIFY currentLanguageChanged)
    Q_PROPERTY(QString currentLanguageCode READ currentLanguageCode NOTIFY currentLanguageChanged)
    Q_PROPERTY(QStringList availableLanguages READ availableLanguages CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY fontFamilyChanged)

public:
    struct LanguageInfo
    {
        // Also the name of the language's folder below translationsRoot(), such as "en_US".
        QString code;
        // The key of m_languageMap and the form passed to the configuration.
        QString displayName;
    };

    explicit LanguageManager(QObject* parent = nullptr);
    ~LanguageManager() override;

    QString currentLanguage() const;
    void setCurrentLanguage(const QString& displayName);
    QString currentLanguageCode() const { return m_currentCode; }
    QStringList availableLanguages() const;
    QString fontFamily() const;

    Q_INVOKABLE void setCurrentLanguageCode(const QString& code);
    Q_INVOKABLE QString getLanguageCode(const QString& displayName) const;
    Q_INVOKABLE QString getLanguageDisplayName(const QString& code) const;
    Q_INVOKABLE void initialize();
    Q_INVOKABLE QString trKey(const QString& key) const;
    Q_INVOKABLE QString trKeyArgs(const QString& key, const QVariantList& args) const;

    void cleanup();

    QString translationsRoot() const;
    QString resolveTranslationPath(const QString& code) const;
    bool loadManifest();
    bool loadLanguageFile(const QString& code);
    // Call after the manifest or m_translations changes; it reads both.
    void rebuildSourceMap();
    // True when the texts are loaded; the current code is still the old one then.
    bool switchLanguage(const QString& code);
    void setGlobalFont();
    void registerLanguage(const QString& code, const QString& displayName);

    // Windows locale identifier of an installer language -> language code, empty when unknown.
    static QString languageCodeFromLcid(int identifier);
    static QString fontFamilyFor(const QString& code);
    static QString substituteArgs(const QString& text, const QVariantList& args);

signals:
    void currentLanguageChanged();
    void languageChanged();
    void fontFamilyChanged();

private:
    QString installerLanguageCode() const;

    JsonTranslator* m_translator = nullptr;
    // Null when the application object is missing or of another type; the same holds for
    // m_widgetApp.
    QGuiApplication* m_guiApp = nullptr;
    QApplication* m_widgetApp = nullptr;
    // Starts as "en_US" before any file is loaded, and changes only after a successful load.
    QString m_currentCode;
    QList<LanguageInfo> m_languages;
    QMap<QString, LanguageInfo> m_languageMap;
    // Text key -> source text as written in the views.
    QHash<QString, QString> m_manifestKeys;
    // Text key -> text in the loaded language.
    QHash<QString, QString> m_translations;
    // Source text -> translated text. The translator holds a pointer to this hash, so it is
    // refilled in place.
    QHash<QString, QString> m_sourceMap;
};
