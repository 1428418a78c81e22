// The exported C functions of libPlugbay. Every export is noexcept with a
// catch-all: no exception may cross into the C callers.
#include "outside/plugbay.h"

#include "PlugbayEditor.h"
#include "PlugbayInstance.h"
#include "PlugbayModule.h"
#include "PlugbayNotifier.h"
#include "PlugbayRegistry.h"
#include "PlugbayScanner.h"

#include <QApplication>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <string>
#include <sys/stat.h>

using namespace plugbay;

namespace {

std::atomic<bool> s_guiInitialised {false};

// Widgets may only be touched on the thread of a QApplication. A plain QCoreApplication fails the
// cast, so in a process without widgets, or with no application at all, this is false and the
// editor functions do nothing.
bool onGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && qobject_cast<QApplication*>(app) && QThread::currentThread() == app->thread();
}

bool exists(const std::string& path)
{
    // stat follows links and accepts folders too; whether the path is a plug-in is decided later,
    // in PlugbayModule::open.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The insert engine splits keys at their last "|", everything else at the
// first; a plug-in name holding "|" then reaches us with part of the name in
// the path. Try the other split points of "path|name" before giving up.
void repairSplit(std::string& path, std::string& name)
{
    if (exists(path) || path.find('|') == std::string::npos)
        return;
    // For path "/p/a.pbx|Echo" and name "Wide" the key is "/p/a.pbx|Echo|Wide"; its first split
    // gives "/p/a.pbx", which exists, so the name becomes "Echo|Wide". If no candidate exists,
    // both strings keep their values.
    const std::string key = name.empty() ? path : path + "|" + name;
    for (size_t pos = key.find('|'); pos != std::string::npos; pos = key.find('|', pos + 1)) {
        const std::string candidate = key.substr(0, pos);
        if (exists(candidate)) {
            path = candidate;
            name = key.substr(pos + 1);
            return;
        }
    }
}

} // namespace

extern "C" {

PLUGBAY_API int64_t loadPluginByName(const char* path, const char* name)
{
    // Each failure, an exception included, comes back as handle 0, so callers have one value to
    // test. Null arguments are treated as empty strings.
    try {
        std::string p = path ? path : "";
        std::string n = name ? name : "";
        repairSplit(p, n);
        // Requested before the instance exists, so that changes the plug-in reports from then on
        // have a timer to deliver them.
        PlugbayNotifier::ensureTimer();
        PlugbayModule* module = PlugbayModule::open(p);
        if (!module) {
            std::fprintf(stderr, "[Plugbay] not a loadable plug-in file: %s\n", p.c_str());
            return 0;
        }
        const pbx_descriptor* d = module->find(n);
        if (!d) {
            std::fprintf(stderr, "[Plugbay] no plug-in named \"%s\" in %s\n", n.c_str(), p.c_str());
            return 0;
        }
        return PlugbayRegistry::instance().create(d);
    } catch (...) {
        return 0;
    }
}

PLUGBAY_API void unloadPlugin(int64_t handle)
{
    try {
        // The handle leaves the registry first. The editor is deleted only on the GUI thread,
        // where widgets must be destroyed; a view left behind stops reading values once its
        // instance is dead.
        PlugbayInstance* inst = PlugbayRegistry::instance().remove(handle);
        if (inst && onGuiThread() && inst->editor)
            delete inst->editor.data();
    } catch (...) {
    }
}

PLUGBAY_API void setSampleRate(int64_t handle, int blockSize, double sampleRate)
{
    // An unknown handle is ignored. The instance drops a rate that is not positive and finite, and
    // raises small blocks: 256 prepares the plug-in for 512 frames, 1024 stays 1024.
    if (PlugbayInstance* inst = PlugbayRegistry::instance().find(handle))
        inst->setSampleRate(blockSize, sampleRate);
}

PLUGBAY_API bool processAudio(int64_t handle, float* input, float* output, unsigned frames, int channels)
{
    PlugbayInstance* inst = PlugbayRegistry::instance().find(handle);
    // Buffers are interleaved stereo, so frame k sits at 2k and 2k + 1, and a channel count other
    // than 2 gives false. After false the output must not be used: a large block runs in chunks,
    // and earlier ones may already be written.
    return inst && inst->process(input, output, frames, channels);
}

PLUGBAY_API int getParameterSize(int64_t handle)
{
    PlugbayInstance* inst = PlugbayRegistry::instance().find(handle);
    return inst ? inst->parameterCount() : 0;
}

PLUGBAY_API float getParameter(int64_t handle, int index)
{
    PlugbayInstance* inst = PlugbayRegistry::instance().find(handle);
    // 0 is also a valid value, so it does not tell a bad handle or index from a parameter at its
    // minimum.
    return inst ? inst->parameter(index) : 0.0f;
}

PLUGBAY_API void setParameter(int64_t handle, int index, float value)
{
    // The value is clamped to 0..1 and waits for the next block or prepare. Unlike a slider move
    // in the editor, this does not call the changed callback.
    if (PlugbayInstance* inst = PlugbayRegistry::instance().find(handle))
        inst->setParameter(index, value);
}

PLUGBAY_API bool openEditor(int64_t handle, void* parentView, intptr_t, intptr_t)
{
    try {
        if (!onGuiThread())
            return false;
        PlugbayInstance* inst = PlugbayRegistry::instance().find(handle);
        if (!inst || !parentView)
            return false;
        // Finds only widgets of this process, so parentView must be the native window id of a Qt
        // widget; for another id the open fails.
        QWidget* container = QWidget::find(static_cast<WId>(reinterpret_cast<uintptr_t>(parentView)));
        if (!container)
            return false;
        // The cast relies on openEditor storing nothing but a PlugbayEditor here. The QPointer
        // reads null once Qt has destroyed the view along with its container.
        auto* editor = static_cast<PlugbayEditor*>(inst->editor.data());
        if (editor) {
            // A second open moves the existing view into the new container.
            editor->setParent(container);
        } else {
            editor = new PlugbayEditor(inst, container);
            editor->resize(editor->preferredSize());
            inst->editor = editor;
        }
        editor->move(0, 0);
        // Needed on both paths: setParent hides a widget, and a child added to a visible parent
        // stays hidden until shown.
        editor->show();
        return true;
    } catch (...) {
        return false;
    }
}

PLUGBAY_API void closeEditor(int64_t handle)
{
    if (!onGuiThread())
        return;
    // Deleting null is harmless, and the QPointer clears itself, so the next openEditor builds a
    // new view.
    if (PlugbayInstance* inst = PlugbayRegistry::instance().find(handle))
        delete inst->editor.data();
}

PLUGBAY_API void getEditorSize(int64_t handle, intptr_t, int* width, int* height)
{
    // On each early return width and height stay as they were, so callers should initialise them.
    if (!onGuiThread())
        return;
    PlugbayInstance* inst = PlugbayRegistry::instance().find(handle);
    auto* editor = inst ? static_cast<PlugbayEditor*>(inst->editor.data()) : nullptr;
    if (!editor)
        return;
    // This is the preferred size, not the current one; resizeEditor does not change it for a
    // plug-in that declares its own size.
    const QSize s = editor->preferredSize();
    if (width)
        *width = s.width();
    if (height)
        *height = s.height();
}

PLUGBAY_API void resizeEditor(int64_t handle, int width, int height)
{
    if (!onGuiThread() || width <= 0 || height <= 0)
        return;
    PlugbayInstance* inst = PlugbayRegistry::instance().find(handle);
    if (inst && inst->editor)
        inst->editor->resize(width, height);
}

PLUGBAY_API void setParameterChangedCallback(void (*callback)(intptr_t))
{
    try {
        PlugbayNotifier::setCallback(callback);
    } catch (...) {
    }
}

PLUGBAY_API int initGUI(void)
{
    s_guiInitialised.store(true);
    PlugbayScanner::instance().stop();
    return 0;
}

PLUGBAY_API int scanVstDirectory(const char* utf8Path)
{
    try {
        // The 0 returned below only says that start did not throw, not that the scan found
        // anything.
        PlugbayScanner::instance().start(utf8Path ? utf8Path : "");
        return 0;
    } catch (...) {
        return -1;
    }
}

PLUGBAY_API float getScanProgress(void)
{
    return PlugbayScanner::instance().progress();
}

PLUGBAY_API int getScannedPluginCount(void)
{
    return PlugbayScanner::instance().count();
}

PLUGBAY_API int getScannedPlugins(VstPluginInfo* buffer, int capacity)
{
    return PlugbayScanner::instance().copy(buffer, capacity);
}

PLUGBAY_API int exportScanListJson(char* buffer, int capacity)
{
    try {
        return PlugbayScanner::instance().exportJson(buffer, capacity);
    } catch (...) {
        // Ends the text at once, so that a caller ignoring the result does not read a half-written
        // export.
        if (buffer && capacity > 0)
            buffer[0] = '\0';
        return 0;
    }
}

PLUGBAY_API void stopScan(void)
{
    try {
        PlugbayScanner::instance().stop();
    } catch (...) {
    }
}

PLUGBAY_API void setScanFileHook(PlugbayScanFileHook hook, void* user)
{
    try {
        PlugbayScanner::instance().setFileHook(hook, user);
    } catch (...) {
    }
}

PLUGBAY_API void unInitGUI(void)
{
    try {
        PlugbayScanner::instance().stop();
    } catch (...) {
    }
    s_guiInitialised.store(false);
}

} // extern "C"
