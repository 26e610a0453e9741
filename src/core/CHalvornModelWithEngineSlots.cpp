// The model-with-engine's side of the sub-plug-in slots and the module queries. The single-model
// engine hosts no modules, so most of these answer from an empty module table.
#include "CHalvornModelWithEngine.h"

#include <cmath>
#include <cstring>

#include "HalvornProductHooks.h"
#include "Project.h"

// Carries sub-plug-in slot changes from the model to its engine, and answers module questions from
// the engine or from what the model holds. The setters pass a value to the CHalvornModel base and,
// when there is an engine, to the engine too, so the model keeps its own record without one.
// SetSubPluginIdentity is the centre: it has the engine load a module, brings the engine's
// parameters into line with the model, then tells the project, the product hooks and the
// observers. CompareSubPluginState later relies on the slot flag that this load sets.
void CHalvornModelWithEngine::SetSubPluginTextB(int32_t slot, const std::string& text)
{
    CHalvornModel::SetSubPluginTextB(slot, text);
    if (m_pEngine && slot >= 0 && slot < GetSubPluginSlotCount()) {
        // Text B is the module's layer: the page table its next load reads.
        m_pEngine->SetModuleLayer(slot, text);
        // The slot's copies of the engine's two integers are fetched again after the layer change,
        // as SetSubPluginIdentity does after a load.
        SetSubPluginEngineInts(slot, m_pEngine->GetModuleIntA(slot), m_pEngine->GetModuleIntB(slot));
    }
}

void CHalvornModelWithEngine::SetModuleParameterText(int32_t index, const std::string& text)
{
    if (m_pEngine) {
        float value = 0.0f;
        m_pEngine->ModuleStringToParameter(index, text, value);
    }
    CHalvornModel::SetModuleParameterText(index, text);
}

void CHalvornModelWithEngine::SubmitModuleBuffers(int32_t slot, const std::vector<std::vector<float>>& buffers)
{
    CHalvornModel::SubmitModuleBuffers(slot, buffers);
    if (!m_pEngine)
        return;
    HandOverBufferCopies(buffers, [this](float** arrays, const int* lengths, int count) {
        m_pEngine->SubmitModuleBuffers(arrays, lengths, count);
    });
}

bool CHalvornModelWithEngine::GetModuleMeterValue(int32_t module, int32_t index, float& value) const
{
    // value is written only on success, so a caller must look at the result before using it.
    if (!m_pEngine || index < 0 || index >= m_pEngine->GetModuleVisibleParameterCount(module))
        return false;
    value = m_pEngine->GetModuleMeterValue(module, index, false);
    return true;
}

std::string CHalvornModelWithEngine::FindModuleText(const std::string& a, const std::string& b) const
{
    for (const ModuleEntry& entry : GetModuleList())
        if (entry.a == a && entry.b == b)
            return entry.text;
    return "Unknown";
}

std::string CHalvornModelWithEngine::GetModuleInfoText() const
{
    return m_pEngine ? m_pEngine->GetModuleInfoText() : std::string();
}

std::vector<std::string> CHalvornModelWithEngine::GetModuleStringList(int32_t key)
{
    // Indexing the map adds an empty list for an unknown key, which is why this getter cannot be
    // const.
    return m_xModuleStringLists[key];
}

namespace {

// The hosted plug-in that the engine keeps itself: its identity bypasses the engine's load.
constexpr const char* kEngineKeptModule = "olgw";
constexpr const char* kStandardMapText = "<standard>";
constexpr float kRestoreTolerance = 1e-4f;

// Load results of the engine.
constexpr int kLoadNothing = 0;
constexpr int kLoadPushValues = 1;
constexpr int kLoadTellProject = 3;

}  // namespace

// Returns whether the slot now counts as loaded. Without an engine the base class still records
// the identity, and the answer is false.
bool CHalvornModelWithEngine::SetSubPluginIdentity(const std::string& identifier, const std::string& textBIn,
                                                   int32_t slot, bool b1, bool b2, int64_t extra)
{
    // Emptying a slot with the text "<standard>" is treated as emptying it with no text at all;
    // with an identifier the text passes unchanged.
    const std::string textB = identifier.empty() && textBIn == kStandardMapText ? std::string() : textBIn;
    const bool insideTable = slot >= 0 && slot < GetSubPluginSlotCount();
    bool loaded = false;
    if (m_pEngine) {
        // The test is on what the slot holds now, not on the new identifier. Such a slot only gets
        // its model-side record and flag, and LoadModule is not called.
        if (m_pEngine->GetModuleName(slot) == kEngineKeptModule) {
            CHalvornModel::SetSubPluginIdentity(identifier, textB, slot);
            if (insideTable)
                SetSubPluginFlag(slot, GetFormatSettings().bBlocksFailed == 0);
            return false;
        }
        // The product may adjust the names of what it loads, and hears of each load.
        std::string name = identifier;
        // The hooks work on copies, and the preset hook is given the name as already adjusted. The
        // base class at the end still records the identifier and text B as they were before
        // adjustment.
        std::string preset = textB;
        if (!name.empty()) {
            Halvorn::Product::AdjustSubpluginName(name);
            Halvorn::Product::AdjustSubpluginPresetName(preset, name);
        }
        // Observers see the slot once, after the load.
        SetNotificationsEnabled(false);
        const int result = m_pEngine->LoadModule(name, preset, slot, b1, this, b2);
        switch (result) {
        case kLoadNothing:
            // Although the engine loaded nothing, the slot counts as loaded when both texts are
            // given; an identifier with an empty text B gives false.
            loaded = !identifier.empty() && !textB.empty();
            break;
        case kLoadPushValues: {
            Project* project = GetProject();
            for (int32_t i = 0; i < GetParameterCount(); ++i) {
                const float value = GetParameterValue(i, 1);
                // The model and the engine number parameters differently. The project's guard
                // takes the model's index i, the engine calls take the translated one.
                const int32_t parameter = EngineParameterIndex(i);
                const float engineValue = m_pEngine->GetParameterValue(parameter);
                const bool guarded = project && project->SkipParameterRestore(i, engineValue);
                // A guarded parameter is left alone only if the engine is already close: with 0.5
                // in the model, 0.50005 in the engine stays, while 0.51 is overwritten.
                if (guarded && std::fabs(engineValue - value) < kRestoreTolerance)
                    continue;
                m_pEngine->SetParameterValue(parameter, value);
            }
            if (project)
                project->SubPluginLoaded(this, slot, extra);
            loaded = true;
            break;
        }
        case kLoadTellProject:
            if (Project* project = GetProject())
                project->SubPluginLoaded(this, slot, extra);
            break;
        default:
            break;
        }
        // Must come before the Notify calls below, so that observers hear of the finished load.
        SetNotificationsEnabled(true);
        // Only a plug-in the engine now hosts has a version to check.
        if (result == kLoadPushValues && !name.empty())
            Halvorn::WarnWhenHostedComponentTooOld(name, m_pEngine->GetModuleVersionText(slot));
        if (loaded && !name.empty())
            Halvorn::Product::OnSubpluginLoaded(*this, slot, name);
        if (insideTable)
            SetSubPluginFlag(slot, loaded);
        // With b1 set the update goes out whatever the load result was.
        if (result == kLoadPushValues || b1) {
            Notify(ModelFlags::kParameters);
            Notify(ModelFlags::kSubPluginSlots);
            GetProject()->SendSubPluginUpdate(this, 0);
        }
        SetSubPluginEngineInts(slot, m_pEngine->GetModuleIntA(slot), m_pEngine->GetModuleIntB(slot));
    }
    CHalvornModel::SetSubPluginIdentity(identifier, textB, slot);
    return loaded;
}

void CHalvornModelWithEngine::SetSubPluginTextC(int32_t slot, const std::string& text)
{
    CHalvornModel::SetSubPluginTextC(slot, text);
    if (m_pEngine)
        m_pEngine->SetModuleText(slot, text);
}

void CHalvornModelWithEngine::SetSubPluginChunk(int32_t slot, const std::vector<uint8_t>& bytes)
{
    CHalvornModel::SetSubPluginChunk(slot, bytes);
    if (m_pEngine)
        m_pEngine->SetModuleChunk(slot, bytes);
}

bool CHalvornModelWithEngine::CompareSubPluginState(int32_t slot, const std::string& bytes, bool translated) const
{
    if (slot < 0 || slot >= GetSubPluginSlotCount())
        return false;
    // A slot without a loaded plug-in holds the state it was last given (none for an empty slot).
    if (!m_pEngine || !GetSubPluginFlag(slot))
        return GetPendingSubPluginData(slot) == bytes;
    // The engine's own comparison comes first, as it knows about translated states; the plain byte
    // comparison is the fallback.
    if (m_pEngine->ModuleStateEquals(slot, bytes, translated))
        return true;
    const std::vector<uint8_t> state = m_pEngine->GetModuleChunk(slot);
    // Sizes are compared first, so memcmp stays within both buffers. Two empty states match
    // without calling it, since data() of an empty vector may be null.
    return state.size() == bytes.size() && (state.empty() || std::memcmp(state.data(), bytes.data(), state.size()) == 0);
}

void CHalvornModelWithEngine::SendMessageToSubPlugin(int32_t slot, const google::protobuf::Message& envelope)
{
    if (slot >= 0 && slot < GetSubPluginSlotCount())
        SendModuleCommand(slot, envelope);
}

void CHalvornModelWithEngine::NotifySubPluginLoadedPreset(int32_t slot)
{
    if (m_pEngine && slot >= 0 && slot < GetSubPluginSlotCount())
        m_pEngine->NotifyModuleEditor(slot);
}
