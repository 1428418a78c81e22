// The menu bar with its drop-down windows, the sound pad's place and the
// developer window in Qt Quick Test. The program's objects are stood in for
// by QML objects (qml/Mocks.qml) that record the calls the views make; the
// channel models are the program's own, empty.
#include "ChannelListModel.h"
#include "QuickTestMain.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQuickTest/quicktest.h>

#include <memory>

// Which window has the keyboard: the one a test's keys go to.
class FocusProbe : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    Q_INVOKABLE QObject* focusWindow() const { return QGuiApplication::focusWindow(); }
};

class WindowViewsSetup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        if (!m_hardware) {
            qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/Utils.qml")), "Utils", 1, 0, "Utils");
            m_hardware = std::make_unique<ChannelListModel>();
            m_virtual = std::make_unique<ChannelListModel>();
            qmlRegisterSingletonInstance("Kelvo.Models", 1, 0, "HardwareModel", m_hardware.get());
            qmlRegisterSingletonInstance("Kelvo.Models", 1, 0, "VirtualModel", m_virtual.get());
        }
        QQmlComponent component(engine, QUrl::fromLocalFile(QString(QUICK_TEST_SOURCE_DIR) + QStringLiteral("/Mocks.qml")));
        QObject* mocks = component.create();
        if (!mocks) {
            qWarning() << component.errors();
            return;
        }
        mocks->setParent(engine);
        QQmlContext* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("mocks"), mocks);
        for (const char* name : {"widgetContainer", "audioManager", "configManager", "languageManager",
                                 "sessionManager", "vstManager", "appVersionManager", "menuLinks"})
            context->setContextProperty(QString::fromLatin1(name), mocks->property(name));
        context->setContextProperty(QStringLiteral("Resize"), mocks->property("resize"));
        context->setContextProperty(QStringLiteral("focusProbe"), new FocusProbe(engine));
    }

private:
    std::unique_ptr<ChannelListModel> m_hardware;
    std::unique_ptr<ChannelListModel> m_virtual;
};

TB_QUICK_TEST_MAIN("tst_windowviews", WindowViewsSetup)

#include "tst_windowviews.moc"
