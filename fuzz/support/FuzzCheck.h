#pragma once

#include <cstdio>
#include <cstdlib>

// A promise of the code under test that an input broke: reported like a
// sanitizer finding, so the fuzzer keeps the input.
#define TB_FUZZ_CHECK(condition)                                                                    \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            std::fprintf(stderr, "%s:%d: broken promise: %s\n", __FILE__, __LINE__, #condition);    \
            std::abort();                                                                           \
        }                                                                                           \
    } while (false)
