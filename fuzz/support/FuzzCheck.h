#pragma once

#include <sanitizer/common_interface_defs.h>

#include <cstdio>
#include <cstdlib>

// A promise of the code under test that an input broke: reported like a
// sanitizer finding (through the sanitizers' report channel, which libFuzzer
// keeps open when it silences the target's standard error), so the fuzzer
// keeps the input.
#define TB_FUZZ_CHECK(condition)                                                                    \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            std::fprintf(stderr, "%s:%d: broken promise: %s\n", __FILE__, __LINE__, #condition);    \
            __sanitizer_report_error_summary("broken promise: " #condition);                        \
            std::abort();                                                                           \
        }                                                                                           \
    } while (false)
