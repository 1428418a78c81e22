#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// libFlashkit's client of the maker's firmware server: a synchronous version
// query and an asynchronous download of one firmware file. Internal to
// libFlashkit. GUI thread only: the instance's replies are delivered on the
// thread that first asked for it.
class networking_class : public QObject
{
    Q_OBJECT
public:
    static networking_class* getInstance();
    // The instance when it has been made, else null (never makes one).
    static networking_class* existingInstance();

    // GETs an update-information address and returns "f_ver" of the answer's
    // first array element, or "104" when the answer holds no element. Waits in
    // a nested event loop for at most the configured 2 s; a successful answer
    // replaces both release notes. sha256, when given, receives "f_sha256" of
    // that element: the digest of the file the version downloads (empty when
    // the answer has none). failure, when given, receives why the server gave
    // no answer (logged too): it was not reached, did not answer in time, the
    // TLS handshake failed, it sent an error status or a body that is no JSON.
    // It stays empty when the server answered, also with "104": an answer
    // that parses as JSON but names no version.
    QString getVersion(QString url, QString* sha256 = nullptr, QString* failure = nullptr);
    // The same question without waiting: done(version, sha256, failure) is
    // called on this thread once the answer is in or the 2 s are up, unless
    // context is gone by then. Nothing runs in a nested event loop.
    void queryVersion(const QString& url, QObject* context,
                      std::function<void(const QString& version, const QString& sha256, const QString& failure)> done);

    // Starts downloading url into filePath and returns at once. Only an
    // address DownloadOrigin accepts is asked. The file is written beside the
    // target as filePath + ".part" and takes its name only after a complete
    // transfer (status 200, within the size limit, every write done);
    // network_finish_download() then follows. Every other end also ends in
    // network_finish_download(), with no file at filePath and no ".part": a
    // refused address, a target that cannot be written, a Content-Length past
    // the size limit (refused as soon as the headers arrive) and a transfer
    // that moves no data for the configured 30 s among them. A call while a
    // download runs is refused.
    void downloadFile(QUrl url, QString filePath);

    // Release notes of the last successful version query: "f_remark"
    // (Chinese) and "f_remark_en" (English).
    QString m_remark;
    QString m_remarkEn;

signals:
    // The running download has ended, successfully or not; the caller judges
    // by the file.
    void network_finish_download();

private slots:
    void httpReadyRead();
    void updateDataReadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void httpFinished();

private:
    networking_class();
    // A version query's request, aborted after the configured 2 s.
    QNetworkReply* startVersionQuery(const QString& url);
    // The version of a finished query's answer ("104" when it names none);
    // a successful answer replaces both release notes.
    QString takeVersionAnswer(QNetworkReply* reply, QString* sha256, QString* failure);
    void onHeadersReceived();
    void onStalled();
    void failDownload(const QString& reason);
    void finishFailedBeforeRequest(const QString& reason);

    QNetworkAccessManager* m_manager = nullptr;
    // Restarted whenever the running download moves data; fires after the
    // configured stall time without any.
    QTimer* m_stallTimer = nullptr;
    QNetworkReply* m_downloadReply = nullptr;
    QFile* m_downloadFile = nullptr; // the ".part" file of the running download
    QString m_downloadFileName;
    QString m_failure; // why the running download will not be kept; empty while it goes well
    qint64 m_receivedBytes = 0;
};
