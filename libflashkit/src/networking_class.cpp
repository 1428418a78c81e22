/*
 * Asks a server for firmware versions and downloads firmware files, through one shared object with
 * one network manager. Both kinds of version query start their request under a time limit and meet
 * in the same answer reader; one waits in a local event loop, the other calls back. A download
 * streams into a side file while the header, read, progress and timer handlers watch it. They
 * record the first failure and abort, so a started transfer ends in httpFinished, which renames or
 * deletes the file and emits the finish signal.
 */
#include "networking_class.h"

#include "DownloadOrigin.h"
#include "FlashkitConfig.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <atomic>
#include <mutex>

using Flashkit::detail::DownloadOrigin;
using Flashkit::detail::FlashkitConfig;

namespace {

// Stays null until getInstance() first runs, which lets existingInstance() look without creating
// the object. Atomic because that read does not go through the once flag.
std::atomic<networking_class*> s_instance{nullptr};

// The answer the dialog reads as "the server named no version".
const QString kNoVersion = QStringLiteral("104");

// Set on a version query's reply that the time limit aborted.
const char* const kTimedOut = "flashkitTimedOut";

// The side file lies in the target's own folder, so the final rename stays within one directory.
QString partPath(const QString& target)
{
    return target + QStringLiteral(".part");
}

// Why a version query that holds no version element got no answer; empty
// when the server did answer, with JSON that names no version.
QString noAnswerReason(QNetworkReply* reply, bool json, qsizetype bodySize)
{
    // Tested before the general error, because abort() sets an error too and the time limit would
    // otherwise be reported as a cancelled operation.
    if (reply->property(kTimedOut).toBool())
        return QStringLiteral("no answer within %1 ms").arg(FlashkitConfig::current().versionQueryTimeoutMs);
    if (reply->error() != QNetworkReply::NoError) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            return QStringLiteral("HTTP status %1 %2")
                .arg(status.toInt())
                .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                .trimmed();
        }
        // Without an HTTP status no response arrived, so only the network layer's own text can
        // explain the failure.
        return reply->errorString();
    }
    if (!json)
        return QStringLiteral("the answer is no JSON (%1 bytes)").arg(bodySize);
    return QString();
}

} // namespace

networking_class* networking_class::getInstance()
{
    static std::once_flag once;
    // call_once makes simultaneous first callers wait for the one construction, so the load below
    // cannot return null.
    std::call_once(once, [] { s_instance.store(new networking_class); });
    return s_instance.load();
}

networking_class* networking_class::existingInstance()
{
    return s_instance.load();
}

networking_class::networking_class()
    : m_manager(new QNetworkAccessManager)
    , m_stallTimer(new QTimer(this))
{
    m_stallTimer->setSingleShot(true);
    connect(m_stallTimer, &QTimer::timeout, this, &networking_class::onStalled);
}

QNetworkReply* networking_class::startVersionQuery(const QString& url)
{
    QNetworkReply* reply = m_manager->get(QNetworkRequest(QUrl(url)));
    // The reply is the timer's context object: if it is deleted before the time limit, the lambda
    // is dropped and never touches a dead pointer.
    QTimer::singleShot(FlashkitConfig::current().versionQueryTimeoutMs, reply, [reply] {
        if (reply->isRunning()) {
            // Must be set before abort(), which emits finished at once; the answer reader looks
            // for this mark while abort() is still running.
            reply->setProperty(kTimedOut, true);
            reply->abort();
        }
    });
    return reply;
}

QString networking_class::takeVersionAnswer(QNetworkReply* reply, QString* sha256, QString* failure)
{
    // An error is only logged here. The body still decides the result, so an error reply that
    // carries a filled JSON array yields its version.
    if (reply->error() != QNetworkReply::NoError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        qWarning() << "request protobufHttp handle errors here";
        qWarning().noquote() << QString::asprintf("request protobufHttp found error ....code: %d %d\n", status,
                                                  static_cast<int>(reply->error()));
        qWarning().noquote() << reply->errorString();
    }
    const QByteArray body = reply->readAll();
    // Deletion is deferred to the event loop, so the reply can still be read for the rest of this
    // function, but callers must not keep it.
    reply->deleteLater();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    const bool json = parseError.error == QJsonParseError::NoError && (document.isArray() || document.isObject());
    const QJsonArray array = document.array(); // an object document reads as an empty array
    if (!json || array.isEmpty()) {
        // "104" both ways; only a server that answered has said that it
        // names no version.
        const QString why = noAnswerReason(reply, json, body.size());
        if (!why.isEmpty())
            qWarning().noquote() << "[networking_class] no answer from" << reply->url().toDisplayString() << "-" << why;
        // An empty reason together with "104" means that the server answered but named no version,
        // as with "[]" or "{}".
        if (failure)
            *failure = why;
        return kNoVersion;
    }
    const QJsonObject first = array.at(0).toObject();
    m_remark = first.value(QLatin1String("f_remark")).toString();
    m_remarkEn = first.value(QLatin1String("f_remark_en")).toString();
    if (sha256)
        *sha256 = first.value(QLatin1String("f_sha256")).toString();
    // A missing or non-string f_ver gives an empty string here, not "104";
    // UpgradeDecision::isKnown() rejects both.
    return first.value(QLatin1String("f_ver")).toString();
}

QString networking_class::getVersion(QString url, QString* sha256, QString* failure)
{
    if (sha256)
        sha256->clear();
    if (failure)
        failure->clear();
    QNetworkReply* reply = startVersionQuery(url);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit the signal again, and the loop would never
    // quit. While the loop runs, other events are handled, so callers can be re-entered.
    if (!reply->isFinished())
        loop.exec();
    return takeVersionAnswer(reply, sha256, failure);
}

void networking_class::queryVersion(const QString& url, QObject* context,
                                    std::function<void(const QString&, const QString&, const QString&)> done)
{
    QNetworkReply* reply = startVersionQuery(url);
    // Also when the context went away first.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    // With context as the receiver, done is not called once that object is destroyed. The
    // deleteLater connected before this one only schedules deletion, so the reply is still valid
    // here.
    connect(reply, &QNetworkReply::finished, context, [this, reply, done = std::move(done)] {
        QString sha256;
        QString failure;
        const QString version = takeVersionAnswer(reply, &sha256, &failure);
        done(version, sha256, failure);
    });
}

void networking_class::downloadFile(QUrl url, QString filePath)
{
    // One download at a time, since file, counter and failure text are single members. A refused
    // call leaves the running transfer untouched and emits no finish signal of its own.
    if (m_downloadReply) {
        qWarning() << "[networking_class] a download is still running; refused" << url.toDisplayString();
        return;
    }
    m_downloadFileName = filePath;
    qDebug() << "ggxxxxxxxxx" << filePath;
    // An empty m_failure means "good so far" to all the handlers, so the text of an earlier
    // download must not survive.
    m_failure.clear();
    m_receivedBytes = 0;

    if (!DownloadOrigin::isAccepted(url)) {
        finishFailedBeforeRequest(
            QStringLiteral("refused address %1 (HTTPS only, or plain HTTP from this computer)").arg(url.toDisplayString()));
        return;
    }
    auto* file = new QFile(partPath(filePath));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString why = file->errorString();
        delete file;
        finishFailedBeforeRequest(QStringLiteral("cannot open %1: %2").arg(partPath(filePath), why));
        return;
    }
    // Owned by this object from here until httpFinished closes and deletes it.
    m_downloadFile = file;

    QNetworkRequest request(url);
    // A firmware file comes from the server that was asked, never from
    // wherever a redirect points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    m_downloadReply = m_manager->get(request);
    connect(m_downloadReply, &QNetworkReply::metaDataChanged, this, &networking_class::onHeadersReceived);
    connect(m_downloadReply, &QNetworkReply::readyRead, this, &networking_class::httpReadyRead);
    connect(m_downloadReply, &QNetworkReply::downloadProgress, this, &networking_class::updateDataReadProgress);
    connect(m_downloadReply, &QNetworkReply::finished, this, &networking_class::httpFinished);
    // Waiting for the connection and the headers counts as moving no data too.
    m_stallTimer->start(FlashkitConfig::current().downloadStallMs);
}

void networking_class::onHeadersReceived()
{
    // Signals of a reply that is no longer the current one, or that has already failed, are
    // ignored.
    if (!m_downloadReply || sender() != m_downloadReply || !m_failure.isEmpty())
        return;
    // A server announcing more than a firmware file can be is not waited for.
    const QVariant announced = m_downloadReply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 limit = FlashkitConfig::current().downloadLimitBytes;
    // Exactly the limit still passes: with the default of 8388608 bytes, an announced 8388609 is
    // the first to fail.
    if (announced.isValid() && announced.toLongLong() > limit)
        failDownload(QStringLiteral("announced %1 bytes, more than %2").arg(announced.toLongLong()).arg(limit));
}

void networking_class::onStalled()
{
    if (!m_downloadReply)
        return;
    failDownload(QStringLiteral("no data for %1 ms").arg(FlashkitConfig::current().downloadStallMs));
}

void networking_class::finishFailedBeforeRequest(const QString& reason)
{
    qWarning().noquote() << "[networking_class] download failed:" << reason;
    // No file may stand at the target after a failed download.
    QFile::remove(m_downloadFileName);
    // Queued, like the end of a real transfer: the caller has returned first.
    QMetaObject::invokeMethod(this, [this] { emit network_finish_download(); }, Qt::QueuedConnection);
}

void networking_class::failDownload(const QString& reason)
{
    // The first reason wins. It has to be stored before abort(), because httpFinished would
    // otherwise record the cancellation instead of the cause. After the abort the current reply
    // and file are gone, so callers return without touching them. Called on a reply that has
    // already finished, this only records the reason.
    if (m_failure.isEmpty())
        m_failure = reason;
    // abort() finishes the reply at once: httpFinished runs inside this call.
    if (m_downloadReply && m_downloadReply->isRunning())
        m_downloadReply->abort();
}

void networking_class::httpReadyRead()
{
    if (!m_downloadReply || !m_downloadFile || !m_failure.isEmpty())
        return;
    const int status = m_downloadReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Checked before anything is written, so the body of an error page never gets into the
    // firmware file.
    if (status != 200) {
        failDownload(QStringLiteral("HTTP status %1").arg(status));
        return;
    }
    const QByteArray data = m_downloadReply->readAll();
    if (!data.isEmpty())
        m_stallTimer->start(FlashkitConfig::current().downloadStallMs);
    m_receivedBytes += data.size();
    // Counted before writing, so the side file never grows past the limit even when the server
    // announced no length.
    if (m_receivedBytes > FlashkitConfig::current().downloadLimitBytes) {
        failDownload(QStringLiteral("more than %1 bytes").arg(FlashkitConfig::current().downloadLimitBytes));
        return;
    }
    // A short count or -1, as on a full disk, ends the download instead of leaving a gap in the
    // file.
    if (m_downloadFile->write(data) != data.size())
        failDownload(QStringLiteral("write to %1 failed: %2").arg(m_downloadFile->fileName(), m_downloadFile->errorString()));
}

void networking_class::updateDataReadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    qDebug() << "22222xxxxxxxxx" << bytesReceived << bytesTotal;
    const qint64 limit = FlashkitConfig::current().downloadLimitBytes;
    // An unknown total arrives as -1 and passes the first test; the bytes received so far then
    // have to catch an oversized file.
    if (bytesTotal > limit || bytesReceived > limit)
        failDownload(QStringLiteral("more than %1 bytes").arg(limit));
}

void networking_class::httpFinished()
{
    QNetworkReply* reply = m_downloadReply;
    if (!reply || sender() != reply)
        return;
    // Data that came with the end of the transfer is written first.
    if (m_failure.isEmpty() && reply->error() == QNetworkReply::NoError && reply->bytesAvailable() > 0)
        httpReadyRead();
    // Cleared before the finish signal, so that a slot connected to it can start the next
    // download. The local pointer serves the rest of this function.
    m_downloadReply = nullptr;
    m_stallTimer->stop();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reason recorded earlier is kept. Otherwise the transfer must have no error, status 200 and
    // the announced length: 900 bytes received of 1000 gives "900 of 1000 bytes".
    if (m_failure.isEmpty()) {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (reply->error() != QNetworkReply::NoError)
            m_failure = QStringLiteral("transfer error %1: %2").arg(int(reply->error())).arg(reply->errorString());
        else if (status != 200)
            m_failure = QStringLiteral("HTTP status %1").arg(status);
        else if (announced.isValid() && announced.toLongLong() != m_receivedBytes)
            m_failure = QStringLiteral("%1 of %2 bytes").arg(m_receivedBytes).arg(announced.toLongLong());
    }
    if (m_downloadFile) {
        // Buffered data may reach the disk only now, so a write error can first show here, before
        // the rename would present the file as complete.
        if (!m_downloadFile->flush() && m_failure.isEmpty())
            m_failure = QStringLiteral("write failed: %1").arg(m_downloadFile->errorString());
        m_downloadFile->close();
        delete m_downloadFile;
        m_downloadFile = nullptr;
    }
    const QString part = partPath(m_downloadFileName);
    if (m_failure.isEmpty()) {
        // QFile::rename does not overwrite, so an older file at the target has to go first.
        QFile::remove(m_downloadFileName);
        if (!QFile::rename(part, m_downloadFileName))
            m_failure = QStringLiteral("cannot rename %1").arg(part);
    }
    if (m_failure.isEmpty()) {
        qDebug() << "[networking_class] downloaded" << m_receivedBytes << "bytes to" << m_downloadFileName;
    } else {
        qWarning().noquote() << "[networking_class] download of" << reply->url().toDisplayString()
                             << "failed:" << m_failure;
        // The finish signal carries no result, so a failed download must leave neither a partial
        // nor an older file that could pass for the new one.
        QFile::remove(part);
        QFile::remove(m_downloadFileName);
    }
    reply->deleteLater();
    // Emitted last, when the file is closed and in place or removed, so listeners may open it
    // directly.
    emit network_finish_download();
}
