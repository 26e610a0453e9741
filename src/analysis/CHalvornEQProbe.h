// CHalvornEQProbe: equaliser curves for display, no audio analysis. A configuration whose only
// input is a display-data position (201 to 209) gets curve (position - 201) of the running
// circuit model through the metering's display-curve hook; every other position carries a band
// record (cascaded filter sections, delivered with SetRecord) whose complex response the probe
// evaluates and multiplies per configuration. Magnitudes are linear or in dB (Setting.scaling).
#pragma once

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "CHalvornProbe.h"
#include "CHalvornSignalMetering.h"
#include "Halvorn.Data.Probe.pb.h"
#include "ProbeIndexQueue.h"

// One equaliser band as the probe receives it: 92 bytes, little-endian.
struct EqBandRecord
{
    float afCoefficients[20];   // per section: b0 .. bN, then a0 .. a(N-1)
    float fSamplePeriod;
    float fPeakFrequency;
    uint8_t uSectionCount;
    uint8_t uOrder;
    uint8_t uBypass;
    uint8_t uBandType;          // 0 is reported as Bypass (100)
};
static_assert(sizeof(EqBandRecord) == 92, "the band record is 92 bytes");

class CHalvornEQProbe : public IHalvornProbe
{
public:
    using Setting = Halvorn::Data::Probe::Setting;
    static constexpr int32_t kRecordBytes = 92;
    static constexpr int32_t kFrameCount = 5;

    CHalvornEQProbe(const Setting& xSetting, int iSampleRate, int iLatency, const HalvornProcessHook* pHook);

    // What the probe holds once prepared, in bytes: its copies of the outputs, the frequency
    // tables and the band records.
    size_t BytesHeld() const;
    // Counts BytesHeld against what the probes of the process may hold together; false
    // (nothing counted) when it does not fit. The destructor gives it back.
    bool TakeFromBudget();

    void Prepare(const std::map<int, int>& xTapFactors) override;
    void Capture(void*) override;
    const HalvornProbeSetting* GetResult(float fSeconds) override;
    bool Reconfigure(const HalvornProbeSetting& xSetting, int iSampleRate, int iLatency) override;
    const HalvornProbeSetting& GetSetting() const override { return m_xConfigured; }
    bool DisplaysInputs() const override { return m_bDisplayInputs; }

    // Delivers a band record for a position; ignored before Prepare, for positions no
    // configuration reads, and beyond the record's 92 bytes. Not concurrently with Capture.
    void SetRecord(const void* pData, int iPosition, int iByteCount);
    const Setting& GetResultMessage() const { return m_xSetting; }
    const std::vector<float>& GetFrequencies() const { return m_vfFrequencies; }

    // The response of one section at f Hz (polynomials in w = z - 1).
    static std::complex<float> SectionResponse(const float* pfSection, int iOrder, float fSamplePeriod, float f);

private:
    Setting m_xSetting;
    std::vector<std::vector<int32_t>> m_vviInputs;
    std::vector<int32_t> m_viPositions;
    int32_t m_iDisplayPoints = 0;
    int32_t m_iScaling = 0;
    bool m_bDisplayInputs = false;
    HalvornProcessHook m_fnCallback;
    std::unique_ptr<ProbeIndexQueue> m_pxReadyFrames;
    std::unique_ptr<ProbeIndexQueue> m_pxFreeFrames;
    std::map<int32_t, EqBandRecord> m_mapLiveRecords;
    std::array<std::map<int32_t, EqBandRecord>, kFrameCount> m_aFrameRecords;
    std::atomic<bool> m_bReady{false};
    Halvorn::Data::Probe::EQProbe m_xEQProbe;
    float m_fMinFrequency = 20.0f, m_fMaxFrequency = 20000.0f;
    std::vector<float> m_vfFrequencies;
    std::vector<float> m_vfNormalisedFrequencies;
    std::vector<std::complex<float>> m_vxResponse;
    float m_fCurveFloor = 1e-5f;
    HalvornProbeSetting m_xConfigured;
    HalvornProbeSetting m_xResult;
    ProbeBudgetShare m_xBudget;
};
