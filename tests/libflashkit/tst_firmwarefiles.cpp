// The flashing tool's progress file as the dialog reads it, and the
// downloaded firmware files: their folder, their names and their check.

#include "TestMain.h"

#include "FirmwareFiles.h"
#include "ProgressFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using Flashkit::detail::FirmwareFiles;
using Flashkit::detail::ProgressFile;

// Checks how the last line of the progress file is read and parsed, and how the firmware file code
// picks folders, builds names and verifies digests. The tests are data driven: a slot ending in
// _data fills a table, and Qt Test runs the slot of the same name once per row, with QFETCH
// reading the columns by name. The enums are declared as metatypes so that they can be such
// columns. File contents are tried in temporary folders, while the folder tests work under the
// home directory and depend on one environment variable, which is cleared before each run.
Q_DECLARE_METATYPE(ProgressFile::State)
Q_DECLARE_METATYPE(ProgressFile::Line::Kind)
Q_DECLARE_METATYPE(FirmwareFiles::Check)

namespace {

// Empty bytes are a valid input: write() then returns 0, which equals the size, and an empty file
// is left behind. The QFile closes on return, so the code under test finds the bytes on disk.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Gives 64 lower-case hex digits, the form the digest tests take as normal. Empty input has a
// digest too, which the "empty file" row of check_data() uses.
QString sha256Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

class TestFirmwareFiles : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each data row, so a value set by one row of downloadFolder() can't
    // reach the next row or ownFolderIsForThisUserOnly(), which needs the per-user folder.
    void init() { qunsetenv("ALLUSERSPROFILE"); }

    void progressFileLiesInTheHome()
    {
        QCOMPARE(ProgressFile::path(), QDir::homePath() + "/AppData/Roaming/KelvoToneBench2x2/Firmware_bin.txt");
    }

    // The last line of the file, trimmed, read from its end only.
    void lastLine_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<ProgressFile::State>("state");
        QTest::addColumn<QString>("line");
        const QByteArray head(256 * 1024, 'x');
        // For Missing and Empty only the state is compared, so the line column has no effect in
        // these two rows.
        QTest::newRow("no file") << QByteArray() << false << ProgressFile::State::Missing << QString();
        QTest::newRow("empty file") << QByteArray() << true << ProgressFile::State::Empty << QString();
        QTest::newRow("one line") << QByteArray("37%\n") << true << ProgressFile::State::HasLine << "37%";
        QTest::newRow("no final line break") << QByteArray("10%\n37%") << true << ProgressFile::State::HasLine << "37%";
        QTest::newRow("the last of several") << QByteArray("0%\n10%\n20%\nsuccess 1\n") << true
                                             << ProgressFile::State::HasLine << "success 1";
        QTest::newRow("blanks and CR trimmed") << QByteArray("10%\n  success 1 \r\n") << true
                                               << ProgressFile::State::HasLine << "success 1";
        // Only the final line break is dropped. What follows the first one is an empty last line,
        // and the reader must report it as such instead of stepping back to "37%".
        QTest::newRow("an empty last line") << QByteArray("37%\n\n") << true << ProgressFile::State::HasLine << "";
        QTest::newRow("a long file") << head + "\n42%\n" << true << ProgressFile::State::HasLine << "42%";
        // The window begins inside the last line: cut, it would read as "0%".
        QTest::newRow("a last line cut by the window is no line")
            << QByteArray("7") + QByteArray(ProgressFile::kTailBytes - 2, '0') + "%\n" << true
            << ProgressFile::State::HasLine << "";
    }
    // In the cut-line row the content is 1 + (kTailBytes - 2) + 2 = kTailBytes + 1 bytes, so a
    // window of kTailBytes misses just the leading 7. The zeros and the percent sign that remain
    // must not pass for progress.
    void lastLine()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(ProgressFile::State, state);
        QFETCH(QString, line);
        QTemporaryDir dir;
        const QString path = dir.filePath("Firmware_bin.txt");
        if (exists)
            QVERIFY(writeFile(path, content));
        // A non-empty start value makes the rows that expect "" meaningful: they fail if
        // lastLine() reports HasLine without writing the string.
        QString read = QStringLiteral("untouched");
        QCOMPARE(ProgressFile::lastLine(path, &read), state);
        if (state == ProgressFile::State::HasLine)
            QCOMPARE(read, line);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<ProgressFile::Line::Kind>("kind");
        // Holds the percentage for Progress rows and the status for Finished rows. For Other it is
        // a filler that parse() doesn't compare.
        QTest::addColumn<int>("value");
        QTest::newRow("progress") << "37%" << ProgressFile::Line::Progress << 37;
        QTest::newRow("zero") << "0%" << ProgressFile::Line::Progress << 0;
        QTest::newRow("complete") << "100%" << ProgressFile::Line::Progress << 100;
        QTest::newRow("not a number") << "abc%" << ProgressFile::Line::Other << 0;
        QTest::newRow("no percent sign") << "50" << ProgressFile::Line::Other << 0;
        QTest::newRow("success") << "success 1" << ProgressFile::Line::Finished << 1;
        QTest::newRow("failure status") << "success 0" << ProgressFile::Line::Finished << 0;
        QTest::newRow("other status") << "success 7" << ProgressFile::Line::Finished << 7;
        // A missing status gives 0, the same as "success 0", so a half-written line can't be taken
        // for status 1.
        QTest::newRow("no status") << "success" << ProgressFile::Line::Finished << 0;
        QTest::newRow("status after blanks") << "success   1" << ProgressFile::Line::Finished << 1;
        // The leading word decides before the percent sign does. The rest, "1%", is no whole
        // number, so the status falls back to 0 and not to 1.
        QTest::newRow("a success line ending in %") << "success 1%" << ProgressFile::Line::Finished << 0;
        QTest::newRow("anything else") << "flashing block 7" << ProgressFile::Line::Other << 0;
    }
    void parse()
    {
        QFETCH(QString, line);
        QFETCH(ProgressFile::Line::Kind, kind);
        QFETCH(int, value);
        const ProgressFile::Line parsed = ProgressFile::parse(line);
        QCOMPARE(parsed.kind, kind);
        if (kind == ProgressFile::Line::Progress)
            QCOMPARE(parsed.percent, value);
        if (kind == ProgressFile::Line::Finished)
            QCOMPARE(parsed.status, value);
    }

    // A version the server gives becomes part of a file name: digits and dots only.
    void acceptedVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("accepted");
        QTest::newRow("three fields") << "1.3.0" << "1.3.0";
        // "104" is both a valid input and the fallback for refused ones, so this row alone can't
        // tell acceptance from refusal.
        QTest::newRow("the unknown version") << "104" << "104";
        QTest::newRow("four fields") << "1.2.3.4" << "1.2.3.4";
        QTest::newRow("climbs out") << "../../x" << "104";
        QTest::newRow("climbs out after a version") << "1.2.0/../../y" << "104";
        QTest::newRow("markup") << "<b>1</b>" << "104";
        // In many regular expression dialects "$" also matches before a final line break. This row
        // demands a match on the whole string.
        QTest::newRow("a line break after a version") << "1.2.0\n" << "104";
        QTest::newRow("empty") << "" << "104";
        QTest::newRow("a field too long") << "1.123456.0" << "104";
        QTest::newRow("five fields") << "1.2.3.4.5" << "104";
        // These are digits by Unicode's classes, so a check such as QChar::isDigit() would let
        // them through. Only ASCII digits count.
        QTest::newRow("other digits") << QString::fromUtf8("١.٢.٣") << "104";
    }
    void acceptedVersion()
    {
        QFETCH(QString, version);
        QFETCH(QString, accepted);
        QCOMPARE(FirmwareFiles::acceptedVersion(version), accepted);
        const QString folder = QDir::homePath() + "/fw";
        // filePath() gets the raw version, not the accepted one, so it has to apply the rule
        // itself. For "../../x" the result must be R2_PC104.bin directly inside the folder.
        const QString path = FirmwareFiles::filePath(folder, "R2", "_PC", version);
        QCOMPARE(QFileInfo(path).absolutePath(), folder);
        QCOMPARE(QFileInfo(path).fileName(), "R2_PC" + accepted + ".bin");
    }

    void acceptedSha256_data()
    {
        QTest::addColumn<QString>("digest");
        QTest::addColumn<QString>("accepted");
        const QString lower = sha256Of("firmware");
        QTest::newRow("lower case") << lower << lower;
        // Upper case is accepted but comes back in lower case, so later comparisons can rely on
        // one form.
        QTest::newRow("upper case") << lower.toUpper() << lower;
        QTest::newRow("too short") << lower.left(63) << "";
        QTest::newRow("not hex") << QString(64, 'g') << "";
        // All 64 digits are right here, and the one extra character is enough for refusal, which
        // is reported as an empty string.
        QTest::newRow("trailing line break") << lower + "\n" << "";
        QTest::newRow("empty") << "" << "";
    }
    void acceptedSha256()
    {
        QFETCH(QString, digest);
        QFETCH(QString, accepted);
        QCOMPARE(FirmwareFiles::acceptedSha256(digest), accepted);
    }

    // "ALLUSERSPROFILE" is unset on this platform: the downloads then go to a
    // folder of this user, never to "/Kelvo" at the root.
    void downloadFolder_data()
    {
        QTest::addColumn<QByteArray>("allUsers");
        QTest::addColumn<QString>("folder");
        const QString own = QDir::homePath() + "/AppData/Roaming/KelvoToneBench2x2/firmware";
        QTest::newRow("unset") << QByteArray() << own;
        // A relative value would make the folder depend on the working directory, so it is treated
        // like an unset one.
        QTest::newRow("relative") << QByteArray("Users/Public") << own;
        QTest::newRow("absolute") << QFile::encodeName(QDir::homePath() + "/all")
                                  << QDir::homePath() + "/all/Kelvo/Kelvo Bridge/kelvoExe";
    }
    void downloadFolder()
    {
        QFETCH(QByteArray, allUsers);
        QFETCH(QString, folder);
        // An empty column stands for "unset": the variable is then left as init() cleared it.
        if (!allUsers.isEmpty())
            qputenv("ALLUSERSPROFILE", allUsers);
        QCOMPARE(FirmwareFiles::downloadFolder(), folder);
        QVERIFY(FirmwareFiles::prepareFolder(folder));
        QVERIFY(QFileInfo(folder).isDir());
        // Looks at the real root of the file system, so it also fails on a machine that already
        // has such a folder.
        QVERIFY(!QFileInfo::exists("/Kelvo"));
    }

    void ownFolderIsForThisUserOnly()
    {
        const QString folder = FirmwareFiles::downloadFolder();
        // The folder is made beforehand so that prepareFolder() meets an existing one with mode
        // 0745. It has to tighten that, not merely create new folders with narrow rights.
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                  | QFile::ExeOther | QFile::ReadGroup));
        QVERIFY(FirmwareFiles::prepareFolder(folder));
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                          | QFile::WriteOther | QFile::ExeOther;
        const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        // Masked because QFileInfo also reports the rights of the current user as separate flags,
        // so the whole value would not equal the owner's bits.
        QCOMPARE(QFileInfo(folder).permissions() & others, QFile::Permissions());
        QCOMPARE(QFileInfo(folder).permissions() & owner, owner);
    }

    void check_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<FirmwareFiles::Check>("check");
        const QByteArray firmware("FW-155 image");
        QTest::newRow("the named file") << firmware << true << sha256Of(firmware) << FirmwareFiles::Check::Good;
        QTest::newRow("digest in upper case") << firmware << true << sha256Of(firmware).toUpper()
                                              << FirmwareFiles::Check::Good;
        // Both contents are 12 bytes long and differ in one digit, so a comparison of sizes would
        // not notice the change.
        QTest::newRow("another file") << QByteArray("FW-156 image") << true << sha256Of(firmware)
                                      << FirmwareFiles::Check::Mismatch;
        QTest::newRow("no digest") << firmware << true << "" << FirmwareFiles::Check::NoDigest;
        // Emptiness is judged before the missing digest, so the result is Empty and not NoDigest.
        QTest::newRow("no digest, an empty file") << QByteArray() << true << "" << FirmwareFiles::Check::Empty;
        // A digest the server gave is compared, even one that is no SHA-256.
        QTest::newRow("a broken digest") << firmware << true << "1234" << FirmwareFiles::Check::Mismatch;
        // The first 64 characters match the file, so comparing only a prefix would wrongly give
        // Good.
        QTest::newRow("a digest of another length")
            << firmware << true << sha256Of(firmware) + "00" << FirmwareFiles::Check::Mismatch;
        // The digest does match the empty content, yet an empty file must never count as Good.
        QTest::newRow("empty file") << QByteArray() << true << sha256Of({}) << FirmwareFiles::Check::Empty;
        QTest::newRow("no file") << QByteArray() << false << sha256Of(firmware) << FirmwareFiles::Check::Missing;
    }
    void check()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(QString, expected);
        QFETCH(FirmwareFiles::Check, check);
        QTemporaryDir dir;
        const QString path = dir.filePath("R2_PC1.3.0.bin");
        if (exists)
            QVERIFY(writeFile(path, content));
        QCOMPARE(FirmwareFiles::check(path, expected), check);
    }

    // A folder exists on disk, so a plain existence test would let it pass. It must be Missing, as
    // must an empty path, even though a well-formed digest is given.
    void aFolderIsNoFirmwareFile()
    {
        QTemporaryDir dir;
        QCOMPARE(FirmwareFiles::check(dir.path(), sha256Of("x")), FirmwareFiles::Check::Missing);
        QCOMPARE(FirmwareFiles::check(QString(), sha256Of("x")), FirmwareFiles::Check::Missing);
    }
};

TB_TEST_GUILESS_MAIN(TestFirmwareFiles)
#include "tst_firmwarefiles.moc"
