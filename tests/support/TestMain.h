#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include "BuildFolder.h"
#include "FontStandIns.h"

#include <type_traits>

namespace tbtest {

// Points HOME, the XDG folders and TMPDIR at a fresh temporary folder before
// Qt reads any of them, so no test ever touches the developer's real home,
// settings or the shared /tmp. Child processes inherit the same environment.
class IsolatedHome
{
public:
    IsolatedHome();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

template <typename App, typename TestObject>
int runIsolated(int argc, char** argv)
{
    IsolatedHome home;
    App app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    // The program's fonts, so texts are measured as the program draws them.
    if constexpr (!std::is_same_v<App, QCoreApplication>)
        tbfonts::FontStandIns::install();
    QStandardPaths::setTestModeEnabled(true);
    TestObject tc;
    return QTest::qExec(&tc, argc, argv);
}

} // namespace tbtest

// The function the macros below define: main, except where the test
// builds compile a batch of tests as one source (_tb_test_batches in
// cmake/TbTargets.cmake), which names each test's own (unmangled, for the
// linker) and links that as the program's main.
#ifndef TB_TEST_ENTRY
#define TB_TEST_ENTRY main
#define TB_TEST_ENTRY_LINKAGE
#else
#define TB_TEST_ENTRY_LINKAGE extern "C"
#endif

// Use one of these instead of QTEST_MAIN.
#define TB_TEST_MAIN(TestObject) \
    TB_TEST_ENTRY_LINKAGE int TB_TEST_ENTRY(int argc, char** argv) { return tbtest::runIsolated<QApplication, TestObject>(argc, argv); }
#define TB_TEST_GUILESS_MAIN(TestObject) \
    TB_TEST_ENTRY_LINKAGE int TB_TEST_ENTRY(int argc, char** argv) { return tbtest::runIsolated<QCoreApplication, TestObject>(argc, argv); }
#define TB_TEST_GUI_MAIN(TestObject) \
    TB_TEST_ENTRY_LINKAGE int TB_TEST_ENTRY(int argc, char** argv) { return tbtest::runIsolated<QGuiApplication, TestObject>(argc, argv); }
