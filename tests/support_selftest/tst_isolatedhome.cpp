/*
 * Checks that the home path is not root's, and that the temp path and a QSettings file both lie
 * below it.
 */
#include "TestMain.h"

#include <QDir>
#include <QSettings>

class TestIsolatedHome : public QObject
{
    Q_OBJECT
private slots:
    void homeIsTemporary()
    {
        QVERIFY(QDir::homePath() != QStringLiteral("/root"));
        QVERIFY(QDir::tempPath().startsWith(QDir::homePath()));
    }
    void settingsStayInsideHome()
    {
        QSettings settings(QStringLiteral("Tonebench"), QStringLiteral("SoundPad"));
        settings.setValue(QStringLiteral("probe/key"), 1);
        // Writes the value out now instead of at some later point.
        settings.sync();
        QVERIFY(settings.fileName().startsWith(QDir::homePath()));
    }
};

TB_TEST_GUILESS_MAIN(TestIsolatedHome)
#include "tst_isolatedhome.moc"
