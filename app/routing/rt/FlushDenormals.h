#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

// Makes the calling thread treat denormal floats as zero and flush denormal
// results to zero while it lives, then restores what was set before. A
// decaying signal (a reverb tail, a fade) otherwise slows every operation on
// it by orders of magnitude just when the cycle can least afford it. Cheap
// enough to put at the start of every IO block; on architectures without a
// known control register it does nothing.
class FlushDenormals
{
public:
    FlushDenormals()
    {
#if defined(__SSE__) || defined(__x86_64__)
        m_saved = _mm_getcsr();
        _mm_setcsr(m_saved | kFlushToZero | kDenormalsAreZero);
#elif defined(__aarch64__)
        m_saved = __builtin_aarch64_get_fpcr64();
        __builtin_aarch64_set_fpcr64(m_saved | kFpcrFlushToZero);
#endif
    }
    ~FlushDenormals()
    {
#if defined(__SSE__) || defined(__x86_64__)
        _mm_setcsr(m_saved);
#elif defined(__aarch64__)
        __builtin_aarch64_set_fpcr64(m_saved);
#endif
    }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
#if defined(__SSE__) || defined(__x86_64__)
    static constexpr unsigned kFlushToZero = 0x8000;     // MXCSR.FTZ
    static constexpr unsigned kDenormalsAreZero = 0x0040; // MXCSR.DAZ
    unsigned m_saved = 0;
#elif defined(__aarch64__)
    static constexpr unsigned long long kFpcrFlushToZero = 1ull << 24; // FPCR.FZ
    unsigned long long m_saved = 0;
#endif
};
