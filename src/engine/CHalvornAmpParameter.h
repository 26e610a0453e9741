// Model parameter records: one CHalvornAmpParameter per control of a circuit model, filled from
// the model's static table of AmpParameterDescriptor rows. A record knows its identity, its range
// model (continuous or stepped), its value texts and how to parse a typed text back into a value.
// ModelMeter is the output record a model makes for each "_meter" parameter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HalvornAtomicValue.h"

// Packs four characters into an id, the first character in the most significant byte.
constexpr int64_t HalvornFourCC(char a, char b, char c, char d)
{
    return static_cast<int64_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(d)));
}
// The id as text: its four characters from the most significant byte down, ending at the first
// zero byte.
std::string HalvornIdToString(int64_t llId);
// Packs the first four characters of a text (a shorter text counts as padded with zeros).
int64_t HalvornStringToId(const std::string& sText);

// One row of a model's static parameter table.
struct AmpParameterDescriptor
{
    int64_t llId;             // four characters in the low 32 bits, first in the most significant byte
    const char* pszName;
    const char* pszShortName;
    int32_t iKind;            // 1 stepped, 0 continuous
    float fDefault;           // normalised 0..1
    int32_t iSteps;
    int32_t iReserved1;       // 1 in every row; not read
    int32_t iMeterKind;       // -1 for an ordinary parameter
    int32_t iReserved2;       // 0 in every row; not read
};

// The quantisation every part of the engine uses: for kind 1 with at least 2 steps the value is
// cut into steps buckets (at most 1000 steps) or rounded to the nearest of steps - 1 intervals
// (more than 1000), then clamped to 0..1. A NaN passes unchanged.
float HalvornQuantise(float fValue, int iKind, int iSteps, float fStepSize);

class CHalvornAmpParameter
{
public:
    CHalvornAmpParameter();
    virtual ~CHalvornAmpParameter();

    CHalvornAmpParameter(const CHalvornAmpParameter&) = default;
    CHalvornAmpParameter& operator=(const CHalvornAmpParameter&) = default;

    void Setup(int64_t llId, const std::string& sName, const std::string& sShortName, int iKind, float fDefault,
               int iSteps, bool bAutomatable, int iMeterKind);
    void Setup(const AmpParameterDescriptor& xRow) // the form models use: automatable true, the row's meter kind
    {
        Setup(xRow.llId, xRow.pszName ? xRow.pszName : "", xRow.pszShortName ? xRow.pszShortName : "", xRow.iKind,
              xRow.fDefault, xRow.iSteps, true, xRow.iMeterKind);
    }

    void SetName(const std::string& sName);
    void AddDisplayPoint(float fPosition, float fNumber);
    void AddValueName(const std::string& sName, float fPosition);
    void SetDecimals(int iDecimals) { m_iDecimals = iDecimals; }
    void SetShowPlus(bool bShowPlus) { m_bShowPlus = bShowPlus; }
    void SetLabel(const std::string& sLabel) { m_sLabel = sLabel; }
    void SetPrefix(const std::string& sPrefix) { m_sPrefix = sPrefix; }
    void SetSuffix(const std::string& sSuffix) { m_sSuffix = sSuffix; }

    // The store rule: value kept as given, normalised value quantised and clamped, and written
    // through the live-value pointer. A non-finite value is refused (returns false, no change).
    bool Store(float fValue);
    // The stored values as another thread may read them while Store runs.
    float GetValue() const { return HalvornLoadValue(m_fValue); }
    float GetNormalised() const { return HalvornLoadValue(m_fNormalised); }
    // The value quantised and clamped by this record's rule (no store).
    float Quantise(float fValue) const { return HalvornQuantise(fValue, m_iKind, m_iSteps, m_fStepSize); }

    std::string GetValueText(float fValue) const;
    bool ParseText(const std::string& sText, float& fResult) const;
    std::string FormatNumber(float fNumber) const;

    // Fields (public: the generated model code and the engine read them directly). m_fValue and
    // m_fNormalised are read through GetValue and GetNormalised where Store may run on another
    // thread.
    std::string m_sName;
    std::string m_sShortName;
    std::string m_sLabel;
    std::string m_sPrefix;
    std::string m_sSuffix;
    int32_t m_iDecimals;
    std::vector<float> m_vfPointPositions;
    std::vector<int32_t> m_viPointKinds;     // 0 number point, 1 named point
    std::vector<float> m_vfPointNumbers;
    std::vector<std::string> m_vsPointNames;
    bool m_bShowPlus;
    float m_fValue;
    float m_fDefault;
    float m_fNormalised;
    int64_t m_llId;
    int32_t m_iKind;
    int32_t m_iSteps;
    bool m_bAutomatable;
    bool m_bHidden;
    bool m_bMeter;
    int32_t m_iOwnerId;
    int32_t m_iMeterKind;
    float m_fStepSize;
    float* m_pfLive;
};

// The output record a model makes for each "_meter" parameter.
class ModelMeter
{
public:
    ModelMeter(const std::string& sName, int iKind, float fValue)
        : m_sName(sName), m_fValue(fValue), m_fResetValue(fValue), m_iKind(iKind)
    {
    }

    // The external value when there is one; otherwise the last stored value, taken over once
    // when it was updated.
    float Read()
    {
        if (m_pfExternal)
            return HalvornLoadValue(*m_pfExternal);
        if (m_bUpdated)
        {
            m_fLastRead = m_fValue;
            m_bUpdated = false;
        }
        return m_fLastRead;
    }
    float GetResetValue() const { return m_fResetValue; }
    // Stores a new value: written through the external pointer when set (the model's shared
    // reading, which the audio thread and the control side both store into and any thread reads);
    // otherwise kept here with the updated flag set.
    void Set(float fValue)
    {
        if (m_pfExternal)
        {
            HalvornStoreValue(*m_pfExternal, fValue);
            return;
        }
        m_fValue = fValue;
        m_bUpdated = true;
    }

    std::string m_sName;
    float m_fValue;
    float m_fResetValue;
    int32_t m_iKind;
    bool m_bVisible = true;
    bool m_bUpdated = false;
    float m_fLastRead = 0.0f;
    float* m_pfExternal = nullptr;
};
