// Runs the QML tests of the mixer views (mixerviews/tst_*.qml) with the
// world of MixerProbe behind them, in a home of their own.

#include "MixerProbe.h"
#include "TestMain.h"

#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQuickTest>

class MixerViewsSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_probe.start();
    }
    void qmlEngineAvailable(QQmlEngine* engine) { m_probe.attach(engine); }
    void cleanupTestCase() { m_probe.stop(); }

private:
    MixerProbe m_probe;
};

int main(int argc, char** argv)
{
    tbtest::IsolatedHome home;
    // The views are drawn in the basic style, as the program draws them.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    MixerViewsSetup setup;
    return quick_test_main_with_setup(argc, argv, "mixerviews", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "tst_mixerviews.moc"
