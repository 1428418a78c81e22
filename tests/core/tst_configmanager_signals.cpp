/*
 * Runs one ConfigManager call per data row while a slot hooked to three of the store's signals
 * reads and writes the same store. The data function packs each call into an Action; the test body
 * fills a store, connects the slot, then runs the Action on a worker thread and waits for it with
 * a time limit. A row passes when the call returns in time, at least one signal reached the slot,
 * and the channel written by the slot is still in the store afterwards.
 */
#include "ConfigManager.h"
#include "ConfigTestUtil.h"
#include "TestMain.h"

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace cfgtest;

// Every signal of the store must come after its lock is released: a slot that
// reads and writes the store again must neither deadlock nor be refused.
class TestConfigManagerSignals : public QObject
{
    Q_OBJECT
private slots:
    void init() { resetConfigFolder(); }
    void slotMayCallBack_data();
    void slotMayCallBack();
};

using Action = std::function<void(ConfigManager&)>;
// QTest keeps row values by meta-type, so without this declaration a std::function could be
// neither added as a column nor fetched from one.
Q_DECLARE_METATYPE(Action)

void TestConfigManagerSignals::slotMayCallBack_data()
{
    QTest::addColumn<Action>("action");
    auto info = [] {
        VstInfo v;
        v.vstFilePath = QStringLiteral("/p/b.pbx");
        return v;
    };
    QTest::newRow("setChannel") << Action([](ConfigManager& s) { s.setChannel("In 2", AudioChannelInfo()); });
    QTest::newRow("setChannelVstPlugsList") << Action([](ConfigManager& s) { s.setChannelVstPlugsList("In 2", {"/p|n"}); });
    QTest::newRow("setChannelProcessInfoList")
        << Action([](ConfigManager& s) { s.setChannelProcessInfoList("Playback 1/2", {"com.a"}); });
    QTest::newRow("removeChannel") << Action([](ConfigManager& s) { s.removeChannel("In 1"); });
    QTest::newRow("setVst") << Action([info](ConfigManager& s) { s.setVst("/p/b.pbx", info()); });
    QTest::newRow("removeVst") << Action([](ConfigManager& s) { s.removeVst("/p/a.pbx"); });
    // Needs two plug-ins in the list, which the test body provides by adding a.pbx and c.pbx
    // before the Action runs.
    QTest::newRow("moveVst") << Action([](ConfigManager& s) { s.moveVst(0, 1); });
    QTest::newRow("setAsioInfoMap") << Action([](ConfigManager& s) { s.setAsioInfoMap({{"isBind", true}}); });
    QTest::newRow("setChannelMap") << Action([](ConfigManager& s) { s.setChannelMap("In 3", {}); });
    QTest::newRow("setSoundPadVisible") << Action([](ConfigManager& s) { s.setSoundPadVisible(false); });
    QTest::newRow("setLanguage") << Action([](ConfigManager& s) { s.setLanguage("English"); });
    QTest::newRow("loadGlobalConfig") << Action([](ConfigManager& s) { s.loadGlobalConfig(); });
    QTest::newRow("loadConfig") << Action([](ConfigManager& s) { s.loadConfig("KT40 Lite"); });
}

void TestConfigManagerSignals::slotMayCallBack()
{
    QFETCH(Action, action);
    ConfigManager store;
    QVERIFY(store.loadConfig(QStringLiteral("KT40 Live")));
    store.setChannel(QStringLiteral("In 1"), AudioChannelInfo());
    store.setChannel(QStringLiteral("Fx 1/2"), AudioChannelInfo());
    VstInfo a;
    a.vstFilePath = QStringLiteral("/p/a.pbx");
    store.setVst(a.vstFilePath, a);
    VstInfo c;
    c.vstFilePath = QStringLiteral("/p/c.pbx");
    store.setVst(c.vstFilePath, c);

    // The connections are made after the store is filled, so this counts only signals raised by
    // the Action and by the slot's own writes.
    int calls = 0;
    bool wrote = false;
    auto callBack = [&] {
        ++calls;
        store.getVstList();
        store.channel(QStringLiteral("In 1"));
        store.loadSoundPadVisible();
        store.loadCurLanguage();
        if (!wrote) {
            wrote = true; // one write back, so the slot does not recurse without end
            store.setChannelVstPlugsList(QStringLiteral("In 9"), {QStringLiteral("/p|n")});
            store.setLastVstDirectory(QStringLiteral("/somewhere"));
        }
    };
    // A direct connection runs the slot on the worker thread, inside the emitting call. An
    // automatic one would queue it to the store's own thread, which sits in wait_for without an
    // event loop, so the slot would not run during the Action.
    connect(&store, &ConfigManager::changed, &store, callBack, Qt::DirectConnection);
    connect(&store, &ConfigManager::initVstList, &store, callBack, Qt::DirectConnection);
    connect(&store, &ConfigManager::globalConfigChanged, &store, callBack, Qt::DirectConnection);

    // The action runs on a thread of its own so that a deadlock shows as a
    // time-out here instead of a hung test.
    std::packaged_task<void()> task([&] { action(store); });
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    // Ends the process, because returning here would destroy a thread that is still joinable and a
    // store that the worker is still using.
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        qFatal("the store deadlocked when a slot called back into it");
    worker.join();
    QVERIFY(calls > 0);
    // For the loadConfig row this also proves that the signal follows the swap to the new device's
    // channels; otherwise the load would drop "In 9" again.
    QVERIFY(store.hasChannel(QStringLiteral("In 9")));
}

TB_TEST_GUILESS_MAIN(TestConfigManagerSignals)
#include "tst_configmanager_signals.moc"
