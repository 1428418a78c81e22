/*
 * Keeps what the servers serve, the faults laid over it and the request log, and turns each
 * arriving request into a Plan: the status, headers, body and pacing to send. arrive() logs the
 * request, lets endpointPlan() work out the plain answer, then has applyFault() alter it. Each
 * arrive() needs one matching depart(), or the count of running answers stays too high. The public
 * functions that touch this state take m_mutex, so content may change while requests are answered;
 * endpointPlan(), versionPlan(), fileSha256For() and applyFault() take no lock and rely on their
 * caller holding it.
 */
#include "MakerState.h"

#include <QCryptographicHash>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

const QByteArray kJson = QByteArrayLiteral("application/json; charset=utf-8");
const QByteArray kBinary = QByteArrayLiteral("application/octet-stream");
const QByteArray kHtml = QByteArrayLiteral("text/html; charset=utf-8");

constexpr qint64 kFirmwareSize = 32 * 1024;
constexpr qint64 kPackageSize = 1024 * 1024;

// Which firmware file each project's version downloads.
const QHash<QString, int>& firmwareSerialOfProject()
{
    static const QHash<QString, int> map{
        {QStringLiteral("R1MCU"), 153},
        {QStringLiteral("R1OTG"), 154},
        {QStringLiteral("R2MCU"), 155},
        {QStringLiteral("R2OTG"), 156},
    };
    return map;
}

// This project's digest comes from a package instead of a numbered firmware file, so it is missing
// from the map above and fileSha256For() handles it apart.
const QString kProgramProject = QStringLiteral("ToneBench2--mac");

// The status and its phrase form both title and heading: 404 gives "404 Not Found". The caller
// sets the content type.
QByteArray htmlPage(int status)
{
    const QByteArray title = QByteArray::number(status) + ' ' + MakerState::reasonPhrase(status);
    return "<!DOCTYPE html>\n<html><head><title>" + title + "</title></head><body><h1>" + title
        + "</h1></body></html>\n";
}

MakerServer::VersionInfo info(const QString& version)
{
    MakerServer::VersionInfo v;
    v.version = version;
    v.remark = QStringLiteral("修复了一些已知问题，提升了稳定性。");
    v.remarkEn = QStringLiteral("Fixes known problems and improves stability.");
    return v;
}

bool isRedirect(int status) { return status >= 300 && status < 400; }

} // namespace

MakerState::MakerState()
{
    // Started here so that elapsed() has a start point even before startInThread() restarts the
    // clock.
    m_clock.start();
    resetContent();
}

// Restores only the version pages and files. Faults, the log, the clock and the count of running
// answers stay as they are.
void MakerState::resetContent()
{
    QMutexLocker lock(&m_mutex);
    m_upInfo.clear();
    m_upInfoLocal.clear();
    for (const QString& project : {QStringLiteral("R1MCU"), QStringLiteral("R2MCU")}) {
        m_upInfo.insert(project, info(QStringLiteral("1.3.0")));
        m_upInfoLocal.insert(project, info(QStringLiteral("1.3.0")));
    }
    for (const QString& project : {QStringLiteral("R1OTG"), QStringLiteral("R2OTG")}) {
        m_upInfo.insert(project, info(QStringLiteral("1.1.2")));
        m_upInfoLocal.insert(project, info(QStringLiteral("1.1.2")));
    }
    m_upInfo.insert(kProgramProject, info(QStringLiteral("1.2.9")));
    m_upInfoLocal.insert(kProgramProject, info(QStringLiteral("1.3.0")));

    // Made once and shared: tests reset before every function.
    static const QMap<int, QByteArray> firmware = [] {
        QMap<int, QByteArray> files;
        for (int serial = 153; serial <= 156; ++serial)
            files.insert(serial, MakerServer::defaultBytes("firmware-" + QByteArray::number(serial), kFirmwareSize));
        return files;
    }();
    static const QHash<QString, QByteArray> packages = [] {
        QHash<QString, QByteArray> files;
        for (const QString& path : {MakerServer::kReleasePackagePath, MakerServer::kTestPackagePath})
            files.insert(path, MakerServer::defaultBytes(path.toUtf8(), kPackageSize));
        return files;
    }();
    // The containers share their data until one is written to, so this copies no file bytes. A
    // later setFirmwareFile() or setPackage() detaches the member's copy and leaves the static
    // defaults intact for the next reset.
    m_firmware = firmware;
    m_packages = packages;
}

void MakerState::setVersionInfo(const QString& project, const MakerServer::VersionInfo& v, MakerServer::InfoPage page)
{
    QMutexLocker lock(&m_mutex);
    // Each test excludes only the other page, so Both passes the two of them and writes both maps.
    if (page != MakerServer::InfoPage::UpInfoLocal)
        m_upInfo.insert(project, v);
    if (page != MakerServer::InfoPage::UpInfo)
        m_upInfoLocal.insert(project, v);
}

void MakerState::removeVersionInfo(const QString& project, MakerServer::InfoPage page)
{
    QMutexLocker lock(&m_mutex);
    if (page != MakerServer::InfoPage::UpInfoLocal)
        m_upInfo.remove(project);
    if (page != MakerServer::InfoPage::UpInfo)
        m_upInfoLocal.remove(project);
}

void MakerState::setFirmwareFile(int serial, const QByteArray& bytes)
{
    QMutexLocker lock(&m_mutex);
    m_firmware.insert(serial, bytes);
}

void MakerState::setPackage(const QString& path, const QByteArray& bytes)
{
    QMutexLocker lock(&m_mutex);
    m_packages.insert(path, bytes);
}

QByteArray MakerState::firmwareFile(int serial) const
{
    QMutexLocker lock(&m_mutex);
    // An absent serial and a file set to empty bytes both come back empty here; endpointPlan()
    // does tell them apart.
    return m_firmware.value(serial);
}

QByteArray MakerState::package(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    return m_packages.value(path);
}

void MakerState::setFault(const QString& target, const MakerServer::Fault& fault)
{
    QMutexLocker lock(&m_mutex);
    // Setting a fault again replaces the old entry and puts its use count back to 0, so a
    // statusSequence starts over.
    m_faults.insert(target, FaultEntry{fault, 0});
}

void MakerState::clearFault(const QString& target)
{
    QMutexLocker lock(&m_mutex);
    m_faults.remove(target);
}

void MakerState::clearFaults()
{
    QMutexLocker lock(&m_mutex);
    m_faults.clear();
}

// One lock covers the time stamp, the count, the log entry and the plan. So log order agrees with
// arrivalMs, and an answer is built from one consistent state. The request is changed in place
// before it is logged, so the caller sees the same arrivalMs and inFlight as the log.
MakerState::Plan MakerState::arrive(MakerServer::Request& request)
{
    QMutexLocker lock(&m_mutex);
    request.arrivalMs = m_clock.elapsed();
    // Read before the increment, so the request doesn't count itself: with two answers running it
    // records 2 and leaves m_inFlight at 3.
    request.inFlight = m_inFlight;
    ++m_inFlight;
    m_log.append(request);

    Plan plan = endpointPlan(request);
    // The target is compared as plain text, so the same parameters in another order are another
    // target. A fault with the query wins over one on the bare path; the two are never merged, and
    // the bare path's statusSequence doesn't advance then.
    const QString withQuery = request.query.isEmpty() ? request.path : request.path + u'?' + request.query;
    auto it = m_faults.find(withQuery);
    if (it == m_faults.end())
        it = m_faults.find(request.path);
    if (it != m_faults.end())
        applyFault(*it, plan);
    return plan;
}

void MakerState::depart()
{
    QMutexLocker lock(&m_mutex);
    --m_inFlight;
}

// The branches that find content return early; those that fall through have set 404 and share the
// HTML page at the end.
MakerState::Plan MakerState::endpointPlan(const MakerServer::Request& request) const
{
    Plan plan;
    if (request.method != "GET") {
        plan.status = 404;
    } else if (request.path == MakerServer::kInfoPath || request.path == MakerServer::kLocalInfoPath) {
        const QString project = QUrlQuery(request.query).queryItemValue(QStringLiteral("proj_name"), QUrl::FullyDecoded);
        return versionPlan(request.path, project);
    } else if (request.path == MakerServer::kFirmwarePath) {
        bool ok = false;
        const int serial = QUrlQuery(request.query).queryItemValue(QStringLiteral("f_sn")).toInt(&ok);
        // A missing or non-numeric f_sn must not reach the lookup: toInt() gives 0 for it, which
        // would match a file set for serial 0. Testing the iterator instead of the bytes lets an
        // empty file be served with 200.
        const auto it = ok ? m_firmware.constFind(serial) : m_firmware.constEnd();
        if (it != m_firmware.constEnd()) {
            plan.contentType = kBinary;
            plan.body = *it;
            return plan;
        }
        // Packages are looked up before the offline tool's page, so setPackage() on that path
        // replaces the page. A package set on a version or firmware path is never reached.
        plan.status = 404;
    } else if (const auto it = m_packages.constFind(request.path); it != m_packages.constEnd()) {
        plan.contentType = kBinary;
        plan.body = *it;
        return plan;
    } else if (request.path == MakerServer::kOfflineToolPath) {
        plan.contentType = kHtml;
        plan.body = QByteArrayLiteral(
            "<!DOCTYPE html>\n<html><head><title>R1/R2 Firmware Upgrade Tool</title></head>"
            "<body><h1>R1/R2 Firmware Upgrade Tool</h1><p>The offline upgrade tool of the KT40 interfaces.</p>"
            "</body></html>\n");
        return plan;
    } else {
        plan.status = 404;
    }
    plan.contentType = kHtml;
    plan.body = htmlPage(plan.status);
    return plan;
}

// A project without an entry leaves the array empty, which gives "[]" with status 200, not a 404.
MakerState::Plan MakerState::versionPlan(const QString& path, const QString& project) const
{
    const auto& page = path == MakerServer::kInfoPath ? m_upInfo : m_upInfoLocal;
    QJsonArray answer;
    if (const auto it = page.constFind(project); it != page.constEnd()) {
        QJsonObject element{
            {QStringLiteral("f_ver"), it->version},
            {QStringLiteral("f_remark"), it->remark},
            {QStringLiteral("f_remark_en"), it->remarkEn},
        };
        if (it->withSha256) {
            // The digest is worked out anew for each request, so it follows a file replaced by
            // setFirmwareFile() or setPackage(). An override wins even when the project has no
            // file.
            const QString sha = it->sha256Override.isEmpty() ? fileSha256For(path, project) : it->sha256Override;
            if (!sha.isEmpty())
                element.insert(QStringLiteral("f_sha256"), sha);
        }
        answer.append(element);
    }
    Plan plan;
    plan.contentType = kJson;
    plan.body = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    return plan;
}

QString MakerState::fileSha256For(const QString& path, const QString& project) const
{
    if (const auto serial = firmwareSerialOfProject().constFind(project); serial != firmwareSerialOfProject().constEnd()) {
        const auto file = m_firmware.constFind(*serial);
        return file == m_firmware.constEnd() ? QString() : QString::fromLatin1(sha256Hex(*file));
    }
    if (project == kProgramProject) {
        const QString pkg = path == MakerServer::kInfoPath ? MakerServer::kReleasePackagePath : MakerServer::kTestPackagePath;
        const auto file = m_packages.constFind(pkg);
        return file == m_packages.constEnd() ? QString() : QString::fromLatin1(sha256Hex(*file));
    }
    return {};
}

void MakerState::applyFault(FaultEntry& entry, Plan& plan)
{
    const MakerServer::Fault& f = entry.fault;
    // Saved before a status or redirect page changes it: a fault with status 503 and body "[]" on
    // a version page still goes out as JSON.
    const QByteArray endpointType = plan.contentType;
    int status = f.status;
    // With {503, 200} and status 0, the first request gets 503, the second 200, and from the third
    // on status 0 leaves the endpoint's own answer.
    if (entry.used < f.statusSequence.size())
        status = f.statusSequence.at(entry.used);
    ++entry.used;

    if (!f.redirectTo.isEmpty()) {
        // A status of 301 is kept; 0, 200 or 503 becomes 302, since a redirect needs a 3xx status.
        plan.status = isRedirect(status) ? status : 302;
        // Encoded for use in a header: a space in the path becomes %20.
        plan.location = QUrl(f.redirectTo).toEncoded();
        plan.contentType = kHtml;
        plan.body = htmlPage(plan.status);
    } else if (status != 0 && status != plan.status) {
        // A 2xx keeps what the endpoint would send; an error or redirect
        // status gets the page a server sends with it.
        if (status < 200 || status >= 300) {
            plan.contentType = kHtml;
            plan.body = htmlPage(status);
        }
        plan.status = status;
    }
    // Comes after the status handling so that a set body also replaces the error or redirect page.
    if (f.body) {
        plan.body = *f.body;
        plan.contentType = endpointType;
    }
    if (!f.contentType.isEmpty())
        plan.contentType = f.contentType;
    plan.sendLength = !f.omitContentLength;
    plan.announcedLength = f.announcedLength;
    plan.headerDelayMs = qMax(0, f.headerDelayMs);
    plan.stallAfterBytes = f.stallAfterBytes;
    plan.cutAfterBytes = f.cutAfterBytes;
    // Taken over only as a pair; if either is 0 or less, the plan keeps its own defaults.
    if (f.throttleBytes > 0 && f.throttleIntervalMs > 0) {
        plan.throttleBytes = f.throttleBytes;
        plan.throttleIntervalMs = f.throttleIntervalMs;
    }
}

QList<MakerServer::Request> MakerState::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_log;
}

int MakerState::requestCount(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    if (path.isEmpty())
        return int(m_log.size());
    return int(std::count_if(m_log.cbegin(), m_log.cend(), [&](const MakerServer::Request& r) { return r.path == path; }));
}

void MakerState::clearRequests()
{
    QMutexLocker lock(&m_mutex);
    m_log.clear();
}

int MakerState::inFlight() const
{
    QMutexLocker lock(&m_mutex);
    return m_inFlight;
}

qint64 MakerState::elapsedMs() const
{
    QMutexLocker lock(&m_mutex);
    return m_clock.elapsed();
}

// The log isn't cleared, so entries kept from an earlier run still carry times of the old clock.
void MakerState::restartClock()
{
    QMutexLocker lock(&m_mutex);
    m_clock.restart();
}

QByteArray MakerState::sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray MakerState::reasonPhrase(int status)
{
    if (status == 200)
        return QByteArrayLiteral("OK");  // Qt's name is "Ok"
    const char* key = QMetaEnum::fromType<QHttpServerResponder::StatusCode>().valueToKey(status);
    if (!key)
        return QByteArrayLiteral("Status");
    QString name = QString::fromLatin1(key);
    // Splits the enum's name where a small letter meets a capital: "NotFound" becomes "Not Found".
    name.replace(QRegularExpression(QStringLiteral("([a-z])([A-Z])")), QStringLiteral("\\1 \\2"));
    return name.toLatin1();
}
