/*
 * Loads and unloads real plug-ins to match a list and leaves a trace of the one being worked on.
 * Before a load or an audio block, markInProgress names the plug-in in global buffers and in two
 * files; clearInProgress takes that back afterwards. If the process dies in between, the files
 * still name the culprit, and the signal handler writes a crash log from the buffers. Without
 * PEER_WITH_PLUGBAY nothing is loaded, but each listed key still gets its callback.
 */
#include "PeerPlugins.h"

#include "PlugbayCrashFiles.h"
#include "VstProtocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#ifdef PEER_WITH_PLUGBAY
#include "outside/plugbay.h"
#endif

namespace {

// Fixed buffers only: the signal handler may touch nothing else.
char g_crashFolder[1024];
char g_currentKey[2048];
char g_currentStage[32];

// Digits come out last first and are copied back in reverse: 407 is stored as 7, 0, 4 and appended
// as "407". The do loop makes 0 print as "0". out must already hold a terminated string within
// cap; what does not fit is cut.
void appendNumber(char* out, size_t cap, unsigned long long v)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < 24);
    size_t len = strnlen(out, cap);
    while (n > 0 && len + 1 < cap)
        out[len++] = digits[--n];
    out[len] = 0;
}

void appendText(char* out, size_t cap, const char* text)
{
    size_t len = strnlen(out, cap);
    while (*text && len + 1 < cap)
        out[len++] = *text++;
    out[len] = 0;
}

// Builds its text by hand because printf and the heap are off limits in a signal handler. At the
// end it restores the default action and raises the signal again, so the process still dies by
// that signal and its parent can see which.
void onFatalSignal(int sig)
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    char path[1200] = {0};
    appendText(path, sizeof path, g_crashFolder);
    appendText(path, sizeof path, "/crash_");
    // Milliseconds since the epoch: 12 s and 345678901 ns give 12345, so the file is
    // crash_12345.log.
    appendNumber(path, sizeof path, (unsigned long long)ts.tv_sec * 1000ull + (unsigned long long)(ts.tv_nsec / 1000000));
    appendText(path, sizeof path, ".log");
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        char text[2400] = {0};
        appendText(text, sizeof text, "Plug-in host crashed with signal ");
        appendNumber(text, sizeof text, (unsigned long long)sig);
        appendText(text, sizeof text, " during ");
        appendText(text, sizeof text, g_currentStage[0] ? g_currentStage : "idle");
        appendText(text, sizeof text, " of ");
        appendText(text, sizeof text, g_currentKey[0] ? g_currentKey : "(unknown)");
        appendText(text, sizeof text, "\n");
        ssize_t ignored = ::write(fd, text, strnlen(text, sizeof text));
        (void)ignored;
        ::close(fd);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void copyInto(char* out, size_t cap, const QByteArray& text)
{
    const size_t n = std::min(cap - 1, size_t(text.size()));
    memcpy(out, text.constData(), n);
    out[n] = 0;
}

} // namespace

PeerPlugins::PeerPlugins(const QString& configFolder)
    : m_configFolder(configFolder)
{
}

PeerPlugins::~PeerPlugins()
{
#ifdef PEER_WITH_PLUGBAY
    for (qint64 handle : std::as_const(m_handles))
        unloadPlugin(handle);
#endif
}

bool PeerPlugins::available()
{
#ifdef PEER_WITH_PLUGBAY
    return true;
#else
    return false;
#endif
}

void PeerPlugins::installCrashHandler(const QString& crashFolder)
{
    // Folder and path are prepared before the handler is installed, as the handler itself only
    // opens a file there.
    QDir().mkpath(crashFolder);
    copyInto(g_crashFolder, sizeof g_crashFolder, QFile::encodeName(crashFolder));
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        sigaction(sig, &action, nullptr);
}

void PeerPlugins::markInProgress(const QString& key, const char* stage)
{
    // Must run before the risky call. The files are closed when this function returns, so they are
    // on record even if the process is killed without a signal handler running.
    copyInto(g_currentKey, sizeof g_currentKey, key.toUtf8());
    copyInto(g_currentStage, sizeof g_currentStage, QByteArray(stage));
    const PlugbayCrashFiles files(m_configFolder);
    QDir().mkpath(files.crashFolder());
    QFile marker(files.markerPath());
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        marker.write(QJsonDocument(QJsonObject{{"currentVst", key}, {"currentStage", QString::fromLatin1(stage)}})
                         .toJson());
    QFile text(files.lastCrashPluginPath());
    if (text.open(QIODevice::WriteOnly | QIODevice::Truncate))
        text.write(key.toUtf8());
}

void PeerPlugins::clearInProgress()
{
    g_currentKey[0] = 0;
    g_currentStage[0] = 0;
    const PlugbayCrashFiles files(m_configFolder);
    QFile::remove(files.lastCrashPluginPath());
    // The marker file is kept with both fields blank, while the text file is removed.
    QFile marker(files.markerPath());
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        marker.write(QJsonDocument(QJsonObject{{"currentVst", ""}, {"currentStage", ""}}).toJson());
}

void PeerPlugins::apply(const QHash<QString, int>& list, const std::function<void(const Result&)>& done)
{
    // Plug-ins no longer listed are unloaded before new ones are loaded. erase() returns the next
    // entry, so the iterator stays valid.
    for (auto it = m_handles.begin(); it != m_handles.end();) {
        if (!list.contains(it.key())) {
#ifdef PEER_WITH_PLUGBAY
            unloadPlugin(it.value());
#endif
            it = m_handles.erase(it);
        } else {
            ++it;
        }
    }

    QList<QString> order = list.keys();
    // A QHash has no fixed order, so keys are sorted by number, then by name: b=1, a=2, c=1 loads
    // as b, c, a.
    std::sort(order.begin(), order.end(), [&list](const QString& a, const QString& b) {
        return list.value(a) != list.value(b) ? list.value(a) < list.value(b) : a < b;
    });
    for (const QString& key : order) {
        // A loaded plug-in is left alone even if its number in the list has changed.
        if (m_handles.contains(key))
            continue;
        Result result;
        result.key = key;
#ifdef PEER_WITH_PLUGBAY
        markInProgress(key, "load");
        const QByteArray path = VstProtocol::plugbayPluginFilePath(key).toUtf8();
        const QByteArray name = VstProtocol::plugbayPluginName(key).toUtf8();
        const int64_t handle = loadPluginByName(path.constData(), name.constData());
        if (handle > 0) {
            setSampleRate(handle, 512, 48000.0);
            m_handles.insert(key, handle);
            m_unprocessed.append(key);
            result.loaded = true;
        }
        clearInProgress();
#endif
        done(result);
    }
}

void PeerPlugins::processOneBlock()
{
    // The queue is emptied first, so a loaded plug-in gets one block per load, not one per call.
    // Keys unloaded since then are skipped below.
    const QStringList keys = m_unprocessed;
    m_unprocessed.clear();
    for (const QString& key : keys) {
        if (!m_handles.contains(key))
            continue;
#ifdef PEER_WITH_PLUGBAY
        markInProgress(key, "process");
        // 512 frames of 2 channels make 1024 floats in each buffer; the input is silence.
        std::vector<float> in(512 * 2, 0.0f), out(512 * 2, 0.0f);
        processAudio(m_handles.value(key), in.data(), out.data(), 512, 2);
        clearInProgress();
#endif
    }
}
