// Fuzz target: arbitrary bytes offered as a host chunk to a model, through the full load path
// and the read-only parse. Neither may crash; a refused chunk must leave the model unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CHalvornModelWithEngine.h"
#include "HalvornHostChunk.h"
#include "HalvornStateCapture.h"
#include "platform/HalvornDesktop.h"

namespace {

class FuzzModel : public CHalvornModelWithEngine
{
public:
    FuzzModel() : CHalvornModelWithEngine(MakeFormat())
    {
        SetProgramCount(1);
        SetParameterCount(3);
        SetExtendedValueCount(20);
        SetSubPluginSlotCount(4);  // so that stored sub-plug-in records are applied
    }
    static PluginFormatSettings MakeFormat()
    {
        PluginFormatSettings format;
        format.iMultistateCount = 2;
        format.bExtendedFeaturesSupport = 1;
        return format;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    FuzzModel model;
    (void)Halvorn::ParseHostChunk(bytes, model);
    const std::string before = Halvorn::SerializeInternalChunk(Halvorn::PopulateInternalChunk(model));
    const bool isChunk = Halvorn::LoadHostChunk(bytes, model);
    if (!isChunk && Halvorn::SerializeInternalChunk(Halvorn::PopulateInternalChunk(model)) != before)
        std::abort();  // bytes that are not a chunk changed the model
    // A loaded state must save and load again.
    const std::string saved = Halvorn::SaveHostChunk(model);
    FuzzModel again;
    if (!Halvorn::LoadHostChunk(saved, again))
        std::abort();
    (void)Halvorn::Platform::TakeRecordedAlerts();
    return 0;
}
