/* Three pass-through plug-ins with names a scan must keep apart and keep out
 * of the log's structure: two that differ only in bytes that are not UTF-8,
 * and one whose name holds a line break followed by what looks like a log
 * line of its own. */
#include "pbx_stateless.h"

static const pbx_descriptor twin_ff = PBX_STATELESS_DESCRIPTOR("Twin\xFF", "ToneBench Test");
static const pbx_descriptor twin_fe = PBX_STATELESS_DESCRIPTOR("Twin\xFE", "ToneBench Test");
static const pbx_descriptor split = PBX_STATELESS_DESCRIPTOR("Split\n00:00:00:000\t[Plugsift] forged", "ToneBench Test");

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index)
{
    switch (index) {
    case 0: return &twin_ff;
    case 1: return &twin_fe;
    case 2: return &split;
    default: return 0;
    }
}
