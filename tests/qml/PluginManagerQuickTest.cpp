// Runs one folder of Qt Quick tests of the plug-in manager window in
// an isolated home, with the program's QML types, a real configuration store
// and plug-in manager, and a fixture object that makes plug-in folders.
#include "ConfigFolder.h"
#include "ConfigManager.h"
#include "ResizeQmlWindow.h"
#include "ScanPathListModel.h"
#include "TestMain.h"
#include "VstCatalogListModel.h"
#include "VstManage.h"

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest/quicktest.h>

namespace {

// Files the QML tests cannot make themselves.
class Fixture : public QObject
{
    Q_OBJECT

public:
    explicit Fixture(VstManage* manager, QObject* parent = nullptr)
        : QObject(parent)
        , m_manager(manager)
    {
    }

    // A folder named name holding copies of the test plug-ins ("gain",
    // "multi", and "crash", which takes down the worker that loads it).
    Q_INVOKABLE QString folder(const QString& name, const QStringList& plugins) const
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        for (const QString& plugin : plugins) {
            const QString source = QString(plugin == QLatin1String("multi")   ? PBX_MULTI
                                           : plugin == QLatin1String("crash") ? PBX_CRASH_SCAN
                                                                              : PBX_GAIN);
            QFile::copy(source, path + QLatin1Char('/') + plugin + QStringLiteral(".pbx"));
        }
        return path;
    }

    Q_INVOKABLE QString userPluginFolder() const
    {
        const QString path = QDir::homePath() + QStringLiteral("/Library/Audio/Plug-Ins/VST3");
        QDir().mkpath(path);
        return path;
    }

    // A fresh start: no saved file, nothing offered for insertion.
    Q_INVOKABLE void reset()
    {
        QDir(QDir::homePath() + QStringLiteral("/Library")).removeRecursively();
        QDir().mkpath(ConfigFolder::root());
        m_manager->syncCheckedCatalogPlugins({});
        QFile::remove(ConfigManager::instance()->pluginManagerConfigPath());
    }

    Q_INVOKABLE bool configExists() const
    {
        return QFile::exists(ConfigManager::instance()->pluginManagerConfigPath());
    }

    // What connecting an interface does: its configuration is loaded, and the
    // list offered for insertion is rebuilt.
    Q_INVOKABLE bool loadDeviceConfig(const QString& deviceName) const
    {
        return ConfigManager::instance()->loadConfig(deviceName);
    }

    Q_INVOKABLE QStringList offeredNames() const
    {
        QStringList names;
        for (const VstInfo& info : m_manager->getInitVstList())
            names << info.vstName;
        return names;
    }

private:
    VstManage* m_manager;
    QTemporaryDir m_dir;
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
        qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/Utils.qml")), "Utils", 1, 0, "Utils");
        qmlRegisterType<ScanPathListModel>("Kelvo.Models", 1, 0, "ScanPathListModel");
        qmlRegisterType<VstCatalogListModel>("Kelvo.Models", 1, 0, "VstCatalogListModel");
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        auto* manager = new VstManage(engine);
        QQmlContext* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("configManager"), ConfigManager::instance());
        context->setContextProperty(QStringLiteral("vstManager"), manager);
        context->setContextProperty(QStringLiteral("Resize"), new ResizeQmlWindow(engine));
        context->setContextProperty(QStringLiteral("fixture"), new Fixture(manager, engine));
    }
};

} // namespace

int main(int argc, char** argv)
{
    tbtest::IsolatedHome home;
    Setup setup;
    return quick_test_main_with_setup(argc, argv, QUICK_TEST_NAME, QUICK_TEST_SOURCE_DIR, &setup);
}

#include "PluginManagerQuickTest.moc"
