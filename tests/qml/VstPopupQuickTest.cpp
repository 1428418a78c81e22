// Runs the Qt Quick tests of the insert popup in an isolated home, with the
// program's QML types, the process-wide store and plug-in engine, a real
// plug-in manager and a fixture object for what QML cannot make itself.
#include "ConfigFolder.h"
#include "ConfigManager.h"
#include "PreviewFile.h"
#include "ResizeQmlWindow.h"
#include "TestMain.h"
#include "VstInsertEngine.h"
#include "VstListModel.h"
#include "VstManage.h"
#include "WavCodec.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest/quicktest.h>

namespace {

// Makes on disk and in the shared store what a QML test needs before it opens the popup: plug-ins
// on offer, a saved selection, a recorded take. The store and the insert engine outlive a test, so
// reset() has to come before offer() and select(). The manager is borrowed.
class Fixture : public QObject
{
    Q_OBJECT

public:
    explicit Fixture(VstManage* manager, QObject* parent = nullptr)
        : QObject(parent)
        , m_manager(manager)
    {
    }

    Q_INVOKABLE void reset()
    {
        // The insert engine is shared by the whole process, so an editor one test left open would
        // still be open in the next.
        VstInsertEngine::shared()->closeEditor();
        m_manager->syncCheckedCatalogPlugins({});
        // The engine's preset folders stay: it keeps writing there.
        for (const QString& device : {QStringLiteral("KT40 Live"), QStringLiteral("KT40 Lite")})
            QFile::remove(ConfigManager::instance()->vstStateConfigPath(device));
        QDir(PreviewFile::folder()).removeRecursively();
        // offer() writes its marker straight into this folder, and QFile does not create missing
        // folders.
        QDir().mkpath(ConfigFolder::root());
        for (const QString& channel : ConfigManager::instance()->channelKeys())
            ConfigManager::instance()->removeChannel(channel);
        // These two are cleared by name, whether or not the loop above found them among the stored
        // channels.
        for (const QString& channel : {QStringLiteral("In 1"), QStringLiteral("In 2")})
            ConfigManager::instance()->setVstIndexMapForChannel(channel, {});
    }

    // Offers copies of the test gain plug-in under these names, in order;
    // the one named failed is marked as having crashed. Returns their keys.
    Q_INVOKABLE QStringList offer(const QStringList& names, const QString& failed = QString())
    {
        QVariantList catalogue;
        QStringList keys;
        for (const QString& name : names) {
            // The file name is the lowercased name, so names differing only in case share a file.
            // QFile::copy does not overwrite, so offering a name again keeps the earlier copy.
            const QString path = m_dir.path() + QLatin1Char('/') + name.toLower() + QStringLiteral(".pbx");
            QFile::copy(PBX_GAIN, path);
            catalogue << QVariantMap{{"vstFilePath", path}, {"vstName", name}, {"isFavorite", true}};
            // A key is the path, a bar and the name as given: "Gain A" becomes "<folder>/gain
            // a.pbx|Gain A". The crash marker and select() take the same string.
            keys << path + QLatin1Char('|') + name;
        }
        m_manager->syncCheckedCatalogPlugins(catalogue);
        // The marker names a plug-in by its key, so failed must be one of names; otherwise indexOf
        // gives -1, which at() does not accept.
        if (!failed.isEmpty()) {
            QFile marker(ConfigFolder::root() + QStringLiteral("/CrashVst.json"));
            marker.open(QIODevice::WriteOnly);
            marker.write(QJsonDocument(QJsonObject{{"currentVst", keys.at(names.indexOf(failed))}}).toJson());
            // Closing flushes the marker to disk before the manager is told to read it.
            marker.close();
            m_manager->refreshCrashVstStateFromMarker();
        }
        return keys;
    }

    // The channel's saved selection.
    Q_INVOKABLE void select(const QString& channel, const QStringList& keys)
    {
        AudioChannelInfo info;
        info.channelName = channel;
        info.isInput = true;
        // reset() removes the channel entries, so the entry is put back before its plug-in list is
        // set.
        ConfigManager::instance()->setChannel(channel, info);
        ConfigManager::instance()->setChannelVstPlugsList(channel, keys);
    }

    Q_INVOKABLE QStringList savedSelection(const QString& device, const QString& channel) const
    {
        // Reads the file rather than asking the store, so a test sees what was really written. A
        // missing file, device entry or channel gives an empty list.
        QFile file(ConfigManager::instance()->vstStateConfigPath(device));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList keys;
        for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll())["channels"][channel].toArray())
            keys << v.toString();
        return keys;
    }

    Q_INVOKABLE QStringList offeredNames() const
    {
        QStringList names;
        for (const VstInfo& info : m_manager->getInitVstList())
            names << info.vstName;
        return names;
    }

    // A silent stereo take of the channel, as the recorder writes it.
    Q_INVOKABLE void writeTake(const QString& channel, int seconds)
    {
        QDir().mkpath(PreviewFile::folder());
        QFile file(PreviewFile::pathFor(channel));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // Two seconds give 96000 frames. At 4 bytes a frame, two 16-bit samples, that is 384000
        // bytes, the size passed to the header and written as zeros after it.
        const quint32 frames = quint32(seconds) * 48000u;
        const auto header = WavCodec::header(48000, frames * 4);
        file.write(reinterpret_cast<const char*>(header.data()), qint64(header.size()));
        file.write(QByteArray(qsizetype(frames) * 4, '\0'));
    }

    Q_INVOKABLE bool editorOpen() const { return VstInsertEngine::shared()->isEditorOpen(); }

private:
    VstManage* m_manager;
    QTemporaryDir m_dir;
};

// The main window's opener of the plug-in manager, recording its calls.
class MainWindowStub : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList lastCall MEMBER m_lastCall)

public:
    using QObject::QObject;

    Q_INVOKABLE void showPluginManager(bool fromMenuBar, double posX, double posY, QObject* parentWindow)
    {
        // Each call replaces the one before, and the property has no change signal, so a test must
        // read lastCall after the call instead of binding to it.
        m_lastCall = {fromMenuBar, posX, posY, QVariant::fromValue(parentWindow)};
    }

private:
    QVariantList m_lastCall;
};

// Qt Quick Test calls these slots by name: the first before an engine exists, the second with the
// engine, before the test's QML is loaded.
class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        // The style is read when Qt Quick Controls is first loaded, so it has to be set before
        // then.
        qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
        qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/Utils.qml")), "Utils", 1, 0, "Utils");
        qmlRegisterType<VstListModel>("Kelvo.Models", 1, 0, "VstListModel");
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        // The engine owns the objects made here, so they go away with it. The fixture gets the
        // same manager as the QML, so what it offers shows up in the popup.
        auto* manager = new VstManage(engine);
        QQmlContext* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("vstManager"), manager);
        context->setContextProperty(QStringLiteral("Resize"), new ResizeQmlWindow(engine));
        context->setContextProperty(QStringLiteral("mainWindow"), new MainWindowStub(engine));
        context->setContextProperty(QStringLiteral("fixture"), new Fixture(manager, engine));
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Declared first so that the home is in place before anything looks up a path, and outlasts
    // the application.
    tbtest::IsolatedHome home;
    // Plug-in editors are widget windows.
    QApplication app(argc, argv);
    Setup setup;
    // Qt Quick Test uses an application object that already exists. The one it would make itself
    // is a QGuiApplication, which cannot show widgets.
    return quick_test_main_with_setup(argc, argv, "tst_vstpopup", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "VstPopupQuickTest.moc"
