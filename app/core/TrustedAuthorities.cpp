#include "TrustedAuthorities.h"

#include <QDebug>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

int TrustedAuthorities::addFromEnvironment()
{
    const QString path = qEnvironmentVariable("TONEBENCH_EXTRA_CA_FILE").trimmed();
    if (path.isEmpty())
        return 0;
    // Read as a plain file name: a pattern could pull in files nobody named.
    const QList<QSslCertificate> added =
        QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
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
