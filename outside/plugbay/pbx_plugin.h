/* The plug-in format libPlugbay loads: an ELF shared object named *.pbx that
 * exports pbx_entry. Plain C so plug-ins need nothing but this header. */
#ifndef PBX_PLUGIN_H
#define PBX_PLUGIN_H

#include <stdint.h>

#define PBX_ABI_VERSION 1u

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pbx_host {
    uint32_t abi_version;
    void* host_data;
    /* A plug-in reports a change it made itself; any thread, real-time safe. */
    void (*param_changed)(void* host_data, uint32_t index, float normalized);
} pbx_host;

typedef struct pbx_param {
    const char* name;
    float default_value; /* normalised 0..1 */
} pbx_param;

typedef struct pbx_descriptor {
    uint32_t abi_version;
    const char* name;
    const char* vendor;
    uint32_t param_count;
    const pbx_param* params;
    int32_t editor_width, editor_height; /* 0: the host decides */
    void* (*create)(const pbx_host* host);                         /* main thread; NULL = failure */
    void (*destroy)(void* self);                                   /* main thread */
    void (*prepare)(void* self, double rate, uint32_t max_frames); /* never concurrent with process; no allocation */
    void (*set_param)(void* self, uint32_t index, float value);    /* between blocks; never concurrent with process */
    /* stereo interleaved, frames <= max_frames; in and out never alias; 1 = out valid */
    int (*process)(void* self, const float* in, float* out, uint32_t frames);
} pbx_descriptor;

/* The one export: descriptor number index, NULL past the last. */
typedef const pbx_descriptor* (*pbx_entry_fn)(uint32_t index);

#if defined(__GNUC__)
#define PBX_EXPORT __attribute__((visibility("default")))
#else
#define PBX_EXPORT
#endif

#ifdef __cplusplus
}
#endif

#endif
