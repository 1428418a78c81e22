/*
 * Asks a server for the newest application version, downloads its package and hands that to a
 * helper process before quitting. checkForUpdates leads through onVersionReply to
 * parseVersionInfo, which fills the version, notes, digest and address that a download needs. A
 * download is a chain of attempts, each with its own reply, partial file and PackageCheck:
 * onDownloadReadyRead stores the bytes, onDownloadFinished judges and renames the file, and
 * failAttempt arms the retry timer or reports the error. m_isDownloading stays true across the
 * chain, waits included. installUpdate works on the path that a finished download leaves behind.
 */
#include "AppVersionManager.h"

#include "ConfigFolder.h"
#include "ConfigManager.h"
#include "ReachabilitySource.h"
#include "UpdateHelper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSettings>
#include <QUrl>

#include <algorithm>

const QString AppVersionManager::PROJECT_NAME = QStringLiteral("KelvoToneBench2x2");

namespace {

const char* const kFrame = "[AppVersionManager] =======================================";
const char* const kReleaseKey = "app/isRelease";
const char* const kBuiltInVersion = "1.2.8";
// Retries come on top of the first attempt, so the log counts up to "Attempt: 3 / 3".
constexpr int kMaxRetries = 2;
constexpr int kMaxAttempts = kMaxRetries + 1;

QSettings settingsStore()
{
    // Both names are given here, so the store does not depend on the names set on
    // QCoreApplication.
    return QSettings(QStringLiteral("Tonebench"), QStringLiteral("SoundPad"));
}

bool storedLanguageIsEnglish()
{
    return ConfigManager::instance()->loadCurLanguage() == QLatin1String("English");
}

QString languageName(bool english)
{
    return english ? QStringLiteral("English") : QStringLiteral("简体中文");
}

// Where a package is written until it has passed every check.
QString partialPath(const QString& packagePath)
{
    // The partial file lies beside the package, so publishing it is a rename within one folder and
    // not a copy.
    return packagePath + QStringLiteral(".part");
}

QString firstCharacters(const QString& text)
{
    return text.left(50) + QStringLiteral("...");
}

} // namespace

AppVersionManager::AppVersionManager(QObject* parent)
    : AppVersionManager(Seams{}, parent)
{
}

AppVersionManager::AppVersionManager(Seams seams, QObject* parent)
    : QObject(parent)
    , m_seams(std::move(seams))
{
    // Seams left empty get the real helper, quit call and reachability source, so a caller can
    // replace one and keep the others. Servers and timings are used as given.
    if (!m_seams.startHelper)
        m_seams.startHelper = &UpdateHelper::startDetached;
    if (!m_seams.quitApplication)
        m_seams.quitApplication = [] { QCoreApplication::quit(); };
    m_retryTimer.setSingleShot(true);
    // The flag is tested again when the timer fires, so a wait that outlives its download starts
    // nothing.
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        if (m_isDownloading)
            startDownloadRequest();
    });

    QSettings settings = settingsStore();
    // Without a stored choice m_isRelease keeps its initial value. It is settled before the first
    // use of versionCheckUrl(), which depends on it.
    if (settings.contains(QLatin1String(kReleaseKey)))
        m_isRelease = settings.value(QLatin1String(kReleaseKey)).toBool();
    qDebug() << "[AppVersionManager] ISRELEASE =" << m_isRelease << "URL:" << versionCheckUrl();

    m_isLanguageEnglish = storedLanguageIsEnglish();

    m_networkManager = new QNetworkAccessManager(this);

    std::unique_ptr<ReachabilitySource> reachability = std::move(m_seams.reachability);
    if (!reachability)
        reachability = std::make_unique<SystemReachability>();
    // Ownership moves from the unique_ptr to this object as Qt parent; keeping both would delete
    // the source twice.
    m_reachability = reachability.release();
    m_reachability->setParent(this);
    // Without a backend nothing is connected and m_networkAvailable keeps its initial value for
    // the life of the object.
    if (m_reachability->hasBackend()) {
        m_networkAvailable = ReachabilitySource::isAvailable(m_reachability->reachability());
        connect(m_reachability, &ReachabilitySource::reachabilityChanged, this,
                &AppVersionManager::onReachabilityChanged);
    } else {
        qWarning() << "[AppVersionManager] QNetworkInformation backend unavailable, fallback to default online state";
    }

    // Both readers return an empty string, so the version compared with the server's is
    // kBuiltInVersion. A build that ships without raising that constant goes on offering the
    // update it already contains.
    m_currentVersion = readVersionFromInstallerRegistry();
    if (m_currentVersion.isEmpty())
        m_currentVersion = readVersionFromExecutable();
    if (m_currentVersion.isEmpty()) {
        m_currentVersion = QString::fromLatin1(kBuiltInVersion);
        qDebug() << "[AppVersionManager] Using version from APP_VERSION macro:" << m_currentVersion;
    }

    emit currentVersionChanged();
    qDebug().noquote() << kFrame;
    qDebug() << "[AppVersionManager] Application Information";
    qDebug() << "[AppVersionManager] Current version:" << m_currentVersion;
    qDebug() << "[AppVersionManager] Network available:" << m_networkAvailable;
    qDebug() << "[AppVersionManager] Application path:" << QCoreApplication::applicationFilePath();
    qDebug().noquote() << kFrame;
}

AppVersionManager::~AppVersionManager()
{
    // The timer and the reply's signals are cut before abort(), because abort() emits finished()
    // and onDownloadFinished would then handle a failed attempt, and perhaps plan a retry, in an
    // object being destroyed.
    m_retryTimer.stop();
    if (m_downloadReply) {
        disconnect(m_downloadReply, nullptr, this, nullptr);
        m_downloadReply->abort();
    }
    // ToneBench quits during a download: the partial file goes with it, so
    // nothing half-downloaded is left in the update folder.
    if (m_downloadFile) {
        m_downloadFile->close();
        QFile::remove(m_downloadFile->fileName());
        delete m_downloadFile;
        m_downloadFile = nullptr;
    }
}

// ------------------------------------------------------------ check

QString AppVersionManager::versionCheckUrl() const
{
    return m_seams.servers.infoServer
        + (m_isRelease ? QStringLiteral("/upinfo_test.aspx?proj_name=ToneBench2--mac")
                       : QStringLiteral("/upinfo_local_test.aspx?proj_name=ToneBench2--mac"));
}

QString AppVersionManager::downloadPkgUrl() const
{
    // Both addresses end in "ToneBench2.pkg", so startDownload gives the release and the test
    // package the same local path and the later download replaces the earlier one.
    return m_isRelease ? m_seams.servers.releasePackageServer + QStringLiteral("/upgrade/ToneBench2/mac/ToneBench2.pkg")
                       : m_seams.servers.testPackageServer
            + QStringLiteral("/upgrade/TestToneBench2/mac/ToneBench2.pkg");
}

QString AppVersionManager::readVersionFromInstallerRegistry()
{
    return {};
}

QString AppVersionManager::readVersionFromExecutable()
{
    qDebug() << "[AppVersionManager] Non-Windows platform, version reading not implemented";
    return {};
}

// Several reachability levels share one yes or no, and only a change of that answer is passed on.
// A running transfer is not stopped: the flag guards startDownload and helps to choose the error
// text.
void AppVersionManager::onReachabilityChanged(QNetworkInformation::Reachability reachability)
{
    const bool available = ReachabilitySource::isAvailable(reachability);
    if (available == m_networkAvailable)
        return;
    m_networkAvailable = available;
    qDebug() << "[AppVersionManager] Network status changed:" << (available ? "online" : "offline");
    emit networkAvailableChanged();
}

// The request goes out even while m_networkAvailable is false; being offline then shows as a
// failed reply. The lambda carries the reply along, so overlapping checks each handle their own.
void AppVersionManager::checkForUpdates()
{
    if (!m_networkManager) {
        qWarning() << "[AppVersionManager] Network manager is null";
        return;
    }
    const QString url = versionCheckUrl();
    qDebug() << "[AppVersionManager] Checking for updates...";
    qDebug() << "[AppVersionManager] URL:" << url;

    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::UserAgentHeader, PROJECT_NAME);
    // A server that accepts the request and then stays silent would otherwise
    // hold the check (and its versionCheckFinished) for ever.
    request.setTransferTimeout(m_seams.timings.checkTransferTimeoutMs);
    QNetworkReply* reply = m_networkManager->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onVersionReply(reply); });
}

// Each path through here sends versionCheckFinished once. On success it follows the signals of
// parseVersionInfo, so its listeners find the new values in place; after a failure the values of
// the last good check are still there.
void AppVersionManager::onVersionReply(QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        qWarning() << "[AppVersionManager] ✗ Version check failed:" << reply->errorString();
        emit versionCheckFinished();
        reply->deleteLater();
        return;
    }
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    qDebug() << "[AppVersionManager] ✓ Received response:" << body.size() << "bytes";

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qWarning() << "[AppVersionManager] ✗ JSON parse error:" << parseError.errorString() << "at offset"
                   << parseError.offset;
        qWarning() << "[AppVersionManager] Raw response (first 500 chars):" << QString::fromUtf8(body.left(500));
        emit versionCheckFinished();
        return;
    }
    parseVersionInfo(document);
    emit versionCheckFinished();
}

// A document of the wrong shape returns before any field is touched. A first element that is not
// an object reads as empty fields instead: the empty version counts as 0, so against "1.2.8" no
// update is offered.
void AppVersionManager::parseVersionInfo(const QJsonDocument& document)
{
    if (!document.isArray()) {
        qWarning() << "[AppVersionManager] ✗ Invalid JSON format: not an array";
        return;
    }
    const QJsonArray array = document.array();
    if (array.isEmpty()) {
        qWarning() << "[AppVersionManager] ✗ JSON array is empty";
        return;
    }
    const QJsonObject info = array.at(0).toObject();
    m_latestVersion = info.value(QLatin1String("f_ver")).toString();
    m_chineseNotes = info.value(QLatin1String("f_remark")).toString();
    m_englishNotes = info.value(QLatin1String("f_remark_en")).toString();
    // Stored in normalised form because reusableDownloadExists compares it directly with the
    // result of PackageCheck::fileSha256.
    m_expectedSha256 = PackageCheck::normalizedDigest(info.value(QLatin1String("f_sha256")).toString());

    updateDescriptionByLanguage();
    // Set before showUpdateLayoutChanged goes out, so a slot that starts the download at once
    // finds the address.
    m_downloadUrl = downloadPkgUrl();

    qDebug().noquote() << kFrame;
    qDebug() << "[AppVersionManager] Update Information";
    qDebug() << "[AppVersionManager] Current version:" << m_currentVersion;
    qDebug() << "[AppVersionManager] Latest version: " << m_latestVersion;
    qDebug() << "[AppVersionManager] Download URL:    " << m_downloadUrl;
    qDebug() << "[AppVersionManager] Description (CN):" << firstCharacters(m_chineseNotes);
    qDebug() << "[AppVersionManager] Description (EN):" << firstCharacters(m_englishNotes);
    qDebug().noquote() << kFrame;

    const bool need = compareVersions(m_currentVersion, m_latestVersion);
    qDebug() << "[AppVersionManager] Need update:     " << (need ? "YES" : "NO");
    if (need != m_showUpdateLayout) {
        m_showUpdateLayout = need;
        emit showUpdateLayoutChanged();
    }
    emit latestVersionChanged();
    emit updateDescriptionChanged();
}

// toInt() fails on an empty, non-numeric or too large field. Such a field counts as 0 but keeps
// its place, so "1..3" gives 1, 0, 3 and the later fields still line up.
QList<int> AppVersionManager::parseVersion(const QString& version)
{
    QList<int> fields;
    const QStringList parts = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    fields.reserve(parts.size());
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        fields.append(ok ? value : 0);
    }
    return fields;
}

// True when latest is higher; the first field that differs decides. "1.2.8" against "1.2.10" is
// settled at index 2 by 8 < 10, which a comparison as text would get wrong. "1.2" equals "1.2.0"
// because a missing field counts as 0.
bool AppVersionManager::compareVersions(const QString& current, const QString& latest)
{
    const QList<int> v1 = parseVersion(current);
    const QList<int> v2 = parseVersion(latest);
    const qsizetype length = std::max(v1.size(), v2.size());
    for (qsizetype i = 0; i < length; ++i) {
        const int a = i < v1.size() ? v1.at(i) : 0;
        const int b = i < v2.size() ? v2.at(i) : 0;
        if (a < b) {
            qDebug().nospace() << "[AppVersionManager] Comparison: v1[" << i << "]=" << a << " < v2[" << i
                               << "]=" << b << " → Update needed";
            return true;
        }
        if (a > b) {
            qDebug().nospace() << "[AppVersionManager] Comparison: v1[" << i << "]=" << a << " > v2[" << i
                               << "]=" << b << " → No update";
            return false;
        }
    }
    qDebug() << "[AppVersionManager] Versions are equal → No update";
    return false;
}

void AppVersionManager::setIsLanguageEnglish(bool isEnglish)
{
    if (isEnglish == m_isLanguageEnglish)
        return;
    // The flag changes first because updateDescriptionByLanguage picks the notes by it.
    // isLanguageEnglishChanged comes last, when the description is already in the new language.
    m_isLanguageEnglish = isEnglish;
    qDebug() << "[AppVersionManager] Language changed to:" << languageName(isEnglish);
    updateDescriptionByLanguage();
    emit isLanguageEnglishChanged();
}

void AppVersionManager::updateDescriptionByLanguage()
{
    const QString& source = m_isLanguageEnglish ? m_englishNotes : m_chineseNotes;
    // Equal notes in both languages, or none loaded yet, cause no signal.
    if (source == m_updateDescription)
        return;
    m_updateDescription = source;
    qDebug() << "[AppVersionManager] Language switched to:" << languageName(m_isLanguageEnglish);
    emit updateDescriptionChanged();
}

void AppVersionManager::setIsRelease(bool isRelease)
{
    if (isRelease == m_isRelease)
        return;
    m_isRelease = isRelease;
    qDebug() << "[AppVersionManager] ISRELEASE switched to:" << (isRelease ? "true (正式环境)" : "false (测试环境)");
    qDebug() << "[AppVersionManager]   版本检查URL:" << versionCheckUrl();
    qDebug() << "[AppVersionManager]   下载URL:" << downloadPkgUrl();

    QSettings settings = settingsStore();
    settings.setValue(QLatin1String(kReleaseKey), isRelease);

    // What was learnt from the other server must not be mixed with the new choice. While
    // m_downloadUrl is empty startDownload refuses to run, until the delayed check below has
    // filled it again.
    m_latestVersion.clear();
    m_chineseNotes.clear();
    m_englishNotes.clear();
    m_updateDescription.clear();
    m_downloadUrl.clear();
    m_downloadFilePath.clear();
    m_expectedSha256.clear();
    if (m_showUpdateLayout) {
        m_showUpdateLayout = false;
        emit showUpdateLayoutChanged();
    }
    emit latestVersionChanged();
    emit updateDescriptionChanged();
    // This object is the timer's context, so the check is dropped if the manager is destroyed
    // during the delay.
    QTimer::singleShot(m_seams.timings.releaseSwitchCheckDelayMs, this, &AppVersionManager::checkForUpdates);
    emit isReleaseChanged();
}

// ------------------------------------------------------------ download

QString AppVersionManager::downloadFolder()
{
    return ConfigFolder::root() + QStringLiteral("/KelvoToneBenchUpdate");
}

// Lists errors that may pass by themselves. UnknownContentError, used for a failed package check,
// and UnknownNetworkError, used for a failed write or rename, are left out and end the download. A
// stall arrives as TimeoutError, which is listed, so onDownloadFinished has to rule out its retry
// with a separate argument.
bool AppVersionManager::shouldRetryDownload(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::ServiceUnavailableError:
        return true;
    default:
        return false;
    }
}

QString AppVersionManager::buildDownloadErrorMessage(QNetworkReply::NetworkError error, bool networkAvailable)
{
    // The text follows the language held by ConfigManager at the time of the call, not
    // m_isLanguageEnglish.
    const bool english = storedLanguageIsEnglish();
    const QString networkMessage = english ? QStringLiteral("Network exception. Please try again later.")
                                           : QStringLiteral("网络异常，请稍后重试。");
    if (!networkAvailable)
        return networkMessage;
    const int code = int(error);
    // These are QNetworkReply::NetworkError values and not HTTP statuses: 401 is
    // InternalServerError and 403 is ServiceUnavailableError. A server's HTTP 403 answer has
    // another value here.
    const bool networkCode = (code >= 1 && code <= 4) || (code >= 6 && code <= 8) || code == 99
        || (code >= 101 && code <= 105) || code == 401 || code == 403;
    if (networkCode)
        return networkMessage;
    return english ? QStringLiteral("Download failed.") : QStringLiteral("下载失败。");
}

QString AppVersionManager::buildDownloadErrorMessage(QNetworkReply::NetworkError error) const
{
    return buildDownloadErrorMessage(error, m_networkAvailable);
}

void AppVersionManager::setDownloading(bool downloading)
{
    m_isDownloading = downloading;
    emit isDownloadingChanged();
}

void AppVersionManager::setProgress(double progress)
{
    m_downloadProgress = progress;
    emit downloadProgressChanged();
}

void AppVersionManager::logFramed(const QStringList& lines) const
{
    qDebug().noquote() << kFrame;
    for (const QString& line : lines)
        qDebug().noquote() << line;
    qDebug().noquote() << kFrame;
}

// Looks at the path held from an earlier startDownload; setIsRelease clears it, and so does
// stopping a running transfer. A file with the wrong digest is deleted here, so the caller can go
// straight on to a new transfer.
bool AppVersionManager::reusableDownloadExists()
{
    if (m_downloadFilePath.isEmpty())
        return false;
    const QFileInfo info(m_downloadFilePath);
    if (!info.exists() || info.size() < 1)
        return false;
    // The file was checked when it arrived; it is opened again only while it
    // still holds what the update information names.
    if (!m_expectedSha256.isEmpty() && PackageCheck::fileSha256(m_downloadFilePath) != m_expectedSha256) {
        qWarning() << "[AppVersionManager] ✗ Existing file does not match the expected SHA-256, downloading again:"
                   << m_downloadFilePath;
        QFile::remove(m_downloadFilePath);
        return false;
    }
    qDebug() << "[AppVersionManager] ✓ File already exists:" << m_downloadFilePath;
    qDebug() << "[AppVersionManager]   Size:" << info.size() << "bytes";
    return true;
}

// The refusals come before any download state changes. They are reported through downloadError,
// except for a call during a running download, which is only logged. That case includes the wait
// before a retry, so two chains of attempts never write the same file.
void AppVersionManager::startDownload()
{
    if (!m_networkAvailable) {
        qWarning() << "[AppVersionManager] ✗ Network unavailable, skip download";
        emit downloadError(QStringLiteral("Network unavailable"));
        return;
    }
    if (m_downloadUrl.isEmpty()) {
        qWarning() << "[AppVersionManager] ✗ Download URL is empty";
        emit downloadError(QStringLiteral("Download URL is empty"));
        return;
    }
    if (m_isDownloading) {
        qWarning() << "[AppVersionManager] ⚠ Download already in progress";
        return;
    }
    if (!PackageCheck::isAllowedPackageUrl(QUrl(m_downloadUrl))) {
        qWarning() << "[AppVersionManager] ✗ Package address is not HTTPS:" << m_downloadUrl;
        // The code serves only to choose the text. InsecureRedirectError is 11, outside the
        // network group, so the user reads "Download failed." and is not told to try again later.
        emit downloadError(buildDownloadErrorMessage(QNetworkReply::InsecureRedirectError));
        return;
    }
    if (m_downloadProgress != 0.0)
        setProgress(0.0);
    // A reused package sends downloadFinished alone; m_isDownloading does not turn true for it.
    if (reusableDownloadExists()) {
        emit downloadFinished();
        return;
    }

    const QString folder = downloadFolder();
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    QString fileName = QUrl(m_downloadUrl).fileName(QUrl::FullyDecoded);
    if (fileName.isEmpty())
        fileName = QStringLiteral("%1_Installer.exe").arg(PROJECT_NAME);
    m_downloadFilePath = folder + QLatin1Char('/') + fileName;

    m_retryTimer.stop();
    // The count starts again only here and not per attempt, which limits one call to three
    // attempts however they fail.
    m_retryCount = 0;
    m_lastErrorCode = QNetworkReply::NoError;
    m_lastErrorText.clear();
    m_isDownloading = true;
    m_downloadProgress = 0.0;
    emit isDownloadingChanged();
    emit downloadProgressChanged();
    startDownloadRequest();
}

// Runs for the first attempt and, from the retry timer, for later ones. Address and path are
// tested each time because setIsRelease can clear both while a retry is waiting.
void AppVersionManager::startDownloadRequest()
{
    if (!m_networkManager || m_downloadUrl.isEmpty() || m_downloadFilePath.isEmpty()) {
        qWarning() << "[AppVersionManager] ✗ Invalid download state for request";
        setDownloading(false);
        emit downloadError(buildDownloadErrorMessage(QNetworkReply::UnknownNetworkError));
        return;
    }
    // One transfer at a time writes the package file.
    if (m_downloadReply) {
        // Disconnected before abort(), whose finished() would otherwise run onDownloadFinished for
        // the attempt being replaced.
        disconnect(m_downloadReply, nullptr, this, nullptr);
        m_downloadReply->abort();
        m_downloadReply->deleteLater();
        m_downloadReply = nullptr;
    }
    // From here until publishPackage no file stands at the final path, so installUpdate cannot
    // pick up an older package while a new one is on its way.
    if (QFile::exists(m_downloadFilePath))
        QFile::remove(m_downloadFilePath);
    const QString partial = partialPath(m_downloadFilePath);
    if (QFile::exists(partial))
        QFile::remove(partial);
    if (m_downloadFile) {
        m_downloadFile->deleteLater();
        m_downloadFile = nullptr;
    }

    m_downloadFile = new QFile(partial, this);
    if (!m_downloadFile->open(QIODevice::WriteOnly)) {
        qWarning() << "[AppVersionManager] ✗ Failed to create download file:" << partial;
        setDownloading(false);
        emit downloadError(buildDownloadErrorMessage(QNetworkReply::UnknownNetworkError));
        delete m_downloadFile;
        m_downloadFile = nullptr;
        return;
    }
    // A retry asks for the whole file again, so bytes of the last attempt must not stay in the
    // digest or the count. The check has to exist before the request is sent, because
    // onDownloadReadyRead uses it without testing for it.
    m_packageCheck.emplace(m_expectedSha256);
    m_writeFailed = false;

    logFramed({QStringLiteral("[AppVersionManager] Starting Download"),
               QStringLiteral("[AppVersionManager] Attempt: %1 / %2").arg(m_retryCount + 1).arg(kMaxAttempts),
               QStringLiteral("[AppVersionManager] URL:  ") + m_downloadUrl,
               QStringLiteral("[AppVersionManager] Path: ") + m_downloadFilePath});

    QNetworkRequest request{QUrl(m_downloadUrl)};
    request.setHeader(QNetworkRequest::UserAgentHeader, PROJECT_NAME + QStringLiteral("-Updater"));
    // Only the package server itself may move the package (same scheme, host
    // and port): a redirect elsewhere, even to another port of this
    // computer, would hand the installer bytes from a server nobody chose.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // The body arrives as the server sends it, so its size can be held
    // against the announced Content-Length.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setTransferTimeout(m_seams.timings.downloadTransferTimeoutMs);
    // judgeFinishedReply prefers the stored error to the reply's own, so one left from the last
    // attempt would be reported for this one.
    m_lastErrorCode = QNetworkReply::NoError;
    m_lastErrorText.clear();
    m_downloadReply = m_networkManager->get(request);
    connect(m_downloadReply, &QNetworkReply::downloadProgress, this, &AppVersionManager::onDownloadProgress);
    connect(m_downloadReply, &QNetworkReply::finished, this, &AppVersionManager::onDownloadFinished);
    connect(m_downloadReply, &QNetworkReply::errorOccurred, this, &AppVersionManager::onDownloadError);
    connect(m_downloadReply, &QNetworkReply::readyRead, this, &AppVersionManager::onDownloadReadyRead);
}

// Writes what has arrived and then adds the same bytes to the check, so the digest and count cover
// just what write() accepted. onDownloadFinished calls it directly for the remainder.
void AppVersionManager::onDownloadReadyRead()
{
    if (!m_downloadFile || !m_downloadReply || m_writeFailed)
        return;
    const QByteArray bytes = m_downloadReply->readAll();
    if (bytes.isEmpty())
        return;
    // write() gives -1 on an error and a smaller count when it falls short; both differ from the
    // size and end the download.
    if (m_downloadFile->write(bytes) != bytes.size()) {
        abortAttemptOnWriteFailure();
        return;
    }
    m_packageCheck->addBytes(bytes);
}

// Ends the download without going through failAttempt. The signals are cut so that abort() does
// not come back as a second failure, and m_downloadReply is null afterwards, which is how
// onDownloadFinished notices that its last read failed.
void AppVersionManager::abortAttemptOnWriteFailure()
{
    // A package with a hole must never reach the installer; a full disk
    // does not clear up by retrying.
    m_writeFailed = true;
    qWarning() << "[AppVersionManager] ✗ Failed to write download file:" << m_downloadFile->fileName()
               << m_downloadFile->errorString();
    disconnect(m_downloadReply, nullptr, this, nullptr);
    m_downloadReply->abort();
    m_downloadFile->close();
    QFile::remove(m_downloadFile->fileName());
    releaseReplyAndFile();
    emit downloadError(buildDownloadErrorMessage(QNetworkReply::UnknownNetworkError));
    setDownloading(false);
}

void AppVersionManager::onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    // Qt passes -1 when the size is unknown; the progress then stays where it was, and a total of
    // 0 is never divided by.
    if (bytesTotal < 1)
        return;
    const double old = m_downloadProgress;
    setProgress(double(bytesReceived) / double(bytesTotal));
    const int oldPercent = int(100.0 * old);
    const int newPercent = int(100.0 * m_downloadProgress);
    // Logs only when a new ten is reached: from 19 to 21 percent the tens go from 1 to 2 and a
    // line is written, from 21 to 28 none is.
    if (oldPercent / 10 < newPercent / 10) {
        qDebug() << "[AppVersionManager] Download progress:" << newPercent << "%"
                 << "(" << bytesReceived / 1024 << "KB /" << bytesTotal / 1024 << "KB)";
    }
}

// Only notes the error. finished() still follows, and onDownloadFinished decides there, so a
// failure is handled once.
void AppVersionManager::onDownloadError(QNetworkReply::NetworkError error)
{
    if (!m_downloadReply)
        return;
    m_lastErrorCode = error;
    m_lastErrorText = m_downloadReply->errorString();
    qWarning() << "[AppVersionManager] ✗ Network error code:" << int(error) << "detail:" << m_lastErrorText;
}

// Reduces the end of a transfer to one code for failAttempt. A failed write is looked at first,
// since the file is then useless whatever the network says; next comes the reply's own error, and
// only a clean reply reaches the package check.
QNetworkReply::NetworkError AppVersionManager::judgeFinishedReply(QString& detail, bool& stalled)
{
    stalled = false;
    if (m_writeFailed) {
        detail = QStringLiteral("writing the download file failed");
        return QNetworkReply::UnknownNetworkError;
    }
    if (m_downloadReply->error() != QNetworkReply::NoError) {
        QNetworkReply::NetworkError code =
            m_lastErrorCode != QNetworkReply::NoError ? m_lastErrorCode : m_downloadReply->error();
        detail = m_lastErrorText.isEmpty() ? m_downloadReply->errorString() : m_lastErrorText;
        // stopDownload() disconnects before it aborts, so a cancelled reply
        // seen here was ended by the transfer time-out: a stall.
        if (code == QNetworkReply::OperationCanceledError) {
            // As TimeoutError the stall gets the network message. OperationCanceledError is 5,
            // which buildDownloadErrorMessage leaves out of its network group, so it would read
            // "Download failed." instead.
            code = QNetworkReply::TimeoutError;
            stalled = true;
        }
        return code;
    }
    const int status = m_downloadReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = m_downloadReply->header(QNetworkRequest::ContentLengthHeader);
    // -1 marks a missing Content-Length, which keeps it apart from an announced size of 0.
    const qint64 announced = length.isValid() ? length.toLongLong() : -1;
    const QByteArray contentType = m_downloadReply->rawHeader("Content-Type");
    const PackageCheck::Verdict verdict =
        m_packageCheck->verdict(m_downloadReply->url(), status, announced, contentType);
    if (verdict == PackageCheck::Verdict::Ok)
        return QNetworkReply::NoError;
    detail = QStringLiteral("package check failed: %1 (status %2, %3 of %4 bytes)")
                 .arg(QString::fromLatin1(PackageCheck::describe(verdict)))
                 .arg(status)
                 .arg(m_packageCheck->bytesSeen())
                 .arg(announced);
    qWarning().noquote() << "[AppVersionManager] ✗" << detail;
    // A body cut short is what a closed connection gives: retried like one.
    // Any other failed check is final.
    return verdict == PackageCheck::Verdict::Incomplete ? QNetworkReply::RemoteHostClosedError
                                                        : QNetworkReply::UnknownContentError;
}

// The order matters: read the rest, flush and close, judge, rename, then tell the listeners.
// Judging earlier would leave out the last bytes, and the file takes its final name only after the
// verdict is Ok.
void AppVersionManager::onDownloadFinished()
{
    if (!m_downloadReply)
        return;
    if (m_downloadReply->error() == QNetworkReply::NoError) {
        onDownloadReadyRead();  // whatever arrived with the end of the transfer
        if (!m_downloadReply)
            return;  // writing it failed; the attempt has ended
    }
    if (m_downloadFile) {
        // write() can report success while the bytes still sit in QFile's buffer, so a full disk
        // may show only at this point. judgeFinishedReply then fails the attempt through
        // m_writeFailed.
        if (!m_downloadFile->flush())
            m_writeFailed = true;
        m_downloadFile->close();
    }

    QString detail;
    bool stalled = false;
    const QNetworkReply::NetworkError code = judgeFinishedReply(detail, stalled);
    if (code != QNetworkReply::NoError) {
        // A stall has already cost the user the whole transfer time-out with
        // nothing moving; trying again would keep the download window
        // waiting for minutes on a server that has stopped sending.
        failAttempt(code, detail, !stalled);
        return;
    }
    if (!publishPackage()) {
        failAttempt(QNetworkReply::UnknownNetworkError, QStringLiteral("the checked package could not be renamed"),
                    false);
        return;
    }
    const qint64 size = QFileInfo(m_downloadFilePath).size();
    logFramed({QStringLiteral("[AppVersionManager] Download Completed"),
               QStringLiteral("[AppVersionManager] Path: ") + m_downloadFilePath,
               QStringLiteral("[AppVersionManager] Size: %1 MB").arg(size / (1024 * 1024))});
    // Sent while m_isDownloading is still true. A slot may call installUpdate, as the package has
    // its final name by now, but a startDownload from there is refused.
    emit downloadFinished();
    releaseReplyAndFile();
    setDownloading(false);
}

bool AppVersionManager::publishPackage()
{
    if (!m_downloadFile)
        return false;
    // Taken from the file object and not rebuilt from m_downloadFilePath, which setIsRelease may
    // have cleared during the transfer. With an empty path nothing is renamed, and the caller's
    // failAttempt deletes the partial file.
    const QString partial = m_downloadFile->fileName();
    // QFile::rename never replaces; the attempt removed any older package.
    QFile::remove(m_downloadFilePath);
    if (!m_downloadFilePath.isEmpty() && QFile::rename(partial, m_downloadFilePath))
        return true;
    qWarning() << "[AppVersionManager] ✗ Failed to rename" << partial << "to" << m_downloadFilePath;
    return false;
}

// A retry needs the caller's consent, an error that shouldRetryDownload accepts and a retry left
// over. The partial file goes in either case, since the next attempt starts from the first byte.
void AppVersionManager::failAttempt(QNetworkReply::NetworkError code, const QString& detail, bool retryable)
{
    qWarning() << "[AppVersionManager] ✗ Download failed, code:" << int(code) << "detail:" << detail;
    if (m_downloadFile)
        QFile::remove(m_downloadFile->fileName());
    if (retryable && shouldRetryDownload(code) && m_retryCount < kMaxRetries) {
        ++m_retryCount;
        // The wait grows with each retry: a step of 1000 ms would give 1000 ms, then 2000 ms. No
        // downloadError is sent meanwhile and m_isDownloading stays true, so to a listener the
        // download is still running.
        const int delay = m_seams.timings.retryDelayStepMs * m_retryCount;
        qWarning() << "[AppVersionManager] Retrying download in" << delay << "ms, retry:" << m_retryCount << "/"
                   << kMaxRetries;
        releaseReplyAndFile();
        m_retryTimer.start(delay);
        return;
    }
    emit downloadError(buildDownloadErrorMessage(code));
    releaseReplyAndFile();
    setDownloading(false);
}

// Some callers run inside a signal of the reply, where deleting it at once would destroy the
// sender, hence deleteLater(). The pointers are cleared immediately, because the slots take a null
// reply to mean that no attempt is active.
void AppVersionManager::releaseReplyAndFile()
{
    if (m_downloadReply) {
        m_downloadReply->deleteLater();
        m_downloadReply = nullptr;
    }
    if (m_downloadFile) {
        m_downloadFile->deleteLater();
        m_downloadFile = nullptr;
    }
    m_packageCheck.reset();
}

void AppVersionManager::stopDownload()
{
    // Stopped before anything else, and on both paths below, so no retry can follow the call.
    m_retryTimer.stop();
    if (m_isDownloading && m_downloadReply) {
        qDebug() << "[AppVersionManager] Stopping download...";
        disconnect(m_downloadReply, nullptr, this, nullptr);
        m_downloadReply->abort();
        if (m_downloadFile) {
            m_downloadFile->close();
            QFile::remove(m_downloadFile->fileName());
        }
        releaseReplyAndFile();
        m_isDownloading = false;
        m_downloadProgress = 0.0;
        emit isDownloadingChanged();
        emit downloadProgressChanged();
        // Without a path installUpdate reports a missing file. m_downloadUrl is kept, so
        // startDownload can run again without another version check.
        m_downloadFilePath.clear();
        qDebug() << "[AppVersionManager] Download stopped, ready for new download";
        return;
    }
    // Also reached during the wait before a retry, when the reply is null. failAttempt has already
    // removed the partial file, so only the flag and the progress are left to reset. The path of a
    // finished package is kept, and it can still be installed.
    qDebug() << "[AppVersionManager] No active download to stop";
    if (m_isDownloading)
        setDownloading(false);
    if (m_downloadProgress > 0.0)
        setProgress(0.0);
}

// ------------------------------------------------------------ install

void AppVersionManager::installUpdate()
{
    // The path is set when a download starts, not when it ends, so it takes the existing file to
    // show that publishPackage has done its work.
    if (m_downloadFilePath.isEmpty() || !QFile::exists(m_downloadFilePath)) {
        qWarning() << "[AppVersionManager] ✗ Installer file not found:" << m_downloadFilePath;
        emit downloadError(QStringLiteral("Installer file not found"));
        return;
    }
    logFramed({QStringLiteral("[AppVersionManager] Starting Installer"),
               QStringLiteral("[AppVersionManager] Path: ") + m_downloadFilePath});

    const QString package = QDir::toNativeSeparators(m_downloadFilePath);
    const qint64 pid = QCoreApplication::applicationPid();
    qDebug() << "[AppVersionManager] Launching update helper for PID" << pid;

    const QString& opener = m_seams.servers.packageOpener;
    const QFileInfo openerInfo(opener);
    // QFileInfo resolves a relative path against the working directory, so the opener must be
    // given in full. A folder or a file without execute permission is refused as well.
    const bool openerUsable = openerInfo.isAbsolute() && openerInfo.isFile() && openerInfo.isExecutable();
    if (!openerUsable)
        qWarning() << "[AppVersionManager] ✗ Package opener is not an executable file:" << opener;
    // An unusable opener keeps the helper from being started at all. The application quits only
    // once the helper has started; otherwise it keeps running, the package stays in place and
    // installUpdate can be called again.
    if (openerUsable
        && m_seams.startHelper(UpdateHelper::shell(), UpdateHelper::arguments(pid, package, opener))) {
        qDebug() << "[AppVersionManager] Quitting application...";
        m_seams.quitApplication();
        return;
    }
    qWarning() << "[AppVersionManager] ✗ Failed to launch update helper";
    emit downloadError(QStringLiteral("Failed to start update helper"));
}
