// The engine's two spectrum taps run through this small analyser interface. The analysis layer
// registers its spectrum wrapper with HalvornRegisterSpectrumFactory (the instance factory does
// so); without one the default analyser accepts everything and never has a spectrum ready.
#pragma once

#include <cstdint>
#include <memory>

// Tap configuration: number of spectrum values, tap mode, then the analyser setup values.
struct SpectrumTapSetting
{
    int32_t iNumValues = 0;
    int32_t iMode = 0;          // 0 off, 1..3 input channel 0 / 1 / both, 4..6 output channel 0 / 1 / both
    int32_t aiSetup[3] = {0, 0, 0};
    // attack fraction, release, (not used), minimum frequency, maximum frequency (the limit)
    float afSetup[5] = {0.0f, 0.0f, 0.0f, 0.0f, 20000.0f};
};

// The spectrum request as a host or tool hands it in (the vendor-specific spectrum code's settings
// record): 36 bytes in native byte order. The first seven fields are those of the surface's
// spectrum request, in its order; the range is the span of the logarithmic frequency axis.
struct SpectrumRequestRecord
{
    int32_t iNumValues;
    int32_t iChannelConfig;   // the tap mode, 0 to 6
    int32_t iBlockSize;
    int32_t iWindow;
    int32_t iSmoothing;
    float fAttack;
    float fRelease;
    float fMinFrequency;
    float fMaxFrequency;
};
static_assert(sizeof(SpectrumRequestRecord) == 36, "spectrum request record: 36 bytes");

// The tap configuration a host's spectrum request record asks for.
SpectrumTapSetting SpectrumTapSettingFromRecord(const SpectrumRequestRecord& xRecord);

class IHalvornSpectrumAnalyser
{
public:
    virtual ~IHalvornSpectrumAnalyser() = default;
    virtual int Setup(int iSampleRate, const SpectrumTapSetting& xSetting) = 0;
    virtual bool SettingsDiffer(const SpectrumTapSetting& xSetting) const = 0;
    virtual void AddSamples(const float* pfSamples, int iFrames) = 0;
    virtual void AddSamples(const double* pdSamples, int iFrames) = 0;
    virtual void Process() = 0;
    // Reads one finished spectrum of n values; false when none is ready.
    virtual bool ReadSpectrum(float* pfDestination, int n) = 0;
    // Whether ReadSpectrum (n) would find a finished spectrum, without taking it. An analyser that
    // cannot tell answers true and lets the read decide.
    virtual bool HasSpectrum(int) const { return true; }
};

// The stand-in analyser: remembers its setting, never has a spectrum.
class CHalvornNullSpectrumAnalyser : public IHalvornSpectrumAnalyser
{
public:
    int Setup(int iSampleRate, const SpectrumTapSetting& xSetting) override;
    bool SettingsDiffer(const SpectrumTapSetting& xSetting) const override;
    void AddSamples(const float*, int) override {}
    void AddSamples(const double*, int) override {}
    void Process() override {}
    bool ReadSpectrum(float*, int) override { return false; }
    bool HasSpectrum(int) const override { return false; }

private:
    SpectrumTapSetting m_xSetting;
    bool m_bSet = false;
};

using HalvornSpectrumFactory = std::unique_ptr<IHalvornSpectrumAnalyser> (*)();
void HalvornRegisterSpectrumFactory(HalvornSpectrumFactory pfnFactory);
std::unique_ptr<IHalvornSpectrumAnalyser> HalvornMakeSpectrumAnalyser();
