#include "FuzzCheck.h"
#include "FuzzSupport.h"

#include "TestMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <memory>

// The sanitizers' report channel, weak: a build without a sanitizer has no
// runtime that defines it, and the address is then null.
extern "C" void __sanitizer_report_error_summary(const char* summary) __attribute__((weak));

namespace tbfuzz {

namespace {

// Parsers that log every odd input would spend the fuzzer's time on text.
void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

QString& scratchFolder()
{
    static QString folder;
    return folder;
}

} // namespace

void init(App kind)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Destroyed at exit, which removes the folder and whatever the parsers left in it.
    static tbtest::IsolatedHome home;
    scratchFolder() = home.path() + QStringLiteral("/scratch");
    QDir().mkpath(scratchFolder());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIntValue("TB_FUZZ_VERBOSE") == 0)
        qInstallMessageHandler(dropMessage);

    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: the parsers' objects live as long.
    switch (kind) {
    case App::Core:
        new QCoreApplication(argc, argv);
        break;
    case App::Gui:
        new QGuiApplication(argc, argv);
        break;
    case App::Widgets:
        new QApplication(argc, argv);
        break;
    }
    QStandardPaths::setTestModeEnabled(true);
}

QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

QString scratchPath(const QString& name)
{
    return scratchFolder() + QLatin1Char('/') + name;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

std::pair<QByteArray, QByteArray> splitAtNul(const QByteArray& input)
{
    const qsizetype nul = input.indexOf('\0');
    if (nul < 0)
        return {input, QByteArray()};
    return {input.left(nul), input.mid(nul + 1)};
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

void brokenPromise(const char* file, int line, const char* condition)
{
    std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, condition);
    if (__sanitizer_report_error_summary) {
        char summary[512];
        std::snprintf(summary, sizeof summary, "broken promise: %s", condition);
        __sanitizer_report_error_summary(summary);
    }
    std::abort();
}

} // namespace tbfuzz
