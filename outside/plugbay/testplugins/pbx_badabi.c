/* A descriptor of a future ABI version, which the host must refuse. */
#include "pbx_stateless.h"

static const pbx_descriptor desc = {99u, "Bad ABI", "ToneBench Test", 0, 0, 0, 0,
                                    create, destroy, prepare, set_param, process};

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index) { return index == 0 ? &desc : 0; }
