/* Silence: no parameters; writes silence. */
#define PBX_STATELESS_CUSTOM_PROCESS
#include "pbx_stateless.h"

static int process(void* self, const float* in, float* out, uint32_t frames)
{
    (void)self; (void)in;
    /* Input is ignored whatever it holds; returning 1 makes the zeros valid output rather than a
       refused block. */
    memset(out, 0, (size_t)frames * 2u * sizeof(float));
    return 1;
}

static const pbx_descriptor desc = PBX_STATELESS_DESCRIPTOR("Silence", "ToneBench Test");

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index) { return index == 0 ? &desc : 0; }
