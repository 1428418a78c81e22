/*
 * Turns the text of a scenario into a checked list of commands, then carries them out in order as
 * one run of the flashing tool. load() does the syntax checks and stores each command as a list of
 * words; run() indexes into those lists without checking again, so it relies on load() having
 * returned true. Progress leaves through writeLine() and the device's new version through flash(),
 * which asks the simulated world over its control socket. A failure in either ends the run early
 * with its own exit code.
 */
#include "FlashToolScript.h"

#include "ControlClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace flashtool {

namespace {

// Takes 0 up to the largest int; "-1", "ten" and a number too large for int are all refused, the
// last because toInt() reports overflow through ok.
bool isCount(const QString& word, int* value)
{
    bool ok = false;
    *value = word.toInt(&ok, 10);
    return ok && *value >= 0;
}

// "R2_PC1.3.0.bin" -> "1.3.0"; the simulated interface takes three fields.
QString versionInFileName(const QString& path)
{
    // Anchored at the end only, so any text may stand before "_PC" or "_OTG"; a fourth field, as
    // in "_PC1.2.3.4.bin", makes the match fail.
    static const QRegularExpression rule(QStringLiteral("_(?:PC|OTG)([0-9]{1,3}(?:\\.[0-9]{1,3}){0,2})\\.bin$"));
    const auto match = rule.match(QFileInfo(path).fileName());
    if (!match.hasMatch())
        return {};
    QStringList parts = match.captured(1).split(QLatin1Char('.'));
    // "R2_OTG2.bin" gives "2.0.0" and "R2_PC1.4.bin" gives "1.4.0".
    while (parts.size() < 3)
        parts << QStringLiteral("0");
    return parts.join(QLatin1Char('.'));
}

} // namespace

QStringList FlashToolScript::defaultLines()
{
    return {QStringLiteral("ramp 0 100 10 100"), QStringLiteral("flash"), QStringLiteral("write success 1")};
}

bool FlashToolScript::load(const QStringList& lines, QString* error)
{
    // A load that fails leaves the commands before the bad line in the list, so the caller must
    // not go on to run().
    m_commands.clear();
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString& cmd = words.first();
        int n = 0;
        bool valid = false;
        // Every isCount() overwrites n, so n > 0 tests the step just parsed; a step of 0 would
        // keep the loop in run() from ever ending.
        if (cmd == QLatin1String("ramp"))
            valid = words.size() == 5 && isCount(words[1], &n) && isCount(words[2], &n) && isCount(words[3], &n) && n > 0
                && isCount(words[4], &n);
        else if (cmd == QLatin1String("write") || cmd == QLatin1String("await"))
            valid = words.size() >= 2;
        else if (cmd == QLatin1String("sleep") || cmd == QLatin1String("exit"))
            valid = words.size() == 2 && isCount(words[1], &n);
        else if (cmd == QLatin1String("flash"))
            valid = words.size() <= 2;
        else if (cmd == QLatin1String("truncate") || cmd == QLatin1String("remove") || cmd == QLatin1String("hang")
                 || cmd == QLatin1String("crash"))
            valid = words.size() == 1;
        if (!valid) {
            *error = QStringLiteral("bad scenario line: %1").arg(line);
            return false;
        }
        // "write" keeps its text as written, blanks included; "await" its path.
        const bool keepsText = cmd == QLatin1String("write") || cmd == QLatin1String("await");
        m_commands << (keepsText ? QStringList{cmd, line.mid(cmd.size() + 1).trimmed()} : words);
    }
    return true;
}

bool FlashToolScript::writeLine(const QString& progressPath, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(progressPath).absolutePath());
    // Opened anew for each line, so a write after "remove" creates the file again and one after
    // "truncate" starts at its beginning.
    const int fd = ::open(QFile::encodeName(progressPath).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "cannot open the progress file %s\n", qPrintable(progressPath));
        return false;
    }
    // One write per line: the reader never sees half of one.
    const QByteArray line = text + '\n';
    ssize_t written = -1;
    do {
        written = ::write(fd, line.constData(), size_t(line.size()));
    } while (written < 0 && errno == EINTR);
    ::close(fd);
    // A short write counts as a failure too, not only an error.
    return written == line.size();
}

bool FlashToolScript::flash(const Run& run, const QString& explicitVersion)
{
    const QString version = explicitVersion.isEmpty() ? versionInFileName(run.firmwarePath) : explicitVersion;
    if (version.isEmpty()) {
        std::fprintf(stderr, "no firmware version in the file name %s\n", qPrintable(run.firmwarePath));
        return false;
    }
    const auto reply = simworld::ControlClient::send(run.simSocket, {QStringLiteral("firmware"), run.productId, version});
    std::printf("device %s: %s\n", qPrintable(run.productId), qPrintable(reply.output.trimmed()));
    std::fflush(stdout);
    return reply.ok;
}

int FlashToolScript::run(const Run& run)
{
    for (const QStringList& c : m_commands) {
        const QString& cmd = c.first();
        if (cmd == QLatin1String("ramp")) {
            const int from = c[1].toInt(), to = c[2].toInt(), step = c[3].toInt(), pause = c[4].toInt();
            // TO is written only when the steps land on it: "ramp 0 100 30 50" writes 0%, 30%, 60%
            // and 90%. With FROM above TO nothing is written.
            for (int v = from; v <= to; v += step) {
                if (!writeLine(run.progressPath, QByteArray::number(v) + '%'))
                    return 3;
                QThread::msleep(ulong(pause));
            }
        } else if (cmd == QLatin1String("write")) {
            if (!writeLine(run.progressPath, c[1].toUtf8()))
                return 3;
        } else if (cmd == QLatin1String("sleep")) {
            QThread::msleep(ulong(c[1].toInt()));
        } else if (cmd == QLatin1String("await")) {
            // There is no time limit here; the run stays until the path appears or the process is
            // killed.
            while (!QFileInfo::exists(c[1]))
                QThread::msleep(5);
        } else if (cmd == QLatin1String("flash")) {
            // value(1) yields an empty string for a bare "flash", which makes flash() take the
            // version from the file name; c[1] would be out of range.
            if (!flash(run, c.value(1))) {
                writeLine(run.progressPath, "success 0");
                return 4;
            }
        } else if (cmd == QLatin1String("truncate")) {
            QFile file(run.progressPath);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.close();
        } else if (cmd == QLatin1String("remove")) {
            QFile::remove(run.progressPath);
        } else if (cmd == QLatin1String("hang")) {
            // pause() returns after a handled signal, hence the loop.
            for (;;)
                ::pause();
        } else if (cmd == QLatin1String("crash")) {
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            std::abort();
        } else if (cmd == QLatin1String("exit")) {
            // Commands after this one are not run. The parent sees only the low eight bits, so
            // "exit 256" looks like 0.
            return c[1].toInt();
        }
    }
    return 0;
}

} // namespace flashtool
