// CHalvornProbeHandle: a probe that lives in another metering (a hosted plug-in's), kept by the
// instance's own metering under an extra id (12 and up). Every operation forwards to the
// metering that holds the probe; a handle whose add found no free slot (id -1) does nothing.
#pragma once

#include <memory>

#include "CHalvornSignalMetering.h"

class CHalvornProbeHandle : public IHalvornProbe
{
public:
    CHalvornProbeHandle(std::shared_ptr<CHalvornSignalMetering> pxMetering, const HalvornProbeSetting& xSetting);
    ~CHalvornProbeHandle() override;

    const HalvornProbeSetting* GetResult(float fSeconds) override;
    // Forwards the update; the probe is never rebuilt here (its own metering does that).
    bool Reconfigure(const HalvornProbeSetting& xSetting, int iSampleRate, int iLatency) override;
    const HalvornProbeSetting& GetSetting() const override { return m_xResult; }
    void Reset() override;

    int GetId() const { return m_iId; }

private:
    std::shared_ptr<CHalvornSignalMetering> m_pxMetering;
    int m_iId = -1;
    HalvornProbeSetting m_xResult;
};
