#pragma once

#include <QObject>

// Program updates: checks the update server, downloads and installs the
// package. This holds the interface the rest of the program uses; the update
// check itself comes with the window integration's own work.
class AppVersionManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLanguageEnglish READ isLanguageEnglish NOTIFY isLanguageEnglishChanged)

public:
    explicit AppVersionManager(QObject* parent = nullptr);
    ~AppVersionManager() override;

    bool isLanguageEnglish() const { return m_isLanguageEnglish; }

    Q_INVOKABLE void checkForUpdates();
    void setIsLanguageEnglish(bool english);

signals:
    void isLanguageEnglishChanged();
    void downloadError(const QString& error);

private:
    bool m_isLanguageEnglish = true;
};
