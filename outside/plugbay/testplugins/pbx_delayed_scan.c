/* A pass-through plug-in whose first entry call takes a fixed time, the same
 * on every copy, so a scan of it takes a known time. Built twice:
 * "Slow Scan" (1.5 s, so a scan stays below 1 across polls) and "Timed Scan"
 * (20 ms, so scanning many copies takes a known time per plug-in). */
#include "pbx_stateless.h"
#include <time.h>

#if !defined(PBX_SCAN_NAME) || !defined(PBX_SCAN_DELAY_MS)
#error "PBX_SCAN_NAME and PBX_SCAN_DELAY_MS name the build"
#endif

static const pbx_descriptor desc = PBX_STATELESS_DESCRIPTOR(PBX_SCAN_NAME, "ToneBench Test");

static int s_called;

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index)
{
    if (!__atomic_exchange_n(&s_called, 1, __ATOMIC_SEQ_CST)) {
        struct timespec ts = {PBX_SCAN_DELAY_MS / 1000, (PBX_SCAN_DELAY_MS % 1000) * 1000000L};
        nanosleep(&ts, 0);
    }
    return index == 0 ? &desc : 0;
}
