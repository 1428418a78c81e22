// The update popup and the download window in Qt Quick Test, with a manager
// written in QML that records what the views call.
#include "ResizeQmlWindow.h"
#include "TestMain.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQuickTest>

#include <memory>

class UpdateViewsSetup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        // Called once per test file; made here since the application
        // exists only from the first engine on.
        if (!m_resize) {
            qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/Utils.qml")), "Utils", 1, 0, "Utils");
            m_resize = std::make_unique<ResizeQmlWindow>();
        }
        engine->rootContext()->setContextProperty(QStringLiteral("Resize"), m_resize.get());
        engine->rootContext()->setContextProperty(QStringLiteral("mainWindow"), nullptr);
    }
    void cleanupTestCase() { m_resize.reset(); }

private:
    std::unique_ptr<ResizeQmlWindow> m_resize;
};

int main(int argc, char** argv)
{
    tbtest::IsolatedHome home;
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    QStandardPaths::setTestModeEnabled(true);
    QTEST_SET_MAIN_SOURCE_PATH
    UpdateViewsSetup setup;
    return quick_test_main_with_setup(argc, argv, "tst_updateviews", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "tst_updateviews.moc"
