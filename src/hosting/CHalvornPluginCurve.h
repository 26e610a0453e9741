// Display curves measured on a private instance of a hosted plug-in (its display instance), for
// plug-ins that cannot compute their curve themselves: CHalvornPluginCurveEq sends an impulse
// through the instance and turns the windowed response into a magnitude curve at log-spaced
// frequencies from 20 Hz to 20 kHz (linear gains, 1.0 = 0 dB); CHalvornPluginCurveComp feeds a
// 3 kHz sine whose level rises and reads the output peak level along the way (input level to
// output level in dB). Both keep their last result per point count and parameter set, so a
// request with unchanged parameters is a copy.
//
// Threads: constructed on the thread that asks for the curve; CalculateCurve runs on the worker
// thread, one request at a time. The measuring instance is used nowhere else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "CHalvornParamMapValue.h"

class CHalvornPlugin;
class CHalvornPluginPagetable;
struct kiss_fftr_state;

class CHalvornPluginCurve
{
public:
    static constexpr int32_t kSampleRate = 44100;

    virtual ~CHalvornPluginCurve();
    CHalvornPluginCurve(const CHalvornPluginCurve&) = delete;
    CHalvornPluginCurve& operator=(const CHalvornPluginCurve&) = delete;

    // Writes iPoints values to pfOut. pfInputLevels: the input levels in dB of a transfer curve
    // (ascending; the equaliser ignores them). pfParameters: one normalised value per parameter of
    // the page table, or null to keep the instance's values. False when no curve is made.
    virtual bool CalculateCurve(float* pfOut, const float* pfInputLevels, int32_t iPoints, int32_t iMode,
                                const float* pfParameters) = 0;

    bool IsLoaded() const { return m_bLoaded; }
    CHalvornPlugin& GetMeasuringInstance() { return *m_pxInstance; }

protected:
    CHalvornPluginCurve(std::unique_ptr<CHalvornPlugin> pxInstance, const std::string& sPath,
                        const CHalvornPluginPagetable& xPagetable, uint64_t uParameterCount, int32_t iBlockSize);

    // True when the parameters differ (by more than 1e-4) from the last ones for this point count,
    // or when the point count is new; the new values are kept.
    bool ParametersChanged(int32_t iPoints, const float* pfParameters);
    // Sets the parameters (a parameter map's fixed display value wins) and processes the input
    // buffer into the output buffer.
    void Run(const float* pfParameters);

    bool m_bLoaded = false;
    std::unique_ptr<CHalvornPlugin> m_pxInstance;
    std::string m_sPluginName;
    std::vector<CHalvornParamMapValue> m_vxParameterMap;
    uint64_t m_uParameterCount = 0;
    std::vector<float> m_vfInput;
    std::vector<float> m_vfOutput;
    std::unordered_map<int32_t, std::vector<float>> m_mapParameterCache;
    std::unordered_map<int32_t, std::vector<float>> m_mapResultCache;
};

class CHalvornPluginCurveEq : public CHalvornPluginCurve
{
public:
    static constexpr int32_t kFftSize = 32768;
    static constexpr int32_t kResponseLength = 16384;
    static constexpr float kImpulse = 0.1f;
    static constexpr float kScale = 10.0f;

    CHalvornPluginCurveEq(std::unique_ptr<CHalvornPlugin> pxInstance, const std::string& sPath,
                          const CHalvornPluginPagetable& xPagetable, uint64_t uParameterCount);
    ~CHalvornPluginCurveEq() override;

    bool CalculateCurve(float* pfOut, const float* pfInputLevels, int32_t iPoints, int32_t iMode,
                        const float* pfParameters) override;

    // Page-table plug-in names whose response is measured with an impulse in the middle of the
    // window (plug-ins that delay their output by a few thousand samples).
    static bool UsesLateImpulse(const std::string& sPluginName);
    // iPoints frequencies from 20 Hz to 20 kHz, log-spaced, as fractions of 22050 Hz.
    static std::vector<float> MakeLogFrequencies(int32_t iPoints);
    // The window over the measured response at sample k (0..16383): cos^2 of (pi/2) k / 16383,
    // falling from 1 to 0.
    static float WindowAt(int32_t k);

private:
    // The input: zeros with the impulse at its place.
    void MakeImpulse();

    kiss_fftr_state* m_pxFft = nullptr;
    std::vector<float> m_vfFftInput;
    std::vector<float> m_vfSpectrum;  // interleaved re, im of kFftSize / 2 + 1 bins
    std::vector<float> m_vfMagnitude;
    std::vector<float> m_vfWindow;
    std::unordered_map<int32_t, std::vector<float>> m_mapFrequencies;
};

class CHalvornPluginCurveComp : public CHalvornPluginCurve
{
public:
    static constexpr int32_t kSignalLength = 22432;
    static constexpr int32_t kLeadIn = 2048;
    static constexpr int32_t kRamp = 16384;

    CHalvornPluginCurveComp(std::unique_ptr<CHalvornPlugin> pxInstance, const std::string& sPath,
                            const CHalvornPluginPagetable& xPagetable, uint64_t uParameterCount);

    bool CalculateCurve(float* pfOut, const float* pfInputLevels, int32_t iPoints, int32_t iMode,
                        const float* pfParameters) override;
};

// The curve for the page table's map type: an equaliser curve for filters (2) and equalisers (5),
// a transfer curve for shapes (4) and compressors (6). For other types none, and the instance
// stays with the caller (pxInstance is untouched).
std::unique_ptr<CHalvornPluginCurve> CreatePluginCurve(std::unique_ptr<CHalvornPlugin>& pxInstance,
                                                       const std::string& sPath,
                                                       const CHalvornPluginPagetable& xPagetable,
                                                       uint64_t uParameterCount);
