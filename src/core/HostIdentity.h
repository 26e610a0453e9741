// Which host an instance runs in, derived from the host's product text. Some hosts get their own
// text limits and behaviour.
#pragma once

#include <cstdint>

enum HalvornHostId : int32_t {
    kHostUnknown = 0,
    kHostLive = 1,
    kHostCubase = 2,
    kHostBidule = 3,
    kHostDigitalPerformer = 12,
    kHostMaschine = 14,
    kHostKompleteKontrol = 15,
    kHostSonar = 16,
    kHostPreSonus = 17,
    kHostArdour = 19,
    kHostReaper = 21,
    kHostNuendo = 23,
    kHostPluginDoctor = 24,
    kHostFruityWrapper = 25,
};

// The identifier for a product text the host answered (first matching entry wins).
int32_t IdentifyHostFromProductText(const char* text);

// The identifier when the host did not answer: looks at what the host may have left in the buffer.
int32_t IdentifyHostFromUnansweredBuffer(const char* buffer, int bufferSize);

// Longest parameter name the host takes; the two hosts that take 8 characters take 31 from a
// product allowed the NKS effect class.
int ParameterNameLengthForHost(int32_t hostId, bool allowNksEffect);
