#pragma once

#include "PackageCheck.h"
#include "UpdateServers.h"
#include "UpdateTimings.h"

#include <QList>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QFile;
class QJsonDocument;
class QNetworkAccessManager;
class ReachabilitySource;

// ToneBench's program updates, the QML context property "appVersionManager":
// asks the update-information server for the newest version, offers it when
// it is newer than the running one, downloads the package (with retries) into
// the configuration folder, checks it, and installs it by handing it to a
// detached helper that waits for ToneBench to quit.
//
// The package arrives as "<name>.part" and takes its own name only once every
// check has passed, so the installer is never handed a partial or unchecked
// file; the partial file goes with a failed, stopped or abandoned download
// (also when ToneBench quits during one).
//
// Threads: everything runs on the GUI thread: construction, QML calls, the
// replies' and the timers' signals; every signal is emitted there.
class AppVersionManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentVersion READ currentVersion NOTIFY currentVersionChanged)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY latestVersionChanged)
    Q_PROPERTY(bool showUpdateLayout READ showUpdateLayout NOTIFY showUpdateLayoutChanged)
    Q_PROPERTY(QString updateDescription READ updateDescription NOTIFY updateDescriptionChanged)
    Q_PROPERTY(bool isLanguageEnglish READ isLanguageEnglish WRITE setIsLanguageEnglish NOTIFY
                   isLanguageEnglishChanged)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY downloadProgressChanged)
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY isDownloadingChanged)
    Q_PROPERTY(bool networkAvailable READ networkAvailable NOTIFY networkAvailableChanged)
    Q_PROPERTY(bool isRelease READ isRelease WRITE setIsRelease NOTIFY isReleaseChanged)

public:
    // Used for the fallback package file name.
    static const QString PROJECT_NAME;

    // What the program takes from its surroundings; tests replace parts.
    struct Seams
    {
        UpdateServers servers = UpdateServers::fromBuildAndEnvironment();
        UpdateTimings timings;
        // Owned; null: the platform's network-information backend.
        std::unique_ptr<ReachabilitySource> reachability;
        // Starts the installation helper detached; true when it started.
        std::function<bool(const QString& program, const QStringList& arguments)> startHelper;
        // Asks the application to quit.
        std::function<void()> quitApplication;
    };

    explicit AppVersionManager(QObject* parent = nullptr);
    AppVersionManager(Seams seams, QObject* parent);
    ~AppVersionManager() override;

    QString currentVersion() const { return m_currentVersion; }
    QString latestVersion() const { return m_latestVersion; }
    bool showUpdateLayout() const { return m_showUpdateLayout; }
    QString updateDescription() const { return m_updateDescription; }
    bool isLanguageEnglish() const { return m_isLanguageEnglish; }
    double downloadProgress() const { return m_downloadProgress; }
    bool isDownloading() const { return m_isDownloading; }
    bool networkAvailable() const { return m_networkAvailable; }
    bool isRelease() const { return m_isRelease; }

    Q_INVOKABLE void setIsLanguageEnglish(bool isEnglish);
    void setIsRelease(bool isRelease);

    // The update check.
    Q_INVOKABLE void checkForUpdates();
    // The package download and the installation.
    Q_INVOKABLE void startDownload();
    Q_INVOKABLE void stopDownload();
    Q_INVOKABLE void installUpdate();

    QString versionCheckUrl() const;
    QString downloadPkgUrl() const;
    // Applies one answer of the update-information server.
    void parseVersionInfo(const QJsonDocument& document);
    // True when latest is newer than current.
    static bool compareVersions(const QString& current, const QString& latest);
    // The numeric fields; a field that is not a whole number counts as 0.
    static QList<int> parseVersion(const QString& version);
    void updateDescriptionByLanguage();
    static QString readVersionFromInstallerRegistry();
    static QString readVersionFromExecutable();

    static bool shouldRetryDownload(QNetworkReply::NetworkError error);
    static QString buildDownloadErrorMessage(QNetworkReply::NetworkError error, bool networkAvailable);
    QString buildDownloadErrorMessage(QNetworkReply::NetworkError error) const;

    // The folder the packages are downloaded into.
    static QString downloadFolder();
    // The local path of the current or last download; empty before one.
    QString downloadFilePath() const { return m_downloadFilePath; }
    // "f_sha256" of the last answer, lower case; empty when it named none.
    QString expectedPackageSha256() const { return m_expectedSha256; }

    // One download attempt (also used for retries).
    void startDownloadRequest();

signals:
    void currentVersionChanged();
    void latestVersionChanged();
    void showUpdateLayoutChanged();
    void updateDescriptionChanged();
    void isLanguageEnglishChanged();
    void downloadProgressChanged();
    void isDownloadingChanged();
    void downloadFinished();
    void downloadError(QString error);
    void versionCheckFinished();
    void networkAvailableChanged();
    void isReleaseChanged();

private slots:
    void onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void onDownloadFinished();
    void onDownloadError(QNetworkReply::NetworkError error);

private:
    void onReachabilityChanged(QNetworkInformation::Reachability reachability);
    void onVersionReply(QNetworkReply* reply);
    void onDownloadReadyRead();
    void setDownloading(bool downloading);
    void setProgress(double progress);
    // The finished reply's outcome: NoError, or the code the attempt failed with.
    QNetworkReply::NetworkError judgeFinishedReply(QString& detail, bool& stalled);
    void failAttempt(QNetworkReply::NetworkError code, const QString& detail, bool retryable);
    // Gives the checked file its own name; false when that fails.
    bool publishPackage();
    // Ends the attempt at once (a file write failed): no retry.
    void abortAttemptOnWriteFailure();
    void releaseReplyAndFile();
    bool reusableDownloadExists();
    void logFramed(const QStringList& lines) const;

    QString m_currentVersion;
    QString m_latestVersion;
    QString m_chineseNotes;
    QString m_englishNotes;
    QString m_updateDescription;
    QString m_downloadUrl;
    QString m_downloadFilePath;
    bool m_showUpdateLayout = false;
    bool m_isLanguageEnglish = false;
    bool m_isDownloading = false;
    bool m_networkAvailable = true;
    double m_downloadProgress = 0.0;
    QNetworkAccessManager* m_networkManager = nullptr;
    ReachabilitySource* m_reachability = nullptr;
    QPointer<QNetworkReply> m_downloadReply;
    QFile* m_downloadFile = nullptr;
    QNetworkReply::NetworkError m_lastErrorCode = QNetworkReply::NoError;
    QString m_lastErrorText;
    int m_retryCount = 0;
    bool m_isRelease = true;

    Seams m_seams;
    QString m_expectedSha256;
    // A waiting retry belongs to one download: stopping or starting anew
    // cancels it, so no stale attempt ever runs beside a new one.
    QTimer m_retryTimer;
    std::optional<PackageCheck> m_packageCheck;
    bool m_writeFailed = false;
};
