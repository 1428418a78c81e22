/* A plug-in whose entry call does not return while it is held: it waits for
 * the file named by PBX_HOLD_FILE to appear, and without that variable it
 * waits forever, like a plug-in stuck in its probe. It ignores cancellation. */
#include "pbx_plugin.h"
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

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

static const pbx_descriptor desc = {PBX_ABI_VERSION, "Hold Scan", "ToneBench Test", 0, 0, 0, 0,
                                    create, destroy, prepare, set_param, process};

static int s_released;

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index)
{
    if (!__atomic_load_n(&s_released, __ATOMIC_SEQ_CST)) {
        const char* gate = getenv("PBX_HOLD_FILE");
        const struct timespec step = {0, 10000000L};
        while (!gate || !*gate || access(gate, F_OK) != 0)
            nanosleep(&step, 0);
        __atomic_store_n(&s_released, 1, __ATOMIC_SEQ_CST);
    }
    return index == 0 ? &desc : 0;
}
