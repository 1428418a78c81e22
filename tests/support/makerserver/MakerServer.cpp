#include "MakerServer.h"

#include "MakerFrontend.h"
#include "MakerState.h"

#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QThread>

#include <openssl/crypto.h>

#include <cstring>
#include <future>
#include <mutex>

const QString MakerServer::kInfoPath = QStringLiteral("/upinfo_test.aspx");
const QString MakerServer::kLocalInfoPath = QStringLiteral("/upinfo_local_test.aspx");
const QString MakerServer::kFirmwarePath = QStringLiteral("/dnfile_test.aspx");
const QString MakerServer::kReleasePackagePath = QStringLiteral("/upgrade/ToneBench2/mac/ToneBench2.pkg");
const QString MakerServer::kTestPackagePath = QStringLiteral("/upgrade/TestToneBench2/mac/ToneBench2.pkg");
const QString MakerServer::kOfflineToolPath = QStringLiteral("/limit/R1_R2 Firmware Upgrade Tool.exe");
const QString MakerServer::kOfflineToolUrlPath = QStringLiteral("/limit/R1_R2%20Firmware%20Upgrade%20Tool.exe");

QByteArray MakerServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

MakerServer::MakerServer() : m_state(std::make_unique<MakerState>()) {}

MakerServer::~MakerServer()
{
    stop();
}

bool MakerServer::startInThread(const Options& options, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (m_thread)
        return fail(QStringLiteral("the server already runs"));
    if (!options.http && !options.https)
        return fail(QStringLiteral("neither HTTP nor HTTPS was asked for"));
    if (options.https && (options.certificate.isNull() || options.privateKey.isNull()))
        return fail(QStringLiteral("HTTPS needs a certificate and its private key"));

    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("MakerServer"));
    // Handed to the thread before it runs, so the hand-over needs no lock.
    m_host = new QObject;
    m_host->moveToThread(m_thread);
    m_thread->start();
    m_state->restartClock();

    QString why;
    quint16 httpPort = 0;
    quint16 httpsPort = 0;
    runOnServerThread([&] {
        auto listen = [&](QTcpServer* listener, quint16 port, bool secure) -> quint16 {
            if (!listener->listen(QHostAddress::LocalHost, port)) {
                why = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(listener->errorString());
                delete listener;
                return 0;
            }
            auto* frontend = new MakerFrontend(*m_state, secure, m_host);
            frontend->serve(listener);
            return listener->serverPort();
        };
        if (options.http)
            httpPort = listen(new QTcpServer, options.httpPort, false);
        if (options.https && why.isEmpty()) {
            auto* listener = new QSslServer;
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setLocalCertificate(options.certificate);
            tls.setPrivateKey(options.privateKey);
            tls.setPeerVerifyMode(QSslSocket::VerifyNone);  // no client certificates
            listener->setSslConfiguration(tls);
            httpsPort = listen(listener, options.httpsPort, true);
        }
    });
    if (!why.isEmpty()) {
        stop();
        return fail(why);
    }
    m_httpPort = httpPort;
    m_httpsPort = httpsPort;
    return true;
}

bool MakerServer::startInThread()
{
    return startInThread(Options());
}

void MakerServer::stop()
{
    if (!m_thread)
        return;
    // Deleting the listeners deletes their connections, and with them every
    // answer still running. What OpenSSL keeps for the thread (its error
    // queue, its random generators) goes then too, while this side waits:
    // QThread's threads are detached, and wait() returns before the thread
    // has run its exit handlers, so a process that ends right after stop()
    // (tbserver on SIGTERM) had the sanitizers' leak check find that state
    // not yet freed, now and then.
    runOnServerThread([this] {
        delete m_host;
        OPENSSL_thread_stop();
    });
    m_host = nullptr;
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_httpPort = 0;
    m_httpsPort = 0;
}

// A blocking queued call would do, but it hands the call over through Qt's
// event queue, whose lock ThreadSanitizer cannot see, so it takes the call's
// allocation on this thread and its release on the server thread for a race.
// Holding a mutex of ours across the post makes the hand-over visible.
void MakerServer::runOnServerThread(const std::function<void()>& work)
{
    std::mutex posted;
    std::promise<void> done;
    posted.lock();
    QMetaObject::invokeMethod(m_host, [&] {
        posted.lock();
        posted.unlock();
        work();
        done.set_value();
    });
    posted.unlock();
    done.get_future().wait();
}

bool MakerServer::isRunning() const
{
    return m_thread != nullptr;
}

QUrl MakerServer::httpBase() const
{
    return m_httpPort ? QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_httpPort)) : QUrl();
}

QUrl MakerServer::httpsBase() const
{
    return m_httpsPort ? QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_httpsPort)) : QUrl();
}

void MakerServer::setVersionInfo(const QString& project, const VersionInfo& info, InfoPage page)
{
    m_state->setVersionInfo(project, info, page);
}

void MakerServer::removeVersionInfo(const QString& project, InfoPage page)
{
    m_state->removeVersionInfo(project, page);
}

void MakerServer::setFirmwareFile(int serial, const QByteArray& bytes)
{
    m_state->setFirmwareFile(serial, bytes);
}

void MakerServer::setPackage(const QString& path, const QByteArray& bytes)
{
    m_state->setPackage(path, bytes);
}

QByteArray MakerServer::firmwareFile(int serial) const
{
    return m_state->firmwareFile(serial);
}

QByteArray MakerServer::package(const QString& path) const
{
    return m_state->package(path);
}

QString MakerServer::firmwareSha256(int serial) const
{
    const QByteArray bytes = m_state->firmwareFile(serial);
    return bytes.isEmpty() ? QString() : QString::fromLatin1(MakerState::sha256Hex(bytes));
}

QString MakerServer::packageSha256(const QString& path) const
{
    const QByteArray bytes = m_state->package(path);
    return bytes.isEmpty() ? QString() : QString::fromLatin1(MakerState::sha256Hex(bytes));
}

QByteArray MakerServer::defaultBytes(const QByteArray& seed, qint64 size)
{
    // FNV-1a of the seed starts an xorshift64* generator: stable across runs
    // and processes, unlike qHash, and quick enough for a few MiB.
    quint64 state = 14695981039346656037ull;
    for (const char c : seed)
        state = (state ^ quint8(c)) * 1099511628211ull;
    if (state == 0)
        state = 1;
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; i += 8) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const quint64 word = state * 2685821657736338717ull;
        std::memcpy(bytes.data() + i, &word, size_t(qMin<qint64>(8, size - i)));
    }
    return bytes;
}

void MakerServer::setFault(const QString& target, const Fault& fault)
{
    m_state->setFault(target, fault);
}

void MakerServer::clearFault(const QString& target)
{
    m_state->clearFault(target);
}

void MakerServer::clearFaults()
{
    m_state->clearFaults();
}

bool MakerServer::setRefusingConnections(bool refuse)
{
    if (!m_thread)
        return false;
    bool ok = true;
    runOnServerThread([&] {
        for (MakerFrontend* frontend : m_host->findChildren<MakerFrontend*>(Qt::FindDirectChildrenOnly)) {
            QString why;
            if (!frontend->setListening(!refuse, &why)) {
                qWarning("MakerServer: %s", qPrintable(why));
                ok = false;
            }
        }
    });
    return ok;
}

QList<MakerServer::Request> MakerServer::requests() const
{
    return m_state->requests();
}

int MakerServer::requestCount(const QString& path) const
{
    return m_state->requestCount(path);
}

void MakerServer::clearRequests()
{
    m_state->clearRequests();
}

int MakerServer::transfersInFlight() const
{
    return m_state->inFlight();
}

qint64 MakerServer::elapsedMs() const
{
    return m_state->elapsedMs();
}

void MakerServer::reset()
{
    m_state->resetContent();
    m_state->clearFaults();
    m_state->clearRequests();
    if (m_thread)
        setRefusingConnections(false);
}
