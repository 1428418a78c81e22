#pragma once

// libPortwire is built with hidden symbols and a version script that lets
// only names of the Portwire namespace out: what carries PORTWIRE_EXPORT is
// visible to the program and to libFlashkit. PORTWIRE_LOCAL keeps a member of
// an exported class (its private parts) inside the library.
#if defined(__GNUC__)
#define PORTWIRE_EXPORT __attribute__((visibility("default")))
#define PORTWIRE_LOCAL __attribute__((visibility("hidden")))
#else
#define PORTWIRE_EXPORT
#define PORTWIRE_LOCAL
#endif
