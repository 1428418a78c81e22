/*
 * Loads the popup's QML and drives it as a user would, with a real session manager behind it and,
 * in most tests, a fake platform and router below that. Each test fills the platform, refreshes
 * the manager, and then creates the popup, which reaches the manager through the engine's context
 * property. Rows are found by walking the visual tree, and a click is followed down to the
 * router's recorded calls and the stored configuration. Since the list and the windows change in
 * later event loop rounds, many checks poll instead of looking once. The failure tooltip is tested
 * by itself, without a manager's data.
 */
#include "AudioSessionManager.h"
#include "AudioSessionModel.h"
#include "AudioSessionSystemPlatform.h"
#include "ConfigManager.h"
#include "FakeSessionSystem.h"
#include "SimAppCatalog.h"
#include "SimAudioHal.h"
#include "SimWorld.h"
#include "TestMain.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>

// The session popup over a real manager: its list shows the model's rows,
// names as plain text, and a click on a row routes the application.
class TestSessionPopup : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<FakeSessionPlatform> platform;
    std::shared_ptr<FakeSessionRouter> router;
    std::unique_ptr<AudioSessionManager> manager;
    // Its root context holds a plain pointer to the manager, so the engine has to be destroyed
    // first.
    std::unique_ptr<QQmlEngine> engine;
    QList<QQmlError> warnings;
    // Guarded pointers: a popup that a test has already deleted reads as null here, and deleting
    // null in cleanup() does nothing.
    QList<QPointer<QObject>> popups;

    // Depth first through the visual children, since a list's rows hang below its content item and
    // not directly below the window. A hidden row is left out, but the walk still goes on into its
    // children.
    static void collectRows(QQuickItem* item, QList<QQuickItem*>& out)
    {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == QLatin1String("sessionRow") && child->isVisible())
                out << child;
            collectRows(child, out);
        }
    }

    QQuickWindow* createPopup(const QString& channel)
    {
        QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/SessionPopup.qml")));
        if (component.isError())
            qWarning() << component.errors();
        // The channel is given as an initial property, so the bindings see it from their first
        // evaluation. After a load error the result is null, which is recorded and returned too;
        // the caller's QVERIFY then stops the test.
        QObject* object = component.createWithInitialProperties({{QStringLiteral("inputDevice"), channel}});
        popups << object;
        return qobject_cast<QQuickWindow*>(object);
    }

    static QList<QQuickItem*> rows(QQuickWindow* popup)
    {
        QList<QQuickItem*> out;
        collectRows(popup->contentItem(), out);
        return out;
    }

private slots:
    void initTestCase()
    {
        // Registrations hold for the whole process, so they are made once, before the first engine
        // loads a file that imports them.
        qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/Utils.qml")), "Utils", 1, 0, "Utils");
        qmlRegisterType<AudioSessionModel>("Kelvo.Models", 1, 0, "AudioSessionModel");
    }

    void init()
    {
        platform = std::make_shared<FakeSessionPlatform>();
        router = std::make_shared<FakeSessionRouter>();
        manager = std::make_unique<AudioSessionManager>(platform, router);
        // The configuration outlives a test, unlike the objects above. The click test stores
        // com.example.player for this channel, and without this line the next test would start
        // with it.
        ConfigManager::instance()->setChannelProcessInfoList(QStringLiteral("Playback 1/2"), {});
        engine = std::make_unique<QQmlEngine>();
        warnings.clear();
        connect(engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError>& w) { warnings << w; });
        // Has to be set before a popup is created, as the popup's bindings look the name up while
        // it loads.
        engine->rootContext()->setContextProperty(QStringLiteral("sessionManager"), manager.get());
    }

    void cleanup()
    {
        // The order matters: the popups go first, while the engine that runs their bindings
        // exists, then the engine, and last the manager its context points to.
        for (const QPointer<QObject>& popup : std::as_const(popups))
            delete popup.data();
        popups.clear();
        engine.reset();
        manager.reset();
    }

    void listShowsTheApplicationsAsPlainText()
    {
        platform->addApp(10, 501, QStringLiteral("com.example.player"), QStringLiteral("Player"));
        // This process is added without an application entry, so its row takes the process name
        // set in the next line, which is markup on purpose.
        platform->processes.push_back({11, 502, "com.example.markup"});
        platform->procNames.insert(502, QStringLiteral("<b>Bold</b><img src=\"http://x/y.png\">"));
        manager->refreshSessionsList();

        QQuickWindow* popup = createPopup(QStringLiteral("Playback 1/2"));
        QVERIFY(popup);
        QCOMPARE(popup->width(), 320);
        QCOMPARE(popup->height(), 342);
        QVERIFY(popup->flags() & Qt::FramelessWindowHint);
        QVERIFY(!popup->isVisible());
        auto* model = popup->property("sessionModel").value<AudioSessionModel*>();
        QVERIFY(model);
        QCOMPARE(model->rowCount(), 2);

        // The position lies far beyond the right edge and above the top. QRect::right() is left +
        // width - 1, hence the + 1 in the check: on a screen 1920 wide starting at 0 it gives
        // 1919, and the popup, 320 wide, may start at 1600 at most.
        QMetaObject::invokeMethod(popup, "showWindow", Q_ARG(QVariant, 100000), Q_ARG(QVariant, -50));
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        // Clamped into the screen.
        QVERIFY(popup->x() + popup->width() <= popup->screen()->geometry().right() + 1);
        QVERIFY(popup->y() >= popup->screen()->geometry().top());

        auto* list = popup->property("listView").value<QQuickItem*>();
        QVERIFY(list);
        QTRY_COMPARE(list->property("count").toInt(), model->rowCount());
        // The count above comes from the model; this one waits until the row items really exist
        // and are visible.
        QTRY_COMPARE(rows(popup).size(), 2);
        QStringList texts;
        for (QQuickItem* row : rows(popup)) {
            QObject* name = row->findChild<QObject*>(QStringLiteral("sessionName"));
            QVERIFY(name);
            QCOMPARE(name->property("textFormat").toInt(), int(Qt::PlainText));
            texts << name->property("text").toString();
        }
        QVERIFY(texts.contains(QStringLiteral("<b>Bold</b><img src=\"http://x/y.png\">")));
        QVERIFY(texts.contains(QStringLiteral("Player")));
        QVERIFY2(warnings.isEmpty(), qPrintable(QDebug::toString(warnings)));
        // With no application assigned to the channel, the popup offers no icon and reports itself
        // inactive.
        QCOMPARE(popup->property("appIconUrl").toString(), QString());
        QCOMPARE(popup->property("isActive").toBool(), false);
    }

    void clickingARowRoutesTheApplication()
    {
        platform->addApp(10, 501, QStringLiteral("com.example.player"), QStringLiteral("Player"));
        manager->refreshSessionsList();
        QQuickWindow* popup = createPopup(QStringLiteral("Playback 1/2"));
        QVERIFY(popup);
        QMetaObject::invokeMethod(popup, "showWindow", Q_ARG(QVariant, 0), Q_ARG(QVariant, 0));
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QTRY_COMPARE(rows(popup).size(), 1);
        QQuickItem* row = rows(popup).constFirst();
        // The click needs window coordinates, while the row's middle is known in its own. A row of
        // 300 x 40 at (10, 50) in the scene is clicked at (160, 70).
        const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
        QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        // The filter matches part of a text, so an "unassign" entry would be kept too and fail the
        // comparison. The router gets the process object 10, not the pid 501.
        QTRY_COMPARE(router->calls.filter("assign"), QStringList{"assign Playback 1/2 10"});
        // What is stored is the bundle identifier, unlike the process object given to the router.
        QCOMPARE(ConfigManager::instance()->channel(QStringLiteral("Playback 1/2")).processInfoList,
                 QStringList{"com.example.player"});
        QTRY_VERIFY(popup->property("isActive").toBool());
        QVERIFY(popup->property("appIconUrl").toString().startsWith("data:image/png;base64,"));

        // Closing all popups of other channels hides it.
        manager->closeAllSessionPopups(QStringLiteral("Playback 3/4"));
        QTRY_VERIFY(!popup->isVisible());
        QVERIFY2(warnings.isEmpty(), qPrintable(QDebug::toString(warnings)));
    }

    void defaultWorldShowsItsTwoPlayingApplications()
    {
        ahal::SimAudioHal hal(ahal::SimAudioHal::Pacing::LockStep);
        appcat::SimAppCatalog apps;
        simworld::SimWorld world(hal, apps);
        simworld::Scenario scenario = simworld::Scenario::defaultScenario();
        scenario.realTime = false;
        QVERIFY(world.apply(scenario));
        AudioSessionManager simManager(std::make_shared<AudioSessionSystemPlatform>(&hal, &apps), router);
        simManager.refreshSessionsList();
        // Replaces the manager set in init() for this test, before the popup is created and reads
        // it.
        engine->rootContext()->setContextProperty(QStringLiteral("sessionManager"), &simManager);

        QQuickWindow* popup = createPopup(QStringLiteral("Playback 1/2"));
        QVERIFY(popup);
        QMetaObject::invokeMethod(popup, "showWindow", Q_ARG(QVariant, 40), Q_ARG(QVariant, 40));
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QTRY_COMPARE(rows(popup).size(), 2);
        QStringList names;
        for (QQuickItem* row : rows(popup)) {
            names << row->findChild<QObject*>(QStringLiteral("sessionName"))->property("text").toString();
            QVERIFY(row->property("appIcon").toString().startsWith(QStringLiteral("data:image/png;base64,")));
        }
        // The order counts here as well, unlike in the test with the fake platform, which just
        // looks for the names.
        QCOMPARE(names, (QStringList{"Tone Player", "Radio Tuner"}));

        // For a look at the popup: TB_SESSION_POPUP_SCREENSHOT=<file.png>.
        const QString shot = qEnvironmentVariable("TB_SESSION_POPUP_SCREENSHOT");
        if (!shot.isEmpty()) {
            QTest::qWait(300);
            QVERIFY(popup->grabWindow().save(shot));
        }
        // simManager is local and gone before cleanup() runs, so the popup that uses it is deleted
        // here.
        delete popup;
        popups.clear();
        QVERIFY2(warnings.isEmpty(), qPrintable(QDebug::toString(warnings)));
    }

    void failureTipShowsLateAndHidesLate()
    {
        QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/basics/SessionTooltip.qml")));
        std::unique_ptr<QObject> tip(component.create());
        QVERIFY2(tip, qPrintable(component.errorString()));
        QQuickWindow anchorWindow;
        anchorWindow.setGeometry(100, 100, 200, 100);
        // Declared after the window, so it is destroyed first and takes itself out of the content
        // item, which therefore does not try to delete an object on the stack.
        QQuickItem anchor(anchorWindow.contentItem());
        anchor.setPosition(QPointF(50, 20));
        anchor.setSize(QSizeF(20, 20));
        anchorWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anchorWindow));

        QElapsedTimer clock;
        clock.start();
        // The clock starts before this call, so the time measured includes the whole delay. The
        // tip has to be still hidden directly afterwards and may appear after 450 ms at the
        // earliest.
        QMetaObject::invokeMethod(tip.get(), "show", Q_ARG(QVariant, QVariant::fromValue<QObject*>(&anchor)));
        QVERIFY(!tip->property("visible").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(tip->property("visible").toBool(), 3000);
        QVERIFY(clock.elapsed() >= 450);
        // Centred under the item, 8 pixels below it.
        const QPointF below = anchor.mapToGlobal(QPointF(10, 20));
        auto* window = qobject_cast<QWindow*>(tip.get());
        // (10, 20) is the middle of the anchor's lower edge. With the window at (100, 100) and the
        // anchor at (50, 20) in it, that is (160, 140) on the screen, so the tip's top is at 148.
        // The tolerance of 1 allows for the integer halving of an odd width.
        QVERIFY(std::abs(window->x() + window->width() / 2 - below.x()) <= 1);
        QCOMPARE(window->y(), int(below.y()) + 8);

        clock.restart();
        QMetaObject::invokeMethod(tip.get(), "hide");
        // Hiding is delayed too: directly after the call the tip still shows, and it has to stay
        // for at least 150 ms.
        QVERIFY(tip->property("visible").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!tip->property("visible").toBool(), 3000);
        QVERIFY(clock.elapsed() >= 150);
    }
};

TB_TEST_MAIN(TestSessionPopup)
#include "tst_sessionpopup.moc"
