#include "LoopbackCertificate.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslConfiguration>

namespace {

// Own configuration files, so the system's openssl.cnf adds nothing.
const QByteArray kCaConfig = QByteArrayLiteral(
    "[req]\n"
    "distinguished_name = dn\n"
    "prompt = no\n"
    "x509_extensions = ca_ext\n"
    "[dn]\n"
    "CN = ToneBench throw-away test CA\n"
    "[ca_ext]\n"
    "basicConstraints = critical, CA:TRUE\n"
    "keyUsage = critical, keyCertSign, cRLSign\n"
    "subjectKeyIdentifier = hash\n");

const QByteArray kServerConfig = QByteArrayLiteral(
    "[req]\n"
    "distinguished_name = dn\n"
    "prompt = no\n"
    "[dn]\n"
    "CN = 127.0.0.1\n"
    "[server_ext]\n"
    "basicConstraints = critical, CA:FALSE\n"
    "keyUsage = critical, digitalSignature\n"
    "extendedKeyUsage = serverAuth\n"
    "subjectAltName = IP:127.0.0.1\n"
    "subjectKeyIdentifier = hash\n"
    "authorityKeyIdentifier = keyid\n");

bool writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size())
        return true;
    if (error)
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return false;
}

bool runOpenssl(const QString& folder, const QStringList& arguments, QString* error)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0)
        return true;
    if (error) {
        *error = QStringLiteral("openssl %1 failed: %2 %3")
                     .arg(arguments.value(0), openssl.errorString(), QString::fromLocal8Bit(openssl.readAll()).trimmed());
    }
    return false;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

LoopbackCertificate::LoopbackCertificate() = default;
LoopbackCertificate::~LoopbackCertificate() = default;

bool LoopbackCertificate::create(const QString& folder, QString* error)
{
    QString dir = folder;
    if (dir.isEmpty()) {
        m_temporary = std::make_unique<QTemporaryDir>();
        if (!m_temporary->isValid()) {
            if (error)
                *error = QStringLiteral("cannot make a temporary folder: %1").arg(m_temporary->errorString());
            return false;
        }
        dir = m_temporary->path();
    } else if (!QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("cannot make %1").arg(dir);
        return false;
    }
    const QDir d(dir);
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    const QString serial = QStringLiteral("0x%1").arg(QRandomGenerator::global()->generate64() >> 1, 0, 16);
    if (!writeFile(d.filePath(QStringLiteral("ca.cnf")), kCaConfig, error)
        || !writeFile(d.filePath(QStringLiteral("server.cnf")), kServerConfig, error)
        || !runOpenssl(dir,
                       QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"),
                                   QStringLiteral("ca.cnf"), QStringLiteral("-days"), QStringLiteral("2"),
                                   QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                   QStringLiteral("ca.pem")}
                           + ecKey,
                       error)
        || !runOpenssl(dir,
                       QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"),
                                   QStringLiteral("server.cnf"), QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                   QStringLiteral("-out"), QStringLiteral("server.csr")}
                           + ecKey,
                       error)
        || !runOpenssl(dir,
                       {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                        QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                        QStringLiteral("-set_serial"), serial, QStringLiteral("-days"), QStringLiteral("2"),
                        QStringLiteral("-extfile"), QStringLiteral("server.cnf"), QStringLiteral("-extensions"),
                        QStringLiteral("server_ext"), QStringLiteral("-out"), QStringLiteral("server.pem")},
                       error)) {
        return false;
    }

    m_caPath = d.filePath(QStringLiteral("ca.pem"));
    m_ca = QSslCertificate(readFile(m_caPath), QSsl::Pem);
    m_certificate = QSslCertificate(readFile(d.filePath(QStringLiteral("server.pem"))), QSsl::Pem);
    m_key = QSslKey(readFile(d.filePath(QStringLiteral("server.key"))), QSsl::Ec, QSsl::Pem);
    if (m_ca.isNull() || m_certificate.isNull() || m_key.isNull()) {
        if (error)
            *error = QStringLiteral("the certificate files in %1 do not load").arg(dir);
        return false;
    }
    return true;
}

void LoopbackCertificate::trustInThisProcess() const
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificate(m_ca);
    QSslConfiguration::setDefaultConfiguration(tls);
}
