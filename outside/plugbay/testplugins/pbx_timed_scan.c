/* A plug-in whose first entry call takes a fixed 20 ms, the same on every
 * copy, so scanning many copies takes a known time per plug-in. */
#include "pbx_plugin.h"
#include <stdlib.h>
#include <string.h>
#include <time.h>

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

static const pbx_descriptor desc = {PBX_ABI_VERSION, "Timed Scan", "ToneBench Test", 0, 0, 0, 0,
                                    create, destroy, prepare, set_param, process};

static int s_called;

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index)
{
    if (!__atomic_exchange_n(&s_called, 1, __ATOMIC_SEQ_CST)) {
        struct timespec ts = {0, 20000000L};
        nanosleep(&ts, 0);
    }
    return index == 0 ? &desc : 0;
}
