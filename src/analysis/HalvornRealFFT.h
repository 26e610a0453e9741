// The real forward FFT behind the spectrum analysers, over kissfft. Callers get the packing and
// scaling they rely on: an unnormalised forward transform whose output holds n / 2 + 1 complex
// bins (real, imaginary) from 0 Hz to half the sample rate, in 2n + 2 floats.
#pragma once

#include <memory>
#include <vector>

class HalvornRealFFT
{
public:
    HalvornRealFFT() = default;
    ~HalvornRealFFT();
    HalvornRealFFT(const HalvornRealFFT&) = delete;
    HalvornRealFFT& operator=(const HalvornRealFFT&) = delete;

    // Prepares a transform of n points (even, at least 2); false when it cannot be had.
    bool Init(int n);
    int GetSize() const { return m_iSize; }
    // Transforms n input samples into pfOut (at least n + 2 floats: bins 0 .. n / 2 as pairs).
    void Forward(const float* pfIn, float* pfOut);

    // The symmetric Hann window of n points, w[i] = 0.5 (1 - cos(2 pi i / (n - 1))), shared
    // by every user (computed once per size, on first use outside the audio thread). The
    // analyser probes take it rounded from double precision; the spectrum wrapper takes it
    // computed in single precision as 0.5 - 0.5 cos(2 pi i / (n - 1)) (bSingle).
    static const std::vector<float>& HannWindow(int n, bool bSingle = false);

private:
    void* m_pxConfig = nullptr;
    int m_iSize = 0;
};
