// What libPlugbay opens: no file's code runs unless the file is a plug-in.
// Loading refuses what scanning refuses (a link named *.pbx, whatever its
// target), and every file is read with libelf before dlopen: a shared object
// (not an executable) of this machine and word size that exports pbx_entry.
// The fixtures' constructors leave a mark, so a file whose code ran shows.
#include "StderrCapture.h"
#include "TestMain.h"
#include "outside/plugbay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <elf.h>

namespace {

bool copyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Overwrites bytes of a file at an offset (ELF header fields).
bool patch(const QString& path, qint64 offset, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.seek(offset) && file.write(bytes) == bytes.size();
}

QByteArray le16(quint16 value)
{
    return QByteArray(1, char(value & 0xFF)) + QByteArray(1, char(value >> 8));
}

quint16 otherMachine()
{
#if defined(__x86_64__)
    return EM_AARCH64;
#else
    return EM_X86_64;
#endif
}

bool waitForScan()
{
    QElapsedTimer t;
    t.start();
    while (getScanProgress() < 1.0f) {
        if (t.elapsed() > 10000)
            return false;
        QTest::qWait(20);
    }
    return true;
}

} // namespace

class TestPlugbayLoadCheck : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void onlyPluginsRun_data();
    void onlyPluginsRun();
    void scanningRunsNoneOfThem();
    void failedOpenLogsWhy();

private:
    // Makes the file of one case in m_dir; its path.
    QString makeCase(const QString& kind);
    QString marker() const { return m_dir.path() + QStringLiteral("/marker.txt"); }

    QTemporaryDir m_dir;
};

void TestPlugbayLoadCheck::init()
{
    QVERIFY(m_dir.isValid());
    QFile::remove(marker());
    qputenv("PBX_MARKER_FILE", QFile::encodeName(marker()));
}

QString TestPlugbayLoadCheck::makeCase(const QString& kind)
{
    const QString path = m_dir.path() + QLatin1Char('/') + QString(kind).replace(QLatin1Char(' '), QLatin1Char('_'))
                         + QStringLiteral(".pbx");
    QFile::remove(path);
    const QString plugin = m_dir.path() + QStringLiteral("/plugin-copy.bin");
    if (!QFileInfo::exists(plugin) && !copyFile(PBX_MARKER, plugin))
        return {};
    bool made = false;
    if (kind == QLatin1String("plug-in")) {
        made = copyFile(PBX_MARKER, path);
    } else if (kind == QLatin1String("link to a plain shared object")) {
        made = QFile::link(MARKER_PLAIN, path);
    } else if (kind == QLatin1String("link to a plug-in")) {
        made = QFile::link(plugin, path);
    } else if (kind == QLatin1String("plain shared object")) {
        made = copyFile(MARKER_PLAIN, path);
    } else if (kind == QLatin1String("other machine")) {
        made = copyFile(plugin, path) && patch(path, 18, le16(otherMachine()));
    } else if (kind == QLatin1String("executable type")) {
        made = copyFile(plugin, path) && patch(path, 16, le16(ET_EXEC));
    } else if (kind == QLatin1String("other word size")) {
        made = copyFile(plugin, path) && patch(path, EI_CLASS, QByteArray(1, char(ELFCLASS32)));
    } else if (kind == QLatin1String("executable")) {
        made = copyFile(PLUGBAY_CHILD, path);
    } else if (kind == QLatin1String("static executable")) {
        made = copyFile(PBX_STATIC_PIE, path);
    }
    return made ? path : QString();
}

void TestPlugbayLoadCheck::onlyPluginsRun_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("reason");
    QTest::newRow("plug-in") << "plug-in" << true << "";
    QTest::newRow("link named .pbx to a plain shared object") << "link to a plain shared object" << false
                                                              << "is a symbolic link";
    QTest::newRow("link named .pbx to a plug-in") << "link to a plug-in" << false << "is a symbolic link";
    QTest::newRow("plain shared object named .pbx") << "plain shared object" << false
                                                    << "exports no pbx_entry function";
    QTest::newRow("plug-in for another machine") << "other machine" << false << "built for another machine";
    QTest::newRow("plug-in marked as an executable") << "executable type" << false << "is not a shared object";
    QTest::newRow("plug-in for another word size") << "other word size" << false << "";
    QTest::newRow("program named .pbx") << "executable" << false << "is an executable";
    // No interpreter, ELF type of a shared object, pbx_entry exported: only
    // its dynamic flags say it is a program.
    QTest::newRow("static position-independent program named .pbx") << "static executable" << false
                                                                     << "is an executable";
}

void TestPlugbayLoadCheck::onlyPluginsRun()
{
    QFETCH(QString, kind);
    QFETCH(bool, loads);
    QFETCH(QString, reason);
    const QString path = makeCase(kind);
    QVERIFY2(!path.isEmpty(), qPrintable(kind));

    StderrCapture err(m_dir.path() + QStringLiteral("/stderr.txt"));
    const int64_t handle = loadPluginByName(path.toUtf8().constData(), "");
    const QString log = QString::fromUtf8(err.text());
    err.restore();

    QCOMPARE(handle > 0, loads);
    QCOMPARE(QFileInfo::exists(marker()), loads);
    if (!loads) {
        QVERIFY2(log.contains(QStringLiteral("[Plugbay] refused ") + path), qPrintable(log));
        QVERIFY2(log.contains(reason), qPrintable(log));
    } else {
        unloadPlugin(handle);
    }
}

void TestPlugbayLoadCheck::scanningRunsNoneOfThem()
{
    // A folder of everything that is not a plug-in: a scan lists none and
    // runs none.
    const QString folder = m_dir.path() + QStringLiteral("/scan");
    QVERIFY(QDir().mkpath(folder));
    for (const char* kind : {"link to a plain shared object", "plain shared object", "other machine",
                             "executable type", "other word size", "executable", "static executable"}) {
        const QString made = makeCase(QString::fromLatin1(kind));
        QVERIFY(!made.isEmpty());
        const QString target = folder + QLatin1Char('/') + QFileInfo(made).fileName();
        QVERIFY(QFileInfo(made).isSymLink() ? QFile::link(QFileInfo(made).symLinkTarget(), target)
                                            : QFile::rename(made, target));
    }
    scanVstDirectory(folder.toUtf8().constData());
    QVERIFY(waitForScan());
    QCOMPARE(getScannedPluginCount(), 0);
    QVERIFY(!QFileInfo::exists(marker()));
}

void TestPlugbayLoadCheck::failedOpenLogsWhy()
{
    // Passes every check, then dlopen itself refuses: its words reach the log.
    StderrCapture err(m_dir.path() + QStringLiteral("/stderr.txt"));
    const int64_t handle = loadPluginByName(PBX_UNRESOLVED, "");
    const QString log = QString::fromUtf8(err.text());
    err.restore();
    QVERIFY(handle <= 0);
    QVERIFY2(log.contains(QStringLiteral("[Plugbay] cannot open")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("tb_function_nobody_defines")), qPrintable(log));
}

TB_TEST_MAIN(TestPlugbayLoadCheck)
#include "tst_plugbay_loadcheck.moc"
