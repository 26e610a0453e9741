// One parameter of the multi-module engine as the control surface sees it: a model parameter
// record extended by the parameter-map value in force, the map value it started with, its
// mapping kind and mode, and the links between such parameters. The engine applies maps to it
// and asks it how a surface value becomes a plug-in value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CHalvornAmpParameter.h"
#include "CHalvornParamMapValue.h"

class CHalvornHWParameter : public virtual CHalvornAmpParameter
{
public:
    CHalvornHWParameter() = default;
    ~CHalvornHWParameter() override = default;
    CHalvornHWParameter(const CHalvornHWParameter&) = default;
    CHalvornHWParameter& operator=(const CHalvornHWParameter&) = default;

    int32_t GetIndex() const { return m_iIndex; }
    int32_t GetKind() const { return m_iKind; }
    bool HasTarget() const { return m_iMode != 4; }
    bool IsControllable() const;
    bool IsPlainToggle() const;
    bool IsMultiControl() const { return m_xMapValue.m_bMultiControl; }
    std::string GetName() const { return m_sName; }
    void SetParamMapValue(const CHalvornParamMapValue& xValue) { m_xMapValue = xValue; }
    float GetValue() const { return m_xMapValue.m_fValue; }
    int32_t GetTargetIndex() const { return m_xMapValue.m_iId; }
    bool UsesAlternateValue() const { return m_xMapValue.m_bSquared; }
    const std::vector<int32_t>& GetAlsoModules() const { return m_viAlsoModules; }
    float GetMinimum() const { return m_xMapValue.m_fMin; }
    float GetMaximum() const { return m_xMapValue.m_fMax; }
    float ToRange(float x) const { return m_xMapValue.m_fMin + (m_xMapValue.m_fMax - m_xMapValue.m_fMin) * x; }
    // A map whose range is empty has no inverse: every value reads as the range's start, 0.
    float FromRange(float v) const;
    std::string GetDisplayName() const { return m_xMapValue.m_sDisplayName; }
    std::string GetDisplayUnit() const { return m_xMapValue.m_sDisplayUnit; }
    std::string GetMultiControlId() const { return m_xMapValue.m_sMultiControlId; }
    int32_t GetQuantization() const { return m_xMapValue.m_iGuiQuantization; }
    // A custom parameter is resolved by its name through the product's mapping source.
    bool IsCustom() const { return m_xMapValue.m_bMultiControl; }
    std::string GetCustomName() const { return m_xMapValue.m_sMultiControlId; }
    const std::vector<int32_t>& GetValuePoints() const { return m_viAlsoModules; }
    // Roles in custom-value linking (from the map value).
    int32_t GetCustomGroup() const { return m_xMapValue.m_iCustomGroup; }
    bool IsCustomValue() const { return m_xMapValue.m_bIsCustomValue; }
    bool IsCustomParam() const { return m_xMapValue.m_bIsCustomParam; }
    bool IsCustomMin() const { return m_xMapValue.m_bIsCustomMin; }
    bool IsCustomMax() const { return m_xMapValue.m_bIsCustomMax; }
    bool IsHiddenFromHost() const { return m_xMapValue.m_bHiddenFromHost; }
    bool HasAnyCustomFlag() const { return IsCustomValue() || IsCustomParam() || IsCustomMin() || IsCustomMax(); }

    bool m_bChanged = false;
    std::string m_sName;
    int32_t m_iIndex = 0;
    int32_t m_iKind = 0;
    int32_t m_iKeepOnReset = 0;
    int32_t m_iMode = 0;
    CHalvornParamMapValue m_xMapValue;
    bool m_bRemapWhenOverridden = false;
    bool m_bRestoreOriginal = false;
    CHalvornParamMapValue m_xOriginalMapValue;
    int32_t m_iLinkedIndex = -1;
    int32_t m_iSavedIndex = -1;
    int32_t m_iSavedTarget = -1;
    int32_t m_iLinkedFrom = -1;
    std::vector<int32_t> m_viAlsoModules;
    // Whether the control may be operated (cleared while a macro drives the parameter it serves).
    bool m_bEnabled = true;

private:
    bool IsFeatured() const;
};
