// Runs the QML tests of the mixer views (mixerviews/tst_*.qml) with the
// world of MixerProbe behind them, in a home of their own.

#include "MixerProbe.h"
#include "QuickTestMain.h"

#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQuickTest/quicktest.h>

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

TB_QUICK_TEST_MAIN("mixerviews", MixerViewsSetup)

#include "tst_mixerviews.moc"
