// CHalvornRigBay holds the circuit model of one sample rate. The engine keeps one per rate it has
// met and reaches every model parameter, name, value text, meter and warning through it; every
// operation answers neutrally when the rig bay holds no model. A product derives its own rig bay
// (creating the model for the rate in its constructor) and registers a factory for it with
// HalvornRegisterRigBayFactory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CHalvornAmp.h"

class CHalvornRigBay
{
public:
    CHalvornRigBay() = default;
    virtual ~CHalvornRigBay();

    CHalvornRigBay(const CHalvornRigBay&) = delete;
    CHalvornRigBay& operator=(const CHalvornRigBay&) = delete;

    // The product's response curve; 0 (no curve) in the base.
    virtual bool CalculateDisplayCurve(float* pfCurve, const float* pfFrequencies, int iCount, int iCurveIndex,
                                       const float* pfKnobValues)
    {
        return false;
    }

    // Product hooks consulted before the model's records answer (all false in the products).
    virtual bool HostParameterNameOverride(int iIndex, char* pszBuffer, int iMaxLength) { return false; }
    virtual bool HostParameterDisplayOverride(int iIndex, char* pszBuffer, int iMaxLength, float fValue)
    {
        return false;
    }
    virtual bool HostParameterParseOverride(int iIndex, int iReserved, float& fResult) { return false; }

    // Takes ownership of a model created by the concrete rig bay; the first owned model is the model.
    void AdoptModel(std::unique_ptr<CHalvornAmp> pModel);
    // Binds the model: Initialise, then the owner id into every record.
    void SetupModel();
    // Builds the model for a rate with make, adopts and binds it. A model whose construction
    // throws (tables that do not inflate, no memory) is reported on standard error with the
    // product name and left out, so the rate counts as unsupported. True when a model was built.
    bool BuildModel(const char* pszProduct, int64_t llSampleRate, std::unique_ptr<CHalvornAmp> (*pfnMake)(int64_t));

    int GetModelCount() const { return static_cast<int>(m_vpOwned.size()); }
    CHalvornAmp* GetModel() const { return m_pModel; }
    // The model's record at index; none without a model or for an index out of range.
    CHalvornAmpParameter* GetParameter(int iIndex) const;
    void SetParameterValue(int iIndex, float fValue);
    int GetVisibleParameterCount() const;
    int GetMeterCount() const;
    ModelMeter* GetMeter(int iIndex) const;
    const std::vector<float>& GetMeterValues() const;
    void SetHostChannels(int iInputs, int iOutputs);
    std::string GetParameterLabel(int iIndex, int iMaxLength);
    std::string GetParameterShortName(int iIndex, int iMaxLength) const;
    std::string GetParameterDisplay(int iIndex, int iMaxLength);
    std::string GetParameterDisplayForValue(int iIndex, int iMaxLength, float fValue);
    bool ParseParameterText(int iIndex, const std::string& sText, float& fResult);
    std::string GetWarningText() const;

    int32_t m_iOwnerId = -1;
    bool m_bRateSupported = true;
    CHalvornAmp* m_pModel = nullptr;
    std::vector<std::unique_ptr<CHalvornAmp>> m_vpOwned;
    std::vector<float> m_vfNoMeters;
};

// Creates the product's rig bay for a rate (argument: the engine's rig-bay argument).
using HalvornRigBayFactory = std::unique_ptr<CHalvornRigBay> (*)(int64_t llSampleRate, int iArgument);

// The process-wide factory the engines use when they are not given one of their own.
void HalvornRegisterRigBayFactory(HalvornRigBayFactory pfnFactory);
HalvornRigBayFactory HalvornGetRigBayFactory();

// Text shown when the 44.1 kHz variant runs at a rate that has no model of its own.
extern const char* const kHalvornRateWarning;
