// The update popup and the download window in Qt Quick Test, with a manager
// written in QML that records what the views call.
#include "ResizeQmlWindow.h"
#include "QuickTestMain.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQuickTest/quicktest.h>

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

TB_QUICK_TEST_MAIN("tst_updateviews", UpdateViewsSetup)

#include "tst_updateviews.moc"
