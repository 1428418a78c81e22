#include "VstInsertEngine.h"

#include "VstEditorHostWidget.h"
#include "VstParameterPreset.h"
#include "SnapshotDomain.h"
#include "device/DeviceInfoMap.h"
#include "outside/plugbay.h"

#include <QApplication>
#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

struct VstInsertEngine::Impl
{
    struct Chain
    {
        std::vector<std::string> keys;
        std::vector<int64_t> handles;
    };

    // What the audio threads keep of one input across the snapshots, so a
    // chain being replaced is still excluded.
    struct InputSlot
    {
        // Held by the audio thread running this input's chain.
        std::atomic<bool> busy {false};
        // The rate of the last block that passed through because the
        // plug-ins were prepared for another one; 0 since they took a rate.
        std::atomic<double> unpreparedRate {0.0};
        // Control side, under mutex: the chain was logged as passing blocks
        // through since the plug-ins last took a rate.
        bool logged = false;
    };
    static_assert(std::atomic<double>::is_always_lock_free, "audio threads note rates without a lock");

    // One input's chain as the audio threads run it.
    struct Run
    {
        int input = 0;
        std::vector<int64_t> handles;
        InputSlot* slot = nullptr;
    };

    // What the audio threads see of the engine, replaced whole by the
    // control side and never changed once published.
    struct RealTime
    {
        bool suspended = false;
        // The rate every instance was prepared for before this was published.
        double rate = 48000.0;
        // The chains that run, in input order.
        std::vector<Run> chains;

        const Run* chainOf(int physicalInput) const
        {
            for (const Run& run : chains)
                if (run.input == physicalInput)
                    return run.handles.empty() ? nullptr : &run;
            return nullptr;
        }
    };

    // Claims one input's chain for the calling audio thread. A plug-in
    // instance belongs to one input, so while the claim holds no other
    // thread is inside any of the chain's instances. Never waits: a thread
    // that finds the chain claimed passes its block through.
    class Claim
    {
    public:
        explicit Claim(const Run& run)
            : m_busy(&run.slot->busy)
            , m_owned(!m_busy->exchange(true, std::memory_order_acquire))
        {
        }
        ~Claim()
        {
            if (m_owned)
                m_busy->store(false, std::memory_order_release);
        }
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        explicit operator bool() const { return m_owned; }

    private:
        std::atomic<bool>* m_busy;
        bool m_owned;
    };

    // The control side's lock; no audio thread ever takes it.
    std::mutex mutex;
    std::map<int, Chain> chains;
    std::map<std::string, int64_t> instances;
    // The rate the instances were last given. Only the control side hands
    // an instance a rate, and only while no audio thread can be inside it:
    // before the instance is first published, or while suspended.
    double sampleRate = 48000.0;
    bool suspended = false;
    // Per input, for the engine's whole life (audio threads may still hold
    // one through an old snapshot); a map's elements never move.
    std::map<int, InputSlot> inputs;
    // Set by an audio thread that noted a new unprepared rate in a slot.
    std::atomic<bool> unpreparedNoted {false};
    SnapshotDomain domain;
    Published<RealTime> realTime {domain, std::make_shared<const RealTime>()};
    std::atomic<bool> paramSavePending {false};
    std::string presetChannel;
    // A guarded pointer: processEvents() inside openEditor may run a nested
    // open or close that deletes the window under the outer call.
    QPointer<VstEditorHostWidget> editorWindow;
    int64_t editorHandle = 0;
    std::string editorKey;
    bool openingEditor = false;

    VstInsertEngine* owner = nullptr;

    int64_t ensureLoaded(int physCh, const std::string& pluginKey);
    // Under mutex: hands the chains as they are now to the audio threads;
    // what they read before is freed once none can.
    void publishLocked();
    bool isEditorOnlyHandle(int64_t handle) const;
    // Audio threads, inside a read guard of domain: the chain to run on the
    // input, or null to pass the audio through.
    const Run* chainFor(int physicalInput, double rate);
    int64_t handleForPluginKey(const std::string& key, int physCh) const;
};

namespace {

void onPluginParameterChanged(intptr_t)
{
    VstInsertEngine::shared()->notifyParamChanged(0);
}

// The channel of an instance key: the digits before its first "|"; 0 when
// there is no "|", nothing before it or anything but digits.
int channelOfInstanceKey(const std::string& instanceKey)
{
    const size_t bar = instanceKey.find('|');
    if (bar == std::string::npos || bar == 0)
        return 0;
    int ch = 0;
    for (size_t i = 0; i < bar; ++i) {
        const char c = instanceKey[i];
        if (c < '0' || c > '9')
            return 0;
        ch = ch * 10 + (c - '0');
        if (ch > 1000000)
            return 0;
    }
    return ch;
}

std::string pluginKeyOfInstanceKey(const std::string& instanceKey)
{
    const size_t bar = instanceKey.find('|');
    return bar == std::string::npos ? instanceKey : instanceKey.substr(bar + 1);
}

// Split at the LAST "|" (the library repairs names that hold "|" themselves).
void splitLast(const std::string& key, std::string& path, std::string& name)
{
    const size_t bar = key.rfind('|');
    if (bar == std::string::npos) {
        path = key;
        name.clear();
    } else {
        path = key.substr(0, bar);
        name = key.substr(bar + 1);
    }
}

const char* presetFolderOf(int physCh)
{
    switch (physCh) {
    case 1: return "In_1";
    case 2: return "In_2";
    case 3: return "OTG";
    default: return "Editor";
    }
}

// The audio threads run a chain over this many frames at a time, in
// interleaving buffers on their own stack: nothing to allocate.
constexpr unsigned kChunkFrames = 256;

// Runs frames (at most kChunkFrames) interleaved stereo frames in a through
// the chain, b being the other buffer; a plug-in that fails leaves the block
// as it was. Returns where the block ends up.
const float* runChain(const std::vector<int64_t>& chain, float* a, float* b, unsigned frames)
{
    float* in = a;
    float* out = b;
    for (int64_t h : chain) {
        if (h > 0 && ::processAudio(h, in, out, frames, 2))
            std::swap(in, out);
    }
    return in;
}

} // namespace

namespace {
std::atomic<VstInsertEngine*> s_createdEngine{nullptr};
}

VstInsertEngine* VstInsertEngine::shared()
{
    static VstInsertEngine* engine = [] {
        auto* created = new VstInsertEngine();
        s_createdEngine.store(created, std::memory_order_release);
        return created;
    }();
    return engine;
}

VstInsertEngine* VstInsertEngine::sharedIfCreated()
{
    return s_createdEngine.load(std::memory_order_acquire);
}

VstInsertEngine::VstInsertEngine() : d(std::make_unique<Impl>())
{
    d->owner = this;
    ::setParameterChangedCallback(&onPluginParameterChanged);
    VstParameterPreset::instance()->setDeviceName(QStringLiteral("default"));
}

VstInsertEngine::~VstInsertEngine()
{
    clearAll();
}

int64_t VstInsertEngine::Impl::ensureLoaded(int physCh, const std::string& pluginKey)
{
    const std::string instanceKey = std::to_string(physCh) + "|" + pluginKey;
    auto it = instances.find(instanceKey);
    if (it != instances.end())
        return it->second;
    std::string path, name;
    splitLast(pluginKey, path, name);
    const int64_t handle = ::loadPluginByName(path.c_str(), name.c_str());
    if (handle > 0) {
        instances[instanceKey] = handle;
        // Not published yet: no audio thread can be inside it.
        ::setSampleRate(handle, 512, sampleRate);
        owner->ensurePresetChannel(physCh);
        if (!pluginKey.empty())
            VstParameterPreset::instance()->restoreParameters(QString::fromStdString(pluginKey), long(handle));
    }
    return handle;
}

void VstInsertEngine::Impl::publishLocked()
{
    auto next = std::make_shared<RealTime>();
    next->suspended = suspended;
    next->rate = sampleRate;
    if (!suspended) {
        for (const auto& [ch, chain] : chains)
            next->chains.push_back(Run {ch, chain.handles, &inputs.try_emplace(ch).first->second});
    }
    realTime.publish(std::move(next));
}

bool VstInsertEngine::Impl::isEditorOnlyHandle(int64_t handle) const
{
    for (const auto& [key, h] : instances)
        if (h == handle)
            return key.rfind("0|", 0) == 0;
    return false;
}

int64_t VstInsertEngine::Impl::handleForPluginKey(const std::string& key, int physCh) const
{
    const std::string prefix = std::to_string(physCh);
    int64_t editorOnly = 0;
    for (const auto& [instanceKey, h] : instances) {
        const size_t bar = instanceKey.find('|');
        if (bar == std::string::npos || instanceKey.compare(bar + 1, std::string::npos, key) != 0)
            continue;
        const std::string p = instanceKey.substr(0, bar);
        if (p == prefix)
            return h;
        if (p == "0")
            editorOnly = h;
    }
    return editorOnly;
}

void VstInsertEngine::setChannelChain(int physCh, std::vector<std::string> keys)
{
    int64_t moveTo = 0;
    std::string moveKey;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        Impl::Chain chain;
        chain.keys = keys;
        for (const std::string& key : keys) {
            const int64_t h = d->ensureLoaded(physCh, key);
            std::fprintf(stderr, "[VstInsertEngine] setChannelChain physCh=%d key=%s -> handle=%lld\n", physCh,
                         key.c_str(), static_cast<long long>(h));
            if (h > 0)
                chain.handles.push_back(h);
        }
        std::fprintf(stderr, "[VstInsertEngine] setChannelChain physCh=%d: %zu key(s) -> %zu handle(s) loaded\n", physCh,
                     chain.keys.size(), chain.handles.size());
        d->chains[physCh] = std::move(chain);
        // Every instance of the chain already has the engine's rate: new
        // ones got it above, before anyone could run them.
        d->publishLocked();
        if (d->editorWindow && !d->editorKey.empty() && d->isEditorOnlyHandle(d->editorHandle)
            && std::find(keys.begin(), keys.end(), d->editorKey) != keys.end()) {
            auto it = d->instances.find(std::to_string(physCh) + "|" + d->editorKey);
            if (it != d->instances.end() && it->second > 0 && it->second != d->editorHandle) {
                moveTo = it->second;
                moveKey = d->editorKey;
            }
        }
    }
    if (moveTo > 0)
        reattachEditor(moveTo, moveKey);
    saveAllPluginParams();
}

const VstInsertEngine::Impl::Run* VstInsertEngine::Impl::chainFor(int physicalInput, double rate)
{
    const RealTime* state = realTime.read();
    if (state->suspended)
        return nullptr;
    const Run* run = state->chainOf(physicalInput);
    // The plug-ins were prepared for another rate: the block passes through
    // until the control side hands them this one (useSampleRate, resume).
    // Noted for the control side to log (logUnpreparedRates).
    if (run && rate > 0 && !DeviceInfoMap::sameRate(rate, state->rate)) {
        if (run->slot->unpreparedRate.load(std::memory_order_relaxed) != rate) {
            run->slot->unpreparedRate.store(rate, std::memory_order_relaxed);
            unpreparedNoted.store(true, std::memory_order_release);
        }
        return nullptr;
    }
    return run;
}

void VstInsertEngine::process(int physicalInput, float* samples, unsigned frames, double sampleRate)
{
    SnapshotDomain::ReadGuard guard(d->domain);
    const Impl::Run* run = d->chainFor(physicalInput, sampleRate);
    if (!run)
        return;
    Impl::Claim claim(*run);
    if (!claim)
        return;
    float a[2 * kChunkFrames];
    float b[2 * kChunkFrames];
    // An empty block still goes through the chain once, as a block.
    for (unsigned done = 0;;) {
        const unsigned n = std::min(kChunkFrames, frames - done);
        float* block = samples + done;
        for (unsigned i = 0; i < n; ++i)
            a[2 * i] = a[2 * i + 1] = block[i];
        const float* in = runChain(run->handles, a, b, n);
        for (unsigned i = 0; i < n; ++i)
            block[i] = in[2 * i];
        done += n;
        if (done >= frames)
            break;
    }
}

void VstInsertEngine::processStereo(int physicalInput, float* left, float* right, unsigned frames, double sampleRate)
{
    SnapshotDomain::ReadGuard guard(d->domain);
    const Impl::Run* run = d->chainFor(physicalInput, sampleRate);
    if (!run)
        return;
    Impl::Claim claim(*run);
    if (!claim)
        return;
    float a[2 * kChunkFrames];
    float b[2 * kChunkFrames];
    for (unsigned done = 0;;) {
        const unsigned n = std::min(kChunkFrames, frames - done);
        float* l = left + done;
        float* r = right + done;
        for (unsigned i = 0; i < n; ++i) {
            a[2 * i] = l[i];
            a[2 * i + 1] = r[i];
        }
        const float* in = runChain(run->handles, a, b, n);
        for (unsigned i = 0; i < n; ++i) {
            l[i] = in[2 * i];
            r[i] = in[2 * i + 1];
        }
        done += n;
        if (done >= frames)
            break;
    }
}

void VstInsertEngine::suspend()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->suspended)
            return;
        d->suspended = true;
        d->publishLocked();
        std::fprintf(stderr, "[VstInsertEngine] suspend: %zu plugin(s) 挂起,实时线程转直通\n", d->instances.size());
    }
    // From here on no audio thread is inside a plug-in: what the switch
    // hands them next is applied here, not in an audio cycle.
    d->domain.synchronize();
}

void VstInsertEngine::resume(double sampleRate)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->suspended)
        return;
    if (sampleRate > 0)
        d->sampleRate = sampleRate;
    const double rate = d->sampleRate;
    // Suspended, and suspend() waited for the audio threads to leave: this
    // thread is the only one that can be inside an instance.
    for (const auto& entry : d->instances)
        ::setSampleRate(entry.second, 512, rate);
    // A rate that did not fit the last one may fit this one: noted and
    // logged afresh. No audio thread is past the suspension to note one.
    for (auto& [input, slot] : d->inputs) {
        slot.unpreparedRate.store(0.0, std::memory_order_relaxed);
        slot.logged = false;
    }
    d->suspended = false;
    d->publishLocked();
    std::fprintf(stderr, "[VstInsertEngine] resume: %zu plugin(s) 已按 %.0f Hz 重配并恢复过链\n", d->instances.size(),
                 rate);
}

void VstInsertEngine::useSampleRate(double sampleRate)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!(sampleRate > 0) || DeviceInfoMap::sameRate(sampleRate, d->sampleRate))
            return;
        if (d->suspended) {
            // The resume that ends the suspension hands it over.
            d->sampleRate = sampleRate;
            return;
        }
    }
    suspend();
    resume(sampleRate);
}

void VstInsertEngine::logUnpreparedRates()
{
    if (!d->unpreparedNoted.exchange(false, std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    for (auto& [input, slot] : d->inputs) {
        const double rate = slot.unpreparedRate.load(std::memory_order_relaxed);
        if (rate > 0 && !slot.logged) {
            slot.logged = true;
            std::fprintf(stderr,
                         "[VstInsertEngine] physCh=%d: blocks at %.0f Hz pass through unprocessed, the plug-ins are "
                         "prepared for %.0f Hz\n",
                         input, rate, d->sampleRate);
        }
    }
}

void VstInsertEngine::saveAllPluginParams()
{
    struct Entry
    {
        int64_t handle;
        bool editorOnlyPrefix;
    };
    std::map<std::pair<int, std::string>, Entry> toSave;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        for (const auto& [instanceKey, handle] : d->instances) {
            if (handle <= 0)
                continue;
            const std::string pluginKey = pluginKeyOfInstanceKey(instanceKey);
            if (pluginKey.empty())
                continue;
            const bool zeroPrefix = instanceKey.rfind("0|", 0) == 0;
            const auto slot = std::make_pair(channelOfInstanceKey(instanceKey), pluginKey);
            auto it = toSave.find(slot);
            if (it == toSave.end())
                toSave.emplace(slot, Entry {handle, zeroPrefix});
            else if (!zeroPrefix)
                it->second = Entry {handle, zeroPrefix};
        }
    }
    for (const auto& [slot, entry] : toSave) {
        ensurePresetChannel(slot.first);
        VstParameterPreset::instance()->saveParameters(QString::fromStdString(slot.second), long(entry.handle));
    }
}

void VstInsertEngine::notifyParamChanged(long)
{
    if (d->paramSavePending.exchange(true))
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        d->paramSavePending.store(false);
        return;
    }
    // The timer is started on the application's thread: a timer started from a
    // thread without an event loop would never fire, and no later change would
    // ever be saved.
    QMetaObject::invokeMethod(
        app,
        [this, app] {
            QTimer::singleShot(1000, app, [this] {
                d->paramSavePending.store(false);
                saveAllPluginParams();
            });
        },
        Qt::QueuedConnection);
}

void VstInsertEngine::ensurePresetChannel(int physCh)
{
    const std::string name = presetFolderOf(physCh);
    if (name == d->presetChannel)
        return;
    d->presetChannel = name;
    VstParameterPreset::instance()->setDeviceName(QString::fromStdString(name));
}

bool VstInsertEngine::openEditor(const QString& key, const QString& displayName, int physicalInput)
{
    return openEditor(key.toStdString(), displayName.toStdString(), physicalInput);
}

bool VstInsertEngine::openEditor(const std::string& key, const std::string& displayName, int physCh)
{
    std::fprintf(stderr, "[VstInsertEngine] openEditor key=%s name=%s physCh=%d\n", key.c_str(), displayName.c_str(),
                 physCh);
    std::unique_lock<std::mutex> lock(d->mutex);
    if (d->openingEditor) {
        // A nested open from the event processing below would delete the
        // window the outer call is still setting up.
        return false;
    }
    int64_t h = d->handleForPluginKey(key, physCh);
    std::fprintf(stderr, "[VstInsertEngine] openEditor: handleForPluginKey(%s, ch%d) -> %lld\n", key.c_str(), physCh,
                 static_cast<long long>(h));
    if (d->editorWindow && d->editorKey == key && d->editorHandle > 0 && (h < 1 || h == d->editorHandle)) {
        std::fprintf(stderr, "[VstInsertEngine] openEditor: already open on this instance, activating\n");
        VstEditorHostWidget* w = d->editorWindow;
        lock.unlock();
        w->show();
        w->raise();
        w->activateWindow();
        return true;
    }
    if (d->editorWindow) {
        std::fprintf(stderr, "[VstInsertEngine] openEditor: closing previous editor key=%s id=%lld\n",
                     d->editorKey.c_str(), static_cast<long long>(d->editorHandle));
        d->editorWindow->hide();
        d->editorWindow->deleteLater();
    }
    d->editorWindow.clear();
    d->editorHandle = 0;
    d->editorKey.clear();

    std::fprintf(stderr, "[VstInsertEngine] openEditor: handleForPluginKey returned %lld\n", static_cast<long long>(h));
    if (h < 1) {
        std::string path, name;
        splitLast(key, path, name);
        std::fprintf(stderr, "[VstInsertEngine] openEditor: not loaded, calling loadPluginByName path=%s name=%s\n",
                     path.c_str(), name.c_str());
        h = ::loadPluginByName(path.c_str(), name.c_str());
        std::fprintf(stderr, "[VstInsertEngine] openEditor: loadPluginByName returned %lld\n", static_cast<long long>(h));
        if (h > 0) {
            d->instances["0|" + key] = h;
            // In no chain: no audio thread ever runs it.
            ::setSampleRate(h, 512, d->sampleRate);
            ensurePresetChannel(0);
            VstParameterPreset::instance()->restoreParameters(QString::fromStdString(key), long(h));
        }
    }
    if (h < 1) {
        std::fprintf(stderr, "[VstInsertEngine] openEditor: FAILED - no plugin handle\n");
        return false;
    }
    d->openingEditor = true;
    lock.unlock();

    std::fprintf(stderr, "[VstInsertEngine] openEditor: creating VstEditorHostWidget\n");
    std::fflush(stderr);
    auto* window = new VstEditorHostWidget(nullptr);
    QPointer<VstEditorHostWidget> guard(window);
    d->editorWindow = window;
    std::fprintf(stderr, "[VstInsertEngine] openEditor: widget created\n");
    std::fflush(stderr);
    window->setWindowFlags(window->windowFlags() | Qt::WindowStaysOnTopHint);
    window->setTitleText(QString::fromStdString(displayName));

    // The flag change above may have recreated the native windows: read the id now.
    window->winId();
    window->embedWidget()->winId();
    const WId embedWid = window->embedWinId();
    std::fprintf(stderr, "[VstInsertEngine] openEditor: embedWid=%p calling ::openEditor\n",
                 reinterpret_cast<void*>(embedWid));
    std::fflush(stderr);
    window->show();
    QCoreApplication::processEvents();
    d->openingEditor = false;
    if (!guard) {
        d->editorWindow.clear();
        return false;
    }
    window->embedWidget()->setFixedSize(800, 600);

    const bool opened = ::openEditor(h, reinterpret_cast<void*>(window->embedWinId()), 0, 0);
    std::fprintf(stderr, "[VstInsertEngine] openEditor: ::openEditor returned %d\n", opened ? 1 : 0);
    std::fflush(stderr);
    if (!opened) {
        window->hide();
        window->deleteLater();
        d->editorWindow.clear();
        return false;
    }
    int width = 0, height = 0;
    ::getEditorSize(h, 0, &width, &height);
    std::fprintf(stderr, "[VstInsertEngine] openEditor: editorSize=%dx%d\n", width, height);
    std::fflush(stderr);
    if (width > 0 && height > 0) {
        window->setEmbedContainerSize(width, height);
        ::resizeEditor(h, width, height);
    }
    d->editorHandle = h;
    d->editorKey = key;
    QObject::connect(window, &VstEditorHostWidget::closeRequested, window, [this] { closeEditor(); },
                     Qt::DirectConnection);
    QObject::connect(
        window, &VstEditorHostWidget::sizeChanged, window,
        [this](const QSize& size) {
            if (d->editorHandle > 0)
                ::resizeEditor(d->editorHandle, size.width(), size.height());
        },
        Qt::DirectConnection);
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

void VstInsertEngine::closeEditor()
{
    VstEditorHostWidget* window = nullptr;
    int64_t handle = 0;
    std::string key;
    int channel = 0;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        window = d->editorWindow;
        handle = d->editorHandle;
        key = d->editorKey;
        d->editorWindow.clear();
        d->editorHandle = 0;
        d->editorKey.clear();
        if (handle > 0 && !key.empty()) {
            for (const auto& [instanceKey, h] : d->instances) {
                if (h == handle) {
                    channel = channelOfInstanceKey(instanceKey);
                    break;
                }
            }
        }
    }
    if (handle > 0 && !key.empty()) {
        ensurePresetChannel(channel);
        VstParameterPreset::instance()->saveParameters(QString::fromStdString(key), long(handle));
    }
    if (window) {
        window->hide();
        window->deleteLater();
    }
}

void VstInsertEngine::reattachEditor(int64_t handle, const std::string& key)
{
    VstEditorHostWidget* window = nullptr;
    int64_t old = 0;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->editorKey == key) {
            window = d->editorWindow;
            old = d->editorHandle;
        }
    }
    if (!window || old < 1 || old == handle)
        return;
    std::fprintf(stderr, "[VstInsertEngine] reattachEditor: key=%s 旧实例=%lld -> 链实例=%lld\n", key.c_str(),
                 static_cast<long long>(old), static_cast<long long>(handle));
    const int count = ::getParameterSize(old);
    for (int i = 0; i < count; ++i)
        ::setParameter(handle, i, ::getParameter(old, i));
    ::closeEditor(old);
    window->winId();
    window->embedWidget()->winId();
    if (::openEditor(handle, reinterpret_cast<void*>(window->embedWinId()), 0, 0)) {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->editorHandle = handle;
        std::fprintf(stderr, "[VstInsertEngine] reattachEditor: 重挂成功 -> id=%lld\n", static_cast<long long>(handle));
    } else {
        std::fprintf(stderr, "[VstInsertEngine] reattachEditor: 重挂失败\n");
        // Put the old instance's editor back rather than leave an empty window.
        ::openEditor(old, reinterpret_cast<void*>(window->embedWinId()), 0, 0);
    }
}

int64_t VstInsertEngine::handleForKey(const std::string& pluginKey) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    int64_t editorOnly = 0;
    for (const auto& [instanceKey, h] : d->instances) {
        const size_t bar = instanceKey.find('|');
        if (bar == std::string::npos || instanceKey.compare(bar + 1, std::string::npos, pluginKey) != 0)
            continue;
        if (instanceKey.compare(0, bar, "0") != 0)
            return h;
        editorOnly = h;
    }
    return editorOnly;
}

bool VstInsertEngine::isEditorOpen() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return !d->editorWindow.isNull();
}

void VstInsertEngine::clearAll()
{
    std::vector<int64_t> handles;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->chains.clear();
        for (const auto& entry : d->instances)
            handles.push_back(entry.second);
        d->instances.clear();
        d->publishLocked();
    }
    // No audio thread may be inside an instance that goes.
    d->domain.synchronize();
    for (int64_t h : handles)
        ::unloadPlugin(h);
}

void macApplyInProcessVstChain(const QString& channelName, const QHash<QString, int>& keyToIndex)
{
    int physCh = 1;
    if (channelName.contains(QLatin1String("OTG"), Qt::CaseInsensitive))
        physCh = 3;
    else if (channelName == QLatin1String("In 2"))
        physCh = 2;
    qDebug() << "[PlugbayProxy] macApplyInProcessVstChain: device=" << channelName << "physCh=" << physCh
             << "plugins=" << keyToIndex.size();
    std::vector<std::pair<int, QString>> ordered;
    ordered.reserve(size_t(keyToIndex.size()));
    for (auto it = keyToIndex.constBegin(); it != keyToIndex.constEnd(); ++it)
        ordered.emplace_back(it.value(), it.key());
    // Equal positions are ordered by key, so a chain never depends on hashing.
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::string> keys;
    keys.reserve(ordered.size());
    for (const auto& entry : ordered)
        keys.push_back(entry.second.toStdString());
    VstInsertEngine::shared()->setChannelChain(physCh, keys);
    if (channelName.contains(QLatin1String("In 1/2")))
        VstInsertEngine::shared()->setChannelChain(2, keys);
}
