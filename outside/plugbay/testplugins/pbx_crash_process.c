/* Crash: kills its process with SIGSEGV when processing while "Crash" >= 0.5
 * (the default). Only ever loaded in a child process. */
#include "pbx_plugin.h"
#include <signal.h>
#include <stdlib.h>
#include <string.h>

typedef struct { float p; } Crash;

static const pbx_param params[] = {{"Crash", 1.0f}};

/* The initial 1.0 matches the default in params, so a new instance crashes on its first block
   unless set_param lowers the value first. */
static void* create(const pbx_host* host) { (void)host; Crash* c = calloc(1, sizeof *c); if (c) c->p = 1.0f; return c; }
static void destroy(void* self) { free(self); }
static void prepare(void* self, double rate, uint32_t max_frames) { (void)self; (void)rate; (void)max_frames; }
static void set_param(void* self, uint32_t index, float v) { if (index == 0) ((Crash*)self)->p = v; }
static int process(void* self, const float* in, float* out, uint32_t frames)
{
    if (((Crash*)self)->p >= 0.5f) {
        /* Restoring the default action keeps an installed handler from catching the signal and
           letting the process live on. */
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    }
    /* Two floats per frame; memcpy relies on the format's rule that in and out never alias. */
    memcpy(out, in, (size_t)frames * 2u * sizeof(float));
    return 1;
}

static const pbx_descriptor desc = {PBX_ABI_VERSION, "Crash", "ToneBench Test", 1, params, 0, 0,
                                    create, destroy, prepare, set_param, process};

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index) { return index == 0 ? &desc : 0; }
