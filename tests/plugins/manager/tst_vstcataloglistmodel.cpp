// The plug-in catalogue: filter, order (in every locale), sort requests,
// favourite check marks, scan results in batches, reloads, export, and the
// row edits that replace resets.
#include "TestMain.h"
#include "VisibleRowsDiff.h"
#include "VstCatalogListModel.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <random>

namespace {

using Roles = VstCatalogListModel;

// One row of test input. The members with defaults come last, so a test names only what it is
// about, as in {"A", "a.pbx"}.
struct Plugin
{
    QString name;
    // Relative to the test's temporary folder, and may contain a subfolder, as in "b/x.pbx".
    QString file;
    // The model shows 1 as "32", 3 as "32+64" and 0 as an empty text. The default 2 does not match
    // the filter "32", so rows without a given value stay out of that search.
    int bits = 2;
    QString vendor = QStringLiteral("ToneBench Test");
    QString format = QStringLiteral("PBX");
};

} // namespace

// Each test builds its own model and reads it back as a view would, by row and role. Most fill it
// through importPlugins(), which drops entries whose file is missing, so imported() creates a file
// for each row. Tests of scan results use appendScannedPlugin(), which takes paths that do not
// exist. Two things happen late in the model: scan results are gathered and a changed sort is
// applied after a short delay. Checks that depend on them therefore poll with QTRY_COMPARE or call
// finishScanSession() first.
class TestVstCatalogListModel : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and after every data row.
    void cleanup();
    void rolesAndData();
    void filterMatchesTextsAndBits();
    void filterMovesRowsWithoutReset();
    void numericOrderInEveryLocale_data();
    void numericOrderInEveryLocale();
    void equalNamesOrderByPath();
    void bitsOrder();
    void directionFlipReversesTies();
    void flipAfterFilterKeepsRequestedOrder();
    void favouriteSortRequests();
    void favouriteSortMovesCheckedRow();
    void checkMarksAnnounced();
    void uncheckPluginIsSilent();
    void pluginsOfOneFileHaveOwnMarks();
    void scanResultsInsertedInBatches();
    void finishScanSessionSortsEntries();
    void reloadDropsMissingAndInstruments();
    void clearKeepsFavouriteKeys();
    void exportAndImport();
    void visibleRowsDiffReachesTarget();
    void modelStaysConsistentUnderFilters();

private:
    QVariantList imported(const QList<Plugin>& plugins);
    QStringList visibleNames(const VstCatalogListModel& model) const;
    QString fileFor(const QString& file);
    // Shared by all tests of the run, so files made by one test are still there for the next.
    // Names such as a.pbx are reused on purpose and simply opened again.
    QTemporaryDir m_dir;
};

void TestVstCatalogListModel::cleanup()
{
    // numericOrderInEveryLocale() changes the default of the whole process, which would otherwise
    // carry over into the tests after it.
    QLocale::setDefault(QLocale::c());
}

QString TestVstCatalogListModel::fileFor(const QString& file)
{
    const QString path = m_dir.path() + QLatin1Char('/') + file;
    // A file such as "b/x.pbx" needs its subfolder first, since opening a file for writing does
    // not create folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    return path;
}

QVariantList TestVstCatalogListModel::imported(const QList<Plugin>& plugins)
{
    QVariantList list;
    for (const Plugin& p : plugins) {
        // There is no isFavorite entry, so these plug-ins come in unchecked unless a test adds it.
        list << QVariantMap{{"vstName", p.name}, {"vstFilePath", fileFor(p.file)}, {"fileName", p.file},
                            {"vendor", p.vendor}, {"format", p.format}, {"bitsType", p.bits}};
    }
    return list;
}

// Goes through the rows the filter lets through, in their displayed order, so one comparison
// covers both filter and sorting.
QStringList TestVstCatalogListModel::visibleNames(const VstCatalogListModel& model) const
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.data(model.index(row), Roles::VstNameRole).toString();
    return names;
}

void TestVstCatalogListModel::rolesAndData()
{
    VstCatalogListModel model;
    // Import sorts by name, so the rows below are Both (0), None (1) and One (2), not the order
    // given here.
    model.importPlugins(imported({{"One", "one.pbx", 1}, {"Both", "both.pbx", 3}, {"None", "none.pbx", 0}}));
    const QHash<int, QByteArray> names = model.roleNames();
    QCOMPARE(names.size(), 8);
    // The numbers are fixed on purpose: they start one above Qt::UserRole, which is 256, so moving
    // a role in the enum shows up here.
    QCOMPARE(names.value(257), QByteArray("isFavorite"));
    QCOMPARE(names.value(263), QByteArray("bitsTypeText"));
    QCOMPARE(names.value(264), QByteArray("format"));
    QCOMPARE(visibleNames(model), (QStringList{"Both", "None", "One"}));
    QCOMPARE(model.data(model.index(0), Roles::BitsTypeTextRole).toString(), QStringLiteral("32+64"));
    QCOMPARE(model.data(model.index(1), Roles::BitsTypeTextRole).toString(), QString());
    QCOMPARE(model.data(model.index(2), Roles::BitsTypeTextRole).toString(), QStringLiteral("32"));
    // Row 3 is one past the end: index() returns an invalid index and data() answers with an
    // invalid value.
    QVERIFY(!model.data(model.index(3), Roles::VstNameRole).isValid());
    // The model serves only its own named roles, so a plain Qt view asking for the display text
    // gets nothing.
    QVERIFY(!model.data(model.index(0), Qt::DisplayRole).isValid());
    const QVariantMap row = model.get(2);
    QCOMPARE(row.value("vstName").toString(), QStringLiteral("One"));
    QCOMPARE(row.value("bitsTypeText").toString(), QStringLiteral("32"));
    QCOMPARE(row.value("isFavorite").toBool(), false);
    // get() and sourceRowForVisibleRow() take plain row numbers, so they have to cope with a row
    // past the end themselves: an empty map and -1.
    QCOMPARE(model.get(3), QVariantMap());
    QCOMPARE(model.sourceRowForVisibleRow(9), -1);
}

void TestVstCatalogListModel::filterMatchesTextsAndBits()
{
    VstCatalogListModel model;
    // Each row but "Bits Two" contains 32 in a different place: the bits text "32" or "32+64", the
    // name, the file name or the vendor.
    model.importPlugins(imported({{"Bits One", "a.pbx", 1},
                                  {"Bits Two", "b.pbx", 2},
                                  {"Bits Both", "c.pbx", 3},
                                  {"Comp 32", "d.pbx", 2},
                                  {"Plain", "e32.pbx", 2},
                                  {"Vendor", "f.pbx", 2, "Studio32"}}));
    // The spies are created after the import, so they count only what the filter causes.
    QSignalSpy count(&model, &VstCatalogListModel::countChanged);
    QSignalSpy filter(&model, &VstCatalogListModel::filterTextChanged);
    model.setFilterText(QStringLiteral(" 32 "));
    QCOMPARE(model.filterText(), QStringLiteral("32"));
    QCOMPARE(visibleNames(model), (QStringList{"Bits Both", "Bits One", "Comp 32", "Plain", "Vendor"}));
    QCOMPARE(model.count(), 5);
    QCOMPARE(model.totalCount(), 6);
    // Leaving out one of six rows announces the new count once, not once for each row.
    QCOMPARE(count.size(), 1);
    // After trimming this is the text already set, so no second filterTextChanged follows.
    model.setFilterText(QStringLiteral("32"));
    QCOMPARE(filter.size(), 1);
    // Case is ignored, but the text is looked up as one piece including its blank: "bits t" fits
    // "Bits Two" and not "Bits Both".
    model.setFilterText(QStringLiteral("BITS t"));
    QCOMPARE(visibleNames(model), QStringList{"Bits Two"});
    model.setFilterText(QString());
    QCOMPARE(model.count(), 6);
}

void TestVstCatalogListModel::filterMovesRowsWithoutReset()
{
    // Marks that no temporary path holds, so only the names match.
    VstCatalogListModel model;
    model.importPlugins(imported({{"Alpha #", "a.pbx"}, {"Beta ~", "b.pbx"}, {"Gamma #", "g.pbx"}, {"Delta ~", "d.pbx"}}));
    // The tester follows the model's signals and fails the test when the row counts or indexes do
    // not fit the announced edits.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.setFilterText(QStringLiteral("~"));
    QCOMPARE(visibleNames(model), (QStringList{"Beta ~", "Delta ~"}));
    // No row matches both filters, so this step replaces the whole visible list and still has to
    // do it by removing and inserting.
    model.setFilterText(QStringLiteral("#"));
    QCOMPARE(visibleNames(model), (QStringList{"Alpha #", "Gamma #"}));
    model.setFilterText(QString());
    QCOMPARE(visibleNames(model), (QStringList{"Alpha #", "Beta ~", "Delta ~", "Gamma #"}));
    // A reset would make views drop their current row and selection, so none of the three filter
    // changes may cause one.
    QCOMPARE(reset.size(), 0);
    QVERIFY(removed.size() > 0);
    QVERIFY(inserted.size() > 0);
}

void TestVstCatalogListModel::numericOrderInEveryLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("C") << QLocale::c();
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany);
    QTest::newRow("fr_FR") << QLocale(QLocale::French, QLocale::France);
    QTest::newRow("sv_SE") << QLocale(QLocale::Swedish, QLocale::Sweden);
    QTest::newRow("tr_TR") << QLocale(QLocale::Turkish, QLocale::Turkey);
    QTest::newRow("zh_CN") << QLocale(QLocale::Chinese, QLocale::China);
    QTest::newRow("ja_JP") << QLocale(QLocale::Japanese, QLocale::Japan);
}

void TestVstCatalogListModel::numericOrderInEveryLocale()
{
    QFETCH(QLocale, locale);
    // Set before the model is created, so that a collator made together with it already sees this
    // row's locale.
    QLocale::setDefault(locale);
    VstCatalogListModel model;
    model.importPlugins(imported({{"Sim 10", "x10.pbx"}, {"sim 2", "x2.pbx"}, {"Sim 1", "x1.pbx"}, {"sim 100", "x100.pbx"}}));
    // Comparing plain characters would give "Sim 1", "Sim 10", "sim 100", "sim 2". The expected
    // order reads the digits as numbers and ignores case, the same in each locale.
    QCOMPARE(visibleNames(model), (QStringList{"Sim 1", "sim 2", "Sim 10", "sim 100"}));
    // The model already sorts by name, so toggling that role only flips the direction.
    model.toggleSort(Roles::VstNameRole);
    // The rows follow after the sort delay, hence the polling.
    QTRY_COMPARE(visibleNames(model), (QStringList{"sim 100", "Sim 10", "sim 2", "Sim 1"}));
}

void TestVstCatalogListModel::equalNamesOrderByPath()
{
    VstCatalogListModel model;
    // The two plug-ins differ only in their folder, and "b" is given first so that keeping the
    // input order would fail.
    model.importPlugins(imported({{"Same", "b/x.pbx"}, {"Same", "a/x.pbx"}, {"Other", "c.pbx"}}));
    auto paths = [&] {
        QStringList list;
        // Cuts off the temporary folder and the slash after it, which leaves the paths as the test
        // wrote them.
        for (int row = 0; row < model.rowCount(); ++row)
            list << model.data(model.index(row), Roles::VstFilePathRole).toString().mid(m_dir.path().size() + 1);
        return list;
    };
    QCOMPARE(paths(), (QStringList{"c.pbx", "a/x.pbx", "b/x.pbx"}));
    model.setSort(Roles::VstNameRole, false);
    // The requested direction can be read at once, while the rows change only with the deferred
    // sort.
    QCOMPARE(model.sortAscending(), false);
    // Descending turns the tie around too: b/x.pbx now comes before a/x.pbx.
    QTRY_COMPARE(paths(), (QStringList{"b/x.pbx", "a/x.pbx", "c.pbx"}));
}

void TestVstCatalogListModel::bitsOrder()
{
    VstCatalogListModel model;
    // A plain numeric order would put Z with its 0 first. The model places an unknown bit width
    // after 1, 2 and 3.
    model.importPlugins(imported({{"Z", "z.pbx", 0}, {"Y", "y.pbx", 3}, {"X", "x.pbx", 2}, {"W", "w.pbx", 1}}));
    QSignalSpy sort(&model, &VstCatalogListModel::sortChanged);
    model.toggleSort(Roles::BitsTypeRole);
    QCOMPARE(sort.size(), 1);
    QCOMPARE(model.sortRole(), int(Roles::BitsTypeRole));
    QTRY_COMPARE(visibleNames(model), (QStringList{"W", "X", "Y", "Z"}));
    model.toggleSort(Roles::BitsTypeRole);
    // Descending is the exact mirror, so the entry without a bit width now leads.
    QTRY_COMPARE(visibleNames(model), (QStringList{"Z", "Y", "X", "W"}));
}

void TestVstCatalogListModel::directionFlipReversesTies()
{
    VstCatalogListModel model;
    // Same path, names differing only in case: equal to the collator.
    const QString path = fileFor("tie.pbx");
    model.initPluginList({});
    // All three share one path and are still kept as separate entries, because a name that differs
    // in case does not count as a repeat.
    for (const char* name : {"tie", "TIE", "Tie"})
        model.appendScannedPlugin(QString::fromLatin1(name), path, "tie.pbx", "", "PBX", 2);
    model.finishScanSession();
    // Neither name nor path decides here, so the entries keep the order in which the scan reported
    // them.
    QCOMPARE(visibleNames(model), (QStringList{"tie", "TIE", "Tie"}));
    model.toggleSort(Roles::VstNameRole);
    // Swapping the arguments of the comparison in a stable sort would leave these ties as they
    // were. The flip has to reverse them as well, so that it mirrors the whole list.
    QTRY_COMPARE(visibleNames(model), (QStringList{"Tie", "TIE", "tie"}));
}

void TestVstCatalogListModel::flipAfterFilterKeepsRequestedOrder()
{
    VstCatalogListModel model;
    model.importPlugins(imported({{"A", "a.pbx"}, {"B", "b.pbx"}, {"C", "c.pbx"}}));
    model.toggleSort(Roles::VstNameRole); // descending, not applied yet
    // Every row matches, so only the order can change: filtering rebuilds the list at once and
    // already uses the requested descending order.
    model.setFilterText(QStringLiteral(".pbx"));
    QCOMPARE(visibleNames(model), (QStringList{"C", "B", "A"}));
    model.toggleSort(Roles::VstNameRole);
    model.toggleSort(Roles::VstNameRole); // back to descending before the deferred sort
    // Long enough for a pending deferred sort to run. The two toggles cancel out, so it must end
    // in the requested order and not reverse rows that are already descending.
    QTest::qWait(VstCatalogListModel::SortDelayMs * 3);
    QCOMPARE(visibleNames(model), (QStringList{"C", "B", "A"}));
}

void TestVstCatalogListModel::favouriteSortRequests()
{
    VstCatalogListModel model;
    // Favourites cannot be sorted descending: such a request falls back to name, ascending.
    model.setSort(Roles::IsFavoriteRole, false);
    QCOMPARE(model.sortRole(), int(Roles::VstNameRole));
    QCOMPARE(model.sortAscending(), true);
    model.toggleSort(Roles::IsFavoriteRole);
    QCOMPARE(model.sortRole(), int(Roles::IsFavoriteRole));
    QCOMPARE(model.sortAscending(), true);
    // For the same reason a second toggle does not flip the direction but leaves the favourite
    // sort and returns to name.
    model.toggleSort(Roles::IsFavoriteRole);
    QCOMPARE(model.sortRole(), int(Roles::VstNameRole));
    QCOMPARE(model.sortAscending(), true);
    // Other columns start ascending and flip on the second toggle. Changing to another column, as
    // with FormatRole below, starts ascending again.
    model.toggleSort(Roles::VendorRole);
    QCOMPARE(model.sortRole(), int(Roles::VendorRole));
    QCOMPARE(model.sortAscending(), true);
    model.toggleSort(Roles::VendorRole);
    QCOMPARE(model.sortAscending(), false);
    model.toggleSort(Roles::FormatRole);
    QCOMPARE(model.sortAscending(), true);
}

void TestVstCatalogListModel::favouriteSortMovesCheckedRow()
{
    VstCatalogListModel model;
    model.importPlugins(imported({{"A", "a.pbx"}, {"B", "b.pbx"}, {"C", "c.pbx"}, {"D", "d.pbx"}}));
    model.setFavorite(1, true); // B
    model.toggleSort(Roles::IsFavoriteRole);
    // Checked rows come first, and within the checked and the unchecked ones the name decides.
    QTRY_COMPARE(visibleNames(model), (QStringList{"B", "A", "C", "D"}));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setFavorite(3, true); // D joins the checked ones at its name's place
    // The row moves at once, without the sort delay: among the checked ones D belongs after B, so
    // it goes from row 3 to row 1.
    QCOMPARE(visibleNames(model), (QStringList{"B", "D", "A", "C"}));
    QCOMPARE(changed.size(), 1);
    // The change is announced for the row's new place, so a view that reads the data again on this
    // signal looks at D and not at C.
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
    QCOMPARE(reset.size(), 0);
}

void TestVstCatalogListModel::checkMarksAnnounced()
{
    VstCatalogListModel model;
    model.importPlugins(imported({{"A", "a.pbx", 1}}));
    QSignalSpy checked(&model, &VstCatalogListModel::pluginCheckedChanged);
    QVERIFY(model.setData(model.index(0), true, Roles::IsFavoriteRole));
    // Setting the mark it already has changes nothing: setData() returns false and no signal is
    // sent.
    QVERIFY(!model.setData(model.index(0), true, Roles::IsFavoriteRole));
    // The check mark is the editable part here; writing a name is refused.
    QVERIFY(!model.setData(model.index(0), QStringLiteral("x"), Roles::VstNameRole));
    // Row 4 does not exist and is ignored, which the count of one signal below confirms.
    model.setFavorite(4, false);
    QCOMPARE(checked.size(), 1);
    const QVariantMap plugin = checked.first().at(0).toMap();
    QCOMPARE(plugin.value("vstName").toString(), QStringLiteral("A"));
    QCOMPARE(plugin.value("bitsType").toInt(), 1);
    QCOMPARE(plugin.value("isFavorite").toBool(), true);
    // The text is made for display and appears in get(), but it is not part of the plug-in data
    // handed on with the signal.
    QVERIFY(!plugin.contains("bitsTypeText"));
    QCOMPARE(checked.first().at(1).toBool(), true);
    model.setFavorite(0, false);
    QCOMPARE(checked.size(), 2);
    QCOMPARE(checked.last().at(1).toBool(), false);
}

void TestVstCatalogListModel::uncheckPluginIsSilent()
{
    VstCatalogListModel model;
    const QVariantList plugins = imported({{"A", "a.pbx"}, {"B", "b.pbx"}});
    model.importPlugins(plugins);
    QSignalSpy checked(&model, &VstCatalogListModel::pluginCheckedChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QString path = plugins.first().toMap().value("vstFilePath").toString();
    // A is not checked yet, so there is nothing to take back and no row is announced.
    model.uncheckPlugin(path, "A");
    QCOMPARE(changed.size(), 0);
    model.setFavorite(0, true);
    // Forgets the change made by checking the row, so that the next count covers uncheckPlugin()
    // alone.
    changed.clear();
    // Path and name are trimmed before the lookup, so the blanks around both must not hide the
    // entry.
    model.uncheckPlugin("  " + path + "  ", " A ");
    QCOMPARE(model.data(model.index(0), Roles::IsFavoriteRole).toBool(), false);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(checked.size(), 1); // only the check made through the model
    QVERIFY(model.exportCheckedPlugins().isEmpty());
}

void TestVstCatalogListModel::pluginsOfOneFileHaveOwnMarks()
{
    VstCatalogListModel model;
    // The file really exists because the import further down would drop both entries otherwise.
    const QString path = fileFor("multi.pbx");
    model.appendScannedPlugin("Multi A", path, "multi.pbx", "ToneBench Test", "PBX", 2);
    model.appendScannedPlugin("Multi B", path, "multi.pbx", "ToneBench Test", "PBX", 2);
    model.finishScanSession();
    QCOMPARE(model.count(), 2);
    model.setFavorite(0, true);
    model.setFavorite(1, true);
    // The path alone fits both plug-ins. The name has to count too, or Multi B would lose its mark
    // as well.
    model.uncheckPlugin(path, "Multi A");
    const QVariantList checked = model.exportCheckedPlugins();
    QCOMPARE(checked.size(), 1);
    QCOMPARE(checked.first().toMap().value("vstName").toString(), QStringLiteral("Multi B"));

    // The marks survive saving and loading, each under its own key.
    VstCatalogListModel loaded;
    loaded.importPlugins(model.exportPlugins());
    QCOMPARE(loaded.data(loaded.index(0), Roles::IsFavoriteRole).toBool(), false);
    QCOMPARE(loaded.data(loaded.index(1), Roles::IsFavoriteRole).toBool(), true);
}

void TestVstCatalogListModel::scanResultsInsertedInBatches()
{
    VstCatalogListModel model;
    // B and D are already visible, so the new rows have to land before, between and after them.
    model.importPlugins(imported({{"B", "b.pbx"}, {"D", "d.pbx"}}));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy total(&model, &VstCatalogListModel::totalCountChanged);
    model.appendScannedPlugin("E", "/s/e.pbx", "e.pbx", "", "PBX", 2);
    // The blanks around the path are removed before it is compared, so the "/s/a.pbx" two lines
    // further down is recognised as the same plug-in.
    model.appendScannedPlugin("A", " /s/a.pbx ", "a.pbx", "", "PBX", 2);
    model.appendScannedPlugin("C", "/s/c.pbx", "c.pbx", "", "PBX", 2);
    model.appendScannedPlugin("A", "/s/a.pbx", "a.pbx", "", "PBX", 2);       // repeated in the scan
    model.appendScannedPlugin("B", m_dir.path() + "/b.pbx", "b.pbx", "", "PBX", 2); // already listed
    model.appendScannedPlugin("X", "  ", "x.pbx", "", "PBX", 2);           // no path
    QCOMPARE(model.count(), 2); // gathered first
    // Six results came in and three are new: A, C and E. The repeated A, the listed B and the
    // entry without a path add nothing.
    QTRY_COMPARE(model.count(), 5);
    QCOMPARE(visibleNames(model), (QStringList{"A", "B", "C", "D", "E"}));
    // A, C and E go to three separate places, so the batch needs three insertions. Neighbouring
    // rows could share one.
    QCOMPARE(inserted.size(), 3);
    QCOMPARE(reset.size(), 0);
    // The total is announced once for the whole batch.
    QCOMPARE(total.size(), 1);
    QCOMPARE(model.totalCount(), 5);
    QCOMPARE(model.get(0).value("vstFilePath").toString(), QStringLiteral("/s/a.pbx"));
}

void TestVstCatalogListModel::finishScanSessionSortsEntries()
{
    VstCatalogListModel model;
    model.appendScannedPlugin("C", "/s/c.pbx", "c.pbx", "", "PBX", 2);
    model.appendScannedPlugin("A", "/s/a.pbx", "a.pbx", "", "PBX", 2);
    model.appendScannedPlugin("B", "/s/b.pbx", "b.pbx", "", "PBX", 2);
    model.finishScanSession(); // flushes at once
    QCOMPARE(visibleNames(model), (QStringList{"A", "B", "C"}));
    // Visible and source rows agree only if the stored entries were sorted themselves. If just the
    // view were sorted, A would still be source row 1, as it was reported second.
    for (int row = 0; row < 3; ++row)
        QCOMPARE(model.sourceRowForVisibleRow(row), row);
}

void TestVstCatalogListModel::reloadDropsMissingAndInstruments()
{
    // A VST3 plug-in can be a folder with its Info.plist under Contents, so the test builds one
    // with just the entry the import looks for.
    const QString synth = m_dir.path() + "/Synth.vst3";
    QDir().mkpath(synth + "/Contents");
    QFile plist(synth + "/Contents/Info.plist");
    QVERIFY(plist.open(QIODevice::WriteOnly));
    plist.write("<dict><key>type</key><string>aumu</string></dict>");
    plist.close();
    const QString effect = m_dir.path() + "/Effect.vst3";
    QDir().mkpath(effect); // no Info.plist: kept
    // Of these four, two remain: Effect, and the Synth that is listed as PBX.
    const QVariantList plugins{
        QVariantMap{{"vstName", "Synth"}, {"vstFilePath", synth}, {"format", "VST3"}},
        QVariantMap{{"vstName", "Effect"}, {"vstFilePath", effect}, {"format", "VST3"}},
        QVariantMap{{"vstName", "Gone"}, {"vstFilePath", m_dir.path() + "/gone.pbx"}, {"format", "PBX"}},
        QVariantMap{{"vstName", "Synth"}, {"vstFilePath", synth}, {"format", "PBX"}}, // not VST3: not read
    };
    VstCatalogListModel model;
    // Qt Test also fails if the message does not come. It is expected once, since only the entry
    // with the VST3 format is looked into.
    QTest::ignoreMessage(QtInfoMsg, "[VstCatalog] skip instrument: \"Synth\" (type=aumu)");
    model.importPlugins(plugins);
    QCOMPARE(model.totalCount(), 2);
    QCOMPARE(visibleNames(model), (QStringList{"Effect", "Synth"}));
    // Both Synth entries have the same name and path, so the format tells which one was kept.
    QCOMPARE(model.get(1).value("format").toString(), QStringLiteral("PBX"));

    // A scan reports the instrument like any other plug-in.
    VstCatalogListModel scanned;
    scanned.appendScannedPlugin("Synth", synth, "Synth.vst3", "", "VST3", 2);
    scanned.finishScanSession();
    QCOMPARE(scanned.count(), 1);
}

void TestVstCatalogListModel::clearKeepsFavouriteKeys()
{
    VstCatalogListModel model;
    QSignalSpy count(&model, &VstCatalogListModel::countChanged);
    // The list is empty already, so clearing it must not announce a new count.
    model.clearPluginList();
    QCOMPARE(count.size(), 0);
    model.appendScannedPlugin("A", "/s/a.pbx", "a.pbx", "", "PBX", 2);
    model.finishScanSession();
    model.setFavorite(0, true);
    // This removes the entries but not the remembered marks. A rescan that clears the list first
    // therefore keeps the user's favourites.
    model.clearPluginList();
    QCOMPARE(model.count(), 0);
    model.appendScannedPlugin("A", "/s/a.pbx", "a.pbx", "", "PBX", 2);
    model.finishScanSession();
    // Nothing checked the plug-in again; the mark was found by its path and name.
    QCOMPARE(model.data(model.index(0), Roles::IsFavoriteRole).toBool(), true);
    model.loadDemoPlugins(); // sample paths of another platform: all dropped
    QCOMPARE(model.totalCount(), 0);
}

void TestVstCatalogListModel::exportAndImport()
{
    VstCatalogListModel model;
    QVariantList plugins = imported({{"A", "a.pbx", 1}, {"B", "b.pbx", 3}});
    // toMap() returns a copy, so the changed map has to be put back into the list below.
    QVariantMap favourite = plugins.at(1).toMap();
    favourite.insert("isFavorite", true);
    plugins[1] = favourite;
    model.importPlugins(plugins);
    // Left waiting for its batch on purpose, to tell apart which export brings pending results in.
    model.appendScannedPlugin("C", "/s/c.pbx", "c.pbx", "V", "PBX", 2);
    QCOMPARE(model.exportCheckedPlugins().size(), 1); // no flush here
    const QVariantList exported = model.exportPlugins(); // flushes the scan result first
    QCOMPARE(exported.size(), 3);
    QCOMPARE(exported.at(1).toMap().value("isFavorite").toBool(), true);
    // The maps are compared as a whole, so a missing key or an additional one such as bitsTypeText
    // fails too. The path need not exist: export does not drop the entry for it.
    QCOMPARE(exported.at(2).toMap(), (QVariantMap{{"isFavorite", false}, {"vstName", "C"}, {"vstFilePath", "/s/c.pbx"},
                                                  {"fileName", "c.pbx"}, {"vendor", "V"}, {"format", "PBX"},
                                                  {"bitsType", 2}}));
    // The flush done by the export shows in the visible rows as well, not just in the returned
    // list.
    QCOMPARE(model.count(), 3);
}

void TestVstCatalogListModel::visibleRowsDiffReachesTarget()
{
    // A fixed seed makes each run use the same sequence, so a failing round can be repeated.
    QRandomGenerator random(1807);
    for (int round = 0; round < 2000; ++round) {
        QList<int> pool;
        for (int i = 0; i < 12; ++i)
            pool << i;
        // Keeps each value with a chance of two in three and shuffles the rest. Two picks thus
        // differ in both content and order, but a value never appears twice in one list.
        auto pick = [&] {
            QList<int> rows;
            for (int v : pool) {
                if (random.bounded(3) != 0)
                    rows << v;
            }
            std::shuffle(rows.begin(), rows.end(), std::mt19937(random.generate()));
            return rows;
        };
        const QList<int> current = pick();
        const QList<int> target = pick();
        QList<int> rows = current;
        // The edits build on each other: a position refers to the list as the earlier edits left
        // it, so they have to be applied in the order of the plan.
        for (const VisibleRowsDiff::Edit& edit : VisibleRowsDiff::plan(current, target)) {
            QVERIFY(edit.count > 0);
            // A position equal to the size is allowed, since that is how rows are inserted at the
            // end. A removal must also fit in completely, which is checked next.
            QVERIFY(edit.position >= 0 && edit.position <= rows.size());
            if (edit.kind == VisibleRowsDiff::Edit::Kind::Remove)
                QVERIFY(edit.position + edit.count <= rows.size());
            VisibleRowsDiff::apply(rows, edit);
        }
        QCOMPARE(rows, target);
    }
    // Equal lists need no edits, so a filter change that keeps the same rows would move none.
    QVERIFY(VisibleRowsDiff::plan({1, 2}, {1, 2}).isEmpty());
}

void TestVstCatalogListModel::modelStaysConsistentUnderFilters()
{
    VstCatalogListModel model;
    QList<Plugin> plugins;
    // For i = 10 this gives the name "P3 10", the file p10.pbx and the bits 1 + 10 % 3 = 2. Names,
    // files and bits repeat in different rhythms, so the filters hit mixed groups of rows.
    for (int i = 0; i < 30; ++i)
        plugins.append({QStringLiteral("P%1 %2").arg(i % 7).arg(i), QStringLiteral("p%1.pbx").arg(i), 1 + i % 3});
    model.importPlugins(imported(plugins));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Each filter is applied on top of the one before, so the list shrinks, grows and is full
    // again in between. "P1" also finds p10.pbx to p19.pbx, because case is ignored.
    const QStringList filters{"P1", "1", "P3", "", "32", "64", "P6 2", "p", "x", "2"};
    for (const QString& filter : filters) {
        model.setFilterText(filter);
        QStringList expected;
        for (const Plugin& p : plugins) {
            // The expected rows come from a plain search over the input. Only the bits text is
            // taken from the model, so its wording is not repeated here.
            const QString bits = VstCatalogListModel::bitsTypeText(p.bits);
            // The model searches the full path, so the temporary folder counts as well: a filter
            // that happens to occur in it matches every row.
            if (filter.isEmpty() || p.name.contains(filter, Qt::CaseInsensitive)
                || p.file.contains(filter, Qt::CaseInsensitive) || m_dir.path().contains(filter, Qt::CaseInsensitive)
                || p.vendor.contains(filter, Qt::CaseInsensitive) || p.format.contains(filter, Qt::CaseInsensitive)
                || bits.contains(filter, Qt::CaseInsensitive))
                expected << p.name;
        }
        QStringList shown = visibleNames(model);
        QCOMPARE(model.count(), int(expected.size()));
        // The expected names are in the order of creation and the shown ones in the model's order.
        // Sorting both leaves only the question of which rows are there.
        shown.sort();
        expected.sort();
        QCOMPARE(shown, expected);
    }
}

TB_TEST_MAIN(TestVstCatalogListModel)
#include "tst_vstcataloglistmodel.moc"
