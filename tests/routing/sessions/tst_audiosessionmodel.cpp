/*
 * Tests the list model that shows sessions for one channel, on top of a real session manager with
 * fake platform and router. Sessions flow from the fake through a manager refresh into the model,
 * which applies later lists after a delay. Checking a row goes the other way, through the manager
 * to the router and into the application names saved per channel in ConfigManager. That
 * configuration is a process-wide singleton, so the lists of the three channels used here are
 * emptied before each test. Where several models share one manager, a choice made in one reaches
 * the others through the event loop.
 */
#include "AudioSessionManager.h"
#include "AudioSessionModel.h"
#include "ConfigManager.h"
#include "FakeSessionSystem.h"
#include "TestMain.h"

#include <QSignalSpy>

namespace {

// These three channels are the ones that init() clears. A test that saves to another channel has
// to clear that one as well.
const QString P12 = QStringLiteral("Playback 1/2");
const QString P34 = QStringLiteral("Playback 3/4");
const QString P56 = QStringLiteral("Playback 5/6");
const QString AppA = QStringLiteral("com.example.a");
const QString AppB = QStringLiteral("com.example.b");

QStringList saved(const QString& channel)
{
    return ConfigManager::instance()->channel(channel).processInfoList;
}

void setSaved(const QString& channel, const QStringList& names)
{
    ConfigManager::instance()->setChannelProcessInfoList(channel, names);
}

// A row that does not exist gives an invalid QVariant, which converts to false, 0 or an empty
// string. Where such a value is expected, make sure first that the row is there.
QVariant cell(const AudioSessionModel& model, int row, int role)
{
    return model.data(model.index(row), role);
}

// Gives -1 when no row has that session name.
int rowOf(const AudioSessionModel& model, const QString& name)
{
    return model.findSessionIndex(name);
}

} // namespace

class TestAudioSessionModel : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<FakeSessionPlatform> platform;
    std::shared_ptr<FakeSessionRouter> router;
    std::unique_ptr<AudioSessionManager> manager;

    // Returns a model that is ready to use: sessions the manager already has are in its rows
    // without running the event loop. The manager is connected before the channel is set, because
    // setting the channel restores the saved checks and routes them at once, which needs a
    // manager. The caller owns the model.
    std::unique_ptr<AudioSessionModel> boundModel(const QString& channel)
    {
        auto model = std::make_unique<AudioSessionModel>();
        model->connectSessionManage(manager.get());
        model->setCurrenDevice(channel);
        return model;
    }

    // The model delays updates with a QTimer, and an active timer among its children is taken to
    // mean that an update is still due. Another running timer in the model would be counted too.
    static bool flushPending(const AudioSessionModel& model)
    {
        const auto timers = model.findChildren<QTimer*>();
        for (QTimer* t : timers)
            if (t->isActive())
                return true;
        return false;
    }

    // Returns at once when no timer is running, so it does not notice a list that has yet to reach
    // the model. Tests therefore also wait for the row count they expect.
    static void waitForFlush(const AudioSessionModel& model)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!flushPending(model), 5000);
    }

private slots:
    void init()
    {
        platform = std::make_shared<FakeSessionPlatform>();
        router = std::make_shared<FakeSessionRouter>();
        // Built while the platform is still empty. Nothing is scanned until a refresh or the event
        // loop, so tests can add their apps afterwards.
        manager = std::make_unique<AudioSessionManager>(platform, router);
        // The saved names live in the singleton and would otherwise carry over from one test to
        // the next, where they would check and route rows by themselves.
        for (const QString& c : {P12, P34, P56})
            setSaved(c, {});
        // Some tests compare message texts, which depend on the language.
        ConfigManager::instance()->setLanguage(QStringLiteral("English"));
    }

    // Runs after the test function has returned, when its local models are already gone, so the
    // manager outlives the models bound to it.
    void cleanup()
    {
        manager.reset();
    }

    void rolesAreNamedAfterTheFields()
    {
        AudioSessionModel model;
        const QHash<int, QByteArray> names = model.roleNames();
        const QList<QByteArray> expected{"sessionId",  "sessionName", "sessionAliasName", "deviceName",
                                         "curDeviceName", "deviceType", "isCheck",        "isFailed",
                                         "isPending",  "audioSessionState", "appIcon",   "firstIconChannelName"};
        QCOMPARE(names.size(), expected.size());
        // Role numbers follow the order of the list above, starting at Qt::UserRole + 1, which is
        // 257. With twelve names the last is 268. Inserting or moving a role shifts the numbers
        // behind it and fails here.
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(names.value(257 + i), expected.at(i));
    }

    void rowsCarryTheManagersRecords()
    {
        platform->addApp(10, 501, AppA, QStringLiteral("Player"));
        manager->refreshSessionsList();
        // Bound after the refresh, so the row comes from the manager's current list and not from a
        // signal.
        auto model = boundModel(P12);
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->getCount(), 1);
        QCOMPARE(cell(*model, 0, AudioSessionModel::sessionId).toLongLong(), 501);
        QCOMPARE(cell(*model, 0, AudioSessionModel::sessionName).toString(), AppA);
        QCOMPARE(cell(*model, 0, AudioSessionModel::sessionAliasName).toString(), QStringLiteral("Player"));
        QVERIFY(cell(*model, 0, AudioSessionModel::appIcon).toString().startsWith("data:image/png;base64,"));
        QCOMPARE(cell(*model, 0, AudioSessionModel::deviceType).toBool(), true);
        QCOMPARE(cell(*model, 0, AudioSessionModel::audioSessionState).toInt(), 1);
        QCOMPARE(cell(*model, 0, AudioSessionModel::isCheck).toBool(), false);
        QCOMPARE(cell(*model, 0, AudioSessionModel::firstIconChannelName).toString(), QString());
    }

    // There is one row, so -1 and 1 are the nearest rows outside the range. Roles 256 and 269 lie
    // directly below and above the valid 257 to 268.
    void guards_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("role");
        QTest::newRow("row -1") << -1 << int(AudioSessionModel::sessionName);
        QTest::newRow("row past the end") << 1 << int(AudioSessionModel::sessionName);
        QTest::newRow("role 256") << 0 << 256;
        QTest::newRow("role 269") << 0 << 269;
    }

    void guards()
    {
        QFETCH(int, row);
        QFETCH(int, role);
        platform->addApp(10, 501, AppA, QStringLiteral("A"));
        manager->refreshSessionsList();
        auto model = boundModel(P12);
        QVERIFY(!model->data(model->index(row), role).isValid());
        // Watches that refused calls leave no trace: no change is announced, and the router is not
        // called.
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        QVERIFY(!model->setData(model->index(row), true, role));
        // Another role, or the value it already has, changes nothing.
        QVERIFY(!model->setData(model->index(0), true, AudioSessionModel::isFailed));
        QVERIFY(!model->setData(model->index(0), false, AudioSessionModel::isCheck));
        QCOMPARE(changed.size(), 0);
        QVERIFY(router->calls.isEmpty());
    }

    void firstListIsAResetThenUpdatesAreThrottled()
    {
        // Bound while the manager has no sessions, so that the first filled list arrives as an
        // update.
        auto model = boundModel(P12);
        QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
        platform->addApp(10, 501, AppA, QStringLiteral("A"));
        manager->refreshSessionsList();
        QTRY_COMPARE_WITH_TIMEOUT(reset.size(), 1, 5000);
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(model->rowCount(), 1);

        // Three lists within the throttle give one update with the third.
        platform->addApp(11, 502, AppB, QStringLiteral("B"));
        manager->refreshSessionsList();
        // Lets the event loop run between refreshes, so that the lists can reach the model one by
        // one while the delay is still running.
        QCoreApplication::processEvents();
        platform->addApp(12, 503, QStringLiteral("com.example.c"), QStringLiteral("C"));
        manager->refreshSessionsList();
        QCoreApplication::processEvents();
        platform->processes.erase(platform->processes.begin());
        manager->refreshSessionsList();
        waitForFlush(*model);
        // The rows go from {A} straight to {B, C}. The list {A, B, C} in between must not show up
        // as an update of its own.
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 2, 5000);
        QCOMPARE(reset.size(), 1);
        // B and C arrive as one inserted range and A leaves as one removed range. The reset count
        // stays at 1, since only the first list may reset the model; a reset makes a view rebuild
        // its rows.
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(rowOf(*model, AppA), -1);
        QCOMPARE(cell(*model, 0, AudioSessionModel::sessionName).toString(), AppB);
        QCOMPARE(cell(*model, 1, AudioSessionModel::sessionName).toString(), QStringLiteral("com.example.c"));
    }

    // One application belongs to one channel at a time. It starts out saved for Playback 3/4, is
    // then checked in the model for Playback 1/2, and has to vanish from the first.
    void checkingRoutesAndSavesForOneChannelOnly()
    {
        setSaved(P34, {AppA});
        platform->addApp(10, 501, AppA, QStringLiteral("A"));
        manager->refreshSessionsList();
        auto m56 = boundModel(P56);
        auto m34 = boundModel(P34);
        auto m12 = boundModel(P12);
        QCOMPARE(cell(*m34, 0, AudioSessionModel::isCheck).toBool(), true);
        QCOMPARE(cell(*m12, 0, AudioSessionModel::isCheck).toBool(), false);
        // Binding the model of the saved channel routes the application, and the other two models
        // ask for nothing. The filter matches parts of a string, so an unassignProc call would
        // show up here too.
        QCOMPARE(router->calls.filter("assign"), QStringList{"assign Playback 3/4 10"});

        router->calls.clear();
        QVERIFY(m12->setData(m12->index(0), true, AudioSessionModel::isCheck));
        // Moving to another channel is a single assign, without a release in between.
        QCOMPARE(router->calls.filter("assign"), QStringList{"assign Playback 1/2 10"});
        QCOMPARE(cell(*m12, 0, AudioSessionModel::deviceName).toString(), P12);
        QCOMPARE(cell(*m12, 0, AudioSessionModel::isPending).toBool(), true);
        QCOMPARE(cell(*m12, 0, AudioSessionModel::isFailed).toBool(), false);
        QCOMPARE(saved(P12), QStringList{AppA});
        // Already empty before the event loop runs: the model being checked removes the name from
        // the other channel's saved list itself and does not wait for that channel's model.
        QCOMPARE(saved(P34), QStringList());
        // The other popups uncheck once the queued selection reaches them.
        QTRY_COMPARE(cell(*m34, 0, AudioSessionModel::isCheck).toBool(), false);
        QCOMPARE(cell(*m56, 0, AudioSessionModel::isCheck).toBool(), false);
        // Checked again after the other model has unchecked its row, because that reaction must
        // not write the name back.
        QCOMPARE(saved(P34), QStringList());
        QCOMPARE(saved(P56), QStringList());
        // The channel's icon is that of its checked application, and a channel with nothing
        // checked has none.
        QCOMPARE(m12->getFirstIconUrl(), cell(*m12, 0, AudioSessionModel::appIcon).toString());
        QCOMPARE(m34->getFirstIconUrl(), QString());
    }

    void uncheckingReleases()
    {
        setSaved(P12, {AppA});
        setSaved(P56, {AppA, AppB});   // an older file may hold it twice
        platform->addApp(10, 501, AppA, QStringLiteral("A"));
        manager->refreshSessionsList();
        auto m12 = boundModel(P12);
        QCOMPARE(cell(*m12, 0, AudioSessionModel::isCheck).toBool(), true);
        QVERIFY(m12->setData(m12->index(0), false, AudioSessionModel::isCheck));
        // The release names the process object, 10, and not the pid.
        QCOMPARE(router->calls.last(), QStringLiteral("unassignProc 10"));
        QCOMPARE(saved(P12), QStringList());
        // Unchecking removes the name from the other channel's list as well, so {A, B} becomes
        // {B}. If it stayed there, the application would be routed again when that channel is
        // restored.
        QCOMPARE(saved(P56), QStringList{AppB});
        QCOMPARE(cell(*m12, 0, AudioSessionModel::isCheck).toBool(), false);
        QCOMPARE(m12->getFirstIconUrl(), QString());
    }

    // The model is connected but has no channel. Checking is accepted, while unchecking is refused
    // with a message, and the row keeps its check.
    void uncheckBeforeAChannelIsRefused()
    {
        platform->addApp(10, 501, AppA, QStringLiteral("A"));
        manager->refreshSessionsList();
        AudioSessionModel model;
        model.connectSessionManage(manager.get());
        QVERIFY(model.setData(model.index(0), true, AudioSessionModel::isCheck));
        QSignalSpy toast(&model, &AudioSessionModel::sendMessage);
        QVERIFY(!model.setData(model.index(0), false, AudioSessionModel::isCheck));
        QCOMPARE(toast.size(), 1);
        // The text is the second argument of the signal.
        QCOMPARE(toast.at(0).at(1).toString(), QStringLiteral("Already using system default output device"));
        QCOMPARE(cell(model, 0, AudioSessionModel::isCheck).toBool(), true);
    }

    void savedApplicationIsRoutedWhenItStartsPlaying()
    {
        setSaved(P12, {AppB});
        platform->addApp(10, 501, AppA, QStringLiteral("A"));
        manager->refreshSessionsList();
        auto model = boundModel(P12);
        // Only B is saved, so binding the channel must not route A.
        QVERIFY(router->calls.filter("assign").isEmpty());

        platform->addApp(11, 502, AppB, QStringLiteral("B"));
        manager->refreshSessionsList();
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 2, 5000);
        const int row = rowOf(*model, AppB);
        QCOMPARE(cell(*model, row, AudioSessionModel::isCheck).toBool(), true);
        QCOMPARE(cell(*model, row, AudioSessionModel::isPending).toBool(), true);
        // Routed on insertion, and asked once more by the refresh of the same update.
        QCOMPARE(router->calls.filter("assign"), (QStringList{"assign Playback 1/2 11", "assign Playback 1/2 11"}));

        // It stops and plays again as a new process: removed, then inserted checked.
        platform->processes.pop_back();
        manager->refreshSessionsList();
        // The removal has to be seen before B returns. Otherwise the delay could merge the two
        // lists, and the row would be updated in place and not removed and inserted.
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 1, 5000);
        // Lets the pending update finish first, so that no late call lands in the list after it is
        // cleared.
        waitForFlush(*model);
        router->calls.clear();
        platform->addApp(12, 503, AppB, QStringLiteral("B"));
        manager->refreshSessionsList();
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 2, 5000);
        QCOMPARE(cell(*model, rowOf(*model, AppB), AudioSessionModel::isCheck).toBool(), true);
        // The row carries the new pid, and the saved name alone ties the new process to its
        // channel.
        QCOMPARE(cell(*model, rowOf(*model, AppB), AudioSessionModel::sessionId).toLongLong(), 503);
        // Already requested once, so only the insertion asks again.
        QCOMPARE(router->calls.filter("assign"), QStringList{"assign Playback 1/2 12"});
        // Stopping and starting neither drops the name nor adds it a second time.
        QCOMPARE(saved(P12), QStringList{AppB});
    }

    void twoProcessesOfOneApplication()
    {
        platform->addApp(10, 501, AppB, QStringLiteral("B"));
        manager->refreshSessionsList();
        // Bound while only B plays, so both processes of A arrive together as insertions.
        auto model = boundModel(P12);
        // Two processes of one application start together: two rows.
        platform->addApp(11, 502, AppA, QStringLiteral("A"));
        // Added without addApp(), which leaves pid 503 without an application name of its own. Its
        // process name, helper, then tells it apart from 502, which is called A.
        platform->processes.push_back({12, 503, AppA.toStdString()});
        platform->procNames.insert(503, QStringLiteral("helper"));
        manager->refreshSessionsList();
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 3, 5000);
        waitForFlush(*model);
        // The refresh of the same flush gives both rows the later process of the name.
        QCOMPARE(cell(*model, 1, AudioSessionModel::sessionName).toString(), AppA);
        QCOMPARE(cell(*model, 2, AudioSessionModel::sessionName).toString(), AppA);
        // The refresh finds records by session name, which both rows share, so each ends up with
        // pid 503 and 502 is in neither.
        QCOMPARE(cell(*model, 1, AudioSessionModel::sessionId).toLongLong(), 503);
        QCOMPARE(cell(*model, 2, AudioSessionModel::sessionId).toLongLong(), 503);
        // The row inserted for A now shows helper as well, so the alias is replaced together with
        // the pid.
        QCOMPARE(cell(*model, 1, AudioSessionModel::sessionAliasName).toString(), QStringLiteral("helper"));
    }

    void failingTapIsShownInTheRow()
    {
        // The router refuses the assignment. The model still accepts the check and keeps it, and
        // reports the refusal through isFailed in place of isPending.
        router->assignResult = false;
        platform->addApp(10, 501, AppA, QStringLiteral("A"));
        manager->refreshSessionsList();
        auto model = boundModel(P12);
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        QVERIFY(model->setData(model->index(0), true, AudioSessionModel::isCheck));
        QCOMPARE(cell(*model, 0, AudioSessionModel::isCheck).toBool(), true);
        QCOMPARE(cell(*model, 0, AudioSessionModel::isPending).toBool(), false);
        QCOMPARE(cell(*model, 0, AudioSessionModel::isFailed).toBool(), true);
        // The third argument of dataChanged lists the changed roles. A view that updates by role
        // would not show the failure if isFailed were missing from it.
        QVERIFY(changed.last().at(2).value<QList<int>>().contains(AudioSessionModel::isFailed));

        // Checking again once the mixer accepts clears it.
        router->assignResult = true;
        // The row has to be unchecked first, because setting a value it already has is refused and
        // would send no new request.
        QVERIFY(model->setData(model->index(0), false, AudioSessionModel::isCheck));
        QCOMPARE(cell(*model, 0, AudioSessionModel::isFailed).toBool(), false);
        QVERIFY(model->setData(model->index(0), true, AudioSessionModel::isCheck));
        QCOMPARE(cell(*model, 0, AudioSessionModel::isFailed).toBool(), false);
        QCOMPARE(cell(*model, 0, AudioSessionModel::isPending).toBool(), true);
    }

    // The saved check is restored from the configuration even without a manager, but nothing is
    // requested, so the row does not become pending.
    void aModelWithoutManagerRoutesNothing()
    {
        setSaved(P12, {AppA});
        AudioSessionModel model;
        model.setCurrenDevice(P12);
        AudioSession s;
        s.sessionId = 501;
        s.sessionName = AppA;
        s.audioSessionState = 1;
        s.deviceType = true;
        model.updateSessions({s});
        // Sessions passed in directly do not appear until the event loop has run, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 1, 5000);
        QCOMPARE(cell(model, 0, AudioSessionModel::isCheck).toBool(), true);
        QCOMPARE(cell(model, 0, AudioSessionModel::isPending).toBool(), false);
        QVERIFY(router->calls.isEmpty());
        QVERIFY(!model.setData(model.index(0), true, AudioSessionModel::isCheck));
        // Unchecking still works without a manager and removes the name from the saved list.
        QVERIFY(model.setData(model.index(0), false, AudioSessionModel::isCheck));
        QCOMPARE(saved(P12), QStringList());
    }

    void serviceSlotsKeepTheirRules()
    {
        platform->addApp(10, 501, AppA, QStringLiteral("A"));
        manager->refreshSessionsList();
        auto model = boundModel(P12);
        QSignalSpy icon(model.get(), &AudioSessionModel::firstIconUrlChanged);
        // The first entry belongs to another channel. The model must pick out its own, so it ends
        // up with data:y and not x.
        const QList<AudioSessionProtocol::ActiveSessionIconInfo> icons{{P34, "x"}, {P12, "data:y"}};
        model->onActiveSessionIconListUpdated(icons);
        QCOMPARE(icon.size(), 1);
        // The same list again leaves the icon as it was, so no second signal may follow.
        model->onActiveSessionIconListUpdated(icons);
        QCOMPARE(icon.size(), 1);
        QCOMPARE(model->getFirstIconUrl(), QStringLiteral("data:y"));

        QSignalSpy toast(model.get(), &AudioSessionModel::sendMessage);
        QVERIFY(model->setData(model->index(0), true, AudioSessionModel::isCheck));
        // The row was just routed to Playback 1/2, and this answer is for Playback 3/4. It must
        // not end the wait for the real one, so isPending stays true.
        model->onProcessEndpointConfirmed(501, AppA, P34, P34, true, false, true, true);   // stale
        QCOMPARE(cell(*model, 0, AudioSessionModel::isPending).toBool(), true);
        model->onProcessEndpointConfirmed(501, AppA, P12, P12, true, false, true, true);
        QCOMPARE(cell(*model, 0, AudioSessionModel::isPending).toBool(), false);
        QCOMPARE(cell(*model, 0, AudioSessionModel::curDeviceName).toString(), P12);
        // One message in all: neither the check itself nor the stale answer may send one.
        QCOMPARE(toast.size(), 1);
        QCOMPARE(toast.at(0).at(1).toString(), QStringLiteral("Set to take effect"));
    }

    void savedAssignmentsComeBackFromTheDeviceFile()
    {
        platform->addApp(10, 501, AppA, QStringLiteral("A"));
        manager->refreshSessionsList();
        {
            // The inner block destroys this model before the configuration is changed below, which
            // leaves the later model as the only one to restore the check.
            auto m34 = boundModel(P34);
            QVERIFY(m34->setData(m34->index(0), true, AudioSessionModel::isCheck));
        }
        ConfigManager* config = ConfigManager::instance();
        QVERIFY(config->saveConfig(QStringLiteral("KT40 Live")));
        // Clears the list in memory after it has been written. Without this step the comparison
        // below would pass even if loading did nothing.
        setSaved(P34, {});
        QVERIFY(config->loadConfig(QStringLiteral("KT40 Live")));
        QCOMPARE(saved(P34), QStringList{AppA});

        // The next start: the popup's model restores and routes it.
        router->calls.clear();
        auto m34 = boundModel(P34);
        QCOMPARE(cell(*m34, 0, AudioSessionModel::isCheck).toBool(), true);
        // The saved name leads to a new routing request as soon as the channel is set, without a
        // refresh or a click.
        QCOMPARE(router->calls.filter("assign"), QStringList{"assign Playback 3/4 10"});
    }
};

TB_TEST_GUI_MAIN(TestAudioSessionModel)
#include "tst_audiosessionmodel.moc"
