/*
 * Switches the denormal bits of the SSE control register, keeping its other bits; without SSE
 * nothing changes.
 */
#include "HalvornDenormals.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>

uint32_t DisableDenormals()
{
    const uint32_t uSaved = _mm_getcsr();
    _mm_setcsr(uSaved | 0x8040u);
    return uSaved;
}

void RestoreDenormals(uint32_t uSaved)
{
    _mm_setcsr(uSaved);
}
#else
uint32_t DisableDenormals() { return 0; }
void RestoreDenormals(uint32_t) {}
#endif
