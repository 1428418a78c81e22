/* A pass-through plug-in whose name and maker are not ASCII. */
#include "pbx_plugin.h"
#include <stdlib.h>
#include <string.h>

static void* create(const pbx_host* host) { (void)host; return calloc(1, 1); }
static void destroy(void* self) { free(self); }
static void prepare(void* self, double rate, uint32_t max_frames) { (void)self; (void)rate; (void)max_frames; }
static void set_param(void* self, uint32_t index, float v) { (void)self; (void)index; (void)v; }
static int process(void* self, const float* in, float* out, uint32_t frames)
{
    (void)self;
    memcpy(out, in, (size_t)frames * 2u * sizeof(float));
    return 1;
}

static const pbx_descriptor desc = {PBX_ABI_VERSION, "Hall \xE6\xB7\xB7\xE5\x93\x8D Gr\xC3\xB6\xC3\x9F" "e", "Klangwerkst\xC3\xA4tte",
                                    0, 0, 0, 0, create, destroy, prepare, set_param, process};

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index) { return index == 0 ? &desc : 0; }
