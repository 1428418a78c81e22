/* Offset: out = in + (p - 0.5); does not commute with Gain. */
#include "pbx_plugin.h"
#include <stdlib.h>

typedef struct { float p; } Offset;

static const pbx_param params[] = {{"Offset", 0.5f}};

/* Starts at the table's default of 0.5, which adds nothing. */
static void* create(const pbx_host* host) { (void)host; Offset* o = calloc(1, sizeof *o); if (o) o->p = 0.5f; return o; }
static void destroy(void* self) { free(self); }
static void prepare(void* self, double rate, uint32_t max_frames) { (void)self; (void)rate; (void)max_frames; }
static void set_param(void* self, uint32_t index, float v) { if (index == 0) ((Offset*)self)->p = v; }
static int process(void* self, const float* in, float* out, uint32_t frames)
{
    /* A value of 0.75 adds 0.25. With a doubling gain, an input of 0.2 becomes 0.65 when the gain
       runs first but 0.9 when the offset does, so a test can tell the order. */
    const float add = ((Offset*)self)->p - 0.5f;
    for (uint32_t i = 0; i < frames * 2; ++i) out[i] = in[i] + add;
    return 1;
}

static const pbx_descriptor desc = {PBX_ABI_VERSION, "Offset", "ToneBench Test", 1, params, 0, 0,
                                    create, destroy, prepare, set_param, process};

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index) { return index == 0 ? &desc : 0; }
