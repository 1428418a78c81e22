// No compile line names the clone's folder or its build folder where ccache
// cannot make the path relative. With the tree's settings
// (cmake/TbBuildSpeed.cmake) ccache rewrites an absolute path under the source
// root only where it stands as a path argument of its own (-I, -isystem,
// -include, -o, -c, the source); inside a definition's text it stays, and that
// compile then misses the cache in every other clone. Checked on this build's
// compile commands and on the first command's configuration, whose stand-in
// machine root lies in its build folder (scripts/run.sh).
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace {

// The arguments of COMMAND that hold one of FOLDERS where ccache leaves them
// as they are.
QStringList unrewritable(const QString& command, const QString& file, const QStringList& folders)
{
    static const QStringList pathOptions = {QStringLiteral("-I"),        QStringLiteral("-isystem"),
                                            QStringLiteral("-iquote"),   QStringLiteral("-idirafter"),
                                            QStringLiteral("-include"),  QStringLiteral("-imacros"),
                                            QStringLiteral("-o"),        QStringLiteral("-c")};
    // These name the folder itself, to take it out of the debug information.
    static const QStringList prefixMaps = {QStringLiteral("-fdebug-prefix-map="), QStringLiteral("-ffile-prefix-map="),
                                           QStringLiteral("-fmacro-prefix-map=")};
    const QStringList arguments = QProcess::splitCommand(command);
    QStringList found;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        const bool holdsFolder = std::any_of(folders.begin(), folders.end(),
                                             [&](const QString& folder) { return argument.contains(folder); });
        if (!holdsFolder || argument == file || pathOptions.contains(arguments.at(i - 1)))
            continue;
        const auto joined = [&](const QString& option) {
            return argument.startsWith(option + QLatin1Char('/'));
        };
        const auto mapped = [&](const QString& map) { return argument.startsWith(map); };
        if (std::any_of(pathOptions.begin(), pathOptions.end(), joined)
            || std::any_of(prefixMaps.begin(), prefixMaps.end(), mapped))
            continue;
        found.append(argument);
    }
    return found;
}

} // namespace

class TestCompileLines : public QObject
{
    Q_OBJECT

private slots:
    void clonePathsOnlyWhereTheCacheRewritesThem_data();
    void clonePathsOnlyWhereTheCacheRewritesThem();
};

void TestCompileLines::clonePathsOnlyWhereTheCacheRewritesThem_data()
{
    QTest::addColumn<bool>("firstCommand");
    QTest::newRow("this build") << false;
    QTest::newRow("the first command's configuration") << true;
}

void TestCompileLines::clonePathsOnlyWhereTheCacheRewritesThem()
{
    QFETCH(bool, firstCommand);
    const QString source = QFile::decodeName(TB_SOURCE_DIR);
    QString build = QFile::decodeName(TB_BUILD_DIR);
    QTemporaryDir configured;
    if (firstCommand) {
        const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
        QVERIFY(!cmake.isEmpty());
        QVERIFY(configured.isValid());
        build = configured.path();
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(cmake, {QStringLiteral("-S"), source, QStringLiteral("-B"), build, QStringLiteral("-G"),
                              QStringLiteral("Ninja"), QStringLiteral("-DCMAKE_BUILD_TYPE=RelWithDebInfo"),
                              QStringLiteral("-DTB_BUILD_TESTS=OFF"),
                              QStringLiteral("-DTB_SYSTEM_ROOT=") + build + QStringLiteral("/system-root")});
        QVERIFY(process.waitForFinished(-1));
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 process.readAll().constData());
    }

    QFile file(build + QStringLiteral("/compile_commands.json"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QJsonArray commands = QJsonDocument::fromJson(file.readAll()).array();
    QVERIFY(!commands.isEmpty());
    QStringList faults;
    for (const QJsonValue& entry : commands) {
        const QString sourceFile = entry[QLatin1String("file")].toString();
        const QStringList found =
            unrewritable(entry[QLatin1String("command")].toString(), sourceFile, {source, build});
        if (!found.isEmpty())
            faults.append(QDir(source).relativeFilePath(sourceFile) + QStringLiteral(": ") + found.join(QLatin1Char(' ')));
    }
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("\n") + faults.join(QLatin1Char('\n'))));
}

TB_TEST_GUILESS_MAIN(TestCompileLines)

#include "tst_compilelines.moc"
