/*
 * Turns a JSON scenario into calls on a MakerServer in two passes, so a scenario with a mistake in
 * its last entry leaves the server as it was. applyFile() parses a file and hands its object to
 * apply(), where a Reader checks the sections and queues one Step for each entry. The steps
 * capture their values by copy and run in the order they were queued: versions, localVersions,
 * firmware, packages, then faults.
 */
#include "MakerScenario.h"

#include "MakerServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

namespace {

// The scenario turned into calls on the server, made only once all of it
// has been read without a fault.
using Step = std::function<void(MakerServer&)>;

struct Reader
{
    QList<Step> steps;
    QString error;

    // Keeps the first reason, since a caller may fail again with a broader one: when onlyKeys()
    // has named an unknown key, the general text versions() adds is dropped. The result is false
    // in each case, so callers can return it directly.
    bool fail(const QString& why)
    {
        if (error.isEmpty())
            error = why;
        return false;
    }

    // Refuses unknown keys, so a misspelt one is reported rather than ignored. Missing keys pass;
    // whoever needs one checks for it.
    bool onlyKeys(const QJsonObject& o, const QStringList& keys, const QString& where)
    {
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!keys.contains(it.key()))
                return fail(QStringLiteral("%1: unknown key \"%2\"").arg(where, it.key()));
        }
        return true;
    }

    bool versions(const QJsonValue& value, MakerServer::InfoPage page, const QString& where)
    {
        if (!value.isObject())
            return fail(QStringLiteral("%1: an object of projects expected").arg(where));
        const QJsonObject projects = value.toObject();
        for (auto it = projects.begin(); it != projects.end(); ++it) {
            const QString at = where + u'.' + it.key();
            // toObject() gives an empty object for any other type, which onlyKeys() would accept,
            // hence the separate isObject() test below.
            const QJsonObject o = it.value().toObject();
            if (!it.value().isObject() || !onlyKeys(o, {"f_ver", "f_remark", "f_remark_en", "f_sha256"}, at))
                return fail(QStringLiteral("%1: an object with \"f_ver\", \"f_remark\", \"f_remark_en\", \"f_sha256\" expected").arg(at));
            MakerServer::VersionInfo info;
            info.version = o.value("f_ver").toString();
            info.remark = o.value("f_remark").toString();
            info.remarkEn = o.value("f_remark_en").toString();
            const QJsonValue sha = o.value("f_sha256");
            // Absent, the key leaves both fields at their defaults; false clears withSha256; a
            // text becomes the override. Everything else is refused, true and null included.
            if (sha.isBool() && !sha.toBool())
                info.withSha256 = false;
            else if (sha.isString())
                info.sha256Override = sha.toString();
            else if (!sha.isUndefined())
                return fail(QStringLiteral("%1.f_sha256: a text or false expected").arg(at));
            const QString project = it.key();
            steps.append([project, info, page](MakerServer& s) { s.setVersionInfo(project, info, page); });
        }
        return true;
    }

    bool fileBytes(const QJsonValue& value, const QByteArray& seed, const QString& where, QByteArray& bytes)
    {
        const QJsonObject o = value.toObject();
        // Together with onlyKeys(), a size of 1 means exactly one of the two keys: {} and an
        // object with both are refused.
        if (!value.isObject() || !onlyKeys(o, {"size", "file"}, where) || o.size() != 1)
            return fail(QStringLiteral("%1: {\"size\": n} or {\"file\": path} expected").arg(where));
        if (o.contains("size")) {
            // The default of -1 sends a value that is not a number, such as "5" in quotes, into
            // the range error below. 0 gives an empty file, and 1073741824 is the largest size
            // accepted.
            const qint64 size = qint64(o.value("size").toDouble(-1));
            if (size < 0 || size > (qint64(1) << 30))
                return fail(QStringLiteral("%1.size: 0 .. 1 GiB expected").arg(where));
            bytes = MakerServer::defaultBytes(seed, size);
            return true;
        }
        // A relative path is resolved against the working directory of the process, not the folder
        // of the scenario file. The bytes are read now, so an unreadable file is found before any
        // step runs.
        QFile file(o.value("file").toString());
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("%1.file: cannot read %2: %3").arg(where, file.fileName(), file.errorString()));
        bytes = file.readAll();
        return true;
    }

    bool fault(const QJsonValue& value, const QString& where, MakerServer::Fault& f)
    {
        const QJsonObject o = value.toObject();
        if (!value.isObject()
            || !onlyKeys(o,
                         {"status", "statusSequence", "body", "contentType", "headerDelayMs", "stallAfterBytes",
                          "cutAfterBytes", "throttleBytes", "throttleIntervalMs", "omitContentLength", "redirectTo",
                          "announcedLength"},
                         where)) {
            return fail(QStringLiteral("%1: an object of fault fields expected").arg(where));
        }
        // The conversions further down replace a wrong type by their default without a word:
        // "status": "500" would become 0. This loop refuses it first. A key that is not listed as
        // text, flag or list has to be a number.
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString& key = it.key();
            const QJsonValue v = it.value();
            const bool text = key == "body" || key == "contentType" || key == "redirectTo";
            const bool flag = key == "omitContentLength";
            const bool list = key == "statusSequence";
            if ((text && !v.isString()) || (flag && !v.isBool()) || (list && !v.isArray())
                || (!text && !flag && !list && !v.isDouble())) {
                return fail(QStringLiteral("%1.%2: wrong type").arg(where, key));
            }
        }
        f.status = o.value("status").toInt(0);
        for (const QJsonValue& s : o.value("statusSequence").toArray()) {
            if (!s.isDouble())
                return fail(QStringLiteral("%1.statusSequence: numbers expected").arg(where));
            f.statusSequence.append(s.toInt());
        }
        // An absent body leaves the field as Fault initialises it, while "body": "" assigns an
        // empty one.
        if (o.contains("body"))
            f.body = o.value("body").toString().toUtf8();
        f.contentType = o.value("contentType").toString().toUtf8();
        f.headerDelayMs = o.value("headerDelayMs").toInt(0);
        f.stallAfterBytes = qint64(o.value("stallAfterBytes").toDouble(-1));
        f.cutAfterBytes = qint64(o.value("cutAfterBytes").toDouble(-1));
        f.throttleBytes = qint64(o.value("throttleBytes").toDouble(0));
        f.throttleIntervalMs = o.value("throttleIntervalMs").toInt(0);
        f.omitContentLength = o.value("omitContentLength").toBool(false);
        f.announcedLength = qint64(o.value("announcedLength").toDouble(-1));
        f.redirectTo = o.value("redirectTo").toString();
        return true;
    }

    bool read(const QJsonObject& scenario)
    {
        if (!onlyKeys(scenario, {"versions", "localVersions", "firmware", "packages", "faults"}, QStringLiteral("scenario")))
            return false;
        // Without this check a section of the wrong type would read as an empty object and be
        // skipped in silence. The two version sections are checked in versions().
        for (const char* key : {"firmware", "packages", "faults"}) {
            if (scenario.contains(key) && !scenario.value(key).isObject())
                return fail(QStringLiteral("%1: an object expected").arg(QLatin1String(key)));
        }
        // Queued before localVersions, so for a project named in both, the call for UpInfoLocal
        // comes after the one for both pages.
        if (scenario.contains("versions") && !versions(scenario.value("versions"), MakerServer::InfoPage::Both, "versions"))
            return false;
        if (scenario.contains("localVersions")
            && !versions(scenario.value("localVersions"), MakerServer::InfoPage::UpInfoLocal, "localVersions")) {
            return false;
        }
        const QJsonObject firmware = scenario.value("firmware").toObject();
        for (auto it = firmware.begin(); it != firmware.end(); ++it) {
            bool ok = false;
            // ok is needed because toInt() returns 0 on failure, which is also what the key "0"
            // gives. A key such as "12a" is refused before its bytes are made or read.
            const int serial = it.key().toInt(&ok);
            QByteArray bytes;
            if (!ok)
                return fail(QStringLiteral("firmware.%1: a serial number expected").arg(it.key()));
            // The seed comes from the key: serial 12 uses "firmware-12", so the generated bytes
            // depend on the entry and not on its place in the scenario.
            if (!fileBytes(it.value(), "firmware-" + it.key().toLatin1(), "firmware." + it.key(), bytes))
                return false;
            steps.append([serial, bytes](MakerServer& s) { s.setFirmwareFile(serial, bytes); });
        }
        const QJsonObject packages = scenario.value("packages").toObject();
        for (auto it = packages.begin(); it != packages.end(); ++it) {
            const QString path = it.key();
            QByteArray bytes;
            if (!path.startsWith(u'/'))
                return fail(QStringLiteral("packages.%1: a path beginning with / expected").arg(path));
            if (!fileBytes(it.value(), path.toUtf8(), "packages." + path, bytes))
                return false;
            steps.append([path, bytes](MakerServer& s) { s.setPackage(path, bytes); });
        }
        const QJsonObject faults = scenario.value("faults").toObject();
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            MakerServer::Fault f;
            if (!fault(it.value(), "faults." + it.key(), f))
                return false;
            const QString target = it.key();
            // The key is passed on as it stands; unlike the keys of firmware and packages, its
            // form is not checked here.
            steps.append([target, f](MakerServer& s) { s.setFault(target, f); });
        }
        return true;
    }
};

} // namespace

bool MakerScenario::apply(const QJsonObject& scenario, MakerServer& server, QString* error)
{
    Reader reader;
    if (!reader.read(scenario)) {
        if (error)
            *error = reader.error;
        return false;
    }
    for (const Step& step : reader.steps)
        step(server);
    return true;
}

bool MakerScenario::applyFile(const QString& path, MakerServer& server, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    // False both for text that does not parse and for valid JSON of another kind. parse.error
    // tells them apart: broken text reports its offset, while [1] reports that an object is
    // expected.
    if (!doc.isObject()) {
        if (error) {
            *error = parse.error != QJsonParseError::NoError
                ? QStringLiteral("%1: %2 at offset %3").arg(path, parse.errorString()).arg(parse.offset)
                : QStringLiteral("%1: a JSON object expected").arg(path);
        }
        return false;
    }
    return apply(doc.object(), server, error);
}
