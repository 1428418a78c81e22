/*
 * Answers the plug-in library's C functions from scripts and logs calls for tests to read. A test
 * registers a script under path and name; loading copies it into a new instance, and later calls
 * look that instance up by handle. The scripts, instances and log are shared by the whole process,
 * and clearing the log leaves the other two in place.
 */
#include "PlugbayFake.h"

#include "outside/plugbay.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <mutex>

namespace plugbayfake {

namespace {

struct Instance
{
    Script script;
    std::vector<float> values;
    // Becomes null by itself when the parent container deletes the editor, so the next open builds
    // a new one.
    QPointer<QWidget> editor;
};

std::mutex s_mutex;
std::map<std::string, Script> s_plugins;
std::map<int64_t, Instance> s_instances;
std::vector<Call> s_calls;
int64_t s_next = 100;

// Takes the non-recursive s_mutex itself, so a caller must not hold it.
void record(const char* fn, int64_t h, std::vector<double> args = {})
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_calls.push_back({fn, h, std::move(args)});
}

// The pointer stays valid while other instances are added, because map nodes do not move.
Instance* find(int64_t h)
{
    auto it = s_instances.find(h);
    return it == s_instances.end() ? nullptr : &it->second;
}

} // namespace

void addPlugin(const std::string& path, const std::string& name, const Script& script)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_plugins[path + "|" + name] = script;
}

std::vector<Call> calls()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_calls;
}

std::vector<Call> calls(const std::string& fn)
{
    std::vector<Call> out;
    // calls() locks and returns a copy, so taking the lock here as well would deadlock.
    for (const Call& c : calls())
        if (c.fn == fn)
            out.push_back(c);
    return out;
}

void clearCalls()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_calls.clear();
}

void setOpenResult(int64_t handle, bool result)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    // Changes the instance's own copy; the registered script and other instances keep their
    // answer.
    if (Instance* i = find(handle))
        i->script.openResult = result;
}

} // namespace plugbayfake

using namespace plugbayfake;

extern "C" {

int64_t loadPluginByName(const char* path, const char* name)
{
    std::unique_lock<std::mutex> lock(s_mutex);
    auto it = s_plugins.find(std::string(path) + "|" + name);
    // An unknown plug-in gives 0 and uses up no number; the first successful load gives 101.
    const int64_t h = it == s_plugins.end() ? 0 : ++s_next;
    if (h > 0)
        s_instances[h] = Instance {it->second, std::vector<float>(size_t(it->second.params), 0.5f), {}};
    // Must come before record(), which locks again.
    lock.unlock();
    record("loadPluginByName", h);
    return h;
}

void unloadPlugin(int64_t h)
{
    // The instance stays in the map, so its handle still resolves afterwards.
    record("unloadPlugin", h);
}

void setSampleRate(int64_t h, int block, double rate)
{
    record("setSampleRate", h, {double(block), rate});
}

bool processAudio(int64_t h, float* in, float* out, unsigned frames, int channels)
{
    record("processAudio", h, {double(frames), double(channels)});
    std::lock_guard<std::mutex> lock(s_mutex);
    Instance* i = find(h);
    if (!i || !i->script.processResult)
        return false;
    // Two samples per frame whatever channels says: 4 frames touch 8 floats in each buffer.
    for (unsigned k = 0; k < frames * 2; ++k)
        out[k] = in[k] + i->script.add;
    return true;
}

int getParameterSize(int64_t h)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    Instance* i = find(h);
    return i ? int(i->values.size()) : 0;
}

float getParameter(int64_t h, int index)
{
    record("getParameter", h, {double(index)});
    std::lock_guard<std::mutex> lock(s_mutex);
    Instance* i = find(h);
    return i && index >= 0 && index < int(i->values.size()) ? i->values[size_t(index)] : 0.0f;
}

void setParameter(int64_t h, int index, float value)
{
    record("setParameter", h, {double(index), double(value)});
    std::lock_guard<std::mutex> lock(s_mutex);
    Instance* i = find(h);
    if (i && index >= 0 && index < int(i->values.size()))
        i->values[size_t(index)] = value;
}

bool openEditor(int64_t h, void* parent, intptr_t, intptr_t)
{
    record("openEditor", h, {double(reinterpret_cast<uintptr_t>(parent))});
    Instance* i = find(h);
    QWidget* container = QWidget::find(WId(reinterpret_cast<uintptr_t>(parent)));
    if (!i || !container || !i->script.openResult)
        return false;
    if (!i->editor)
        i->editor = new QWidget(container);
    i->editor->setObjectName(QStringLiteral("fakeEditor%1").arg(h));
    // Moves a reused editor into the new container; setParent hides the widget, hence the show()
    // after it.
    i->editor->setParent(container);
    i->editor->show();
    return true;
}

void closeEditor(int64_t h)
{
    record("closeEditor", h);
    if (Instance* i = find(h))
        delete i->editor.data();
}

void getEditorSize(int64_t h, intptr_t, int* w, int* hgt)
{
    record("getEditorSize", h);
    if (Instance* i = find(h)) {
        *w = i->script.editorSize.width();
        *hgt = i->script.editorSize.height();
    }
}

void resizeEditor(int64_t h, int w, int hgt)
{
    record("resizeEditor", h, {double(w), double(hgt)});
}

void setParameterChangedCallback(void (*)(intptr_t))
{
    // The callback is not kept, so it never fires; 0 stands for no instance.
    record("setParameterChangedCallback", 0);
}

} // extern "C"
