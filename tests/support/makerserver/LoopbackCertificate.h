#pragma once

// A throw-away certificate authority and a server certificate for
// 127.0.0.1 (subjectAltName IP:127.0.0.1) signed by it, made at run time with
// OpenSSL's library, for the HTTPS side of the maker's servers. The test
// process trusts the authority through trustInThisProcess(); nothing ever
// ignores certificate errors.
//
// Threads: create() and trustInThisProcess() on the thread that runs the
// test (before the first HTTPS request of the code under test); the getters
// from any thread once create() has returned.

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class LoopbackCertificate
{
public:
    LoopbackCertificate();
    ~LoopbackCertificate();

    // Makes the authority and the certificate (EC P-256, valid for 2 days)
    // and writes "ca.pem", "server.pem" and "server.key" (owner only) into
    // folder, which is created when missing; with an empty folder, into a
    // temporary folder that lives as long as this object. The authority's
    // key is never written. False with a reason when a step fails.
    bool create(const QString& folder = {}, QString* error = nullptr);

    QSslCertificate caCertificate() const { return m_ca; }
    QSslCertificate certificate() const { return m_certificate; }
    QSslKey privateKey() const { return m_key; }
    QString caPath() const { return m_caPath; }  // PEM, for curl --cacert and the like

    // Adds the authority to the process's default TLS configuration, so every
    // QSslSocket and QNetworkAccessManager request made afterwards accepts
    // the server's certificate.
    void trustInThisProcess() const;

private:
    std::unique_ptr<QTemporaryDir> m_temporary;
    QSslCertificate m_ca;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QString m_caPath;
};
