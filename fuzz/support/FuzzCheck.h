#pragma once

// A promise of the code under test that an input broke: reported like a
// sanitizer finding, so the fuzzer keeps the input, then the target aborts.
#define TB_FUZZ_CHECK(condition)                                                                    \
    do {                                                                                            \
        if (!(condition))                                                                           \
            ::tbfuzz::brokenPromise(__FILE__, __LINE__, #condition);                                \
    } while (false)

namespace tbfuzz {

// Prints where and what on standard error and through the sanitizers' report
// channel when the target runs under one (libFuzzer silences the target's
// standard error but keeps that channel open), then aborts. Builds without a
// sanitizer have no such channel, and the targets build there too.
[[noreturn]] void brokenPromise(const char* file, int line, const char* condition);

} // namespace tbfuzz
