/*
 * Builds a chain of two certificates in memory, writes it out as PEM and loads the same PEM bytes
 * into Qt's types. create() makes the CA first, because the server certificate takes its issuer
 * name, its authority key identifier and its signature from it. The first step that fails ends
 * create() with a reason. trustInThisProcess() uses the CA that create() stored, so it comes after
 * a successful create().
 */
#include "LoopbackCertificate.h"

#include <QDir>
#include <QFile>
#include <QSslConfiguration>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>

// Made in this process with OpenSSL's library rather than the openssl
// command: a process started from a test (QProcess starts its child as a
// vfork) leaves ThreadSanitizer blind to the test's main thread from then on.

namespace {

// Takes the OpenSSL free function as a template argument, so the smart pointers carry no extra
// state and each early return below releases what was made so far.
template <typename T, void (*Free)(T*)>
struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

constexpr long kValidSeconds = 2 * 24 * 3600;

// The context tells OpenSSL where computed values come from: "hash" is taken from the public key
// of cert, "keyid" from the subject key identifier of issuer. Both must therefore be in place
// before the call.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext() stores a copy, so ext is freed here whether or not adding it worked.
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for key, named commonName, signed by issuer (itself when null).
Cert makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                     const std::initializer_list<std::pair<int, const char*>>& extensions)
{
    Cert cert(X509_new());
    // The version field counts from zero: 2 means X.509 v3, the version that may carry extensions.
    if (!cert || X509_set_version(cert.get(), 2) != 1)
        return nullptr;
    // With at most 63 bits the top bit of an eight-byte number stays clear, so the serial is
    // encoded as positive. A random one also keeps certificates of separate runs apart.
    std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> serial(BN_new());
    if (!serial || BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1
        || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()))) {
        return nullptr;
    }
    // An hour of slack before now, so a clock a little behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidSeconds);
    // The name still belongs to cert and is edited in place, so it is not freed here. With no
    // issuer the same name serves as issuer name too, which makes the certificate self-issued.
    X509_NAME* name = X509_get_subject_name(cert.get());
    if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                   0)
            != 1
        || X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name) != 1
        || X509_set_pubkey(cert.get(), key) != 1) {
        return nullptr;
    }
    // Extensions go in after the public key, which "hash" reads, and before the signature, which
    // covers them. One added after signing would make the signature invalid.
    for (const auto& [nid, value] : extensions) {
        if (!addExtension(cert.get(), issuer ? issuer : cert.get(), nid, value))
            return nullptr;
    }
    // X509_sign() returns the size of the signature on success, not 1, so failure is tested as
    // zero or less.
    if (X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

QByteArray pem(const std::function<int(BIO*)>& write)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1)
        return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // Copies the bytes, because data points into memory that bio frees on return.
    return QByteArray(data, size);
}

bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions, QString* error)
{
    QFile file(path);
    // Removing an old file first means its permissions do not carry over; that none exists is no
    // error. The permissions are then set before the first byte is written, so the private key is
    // never in the file under wider ones.
    QFile::remove(path);
    if (file.open(QIODevice::WriteOnly) && file.setPermissions(permissions) && file.write(bytes) == bytes.size())
        return true;
    if (error)
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return false;
}

} // namespace

LoopbackCertificate::LoopbackCertificate() = default;
LoopbackCertificate::~LoopbackCertificate() = default;

bool LoopbackCertificate::create(const QString& folder, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QString dir = folder;
    if (dir.isEmpty()) {
        // Held in a member because the folder is deleted along with the QTemporaryDir. Another
        // create() with an empty folder replaces it, and the files of the earlier one go too.
        m_temporary = std::make_unique<QTemporaryDir>();
        if (!m_temporary->isValid())
            return fail(QStringLiteral("cannot make a temporary folder: %1").arg(m_temporary->errorString()));
        dir = m_temporary->path();
    } else if (!QDir().mkpath(dir)) {
        return fail(QStringLiteral("cannot make %1").arg(dir));
    }

    const Key caKey(EVP_EC_gen("P-256"));
    const Key serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey)
        return fail(QStringLiteral("cannot make EC keys"));
    // The CA needs its own subject key identifier: the "keyid" of the server certificate below is
    // copied from it.
    const Cert ca = makeCertificate(caKey.get(), "ToneBench throw-away test CA", nullptr, nullptr,
                                    {{NID_basic_constraints, "critical,CA:TRUE"},
                                     {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                     {NID_subject_key_identifier, "hash"}});
    if (!ca)
        return fail(QStringLiteral("cannot make the CA certificate"));
    const Cert server = makeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(),
                                        {{NID_basic_constraints, "critical,CA:FALSE"},
                                         {NID_key_usage, "critical,digitalSignature"},
                                         {NID_ext_key_usage, "serverAuth"},
                                         {NID_subject_alt_name, "IP:127.0.0.1"},
                                         {NID_subject_key_identifier, "hash"},
                                         {NID_authority_key_identifier, "keyid"}});
    if (!server)
        return fail(QStringLiteral("cannot make the server certificate"));

    const QByteArray caPem = pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); });
    const QByteArray serverPem = pem([&](BIO* b) { return PEM_write_bio_X509(b, server.get()); });
    const QByteArray keyPem = pem([&](BIO* b) {
        return PEM_write_bio_PrivateKey(b, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });

    const QDir d(dir);
    const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (!writeFile(d.filePath(QStringLiteral("ca.pem")), caPem, readable, error)
        || !writeFile(d.filePath(QStringLiteral("server.pem")), serverPem, readable, error)
        || !writeFile(d.filePath(QStringLiteral("server.key")), keyPem, QFile::ReadOwner | QFile::WriteOwner, error)) {
        return false;
    }
    m_caPath = d.filePath(QStringLiteral("ca.pem"));
    m_ca = QSslCertificate(caPem, QSsl::Pem);
    m_certificate = QSslCertificate(serverPem, QSsl::Pem);
    m_key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    // Qt's constructors report bad input only by a null object, so all three are checked before
    // success is returned.
    if (m_ca.isNull() || m_certificate.isNull() || m_key.isNull())
        return fail(QStringLiteral("the certificates made do not load in Qt"));
    return true;
}

void LoopbackCertificate::trustInThisProcess() const
{
    // defaultConfiguration() returns a copy, so the CA takes effect only when the changed copy is
    // set again. The CAs already in it stay.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificate(m_ca);
    QSslConfiguration::setDefaultConfiguration(tls);
}
