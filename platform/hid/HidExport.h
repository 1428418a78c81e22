#pragma once

// The HID seam is compiled into libPortwire, whose symbols are hidden. The
// seam's own interface stays visible so that the simulated world and the
// tests reach the one simulated interface of the process through it.
#if defined(__GNUC__)
#define TBHID_API __attribute__((visibility("default")))
#else
#define TBHID_API
#endif
