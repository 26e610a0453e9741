// The sub-plug-in slot table, the per-program slot texts and saved data, and the module queries
// the model answers itself.
#include "CHalvornModel.h"

#include <algorithm>

namespace {

// The hosted plug-in whose identity changes are not part of the undo history or the preset check.
constexpr const char* kQuietIdentifier = "olgw";

// The sign is tested before the cast, so -1 fails as a negative number instead of turning into a
// huge size_t. With an empty vector no index passes.
template <class T>
bool InsideOf(const std::vector<T>& v, int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < v.size();
}

}  // namespace

// Gives the four vectors of a program the same length as m_vSlots. SetProgramSlotTexts relies on
// that equality, as it checks the index against text1 alone. Shrinking drops the last entries;
// growing adds empty ones.
void CHalvornModel::ResizeProgramSlots(ProgramSlots& program) const
{
    const size_t n = m_vSlots.size();
    program.text1.resize(n);
    program.text2.resize(n);
    program.text3.resize(n);
    program.chunks.resize(n);
}

void CHalvornModel::SetSubPluginSlotCount(int32_t count)
{
    // A negative count is treated as 0 and empties the table.
    count = std::max(count, 0);
    const int32_t old = GetSubPluginSlotCount();
    m_vSlots.resize(static_cast<size_t>(count));
    // Every slot's flag and engine ints start again, not only those of new slots.
    for (SubPluginSlot& slot : m_vSlots) {
        slot.flag = false;
        slot.intA = -1;
        slot.intB = -1;
    }
    // This must come after m_vSlots has its new size, because ResizeProgramSlots reads the length
    // from there.
    for (ProgramSlots& program : m_vProgramSlots)
        ResizeProgramSlots(program);
    if (count != old)
        Notify(ModelFlags::kSubPluginSlots);
}

// An empty string stands both for a slot outside the table and for a slot with no identifier, so
// callers can't tell the two apart.
std::string CHalvornModel::GetSubPluginIdentifier(int32_t slot) const
{
    return InsideOf(m_vSlots, slot) ? m_vSlots[size_t(slot)].identifier : std::string();
}

std::string CHalvornModel::GetSubPluginTextB(int32_t slot) const
{
    return InsideOf(m_vSlots, slot) ? m_vSlots[size_t(slot)].textB : std::string();
}

std::string CHalvornModel::GetSubPluginTextC(int32_t slot) const
{
    return InsideOf(m_vSlots, slot) ? m_vSlots[size_t(slot)].textC : std::string();
}

bool CHalvornModel::GetSubPluginFlag(int32_t slot) const
{
    return InsideOf(m_vSlots, slot) && m_vSlots[size_t(slot)].flag;
}

// -1 is the answer for an unknown slot and also the value SetSubPluginSlotCount resets to.
int32_t CHalvornModel::GetSubPluginIntA(int32_t slot) const
{
    return InsideOf(m_vSlots, slot) ? m_vSlots[size_t(slot)].intA : -1;
}

int32_t CHalvornModel::GetSubPluginIntB(int32_t slot) const
{
    return InsideOf(m_vSlots, slot) ? m_vSlots[size_t(slot)].intB : -1;
}

// The result is true on every path, even for a slot outside the table, so it doesn't tell whether
// anything was stored.
bool CHalvornModel::SetSubPluginIdentity(const std::string& identifier, const std::string& textB, int32_t slot)
{
    if (!InsideOf(m_vSlots, slot))
        return true;
    SubPluginSlot& entry = m_vSlots[size_t(slot)];
    // The comparison has to happen before the two assignments below overwrite the old values.
    const bool changed = entry.identifier != identifier || entry.textB != textB;
    entry.identifier = identifier;
    entry.textB = textB;
    // The pending data goes even when the identity stays the same, since this runs before the
    // early return.
    m_xPendingSubPluginData.erase(slot);
    if (!changed)
        return true;
    Notify(ModelFlags::kSubPluginSlots);
    // Only the new identifier is tested: putting the quiet plug-in into a slot skips the state
    // change actions, while replacing it with another one runs them.
    if (identifier != kQuietIdentifier)
        TriggerStateChangeActions();
    return true;
}

// Unlike SetSubPluginIdentity, this keeps the slot's pending data and doesn't run the state change
// actions.
void CHalvornModel::SetSubPluginTextB(int32_t slot, const std::string& text)
{
    if (!InsideOf(m_vSlots, slot) || m_vSlots[size_t(slot)].textB == text)
        return;
    m_vSlots[size_t(slot)].textB = text;
    Notify(ModelFlags::kSubPluginSlots);
}

void CHalvornModel::SetSubPluginTextC(int32_t slot, const std::string& text)
{
    if (!InsideOf(m_vSlots, slot) || m_vSlots[size_t(slot)].textC == text)
        return;
    m_vSlots[size_t(slot)].textC = text;
    Notify(ModelFlags::kSubPluginSlots);
}

// The lookup goes by slot number in a map, without a check against the slot table. No entry gives
// an empty string.
std::string CHalvornModel::GetPendingSubPluginData(int32_t slot) const
{
    const auto found = m_xPendingSubPluginData.find(slot);
    return found != m_xPendingSubPluginData.end() ? found->second : std::string();
}

std::string CHalvornModel::GetProgramSlotText1(int32_t program, int32_t slot) const
{
    // The program must be tested first, because the second test already indexes m_vProgramSlots
    // with it.
    if (!InsideOf(m_vProgramSlots, program) || !InsideOf(m_vProgramSlots[size_t(program)].text1, slot))
        return std::string();
    return m_vProgramSlots[size_t(program)].text1[size_t(slot)];
}

std::string CHalvornModel::GetProgramSlotText2(int32_t program, int32_t slot) const
{
    if (!InsideOf(m_vProgramSlots, program) || !InsideOf(m_vProgramSlots[size_t(program)].text2, slot))
        return std::string();
    return m_vProgramSlots[size_t(program)].text2[size_t(slot)];
}

std::string CHalvornModel::GetProgramSlotText3(int32_t program, int32_t slot) const
{
    if (!InsideOf(m_vProgramSlots, program) || !InsideOf(m_vProgramSlots[size_t(program)].text3, slot))
        return std::string();
    return m_vProgramSlots[size_t(program)].text3[size_t(slot)];
}

std::vector<uint8_t> CHalvornModel::GetProgramSlotChunk(int32_t program, int32_t slot) const
{
    if (!InsideOf(m_vProgramSlots, program) || !InsideOf(m_vProgramSlots[size_t(program)].chunks, slot))
        return {};
    return m_vProgramSlots[size_t(program)].chunks[size_t(slot)];
}

bool CHalvornModel::SetProgramSlotTexts(int32_t program, const std::string& text1, const std::string& text2,
                                        int32_t slot)
{
    if (!InsideOf(m_vProgramSlots, program))
        return true;
    ProgramSlots& entry = m_vProgramSlots[size_t(program)];
    // This one test covers text2 as well, since ResizeProgramSlots keeps both vectors equally
    // long.
    if (!InsideOf(entry.text1, slot))
        return true;
    const bool changed = entry.text1[size_t(slot)] != text1 || entry.text2[size_t(slot)] != text2;
    entry.text1[size_t(slot)] = text1;
    entry.text2[size_t(slot)] = text2;
    // Both texts are stored before the single notification, so a listener doesn't meet a
    // half-updated pair.
    if (changed)
        Notify(ModelFlags::kSubPluginSlots);
    return true;
}

void CHalvornModel::SetProgramSlotText3(int32_t program, const std::string& text3, int32_t slot)
{
    if (!InsideOf(m_vProgramSlots, program) || !InsideOf(m_vProgramSlots[size_t(program)].text3, slot))
        return;
    std::string& stored = m_vProgramSlots[size_t(program)].text3[size_t(slot)];
    if (stored == text3)
        return;
    stored = text3;
    Notify(ModelFlags::kSubPluginSlots);
}

void CHalvornModel::SetProgramSlotChunk(int32_t program, int32_t slot, const std::vector<uint8_t>& bytes)
{
    if (!InsideOf(m_vProgramSlots, program) || !InsideOf(m_vProgramSlots[size_t(program)].chunks, slot))
        return;
    std::vector<uint8_t>& stored = m_vProgramSlots[size_t(program)].chunks[size_t(slot)];
    // The chunks are compared byte by byte, so storing an identical chunk again notifies nobody.
    if (stored == bytes)
        return;
    stored = bytes;
    Notify(ModelFlags::kSubPluginSlots);
}

// Neither the slot nor the bytes are kept here; the call only reports that the state changed.
void CHalvornModel::SetSubPluginChunk(int32_t, const std::vector<uint8_t>&)
{
    TriggerStateChangeActions();
}

void CHalvornModel::SetSubPluginState(int32_t slot, const std::string& bytes)
{
    // The copy runs from begin to end, so zero bytes inside the string survive, and a char of -1
    // becomes the byte 255.
    if (InsideOf(m_vSlots, slot))
        SetSubPluginChunk(slot, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void CHalvornModel::SetModuleParameterText(int32_t, const std::string&)
{
    TriggerPresetCompare();
}

// The buffers are not stored; the call just announces a parameter change.
void CHalvornModel::SubmitModuleBuffers(int32_t, const std::vector<std::vector<float>>&)
{
    Notify(ModelFlags::kParameters);
}

void CHalvornModel::SetSubPluginEngineInts(int32_t slot, int32_t intA, int32_t intB)
{
    if (!InsideOf(m_vSlots, slot))
        return;
    SubPluginSlot& entry = m_vSlots[size_t(slot)];
    // Each value is compared and announced on its own, so changing both calls Notify twice with
    // the same flag, the first time while intB still holds its old value.
    if (entry.intA != intA) {
        entry.intA = intA;
        Notify(ModelFlags::kSubPluginSlots);
    }
    if (entry.intB != intB) {
        entry.intB = intB;
        Notify(ModelFlags::kSubPluginSlots);
    }
}

void CHalvornModel::SetSubPluginFlag(int32_t slot, bool flag)
{
    if (!InsideOf(m_vSlots, slot) || m_vSlots[size_t(slot)].flag == flag)
        return;
    m_vSlots[size_t(slot)].flag = flag;
    Notify(ModelFlags::kSubPluginSlots);
}
