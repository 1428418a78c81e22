// One channel's insert list: rows from the manager's list (catalogue check
// marks, the crash mark), the channel's own order, merges after a rescan, the
// selection and its refresh tick, "VstStateConfig.json", editors, removing
// and moving rows. The engine is a recorder of calls; the store, the manager
// and the files are real.
#include "ChannelInserts.h"
#include "ConfigFolder.h"
#include "ConfigManager.h"
#include "TestMain.h"
#include "VstListModel.h"
#include "VstManage.h"
#include "VstProtocol.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

// Stands in for the engine and notes each call, so a test can tell what was sent and when. init()
// replaces it by assignment, so it has to stay assignable; its address does not change, and that
// address is what the models are given.
class RecordingChannelInserts : public ChannelInserts
{
public:
    struct Opened {
        QString key;
        QString name;
        int input;
    };
    void applyChain(const QString& channelName, const QHash<QString, int>& keyToIndex) override
    {
        // Both lists grow by one per call, so the same position in channels and chains belongs to
        // the same call, and the size of chains counts how often a chain was applied.
        channels << channelName;
        chains << keyToIndex;
    }
    bool openEditor(const QString& pluginKey, const QString& displayName, int physicalInput) override
    {
        opened.append({pluginKey, displayName, physicalInput});
        // Opening succeeds for every row here, so a false from toggleVstView() in these tests
        // comes from the model's own checks, such as a row out of range.
        return true;
    }
    void closeEditor() override { ++closed; }

    QStringList channels;
    QList<QHash<QString, int>> chains;
    QList<Opened> opened;
    int closed = 0;
};

// Builds a plug-in row without touching the disk. An empty path is derived from the name, so
// record("Ok") gets "/plugins/ok.pbx"; equal arguments give equal records, which lets a test build
// the same row twice and compare keys.
VstInfo record(const QString& name, const QString& path = QString(), qint64 id = 0, int state = 0)
{
    VstInfo info;
    info.vstName = name;
    info.vstFilePath = path.isEmpty() ? "/plugins/" + name.toLower() + ".pbx" : path;
    info.fileName = QFileInfo(info.vstFilePath).fileName();
    info.vstId = id;
    info.vstState = state;
    return info;
}

// Asks the shared key function instead of spelling the key out, so the expectations follow the
// form the program itself uses for the store, the chain and the state file.
QString key(const VstInfo& info)
{
    return VstProtocol::plugbayPluginKey(info.vstFilePath, info.vstName);
}

QStringList names(const VstListModel& model)
{
    QStringList out;
    for (const VstInfo& info : model.rows())
        out << info.vstName;
    return out;
}

// name:state per row.
QStringList states(const VstListModel& model)
{
    QStringList out;
    for (const VstInfo& info : model.rows())
        out << info.vstName + ":" + QString::number(info.vstState);
    return out;
}

// One catalogue entry as the store saves it. It is already check-marked through isFavorite, which
// is what brings the plug-in into the manager's list.
QVariantMap catalogMap(const QString& path, const QString& name)
{
    return {{"vstFilePath", path}, {"vstName", name}, {"fileName", QFileInfo(path).fileName()},
            {"vendor", "ToneBench Test"}, {"format", "PBX"}, {"bitsType", 2}, {"isFavorite", true}};
}

// A file that is absent, cannot be opened or holds no JSON object gives an empty object, so
// callers can chain lookups without checks. A missing file therefore reads the same as a channel
// with no keys.
QJsonObject readJson(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Names both the device the models are bound to and the one stateFile() asks the store for; the
// two must agree, or the tests would read a different file from the one the model writes.
const QString kDevice = QStringLiteral("KT40 Live");

} // namespace

// Each test starts from an emptied configuration folder, a new store and a blank recorder. The
// models are locals of the test functions, so they are gone before cleanup() drops the store they
// point to.
class TestVstListModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void listFromCatalogueCheckMarks();
    void savedOrder_data();
    void savedOrder();
    void moveReordersTheChainAtTheNextTick();
    void moveOutsideOrInPlaceChangesNothing();
    void mergeAfterRescan();
    void mergeOfAnUnchangedListIsSilent();
    void switchOnAndOff();
    void failedRowCannotBeSwitchedOn();
    void failedKeyInSelectionStaysOutOfTheChain();
    void stateFileKeepsOtherChannelsAndKeys();
    void unusableStateFileIsSetAside_data();
    void unusableStateFileIsSetAside();
    void removingASwitchedOnRowLeavesEveryChannel();
    void editorsOpenFromTheList();
    void physicalChannel_data();
    void physicalChannel();
    void previewFileName_data();
    void previewFileName();

private:
    std::unique_ptr<VstListModel> makeModel(const QString& channel = QString());
    QString plugin(const QString& fileName);
    QString stateFile() const { return m_store->vstStateConfigPath(kDevice); }

    std::unique_ptr<ConfigManager> m_store;
    RecordingChannelInserts m_inserts;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestVstListModel::init()
{
    // Emptied before the store is made, so that no state file or crash mark of an earlier test is
    // found. failedRowCannotBeSwitchedOn() relies on it when it checks that no state file exists.
    QDir(ConfigFolder::root()).removeRecursively();
    QVERIFY(QDir().mkpath(ConfigFolder::root()));
    m_store = std::make_unique<ConfigManager>();
    // Both inputs are entered in the store first, as the tests then save selections and orders
    // under these channel names.
    for (const QString& channel : {QStringLiteral("In 1"), QStringLiteral("In 2")}) {
        AudioChannelInfo info;
        info.channelName = channel;
        info.isInput = true;
        m_store->setChannel(channel, info);
    }
    // Resets the lists and the closed counter in place; a model made later receives the same
    // address.
    m_inserts = RecordingChannelInserts();
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestVstListModel::cleanup()
{
    m_store.reset();
}

// Makes a model on the test's store and recorder with a 20 ms tick. Without a channel it comes
// back unbound, so the test can fill in rows or a manager first; with one it is bound while still
// empty, and the later initVstList() fills a bound model. The tests use both orders.
std::unique_ptr<VstListModel> TestVstListModel::makeModel(const QString& channel)
{
    VstListModel::Services services;
    services.config = m_store.get();
    services.inserts = &m_inserts;
    services.timings.refreshMs = 20;
    auto model = std::make_unique<VstListModel>(services);
    // Checks the model's signals and indexes throughout the test and reports breaches as test
    // failures. The model is also its parent, so the tester is deleted with it.
    new QAbstractItemModelTester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest, model.get());
    if (!channel.isEmpty()) {
        // A model bound without a manager says so.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("m_vstManage is null"));
        model->setCurrenDevice(channel, kDevice);
    }
    return model;
}

// Puts the gain plug-in under the wanted name in the test's temporary folder. The name says
// nothing of the content: "crash.pbx" is the same gain file, and it counts as failed only because
// of the crash mark.
QString TestVstListModel::plugin(const QString& fileName)
{
    const QString path = m_dir->path() + QLatin1Char('/') + fileName;
    QFile::copy(PBX_GAIN, path);
    return path;
}

void TestVstListModel::listFromCatalogueCheckMarks()
{
    const QString gain = plugin("gain.pbx");
    const QString crash = plugin("crash.pbx");
    const QString other = plugin("other.pbx");
    QVERIFY(m_store->savePluginManagerConfig(
        {}, {catalogMap(gain, "Gain"), catalogMap(crash, "Crash"), catalogMap(other, "Other")}));
    // The mark names the plug-in by path and name joined with "|". It must be on disk before
    // initVstContainer() runs, as that call turns it into the failed state.
    QFile marker(ConfigFolder::root() + "/CrashVst.json");
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.write(QJsonDocument(QJsonObject{{"currentVst", crash + "|Crash"}}).toJson());
    marker.close();
    // The channel's saved selection names the failed plug-in too.
    m_store->setChannelVstPlugsList("In 1", {gain + "|Gain", crash + "|Crash"});

    VstManage manager(nullptr, m_store.get());
    // One popup exists before the manager's list arrives, one is made after.
    auto early = makeModel();
    // Connected and bound while the manager has nothing to give, so the count is 0 now and the
    // rows have to arrive later by themselves.
    early->connectVstManage(&manager);
    early->setCurrenDevice("In 1", kDevice);
    QCOMPARE(early->count(), 0);

    // Has to be set before the call that warns. It is also a check: a test fails when an announced
    // message never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Marking plugin as failed"));
    manager.initVstContainer();
    // The list comes through the event loop, hence the wait instead of a plain comparison.
    QTRY_COMPARE(early->count(), 3);

    auto late = makeModel();
    late->connectVstManage(&manager);
    late->setCurrenDevice("In 1", kDevice);

    // Both models must end up alike, whether the list came before or after the binding. Gain is in
    // the saved selection and gets 1, Crash is in it too but its failure wins with -1, and Other
    // is not in it and stays 0.
    for (VstListModel* model : {early.get(), late.get()}) {
        QCOMPARE(states(*model), (QStringList{"Gain:1", "Crash:-1", "Other:0"}));
        QCOMPARE(model->activeMap(), (QHash<QString, int>{{gain + "|Gain", 0}}));
        QVERIFY(model->isActive());
        QCOMPARE(model->data(model->index(1), VstListModel::vstState).toInt(), -1);
        QCOMPARE(model->data(model->index(0), VstListModel::vstFilePath).toString(), gain);
    }
    QCOMPARE(m_inserts.channels.last(), QString("In 1"));
    QCOMPARE(m_inserts.chains.last(), (QHash<QString, int>{{gain + "|Gain", 0}}));
    QCOMPARE(late->get(2).value("vstName").toString(), QString("Other"));
    // With three rows the valid range is 0 to 2; one step outside on either side gives an empty
    // map.
    QVERIFY(late->get(-1).isEmpty());
    QVERIFY(late->get(3).isEmpty());
}

void TestVstListModel::savedOrder_data()
{
    QTest::addColumn<QStringList>("incoming"); // names; "-" is a row without a name
    QTest::addColumn<QVariantMap>("saved");    // name -> position
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("saved places first, the others in arrival order")
        << QStringList{"A", "B", "C", "D"} << QVariantMap{{"B", 0}, {"D", 1}} << QStringList{"B", "D", "A", "C"};
    QTest::newRow("equal positions keep their row order")
        << QStringList{"C", "B", "A"} << QVariantMap{{"B", 0}, {"A", 0}} << QStringList{"B", "A", "C"};
    // The negative place must not win by being the smaller number: B at 3 comes before A at -1. As
    // rows are numbered anew, B then has index 0, not 3.
    QTest::newRow("a negative position counts as unsaved")
        << QStringList{"A", "B"} << QVariantMap{{"A", -1}, {"B", 3}} << QStringList{"B", "A"};
    QTest::newRow("a row without a name sorts after the stored ones")
        << QStringList{"-", "A"} << QVariantMap{{"A", 0}} << QStringList{"A", "-"};
}

void TestVstListModel::savedOrder()
{
    QFETCH(QStringList, incoming);
    QFETCH(QVariantMap, saved);
    QFETCH(QStringList, expected);
    // The nameless row gets a fixed path, because the path record() derives from an empty name
    // would be just "/plugins/.pbx".
    auto toRecord = [](const QString& name) {
        return name == "-" ? record(QString(), "/plugins/nameless.pbx") : record(name);
    };
    QHash<QString, int> map;
    for (auto it = saved.constBegin(); it != saved.constEnd(); ++it)
        map.insert(key(toRecord(it.key())), it.value().toInt());
    // Stored before the model is made, as the model takes the order from the store.
    m_store->setVstIndexMapForChannel("In 1", map);

    QList<VstInfo> list;
    for (const QString& name : incoming)
        list << toRecord(name);
    auto model = makeModel("In 1");
    model->initVstList(list);

    QStringList got;
    for (const VstInfo& info : model->rows())
        got << (info.vstName.isEmpty() ? QString("-") : info.vstName);
    QCOMPARE(got, expected);
    // Indexes are always the row numbers, without gaps, whatever positions were saved.
    for (int row = 0; row < model->count(); ++row)
        QCOMPARE(model->rows().at(row).vstIndex, row);

    // The order is stored back: every named row at its place, the nameless never.
    QHash<QString, int> stored;
    // For "A", "-" the expected map holds only A at 0; the nameless row keeps its row in the list
    // but gets no entry.
    for (int row = 0; row < expected.size(); ++row) {
        if (expected.at(row) != "-")
            stored.insert(key(toRecord(expected.at(row))), row);
    }
    QCOMPARE(m_store->vstIndexMapForChannel("In 1"), stored);

    // A model of the same channel made later finds the same order.
    auto again = makeModel();
    // Rows first and the channel second, the reverse of the first model, so the order must also be
    // applied when the binding comes last.
    again->initVstList(list);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("m_vstManage is null"));
    again->setCurrenDevice("In 1", kDevice);
    QCOMPARE(again->rows().size(), model->rows().size());
    for (int row = 0; row < model->count(); ++row)
        QCOMPARE(key(again->rows().at(row)), key(model->rows().at(row)));
}

void TestVstListModel::moveReordersTheChainAtTheNextTick()
{
    const VstInfo a = record("A"), b = record("B"), c = record("C");
    m_store->setChannelVstPlugsList("In 1", {key(a), key(c)});
    auto model = makeModel();
    model->initVstList({a, b, c});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("m_vstManage is null"));
    model->setCurrenDevice("In 1", kDevice);
    // The values are row numbers, not places among the switched-on plug-ins: B is off at row 1, so
    // C keeps 2.
    QCOMPARE(m_inserts.chains.last(), (QHash<QString, int>{{key(a), 0}, {key(c), 2}}));

    // Moving down one place, then up over two rows, step by step.
    QSignalSpy moved(model.get(), &QAbstractItemModel::rowsMoved);
    // The second argument is the row where the entry ends up, unlike the "insert before" row of
    // Qt's beginMoveRows(). A, B, C becomes B, A, C, and moving row 2 to 0 then gives C, B, A.
    model->move(0, 1);
    QCOMPARE(names(*model), (QStringList{"B", "A", "C"}));
    model->move(2, 0);
    QCOMPARE(names(*model), (QStringList{"C", "B", "A"}));
    QCOMPARE(moved.size(), 2);
    // The order is in the store right after the moves, including B, which is off; the engine hears
    // of it only at the tick.
    QCOMPARE(m_store->vstIndexMapForChannel("In 1"),
             (QHash<QString, int>{{key(c), 0}, {key(b), 1}, {key(a), 2}}));

    // Read before the event loop runs again, so the next chain recorded already reflects both
    // moves.
    const int applied = int(m_inserts.chains.size());
    QTRY_COMPARE(m_inserts.chains.size(), applied + 1);
    QCOMPARE(m_inserts.chains.last(), (QHash<QString, int>{{key(c), 0}, {key(a), 2}}));
    // The file lists the switched-on keys in row order, so C now stands before A although the
    // selection was saved as A, C.
    QCOMPARE(readJson(stateFile())["channels"].toObject()["In 1"].toArray(),
             (QJsonArray{key(c), key(a)}));
}

void TestVstListModel::moveOutsideOrInPlaceChangesNothing()
{
    auto model = makeModel("In 1");
    model->initVstList({record("A"), record("B"), record("C")});
    // This is the first signal a row move sends, so none of these calls may even have begun one.
    QSignalSpy aboutToMove(model.get(), &QAbstractItemModel::rowsAboutToBeMoved);
    // One past the last row: with three rows, 3 is no valid target, although "insert before"
    // counting would allow it.
    model->move(0, model->count());
    model->move(2, 2);
    model->move(-1, 0);
    QCOMPARE(aboutToMove.size(), 0);
    QCOMPARE(names(*model), (QStringList{"A", "B", "C"}));
}

void TestVstListModel::mergeAfterRescan()
{
    const VstInfo a = record("A"), b = record("B"), c = record("C", QString(), 5), d = record("D");
    // A and C are on, so the merge has to carry the state of one row over and let the other's
    // failure override it.
    m_store->setChannelVstPlugsList("In 1", {key(a), key(c)});
    auto model = makeModel();
    model->initVstList({a, b, c});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("m_vstManage is null"));
    model->setCurrenDevice("In 1", kDevice);
    model->move(2, 0); // C, A, B: the user's order
    QVERIFY(model->toggleVstView(2)); // B's editor is open
    const int closedBefore = m_inserts.closed;

    // A rescan: B is gone, C got a new id, D is new, A failed to load and the
    // manager marked it; the list comes in an order of its own.
    VstInfo cNew = c;
    // The id is not what identifies a row: C is matched in spite of it, keeping its place and its
    // switch while taking the new id.
    cNew.vstId = 9;
    VstInfo aFailed = a;
    aFailed.vstState = -1;
    // The spies start after the set-up, so they count only what the merge itself sends.
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy count(model.get(), &VstListModel::countChanged);
    // Known rows keep the user's order and new ones go to the end: from C, A, B and the incoming
    // D, A, C, B drops out, C and A stay in front and D follows.
    model->initVstList({d, aFailed, cNew});

    QCOMPARE(names(*model), (QStringList{"C", "A", "D"}));
    QCOMPARE(states(*model), (QStringList{"C:1", "A:-1", "D:0"}));
    QCOMPARE(model->rows().at(0).vstId, qint64(9));
    // B's editor must close with its row, and just once.
    QCOMPARE(m_inserts.closed, closedBefore + 1);
    // The number of rows is 3 before and after, so only the signal shows that it changed on the
    // way; how many steps it takes is left open.
    QVERIFY(count.size() >= 1);
    // Both changed rows report every role.
    QCOMPARE(changed.size(), 2);
    // The third argument is the list of roles, and in Qt an empty one means that all may have
    // changed. The two signals are for C's id and A's state; D is an inserted row and sends none.
    for (const QList<QVariant>& signal : changed)
        QVERIFY(signal.at(2).value<QList<int>>().isEmpty());
    for (int row = 0; row < model->count(); ++row)
        QCOMPARE(model->rows().at(row).vstIndex, row);
    // B's key has left the stored order as well, so the places stay 0 to 2 without a gap.
    QCOMPARE(m_store->vstIndexMapForChannel("In 1"),
             (QHash<QString, int>{{key(c), 0}, {key(a), 1}, {key(d), 2}}));
}

void TestVstListModel::mergeOfAnUnchangedListIsSilent()
{
    const QList<VstInfo> list{record("A"), record("B")};
    auto model = makeModel("In 1");
    model->initVstList(list);
    // Watched only from here, as the first fill does change the model.
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
    model->initVstList(list);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(reset.size(), 0);
}

void TestVstListModel::switchOnAndOff()
{
    const VstInfo a = record("A"), b = record("B");
    auto model = makeModel("In 1");
    model->initVstList({a, b});
    QSignalSpy active(model.get(), &VstListModel::isActiveChanged);
    // Taken before the switch, to tell a chain applied at once from one applied at the tick.
    const int applied = int(m_inserts.chains.size());

    QVERIFY(model->setData(model->index(1), 1, VstListModel::vstState));
    // The switch, the store and the file follow at once; the engine and
    // isActive at the next tick.
    QCOMPARE(model->data(model->index(1), VstListModel::vstState).toInt(), 1);
    QCOMPARE(m_store->channel("In 1").vstPlugsList, QStringList{key(b)});
    QCOMPARE(readJson(stateFile())["channels"].toObject()["In 1"].toArray(), QJsonArray{key(b)});
    // The event loop has not run since setData(), so no timer can have fired: an increase here
    // would mean the chain was applied directly.
    QCOMPARE(m_inserts.chains.size(), applied);
    QVERIFY(!model->isActive());
    QTRY_VERIFY(model->isActive());
    QCOMPARE(m_inserts.chains.last(), (QHash<QString, int>{{key(b), 1}}));
    QCOMPARE(m_inserts.channels.last(), QString("In 1"));

    QVERIFY(model->setData(model->index(1), 0, VstListModel::vstState));
    QTRY_VERIFY(!model->isActive());
    QCOMPARE(m_inserts.chains.last(), (QHash<QString, int>{}));
    // One signal for on and one for off; repeated ticks in between must not add any.
    QCOMPARE(active.size(), 2);
    QCOMPARE(m_store->channel("In 1").vstPlugsList, QStringList{});
    QCOMPARE(readJson(stateFile())["channels"].toObject()["In 1"].toArray(), QJsonArray{});
    // Nothing switched on: the tick has stopped.
    const int afterOff = int(m_inserts.chains.size());
    // Five periods of the 20 ms tick, enough for a tick still running to show itself.
    QTest::qWait(100);
    QCOMPARE(m_inserts.chains.size(), afterOff);

    // Roles other than index, state and view are refused.
    QVERIFY(!model->setData(model->index(0), "X", VstListModel::vstName));
    // The list has two rows, so index(5) is invalid and must be refused.
    QVERIFY(!model->setData(model->index(5), 1, VstListModel::vstState));
}

void TestVstListModel::failedRowCannotBeSwitchedOn()
{
    const VstInfo failed = record("Failed", QString(), 0, -1);
    auto model = makeModel("In 1");
    model->initVstList({failed, record("Ok")});
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);

    QVERIFY(!model->setData(model->index(0), 1, VstListModel::vstState));
    // Switching off is refused too, as writing 0 would wipe out the -1 that marks the failure.
    QVERIFY(!model->setData(model->index(0), 0, VstListModel::vstState));
    QCOMPARE(model->data(model->index(0), VstListModel::vstState).toInt(), -1);
    QCOMPARE(changed.size(), 0);
    // A refused change must not reach the disk either; init() left no file, so one found here
    // would come from these calls.
    QVERIFY(!QFile::exists(stateFile()));
    QVERIFY(m_store->channel("In 1").vstPlugsList.isEmpty());
    // Gives a wrongly started tick time to apply a chain; then every recorded chain is searched,
    // not just the last.
    QTest::qWait(100);
    for (const QHash<QString, int>& chain : std::as_const(m_inserts.chains))
        QVERIFY(!chain.contains(key(failed)));
}

void TestVstListModel::failedKeyInSelectionStaysOutOfTheChain()
{
    const VstInfo failed = record("Failed", QString(), 0, -1), ok = record("Ok");
    // Three cases in one selection: a row that failed, a good one, and a key with no row in the
    // list.
    m_store->setChannelVstPlugsList("In 1", {key(failed), key(ok), "/plugins/gone.pbx|Gone"});
    auto model = makeModel();
    model->initVstList({failed, ok});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("m_vstManage is null"));
    model->setCurrenDevice("In 1", kDevice);
    QCOMPARE(states(*model), (QStringList{"Failed:-1", "Ok:1"}));
    // Applied during the binding, without waiting for a tick. Ok keeps its row number 1 even
    // though it is the only plug-in in the chain.
    QCOMPARE(m_inserts.chains.last(), (QHash<QString, int>{{key(ok), 1}}));
}

void TestVstListModel::stateFileKeepsOtherChannelsAndKeys()
{
    const VstInfo a = record("A");
    QFile file(stateFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Written by hand with an extra top-level key and a second channel. Saving "In 1" has to
    // replace that channel's array as a whole, so "old|Old" goes, and leave the rest as it was.
    file.write(R"({"version": 3, "channels": {"In 2": ["x|X"], "In 1": ["old|Old"]}})");
    file.close();

    auto model = makeModel("In 1");
    model->initVstList({a, record("B")});
    QVERIFY(model->setData(model->index(0), 1, VstListModel::vstState));

    const QJsonObject root = readJson(stateFile());
    QCOMPARE(root["version"].toInt(), 3);
    QCOMPARE(root["channels"].toObject()["In 2"].toArray(), QJsonArray{"x|X"});
    QCOMPARE(root["channels"].toObject()["In 1"].toArray(), QJsonArray{key(a)});
    // A device loaded later takes the selection back from the file.
    ConfigManager fresh;
    // A second store, so the selections compared below were read from the file and not from the
    // memory of m_store.
    fresh.loadVstStateConfig(kDevice);
    QCOMPARE(fresh.channel("In 1").vstPlugsList, QStringList{key(a)});
    QCOMPARE(fresh.channel("In 2").vstPlugsList, QStringList{"x|X"});
}

// The first text breaks off before its brackets are closed and fails to parse; the second parses
// but has an array at the top. Saving must therefore check both the parse result and the type.
void TestVstListModel::unusableStateFileIsSetAside_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("not JSON") << QByteArray(R"({"channels": {"In 2": ["x|X"])");
    QTest::newRow("not an object") << QByteArray(R"([{"In 2": ["x|X"]}])");
}

void TestVstListModel::unusableStateFileIsSetAside()
{
    QFETCH(QByteArray, text);
    QFile file(stateFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();

    auto model = makeModel("In 1");
    model->initVstList({record("A")});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unusable file .*VstStateConfig.json.* set aside as"));
    QVERIFY(model->setData(model->index(0), 1, VstListModel::vstState));

    // The old text is kept beside the new file, which holds this channel.
    const QStringList aside = QFileInfo(stateFile()).dir().entryList({"VstStateConfig.json.bad-*"}, QDir::Files);
    // Exactly one copy: the old file is set aside once per save that finds it unusable.
    QCOMPARE(aside.size(), 1);
    QFile kept(QFileInfo(stateFile()).dir().filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // Compared byte for byte, so the text is kept as found and not written anew from what could be
    // parsed.
    QCOMPARE(kept.readAll(), text);
    QCOMPARE(readJson(stateFile())["channels"].toObject()["In 1"].toArray(), QJsonArray{key(record("A"))});
}

void TestVstListModel::removingASwitchedOnRowLeavesEveryChannel()
{
    const QString gain = plugin("gain.pbx"), other = plugin("other.pbx");
    QVERIFY(m_store->savePluginManagerConfig({}, {catalogMap(gain, "Gain"), catalogMap(other, "Other")}));
    // Both are on, so the chain left after the removal shows how the remaining plug-in is
    // renumbered.
    m_store->setChannelVstPlugsList("In 1", {gain + "|Gain", other + "|Other"});
    VstManage manager(nullptr, m_store.get());
    manager.initVstContainer();
    // The manager fills its list through the event loop; the models are connected once it is
    // complete.
    QTRY_COMPARE(manager.getInitVstList().size(), 2);

    auto in1 = makeModel();
    in1->connectVstManage(&manager);
    in1->setCurrenDevice("In 1", kDevice);
    auto in2 = makeModel();
    in2->connectVstManage(&manager);
    in2->setCurrenDevice("In 2", kDevice);
    // Opens the editor of the row about to be removed, so that the removal has one to close.
    QVERIFY(in1->toggleVstView(0));
    const int closedBefore = m_inserts.closed;

    in1->remove(0);
    // At once, without waiting for a tick: the editor closed, the chain
    // shortened, the selection saved, the plug-in gone from both channels.
    QCOMPARE(m_inserts.closed, closedBefore + 1);
    // Other moved up from row 1 to row 0, and the chain must carry the new number.
    QCOMPARE(m_inserts.chains.last(), (QHash<QString, int>{{other + "|Other", 0}}));
    QCOMPARE(m_store->channel("In 1").vstPlugsList, QStringList{other + "|Other"});
    QCOMPARE(readJson(stateFile())["channels"].toObject()["In 1"].toArray(), QJsonArray{other + "|Other"});
    QCOMPARE(names(*in1), QStringList{"Other"});
    // The second model was not touched; the removal reaches it through the manager both are
    // connected to.
    QCOMPARE(names(*in2), QStringList{"Other"});
    QCOMPARE(manager.getInitVstList().size(), 1);
    QVERIFY(!m_store->hasVst(gain + "|Gain"));
    QCOMPARE(in1->rows().first().vstIndex, 0);
}

void TestVstListModel::editorsOpenFromTheList()
{
    const VstInfo a = record("A"), b = record("B");
    auto in2 = makeModel("In 2");
    in2->initVstList({a, b});
    auto in1 = makeModel("In 1");
    in1->initVstList({a, b});
    // Opened in the other channel first, to show later that the flag is kept per model and not
    // shared.
    QVERIFY(in1->toggleVstView(0));

    QVERIFY(in2->toggleVstView(0));
    QCOMPARE(m_inserts.opened.last().key, key(a));
    QCOMPARE(m_inserts.opened.last().name, QString("A"));
    // The input number comes from the channel's name: "In 2" gives 2.
    QCOMPARE(m_inserts.opened.last().input, 2);

    // A second row's editor takes the flag in this model only.
    QVERIFY(in2->toggleVstView(1));
    QCOMPARE(in2->data(in2->index(0), VstListModel::vstView).toBool(), false);
    QCOMPARE(in2->data(in2->index(1), VstListModel::vstView).toBool(), true);
    QCOMPARE(in1->data(in1->index(0), VstListModel::vstView).toBool(), true);

    // Asking again brings it forward: opened again, no change.
    const int opened = int(m_inserts.opened.size());
    QSignalSpy changed(in2.get(), &QAbstractItemModel::dataChanged);
    QVERIFY(in2->toggleVstView(1));
    QCOMPARE(m_inserts.opened.size(), opened + 1);
    QCOMPARE(changed.size(), 0);

    const int closed = m_inserts.closed;
    // Writing false to the view role is the way to close an editor; toggleVstView() on an open row
    // only brings it forward.
    QVERIFY(in2->setData(in2->index(1), false, VstListModel::vstView));
    QCOMPARE(m_inserts.closed, closed + 1);
    // Two rows, so -1 and 2 lie just outside the valid range of 0 to 1.
    QVERIFY(!in2->toggleVstView(-1));
    QVERIFY(!in2->toggleVstView(2));
}

void TestVstListModel::physicalChannel_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<int>("input");
    QTest::addColumn<bool>("stereo");
    // The number counts from 1 and is the first input of a pair. The "1/2" in the OTG name counts
    // within that pair, so it maps to 3, while "In 1/2" starts at 1.
    QTest::newRow("OTG pair") << "OTG Input 1/2" << 3 << true;
    QTest::newRow("otg in lower case") << "otg input 1/2" << 3 << true;
    QTest::newRow("bound pair") << "In 1/2" << 1 << true;
    QTest::newRow("in 2 in lower case") << "in 2" << 2 << false;
    QTest::newRow("In 1") << "In 1" << 1 << false;
    // An unknown name falls back to the first input in mono.
    QTest::newRow("anything else") << "Mic" << 1 << false;
}

void TestVstListModel::physicalChannel()
{
    QFETCH(QString, channel);
    QFETCH(int, input);
    QFETCH(bool, stereo);
    const ChannelInput in = VstListModel::physicalChannelForChannelName(channel);
    QCOMPARE(in.input, input);
    QCOMPARE(in.stereo, stereo);
}

void TestVstListModel::previewFileName_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("file");
    QTest::newRow("bound pair") << "In 1/2" << "In 1_2";
    QTest::newRow("OTG pair") << "OTG Input 1/2" << "OTG Input 1_2";
    // Blanks and dots are stripped from the end until nothing is left, and an empty result gets
    // the fallback name, just as an empty channel does.
    QTest::newRow("only dots and blanks") << ". . ." << "unnamed";
    // Each forbidden character becomes one underscore and runs are not merged: the seven after "b"
    // give seven underscores.
    QTest::newRow("forbidden characters") << "a:b*?\"<>|\\" << "a_b_______";
    QTest::newRow("trailing dot and blank") << "x. " << "x";
    QTest::newRow("empty") << "" << "unnamed";
}

void TestVstListModel::previewFileName()
{
    QFETCH(QString, channel);
    QFETCH(QString, file);
    QCOMPARE(VstListModel::sanitizeRecordingName(channel), file);
}

// The test class is declared in this source file, so the moc output has to be included after it
// for its slots to be found.
TB_TEST_MAIN(TestVstListModel)
#include "tst_vstlistmodel.moc"
