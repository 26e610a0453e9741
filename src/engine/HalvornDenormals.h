// Flush-to-zero / denormals-are-zero control for the audio thread, and a scoped guard that
// restores the caller's mode on every way out.
#pragma once

#include <cstdint>

// Sets the flush-to-zero and denormals-are-zero bits (0x8040) of the SSE control register and
// returns the previous register value.
uint32_t DisableDenormals();
// Loads a saved SSE control register value.
void RestoreDenormals(uint32_t uSaved);

class CHalvornDenormalGuard
{
public:
    CHalvornDenormalGuard() : m_uSaved(DisableDenormals()) {}
    ~CHalvornDenormalGuard() { RestoreDenormals(m_uSaved); }
    CHalvornDenormalGuard(const CHalvornDenormalGuard&) = delete;
    CHalvornDenormalGuard& operator=(const CHalvornDenormalGuard&) = delete;

private:
    uint32_t m_uSaved;
};

