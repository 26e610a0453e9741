// The private extension protocol between a plug-in of ours that hosts another plug-in of ours:
// the hosting side sends effVendorSpecific with one of these negative index codes; the hosted side
// calls the host back with audioMasterVendorSpecific, index kHostForwardToOwner or
// kHostFormatType. The records passed by address are declared here with their fixed layouts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Halvorn::Vst2Private {

inline constexpr const char* kPluginCanDo = "hasHalvornExtensions";
inline constexpr const char* kHostCanDo = "isCHalvornPluginHost";
inline constexpr const char* kCockosCanDo = "hasCockosExtensions";
inline constexpr intptr_t kCockosAnswer = 0xbeef0000;
inline constexpr intptr_t kCockosTextAnswer = 0xbeef;

enum Code : int32_t {
    kGetMeterValue = -5999,
    kSetModelParameterValue = -5998,
    kCalculateDisplayData = -5997,
    kQueryModelFlag = -5995,
    kQueryModelFlagWithArgs = -5994,
    kSetSharedBlock = -5993,
    kSetSharedPointer = -5992,
    kSetModelDataA = -5991,
    kSetModelDataB = -5990,
    kGetParameterStepCount = -5989,
    kIsParameterStepped = -5988,
    kQueryParameterText = -5987,
    // The hosted side's command channel reads -5985 as number-to-value and -5984 as
    // value-to-number; a host of ours sends them so.
    kDisplayNumberToValue = -5985,
    kValueToDisplayNumber = -5984,
    kHasSideChainInput = -5983,
    kGetInfoString = -5981,
    kSendHubMessage = -5978,
    kSendModuleVersions = -5977,
    kSetStringList = -5976,
    kGetStringList = -5975,
    kSetMapType = -5973,
    kGetVisibleParameterCount = -5972,
    kSetExtendedValue = -5971,
    kSetEnabled = -5970,
    kNotifyEditor = -5968,
    kSendParameterValue = -5964,
    kGetFirstTypedParameter = -5963,
    kQueryEngineFlag = -5962,
    kQueryEngineValue = -5961,
    kGetEngineLatency = -5960,
    kStateEquals = -5959,
    kCreateProbe = -5958,
    kHasExtraFeatureSwitch = -5957,
};
inline constexpr int32_t kFirstCode = -5999;
inline constexpr int32_t kLastCode = -5957;

// Host callback, audioMasterVendorSpecific indices.
inline constexpr int32_t kHostForwardToOwner = 0;
inline constexpr int32_t kHostFormatType = 1;

// Buffer of kGetInfoString.
inline constexpr int32_t kInfoStringBytes = 256;

struct DisplayDataRequest {
    const float* pfInput;
    float* pfOutput;
    int32_t iCount;
    int32_t iMode;
    const float* pfParameters;
};

struct ModelFlagQuery {
    void* pSecond;
    void* pFirst;
    int32_t iZero;
    int32_t iThird;
    void* pZero;
    void* pFourth;
};

struct ModuleVersions {
    void* pFirst;
    void* pSecond;
    int32_t iThird;
    int32_t iUnused;
};

struct TextList {
    const char* const* ppcTexts;
    const int32_t* piCounts;  // each holds the number of texts + 1
    int32_t iCount;
    int32_t iUnused;
};

static_assert(sizeof(DisplayDataRequest) == 32 && offsetof(DisplayDataRequest, iCount) == 16 &&
              offsetof(DisplayDataRequest, pfParameters) == 24);
static_assert(sizeof(ModelFlagQuery) == 40 && offsetof(ModelFlagQuery, iThird) == 20 &&
              offsetof(ModelFlagQuery, pFourth) == 32);
static_assert(sizeof(ModuleVersions) == 24 && offsetof(ModuleVersions, iThird) == 16);
static_assert(sizeof(TextList) == 24 && offsetof(TextList, iCount) == 16);

}  // namespace Halvorn::Vst2Private
