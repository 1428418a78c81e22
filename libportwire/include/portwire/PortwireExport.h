#pragma once

// libPortwire is built with hidden symbols; only what carries this mark is
// visible to the program and to libFlashkit.
#if defined(__GNUC__)
#define PORTWIRE_EXPORT __attribute__((visibility("default")))
#else
#define PORTWIRE_EXPORT
#endif
