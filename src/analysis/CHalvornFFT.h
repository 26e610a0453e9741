// CHalvornFFT: the spectrum wrapper behind the engine's two spectrum taps. It turns a stream of
// samples into a smoothed magnitude spectrum in dB, resampled onto points spread evenly on a
// logarithmic frequency axis, and hands whole spectra to the reader through a single-producer,
// single-consumer ring. The transform sits behind IHalvornFFTAPIProvider.
//
// Threads: Setup and SettingsDiffer on the control side while the engine keeps the audio thread
// out (its enable and busy flags); AddSamples and Process on the audio thread (no allocation,
// no lock); ReadSpectrum and HasSpectrum on the reader's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "CHalvornRingBufferIndex.h"
#include "HalvornRealFFT.h"
#include "HalvornSpectrumTap.h"

class IHalvornFFTAPIProvider
{
public:
    virtual ~IHalvornFFTAPIProvider() = default;
    // 0 when ready, 3 when the buffers could not be had.
    virtual int Init(int iSize) = 0;
    virtual void SetInput(int iIndex, float fValue) = 0;
    virtual void ApplyWindow(const float* pfWindow) = 0;
    // Runs the forward transform of the input; true when a spectrum is available.
    virtual bool Transform() = 0;
    virtual float GetMagnitude(int iBin) const = 0;
};

// The back end over the real FFT: an unnormalised forward transform, n / 2 + 1 bins.
class CHalvornFFT_WrapFFT : public IHalvornFFTAPIProvider
{
public:
    int Init(int iSize) override;
    void SetInput(int iIndex, float fValue) override { m_vfInput[static_cast<size_t>(iIndex)] = fValue; }
    void ApplyWindow(const float* pfWindow) override;
    bool Transform() override;
    float GetMagnitude(int iBin) const override;

private:
    int m_iSize = 0;
    HalvornRealFFT m_xFFT;
    std::vector<float> m_vfInput;
    std::vector<float> m_vfOutput;
};

class CHalvornFFT : public IHalvornSpectrumAnalyser
{
public:
    enum Status
    {
        kRunning = 0,
        kBadBlockSize = 1,
        kBadSampleRate = 2,
        kBadValueCount = 3,
        kIdle = 4,
    };
    static constexpr int32_t kInputSlots = 8193;
    // The most spectrum values one request may ask for.
    static constexpr int32_t kMaxValues = 16384;
    static constexpr float kFloorDb = -120.0f;

    CHalvornFFT();
    ~CHalvornFFT() override;

    // Request fields: iNumValues; aiSetup = {block size, window (1 Hann), smoothing width};
    // afSetup = {attack fraction, release, unused, minimum frequency, maximum frequency}.
    int Setup(int iSampleRate, const SpectrumTapSetting& xSetting) override;
    bool SettingsDiffer(const SpectrumTapSetting& xSetting) const override;
    void AddSamples(const float* pfSamples, int iFrames) override;
    void AddSamples(const double* pdSamples, int iFrames) override;
    void Process() override;
    bool ReadSpectrum(float* pfDestination, int n) override;
    bool HasSpectrum() const;
    bool HasSpectrum(int n) const override;
    int GetStatus() const { return m_iStatus.load(); }

    // count frequencies from minimum to maximum, evenly on a log axis, as fractions of half
    // the sample rate (a single point is the minimum).
    static std::vector<float> MakeLogFrequencies(int iCount, int iSampleRate, float fMinimum, float fMaximum);
    // Linear interpolation of a table at ascending positions (fractions of the table length);
    // points past the last segment are left unwritten.
    static void InterpolateTable(const float* pfTable, float* pfDestination, const float* pfPositions, int iLength,
                                 int iCount);

private:
    void Reset();
    void Analyse();
    template <typename T>
    void Append(const T* pSamples, int iFrames);

    std::atomic<int> m_iStatus{kIdle};
    int32_t m_iBlockSize = 0;
    float m_fAttack = 0.2f;
    float m_fRelease = 0.7f;
    std::vector<float> m_vfSmoothed;
    std::vector<float> m_vfResultStorage;
    std::vector<float> m_vfInput;
    int32_t m_iInputRead = 0;
    int32_t m_iInputWrite = 0;
    int32_t m_iSampleRate = 0;
    int32_t m_iBins = 0;
    int32_t m_iWindow = 0;
    CHalvornRingBufferIndex m_xResultIndex;
    std::vector<float> m_vfBinPositions;
    float m_fMinFrequency = 20.0f;
    float m_fMaxFrequency = 20000.0f;
    int32_t m_iSmoothing = 0;
    int32_t m_iNumValues = 0;
    std::vector<float> m_vfBinDb;
    std::vector<float> m_vfValues;
    std::vector<float> m_vfPointFrequencies;
    std::vector<float> m_vfKernel;           // 8 interpolation weights per point
    std::vector<int32_t> m_viKernelStart;    // the first bin each point reads
    std::vector<int32_t> m_viKernelCount;    // how many bins (0: the point reads the floor)
    float m_fReleaseRate = 0.0f;
    const std::vector<float>* m_pvfWindow = nullptr;
    SpectrumTapSetting m_xLastRequest;
    bool m_bRequested = false;
    std::unique_ptr<IHalvornFFTAPIProvider> m_pxBackEnd;
};

// Makes the engine's spectrum taps run on CHalvornFFT.
std::unique_ptr<IHalvornSpectrumAnalyser> HalvornMakeFFTAnalyser();
