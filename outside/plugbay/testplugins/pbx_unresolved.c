/* A plug-in that needs a function nothing provides: it passes every check
 * before loading and then fails in dlopen, whose reason must reach the log. */
#include "pbx_plugin.h"

extern int tb_function_nobody_defines(void);

static int process(void* self, const float* in, float* out, uint32_t frames)
{
    (void)self; (void)in; (void)out; (void)frames;
    return tb_function_nobody_defines();
}

static const pbx_descriptor desc = {PBX_ABI_VERSION, "Unresolved", "ToneBench Test", 0, 0, 0, 0,
                                    0, 0, 0, 0, process};

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index) { return index == 0 ? &desc : 0; }
