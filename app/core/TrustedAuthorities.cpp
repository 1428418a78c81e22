#include "TrustedAuthorities.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QList>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far above a PEM bundle of every public authority (about 200 kB).
constexpr qint64 kMaxFileBytes = 1024 * 1024;

// The file's bytes when it may add trust anchors; otherwise why not. The
// checks look at the opened descriptor, so the file cannot be swapped
// between them and the read.
QByteArray readTrustedFile(const QString& path, QString* refusal)
{
    // Without blocking: opening a FIFO would wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *refusal = QStringLiteral("it cannot be opened (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        *refusal = QStringLiteral("its status cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    // Whoever can change the file could make any server look like the
    // update and firmware servers.
    if (!S_ISREG(info.st_mode)) {
        *refusal = QStringLiteral("it is not a regular file");
        return {};
    }
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        *refusal = QStringLiteral("it belongs to another user (uid %1)").arg(info.st_uid);
        return {};
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *refusal = QStringLiteral("its group or other users may write it (mode %1)")
                       .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return {};
    }
    const QString tooLarge = QStringLiteral("it is larger than %1 bytes").arg(kMaxFileBytes);
    if (info.st_size > kMaxFileBytes) {
        *refusal = tooLarge;
        return {};
    }
    // One byte more than taken tells a file that grew since fstat().
    QByteArray bytes(kMaxFileBytes + 1, Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *refusal = QStringLiteral("it cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return {};
        }
        if (n == 0)
            break;
        filled += n;
    }
    if (filled > kMaxFileBytes) {
        *refusal = tooLarge;
        return {};
    }
    bytes.truncate(filled);
    return bytes;
}

} // namespace

int TrustedAuthorities::addFromEnvironment()
{
    const QString path = qEnvironmentVariable("TONEBENCH_EXTRA_CA_FILE").trimmed();
    if (path.isEmpty())
        return 0;
    QString refusal;
    const QByteArray pem = readTrustedFile(path, &refusal);
    if (!refusal.isEmpty()) {
        qWarning().noquote() << "[TrustedAuthorities]" << path << "is not taken:" << refusal
                             << "- only the system's authorities are trusted";
        return 0;
    }
    const QList<QSslCertificate> added = QSslCertificate::fromData(pem, QSsl::Pem);
    if (added.isEmpty()) {
        qWarning() << "[TrustedAuthorities] no certificate in" << path << "- only the system's authorities are trusted";
        return 0;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // A configuration given its own list no longer reads the system's on
    // demand: the system's go in with the added ones.
    QList<QSslCertificate> authorities = tls.caCertificates();
    if (authorities.isEmpty())
        authorities = QSslConfiguration::systemCaCertificates();
    authorities += added;
    tls.setCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(tls);
    for (const QSslCertificate& certificate : added)
        qInfo().noquote() << "[TrustedAuthorities] trusted besides the system's authorities:"
                          << certificate.subjectDisplayName() << "from" << path;
    return int(added.size());
}
