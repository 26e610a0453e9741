// One entry of a controller map: which plug-in parameter (or meter) a surface control drives and
// how. Built from a map file's entry or, field by field, by the text-map reader; a plain copyable
// value that page tables, mappings and the multi-module engine's parameters copy freely.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Halvorn::File::MXMap {
class ParamMapValue;
}

struct HalvornLeaderParam {
    std::string m_sName;
    float m_fValue = -1.0f;  // -1: the map gives no value
    bool operator==(const HalvornLeaderParam& o) const { return m_sName == o.m_sName && m_fValue == o.m_fValue; }
};

struct HalvornHapticPoint {
    int32_t m_iSnap = 0;  // 1: the point snaps
    float m_fTop = -1.0f;
    float m_fCenter = 0.0f;
    float m_fBottom = -1.0f;
    float m_fPower = 1.0f;
    bool operator==(const HalvornHapticPoint& o) const
    {
        return m_iSnap == o.m_iSnap && m_fTop == o.m_fTop && m_fCenter == o.m_fCenter && m_fBottom == o.m_fBottom &&
               m_fPower == o.m_fPower;
    }
};

class CHalvornParamMapValue
{
public:
    CHalvornParamMapValue() = default;
    // From a map file's entry: its id when present, else iDefaultId; a meter keeps maps_to as
    // its meter source. Enumerations outside their ranges become their neutral values.
    CHalvornParamMapValue(const Halvorn::File::MXMap::ParamMapValue& xEntry, int32_t iDefaultId, bool bIsMeter);
    virtual ~CHalvornParamMapValue() = default;
    CHalvornParamMapValue(const CHalvornParamMapValue&) = default;
    CHalvornParamMapValue& operator=(const CHalvornParamMapValue&) = default;

    std::string m_sName;
    std::string m_sMapsTo;
    std::string m_sMeterSource;
    float m_fValue = -1.0f;
    int32_t m_iId = 0;
    bool m_bIsMeter = false;
    bool m_bSquared = false;
    float m_fMin = 0.0f;
    float m_fMax = 1.0f;
    float m_fBypassValue = -1.0f;
    std::string m_sDisplayName;
    std::string m_sDisplayUnit;
    bool m_bMultiControl = false;
    std::string m_sMultiControlId;
    int32_t m_iGuiQuantization = -1;
    bool m_bIsSubsystemIndex = false;
    int32_t m_iCustomGroup = -1;
    bool m_bIsCustomValue = false;
    bool m_bIsCustomParam = false;
    bool m_bIsCustomMin = false;
    bool m_bIsCustomMax = false;
    bool m_bHiddenFromHost = false;
    int32_t m_iVirtualInput = -1;
    bool m_bIsMidiChannel = false;
    bool m_bIsMidiCVGate = false;
    bool m_bIsMidiCVNote = false;
    int32_t m_iMidiCC = -1;
    int32_t m_iKnobMode = 0;
    float m_fLeadParamValue = -1.0f;
    std::vector<HalvornLeaderParam> m_vxLeaderParams;
    int32_t m_iLeadOutcome = 0;
    bool m_bFollowSelf = false;
    float m_fSetValueForDisplay = -1.0f;
    int32_t m_iDisplayValuesResolution = 11;
    bool m_bUadFormat = false;
    std::vector<HalvornHapticPoint> m_vxHapticPoints;
    bool m_bIsVirtual = false;
};
