/*
 * Turns one protobuf entry of a map file into a plain value that no longer depends on the message.
 * Fields with a presence test keep the member's default when absent, enumerations are limited to
 * known ranges, and the repeated leader and haptic entries are copied in file order.
 */
#include "CHalvornParamMapValue.h"

#include "Halvorn.File.MXMap.pb.h"

CHalvornParamMapValue::CHalvornParamMapValue(const Halvorn::File::MXMap::ParamMapValue& e, int32_t iDefaultId,
                                             bool bIsMeter)
{
    // Presence is tested, not the number, so an explicit id of 0 is kept; the page table passes
    // the entry's position as default, so the fourth entry without an id gets 3.
    m_iId = e.has_id() ? e.id().value() : iDefaultId;
    m_sName = e.name();
    if (bIsMeter) {
        m_sMeterSource = e.maps_to();
        m_bIsMeter = true;
    } else {
        m_sMapsTo = e.maps_to();
    }
    // An absent value stays -1 while an explicit 0 becomes 0, so the two remain distinct; likewise
    // the range stays 0 to 1 when neither bound is given.
    if (e.has_value())
        m_fValue = e.value().value();
    if (e.has_min_value())
        m_fMin = e.min_value().value();
    if (e.has_max_value())
        m_fMax = e.max_value().value();
    if (e.has_bypass_value())
        m_fBypassValue = e.bypass_value().value();
    if (e.has_gui_quantization())
        m_iGuiQuantization = e.gui_quantization().value();
    if (e.has_custom_group())
        m_iCustomGroup = e.custom_group().value();
    if (e.has_virtual_input())
        m_iVirtualInput = e.virtual_input().value();
    if (e.has_midi_cc())
        m_iMidiCC = e.midi_cc().value();
    if (e.has_lead_param_value())
        m_fLeadParamValue = e.lead_param_value().value();
    if (e.has_set_value_for_display())
        m_fSetValueForDisplay = e.set_value_for_display().value();
    if (e.has_display_values_resolution())
        m_iDisplayValuesResolution = e.display_values_resolution().value();

    // These are copied without a presence test, so a field left out cannot be told from one that
    // holds the format's default.
    m_sDisplayName = e.display_name();
    m_sDisplayUnit = e.display_unit();
    m_bMultiControl = e.multi_control();
    m_sMultiControlId = e.multi_control_id();
    m_bSquared = e.squared();
    m_bIsSubsystemIndex = e.is_subsystem_index();
    m_bIsCustomValue = e.is_custom_value();
    m_bIsCustomParam = e.is_custom_param();
    m_bIsCustomMin = e.is_custom_min();
    m_bIsCustomMax = e.is_custom_max();
    m_bHiddenFromHost = e.hidden_from_host();
    m_bIsMidiChannel = e.is_midi_channel();
    m_bIsMidiCVGate = e.is_midi_cv_gate();
    m_bIsMidiCVNote = e.is_midi_cv_note();
    m_bFollowSelf = e.follow_self();
    m_bIsVirtual = e.is_virtual();

    const int knob = e.knob_mode();
    // A number outside 1 to 10 falls back to 0, so 11 from a map file reads as 0 and not as an
    // unknown mode.
    m_iKnobMode = knob >= 1 && knob <= 10 ? knob : 0;
    const int lead = e.lead_outcome();
    m_iLeadOutcome = lead >= 1 && lead <= 4 ? lead : 0;

    m_vxLeaderParams.reserve(static_cast<size_t>(e.leader_params_size()));
    // A leader without a value gets -1, which also means that an explicit -1 reads as no value.
    for (const auto& l : e.leader_params())
        m_vxLeaderParams.push_back({l.name(), l.has_value() ? l.value().value() : -1.0f});
    m_vxHapticPoints.reserve(static_cast<size_t>(e.haptic_points_size()));
    for (const auto& h : e.haptic_points()) {
        HalvornHapticPoint p;
        // Any action other than snap becomes 0. An absent top or bottom is marked by -1, and an
        // absent power leaves the factor at 1.
        p.m_iSnap = h.action() == Halvorn::File::MXMap::HAPTIC_ACTION_SNAP ? 1 : 0;
        p.m_fTop = h.has_top_position() ? h.top_position() : -1.0f;
        p.m_fCenter = h.center_position();
        p.m_fBottom = h.has_bottom_position() ? h.bottom_position() : -1.0f;
        p.m_fPower = h.has_power() ? h.power() : 1.0f;
        m_vxHapticPoints.push_back(p);
    }
}
