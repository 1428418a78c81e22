#pragma once

// The HID seam and the simulation are the shared library libtbhid, built with
// hidden symbols; what carries TBHID_API is its interface, through which
// libPortwire, the simulated world and the tests reach the one simulated
// interface of the process.
#if defined(__GNUC__)
#define TBHID_API __attribute__((visibility("default")))
#else
#define TBHID_API
#endif
