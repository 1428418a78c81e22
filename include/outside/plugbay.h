/* libPlugbay: the plug-in host library ToneBench and Plugsift link.
 *
 * Instances are named by 64-bit handles (> 0 when valid, never reused).
 * Thread rules, which the callers rely on:
 *  - loadPluginByName, unloadPlugin, editor calls: main (GUI) thread.
 *  - setSampleRate and processAudio run the plug-in itself: one instance is
 *    called by one thread at a time, never by two at once. setSampleRate
 *    (any thread) applies the rate and block size at once; processAudio
 *    (real-time threads) never waits, allocates or logs, and returns false
 *    (output ignored, input untouched) only for a dead instance, bad
 *    arguments or a plug-in that refuses the block.
 *  - getParameterSize, getParameter, setParameter: any thread, also while
 *    another runs the instance; they never enter the plug-in: a value set
 *    reaches it at the start of the instance's next setSampleRate or block.
 *  - unloadPlugin waits for a block already running in the instance.
 *  - the parameter-changed callback is always delivered on the main thread.
 *  - the scanning calls: one caller thread; the scan itself runs on a library thread.
 */
#ifndef PLUGBAY_H
#define PLUGBAY_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(PLUGBAY_BUILDING)
#define PLUGBAY_API __attribute__((visibility("default")))
#else
#define PLUGBAY_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- hosting ---- */
PLUGBAY_API int64_t loadPluginByName(const char* path, const char* name);
PLUGBAY_API void unloadPlugin(int64_t handle);
PLUGBAY_API void setSampleRate(int64_t handle, int blockSize, double sampleRate);
PLUGBAY_API bool processAudio(int64_t handle, float* input, float* output, unsigned frames, int channels);
PLUGBAY_API int getParameterSize(int64_t handle);
PLUGBAY_API float getParameter(int64_t handle, int index);
PLUGBAY_API void setParameter(int64_t handle, int index, float value);
PLUGBAY_API bool openEditor(int64_t handle, void* parentView, intptr_t reserved1, intptr_t reserved2);
PLUGBAY_API void closeEditor(int64_t handle);
PLUGBAY_API void getEditorSize(int64_t handle, intptr_t reserved, int* width, int* height);
PLUGBAY_API void resizeEditor(int64_t handle, int width, int height);
PLUGBAY_API void setParameterChangedCallback(void (*callback)(intptr_t));

/* ---- scanning ---- */
typedef struct VstPluginInfo {
    char name[256];
    char format[32];
    char arch[16];
    char vendor[256];
    char fileName[256];
    char filePath[1024];
} VstPluginInfo;

PLUGBAY_API int initGUI(void);
PLUGBAY_API int scanVstDirectory(const char* utf8Path);
PLUGBAY_API float getScanProgress(void);
PLUGBAY_API int getScannedPluginCount(void);
PLUGBAY_API int getScannedPlugins(VstPluginInfo* buffer, int capacity);
PLUGBAY_API int exportScanListJson(char* buffer, int capacity);
PLUGBAY_API void stopScan(void);
PLUGBAY_API void unInitGUI(void);

/* Names the plug-in files a scan loads, so that a caller can tell which one
 * took the process down. Called on the scan thread with the file's path
 * (UTF-8, "/" separators): with loading = 1 just before any code of the file
 * runs, where a result of 0 leaves the file out of the scan; with loading = 0
 * once the scan is done with a file it loaded. Set from the caller thread of
 * the scanning calls; setting another hook (NULL removes it) waits for a call
 * in progress, and the old hook is never called after it returns. */
typedef int (*PlugbayScanFileHook)(const char* utf8Path, int loading, void* user);
PLUGBAY_API void setScanFileHook(PlugbayScanFileHook hook, void* user);

#ifdef __cplusplus
}
static_assert(sizeof(VstPluginInfo) == 1840, "VstPluginInfo layout");
static_assert(offsetof(VstPluginInfo, name) == 0, "VstPluginInfo layout");
static_assert(offsetof(VstPluginInfo, format) == 256, "VstPluginInfo layout");
static_assert(offsetof(VstPluginInfo, arch) == 288, "VstPluginInfo layout");
static_assert(offsetof(VstPluginInfo, vendor) == 304, "VstPluginInfo layout");
static_assert(offsetof(VstPluginInfo, fileName) == 560, "VstPluginInfo layout");
static_assert(offsetof(VstPluginInfo, filePath) == 816, "VstPluginInfo layout");
#else
_Static_assert(sizeof(VstPluginInfo) == 1840, "VstPluginInfo layout");
#endif

#endif
