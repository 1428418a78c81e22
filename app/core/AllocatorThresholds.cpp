/*
 * Asks glibc through mallopt for both fixed thresholds, the second even when the first fails;
 * elsewhere it reports false.
 */
#include "AllocatorThresholds.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

bool AllocatorThresholds::fix()
{
#if defined(__GLIBC__)
    // Either setting stops glibc moving both thresholds.
    const bool mapping = mallopt(M_MMAP_THRESHOLD, int(MappingThreshold)) == 1;
    const bool trimming = mallopt(M_TRIM_THRESHOLD, int(TrimThreshold)) == 1;
    return mapping && trimming;
#else
    return false;
#endif
}
