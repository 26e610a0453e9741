// What the host side of a hosted plug-in (the VST 2 host callback) asks of the process: the
// transport and configuration a hosted plug-in may query, and the automation and messages it
// sends. The plug-in multiplexer answers it for the plug-in in the named slot; an empty slot or an
// identifier outside the table gets the neutral answers documented on the multiplexer.
#pragma once

#include <cstdint>

class IHalvornPluginHostCallbacks
{
public:
    virtual ~IHalvornPluginHostCallbacks() = default;
    virtual int32_t ForwardToOwner(int32_t iSlot, const void* pData, int32_t iSize) = 0;
    virtual int32_t GetSampleRate() = 0;
    virtual int32_t GetBlockSize(int32_t iSlot) = 0;
    virtual float GetTempo(int32_t iSlot) = 0;
    virtual double GetSongPosition(int32_t iSlot) = 0;
    virtual bool IsPlaying(int32_t iSlot) = 0;
    virtual void AutomateParameter(int32_t iSlot, int32_t iIndex, float fValue) = 0;
    virtual int32_t GetHostFormatType(int32_t iSlot) = 0;
    // The plug-in announced a change of its latency or channels (audioMasterIOChanged), on any
    // thread, its audio thread included.
    virtual void LatencyChanged(int32_t iSlot) = 0;
};
