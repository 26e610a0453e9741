// The effect's versions of the sub-plug-in slot operations: the model-with-engine loads the slot,
// and the current program keeps what was loaded, so that selecting the program again restores it.
#include "CHalvornEffect.h"

#include "Project.h"

namespace {
const std::string kStandardPageTable = "<standard>";
}  // namespace

bool CHalvornEffect::SetSubPluginIdentity(const std::string& identifier, const std::string& textB, int32_t slot,
                                          bool b1, bool b2, int64_t extra)
{
    const bool loaded = CHalvornModelWithEngine::SetSubPluginIdentity(identifier, textB, slot, b1, b2, extra);
    // While programs record, a load and an unload (both texts empty) go into the current program.
    // An empty identifier with the standard page table is an unload too, recorded with two empty
    // texts as the slot has them.
    const std::string recordedB = identifier.empty() && textB == kStandardPageTable ? std::string() : textB;
    if (m_bProgramRecording && (loaded || (identifier.empty() && recordedB.empty())))
        return SetProgramSlotTexts(getProgram(), identifier, recordedB, slot);
    return loaded;
}

void CHalvornEffect::SetSubPluginTextC(int32_t slot, const std::string& text)
{
    CHalvornModelWithEngine::SetSubPluginTextC(slot, text);
    SetProgramSlotText3(getProgram(), text, slot);
}

void CHalvornEffect::SetSubPluginChunk(int32_t slot, const std::vector<uint8_t>& bytes)
{
    CHalvornModelWithEngine::SetSubPluginChunk(slot, bytes);
    // Stored (and notified) only for a slot inside the current program's table, when it changed.
    SetProgramSlotChunk(getProgram(), slot, bytes);
}

void CHalvornEffect::ReloadProgramSlots(int32_t program)
{
    const int32_t slots = GetSubPluginSlotCount();
    // Each slot is loaded with the project's context, as every other load path does.
    const int64_t context = GetProject() ? GetProject()->GetSubPluginLoadArgument() : 0;
    m_bProgramRecording = false;
    for (int32_t s = 0; s < slots; ++s)
        SetSubPluginIdentity(std::string(), std::string(), s, false, false, 0);
    m_bProgramRecording = true;
    for (int32_t s = 0; s < slots; ++s) {
        SetSubPluginIdentity(GetProgramSlotText1(program, s), GetProgramSlotText2(program, s), s, false, false,
                             context);
        SetSubPluginTextC(s, GetProgramSlotText3(program, s));
        SetSubPluginChunk(s, GetProgramSlotChunk(program, s));
    }
}
