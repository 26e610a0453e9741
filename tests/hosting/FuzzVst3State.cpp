// Fuzz target: a saved state of a hosted VST 3 effect, as a session or preset gives it back to the
// host. The blob is parsed and its parts handed to the test effect (split form: component and
// controller); then the same bytes drive the host's memory stream as a sequence of seeks, reads
// and writes. Nothing may crash, and a blob that does not parse must leave the effect's state as
// it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "CHalvornPluginVST3.h"
#include "Halvorn.Data.VST3Persistence.pb.h"

namespace {

CHalvornPluginVST3& Plugin()
{
    static std::unique_ptr<CHalvornPluginVST3> s_pxPlugin = [] {
        auto pxPlugin = std::make_unique<CHalvornPluginVST3>(0, nullptr, nullptr);
        if (pxPlugin->Load(std::string(HALVORN_VST3_TEST_DIR) + "/TestGainSplit.vst3", 48000, false, 64, nullptr) !=
            CHalvornPlugin::kLoadOk)
            std::abort();
        return pxPlugin;
    }();
    return *s_pxPlugin;
}

void DriveStream(const uint8_t* pData, size_t uSize)
{
    auto* pxStream = new CHalvornVST3MemoryStream(pData, uSize / 2);
    uint8_t auBuffer[64];
    for (size_t i = uSize / 2; i + 2 < uSize; i += 3) {
        const int32_t iArgument = static_cast<int8_t>(pData[i + 1]) * 3;
        switch (pData[i] % 4) {
        case 0:
            pxStream->seek(iArgument, pData[i + 2] % 4, nullptr);
            break;
        case 1: {
            Steinberg::int32 iRead = 0;
            pxStream->read(auBuffer, std::min<int32_t>(iArgument, 64), &iRead);
            if (iRead < 0 || iRead > 64)
                std::abort();
            break;
        }
        case 2:
            pxStream->write(auBuffer, std::min<int32_t>(iArgument, 64), nullptr);
            break;
        default: {
            Steinberg::int64 iPosition = -1;
            pxStream->tell(&iPosition);
            if (iPosition < 0)
                std::abort();
        }
        }
    }
    pxStream->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    CHalvornPluginVST3& rxPlugin = Plugin();
    const std::vector<uint8_t> vuBlob(pData, pData + uSize);
    const std::vector<uint8_t> vuBefore = rxPlugin.GetState();
    rxPlugin.SetState(vuBlob);
    Halvorn::Data::VST3Persistence::State xState;
    if (!xState.ParseFromArray(pData, static_cast<int>(uSize)) && rxPlugin.GetState() != vuBefore)
        std::abort();
    rxPlugin.Process(nullptr, nullptr, 0, nullptr);
    DriveStream(pData, uSize);
    return 0;
}
