/* A plug-in whose entry call does not return while it is held: it waits for
 * the file named by PBX_HOLD_FILE to appear, and without that variable it
 * waits forever, like a plug-in stuck in its probe. It ignores cancellation. */
#include "pbx_stateless.h"
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static const pbx_descriptor desc = PBX_STATELESS_DESCRIPTOR("Hold Scan", "ToneBench Test");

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
