/*
 * Decides from a parameter's map value, mode and links whether a surface control may drive it, and
 * turns plug-in values back into control positions.
 */
#include "CHalvornHWParameter.h"

#include "HalvornProductHooks.h"

bool CHalvornHWParameter::IsFeatured() const
{
    return Halvorn::Product::FeaturesAllParameters() || m_xMapValue.m_bUadFormat || m_iLinkedIndex != -1 ||
           m_xMapValue.m_bMultiControl || m_xMapValue.m_bIsVirtual || m_xMapValue.m_iVirtualInput != -1 || m_iKind != 0;
}

bool CHalvornHWParameter::IsControllable() const
{
    if (IsFeatured())
        return m_iMode != 4;
    // Modes 1 and 2 without a feature are the plain toggles instead.
    return m_iMode != 1 && m_iMode != 2 && m_iMode != 4;
}

bool CHalvornHWParameter::IsPlainToggle() const
{
    return !IsFeatured() && (m_iMode == 1 || m_iMode == 2);
}

float CHalvornHWParameter::FromRange(float v) const
{
    const float span = m_xMapValue.m_fMax - m_xMapValue.m_fMin;
    if (span == 0.0f)
        return 0.0f;
    // Range -20 to 20: 10 gives 30 / 40 = 0.75; nothing is clamped, so 30 gives 1.25.
    return (v - m_xMapValue.m_fMin) / span;
}
