/* Four pass-through plug-ins in one file whose names a scan must each keep as
 * one plug-in of its own: 2 KB of UTF-8 continuation bytes with no character
 * in them (far more than a record's name holds), the text "Twin\xFF" typed
 * out, "Twin" followed by the byte 0xFF, and an empty name. */
#include "pbx_stateless.h"

#define STRAY16 "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F"
#define STRAY256 STRAY16 STRAY16 STRAY16 STRAY16 STRAY16 STRAY16 STRAY16 STRAY16 \
                 STRAY16 STRAY16 STRAY16 STRAY16 STRAY16 STRAY16 STRAY16 STRAY16

static const pbx_descriptor stray = PBX_STATELESS_DESCRIPTOR(
    STRAY256 STRAY256 STRAY256 STRAY256 STRAY256 STRAY256 STRAY256 STRAY256, "ToneBench Test");
static const pbx_descriptor typed = PBX_STATELESS_DESCRIPTOR("Twin\\xFF", "ToneBench Test");
static const pbx_descriptor byte = PBX_STATELESS_DESCRIPTOR("Twin\xFF", "ToneBench Test");
static const pbx_descriptor unnamed = PBX_STATELESS_DESCRIPTOR("", "ToneBench Test");

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index)
{
    switch (index) {
    case 0: return &stray;
    case 1: return &typed;
    case 2: return &byte;
    case 3: return &unnamed;
    default: return 0;
    }
}
