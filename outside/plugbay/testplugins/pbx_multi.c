/* Two plug-ins in one file: "Multi A" inverts, "Multi B" swaps left and right. */
#include "pbx_plugin.h"
#include <stdlib.h>

static const pbx_param params[] = {{"Amount", 1.0f}};

/* The float is never read; it only gives each instance a non-null self, since NULL would mean
   failure. */
static void* create(const pbx_host* host) { (void)host; return calloc(1, sizeof(float)); }
static void destroy(void* self) { free(self); }
static void prepare(void* self, double rate, uint32_t max_frames) { (void)self; (void)rate; (void)max_frames; }
/* "Amount" is accepted but has no effect on either plug-in. */
static void set_param(void* self, uint32_t index, float v) { (void)self; (void)index; (void)v; }
static int invert(void* self, const float* in, float* out, uint32_t frames)
{
    (void)self;
    for (uint32_t i = 0; i < frames * 2; ++i) out[i] = -in[i];
    return 1;
}
static int swap(void* self, const float* in, float* out, uint32_t frames)
{
    (void)self;
    /* A frame (0.2, -0.6) becomes (-0.6, 0.2). This needs separate buffers: in place, the first
       write would destroy the left sample before it is read. */
    for (uint32_t i = 0; i < frames; ++i) { out[2 * i] = in[2 * i + 1]; out[2 * i + 1] = in[2 * i]; }
    return 1;
}

/* The two descriptors share all callbacks except process. */
static const pbx_descriptor a = {PBX_ABI_VERSION, "Multi A", "ToneBench Test", 1, params, 0, 0,
                                 create, destroy, prepare, set_param, invert};
static const pbx_descriptor b = {PBX_ABI_VERSION, "Multi B", "ToneBench Test", 1, params, 0, 0,
                                 create, destroy, prepare, set_param, swap};

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index) { return index == 0 ? &a : index == 1 ? &b : 0; }
