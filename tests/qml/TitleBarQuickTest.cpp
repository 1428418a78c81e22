// Runs the Qt Quick tests of the main window's title bar and of the drag area
// the title bars share, in an isolated home, with the program's resources and
// its "Utils" singleton; the windows they move and the cursor they read are
// stand-ins of the tests' own.
#include "QuickTestMain.h"

#include <QQmlEngine>

class TitleBarSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/Utils.qml")), "Utils", 1, 0, "Utils");
    }
};

TB_QUICK_TEST_MAIN("tst_titlebar", TitleBarSetup)

#include "TitleBarQuickTest.moc"
