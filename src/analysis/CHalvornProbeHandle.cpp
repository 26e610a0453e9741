/*
 * Stands in for a probe kept by the metering: construction adds it, calls are forwarded under its
 * id, and destruction removes it.
 */
#include "CHalvornProbeHandle.h"

CHalvornProbeHandle::CHalvornProbeHandle(std::shared_ptr<CHalvornSignalMetering> pxMetering,
                                         const HalvornProbeSetting& xSetting)
    : m_pxMetering(std::move(pxMetering))
{
    if (m_pxMetering)
        m_iId = m_pxMetering->AddProbe(xSetting);
}

CHalvornProbeHandle::~CHalvornProbeHandle()
{
    if (m_pxMetering && m_iId >= 0)
        m_pxMetering->RemoveProbe(m_iId);
}

const HalvornProbeSetting* CHalvornProbeHandle::GetResult(float)
{
    // Kept in a member so the returned pointer outlives this call; the next read overwrites it.
    m_xResult = m_pxMetering && m_iId >= 0 ? m_pxMetering->GetProbe(m_iId) : HalvornProbeSetting();
    return &m_xResult;
}

bool CHalvornProbeHandle::Reconfigure(const HalvornProbeSetting& xSetting, int, int)
{
    if (m_pxMetering && m_iId >= 0)
        m_pxMetering->UpdateProbe(m_iId, xSetting);
    // True would ask for a rebuild; the rate and latency passed in are ignored.
    return false;
}

void CHalvornProbeHandle::Reset()
{
    if (m_pxMetering && m_iId >= 0)
        m_pxMetering->ResetProbe(m_iId);
}
