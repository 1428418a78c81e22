/*
 * Chooses the download folder, names the files in it and compares a file with the digest the
 * server gave. filePath() filters the version itself, while prefix and side go into the name
 * unchanged. check() is the entry point for judging a file and relies on the other digest
 * functions.
 */
#include "FirmwareFiles.h"

#include "ProgressFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace Flashkit::detail {

namespace {

const QString kUnknownVersion = QStringLiteral("104");

QString userFolder()
{
    return ProgressFile::folder() + QStringLiteral("/firmware");
}

} // namespace

QString FirmwareFiles::downloadFolder()
{
    const QString all = qEnvironmentVariable("ALLUSERSPROFILE");
    // A relative value is passed over, as it would depend on the working directory.
    if (!all.isEmpty() && QDir::isAbsolutePath(all))
        return QDir::cleanPath(all + QStringLiteral("/Kelvo/Kelvo Bridge") + QStringLiteral("/kelvoExe"));
    return QDir::cleanPath(userFolder());
}

bool FirmwareFiles::prepareFolder(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return false;
    // The comparison is textual, so the folder must come in the cleaned form that downloadFolder()
    // returns. A folder that already exists has its permissions set again too.
    if (folder != QDir::cleanPath(userFolder()))
        return true;
    return QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString FirmwareFiles::acceptedVersion(const QString& version)
{
    // One to four groups of one to five digits: "1.2.3" passes, "1..2" and "v1.2" become "104".
    static const QRegularExpression rule(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,5}(\\.[0-9]{1,5}){0,3}")));
    return rule.match(version).hasMatch() ? version : kUnknownVersion;
}

QString FirmwareFiles::acceptedSha256(const QString& digest)
{
    static const QRegularExpression rule(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F]{64}")));
    return rule.match(digest).hasMatch() ? digest.toLower() : QString();
}

QString FirmwareFiles::filePath(const QString& folder, const QString& prefix, const QString& side,
                                const QString& version)
{
    return QDir(folder).filePath(prefix + side + acceptedVersion(version) + QStringLiteral(".bin"));
}

FirmwareFiles::Check FirmwareFiles::check(const QString& path, const QString& expectedSha256)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return Check::Missing;
    if (info.size() <= 0)
        return Check::Empty;
    if (expectedSha256.trimmed().isEmpty())
        return Check::NoDigest;
    // A digest that is no SHA-256 matches no file.
    const QString expected = acceptedSha256(expectedSha256.trimmed());
    // sha256() returns an empty string for a file it cannot read, which never equals a 64-digit
    // digest, so a read error counts as Mismatch.
    return !expected.isEmpty() && sha256(path) == expected ? Check::Good : Check::Mismatch;
}

const char* FirmwareFiles::describe(Check check)
{
    switch (check) {
    case Check::Good:
        return "matches the server's SHA-256";
    case Check::Missing:
        return "missing";
    case Check::Empty:
        return "empty";
    case Check::NoDigest:
        return "without a SHA-256 from the server";
    case Check::Mismatch:
        return "different from the server's SHA-256";
    }
    return "";
}

QString FirmwareFiles::sha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The hash reads the device piece by piece, so the whole file is never held in memory.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace Flashkit::detail
