/*
 * Brings older state into the current model and records. A binary chunk goes through
 * LoadLegacyChunk, which parses it completely before the reader writes values, stored state,
 * multistates, extended features and impulse responses into the model. Older preset files become
 * legacy records, which are either converted into process states, snapshots and presets without
 * changing the model, or written to it by CHalvornLegacyPreset::ApplyToModel. The chunk path uses
 * the same conversion for its multistates. Gaps are filled from the default program or the model's
 * defaults, and data the model has no room for sets its surplus mark.
 */
#include "HalvornLegacyImport.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "CHalvornModelWithEngine.h"
#include "CHalvornOS.h"
#include "OtherProductChunks.h"
#include "HalvornProduct.h"
#include "HalvornProductHooks.h"
#include "HalvornLegacyIdentities.h"
#include "HalvornSubModuleChunk.h"
#include "HalvornStateCapture.h"

namespace Halvorn {

// Goes to the chunk reader as the version and is stamped on the records that InitFromModel builds.
const char* const kLegacyVersionText = "2.6.10";

namespace {

// Extended-feature values an older chunk stores per program, and the ones a record carries.
constexpr int32_t kChunkExtendedValueCount = 20;
// ApplyToModel writes at most this many entries. Eleven entries are all written and already count
// as surplus; with twelve or more the loop stops after the eleventh.
constexpr size_t kRecordExtendedEntryLimit = 11;
// Entries are taken to fill the indices from 10 on without gaps, so a record with 4 entries gets
// defaults from index 14.
constexpr size_t kRecordExtendedFillFrom = 10;

bool HasExtendedFeatures(const CHalvornModelWithEngine* model)
{
    // Without a model the answer is no, so the conversions leave extended features out when they
    // are called with null.
    return model && model->GetExtendedFeaturesSupport();
}

// A stored parameter value on its way into the model: below -0.5 (no value) or not a number,
// the fallback; otherwise within 0..1.
float ImportedValue(float value, float fallback)
{
    // -1 gives the fallback, -0.3 becomes 0 and 1.4 becomes 1. Infinity counts as no value too,
    // since clamping it would turn it into a real setting. The fallback itself is returned
    // unclamped.
    if (!std::isfinite(value) || value < -0.5f)
        return fallback;
    return std::min(std::max(value, 0.0f), 1.0f);
}

// The number of parameters a converted state holds: the product's host parameters, which are the
// model's (else the default program's) unless the product answers otherwise.
int32_t ProductParameterCount(const CHalvornModelWithEngine* model)
{
    return Halvorn::Product::HostParameterCount(
        model ? model->GetParameterCount() : static_cast<int32_t>(GetHalvornProduct().defaultProgram.size()));
}

} // namespace

LegacyChunkFormat LegacyChunkFormatOf(const CHalvornModelWithEngine& model)
{
    return LegacyChunkFormat {model.GetExtendedFeaturesSupport(), model.GetMultistateCount()};
}

LegacyPresetContext LegacyPresetContextOf(CHalvornModelWithEngine* model)
{
    // The two callbacks capture nothing, but the context also holds the bare model pointer, so it
    // must not be used after the model is gone.
    return LegacyPresetContext {ThisPluginMetadata().id, HasExtendedFeatures(model), model,
                                [](const std::shared_ptr<CHalvornLegacyPreset>& record) {
                                    Halvorn::Product::OnLegacyPresetLoaded(record);
                                },
                                [](const std::string& text) {
                                    CHalvornOS os;
                                    return os->Base64Decode(text);
                                }};
}

// The state of its own that an older preset of another product keeps: the custom names of its
// sub-modules for the synthesizer (and its effect version), the program number for the rig.
std::optional<google::protobuf::Any> OtherProductPayload(const CHalvornLegacyPreset& record)
{
    Halvorn::Data::VoltrixChunk::VoltrixChunk names;
    int32_t position = 0;
    // The position advances for each sub-module, also one without custom names, so that the names
    // stay attached to the right place.
    for (const CHalvornLegacyPreset& sub : record.m_vSubModules)
        Halvorn::Data::VoltrixChunk::AppendCustomNames(names, position++, sub.m_vstrCustomNames);
    google::protobuf::Any payload;
    if (record.m_strPluginId == kVoltrixPluginId || record.m_strPluginId == kVoltrixEffectPluginId)
        payload.PackFrom(names);
    else if (record.m_strPluginId == kRigBayPluginId)
        payload.PackFrom(Halvorn::Data::RigBayChunk::MakeRigBayChunk(record.m_iProgramNumber));
    else
        return std::nullopt;
    // Records of products other than those tested above have returned nothing by now, which leaves
    // the project-specific part of the state unset.
    return payload;
}

float DefaultProgramValue(const CHalvornModelWithEngine* model, int32_t index)
{
    const std::vector<float>& program = GetHalvornProduct().defaultProgram;
    // The default program wins. An index outside it goes to the model's own default, and without a
    // model the value is 0.
    if (index >= 0 && static_cast<size_t>(index) < program.size())
        return program[size_t(index)];
    return model ? model->GetParameterDefault(index) : 0.0f;
}

bool LoadLegacyChunk(const std::string& bytes, CHalvornModelWithEngine& model, bool applyToPrograms)
{
    CHalvornLegacyChunkReader reader(ThisPluginMetadata().name, kLegacyVersionText);
    // The size is tested first because Parse takes a 32-bit length. Up to this point the model is
    // only read, so bytes that are not a legacy chunk leave it as it was.
    if (bytes.size() > static_cast<size_t>(INT32_MAX) ||
        !reader.Parse(bytes.data(), static_cast<int32_t>(bytes.size()), LegacyChunkFormatOf(model)))
        return false;
    // Both switches stay off while the chunk is written and come back on afterwards; nothing
    // between the two pairs returns early.
    model.SetEnableA(false);
    model.SetEnableB(false);
    // The last argument is the target that the reader passes on to SetParameterValue: 1 for the
    // sub-plug-in format, 0 for any other.
    reader.ApplyToModel(model, applyToPrograms, model.GetFormatSettings().iFormatCode == kSubPluginFormatCode ? 1 : 0);
    model.SetEnableA(true);
    model.SetEnableB(true);
    return true;
}

// ---- Older preset files -------------------------------------------------------------------------

bool ReadLegacyPresetFile(std::vector<CHalvornLegacyPreset>& out, const std::string& path,
                          CHalvornModelWithEngine* model)
{
    std::string text;
    {
        // The inner block closes the file before its text is parsed.
        CHalvornOS os;
        std::ifstream file = os->OpenInputFile(path, std::ios::in | std::ios::binary);
        if (file) {
            // Read no more than the reader takes in; a larger file reads as no text.
            std::vector<char> buffer(64 * 1024);
            // The limit is tested between blocks, so the text can pass it by at most one block of
            // 64 KiB. Going past it is what marks the file as too large.
            while (file && text.size() <= kMaxLegacyPresetTextSize) {
                file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                // The last read usually comes up short and fails the stream, but gcount still
                // tells how many bytes arrived, so the tail of the file is kept.
                text.append(buffer.data(), static_cast<size_t>(file.gcount()));
            }
            if (text.size() > kMaxLegacyPresetTextSize)
                text.clear();
        }
    }
    // A file that could not be opened arrives here as empty text, just like one that was too
    // large, and the text reader decides the result for both.
    const LegacyPresetListResult result = ReadLegacyPresetText(out, text, LegacyPresetContextOf(model));
    // Shown whether or not the read succeeded, as a warning can come with a usable result.
    if (!result.warning.empty())
        ShowStateMessage(result.warning);
    return result.ok;
}

// ---- Conversion into the current records --------------------------------------------------------

std::unique_ptr<ProcessState> ConvertLegacyPresetToProcessState(const CHalvornLegacyPreset& record,
                                                                const CHalvornModelWithEngine* model)
{
    auto state = std::make_unique<ProcessState>();
    ProcessDetails details;
    details.stored_state = record.m_vStoredState;
    // The size of the result comes from the product and not from the record, so short and long
    // records both give the same number of parameters.
    const int32_t count = ProductParameterCount(model);
    details.num_params = count;
    // Difference records take the last entry of an index, complete records the first.
    std::map<int32_t, size_t> entry;
    // First pass: find the entry that counts for each parameter index. Indices outside the
    // product's range are dropped here and do not mark anything as surplus.
    for (size_t k = 0; k < record.ParameterEntryCount(); ++k) {
        const int32_t index = record.m_viParameterIndices[k];
        if (index < 0 || index >= count)
            continue;
        // If index 7 stands at entries 2 and 5, assignment leaves 5 for a difference record, while
        // emplace keeps 2 for a complete one.
        if (record.m_iDifferenceFlag == 1)
            entry[index] = k;
        else
            entry.emplace(index, k);
    }
    // Second pass: one parameter per index in rising order, whatever the order in the record. An
    // index without an entry gets the default program's value and no name.
    for (int32_t j = 0; j < count; ++j) {
        const auto found = entry.find(j);
        if (found == entry.end()) {
            details.parameters.push_back({j, DefaultProgramValue(model, j), {}});
        } else {
            const size_t k = found->second;
            // The stored value is copied as it is; the limits of ImportedValue apply only where a
            // record is written to the model.
            details.parameters.push_back({j, record.m_vfParameterValues[k], record.m_vstrParameterNames[k]});
        }
    }
    details.translated_from_old_format = true;
    if (LegacySubModulesEnabled()) {
        // The hosted plug-ins the preset carries, each with its chunk made ready for it.
        QlxHostDetails host;
        for (const CHalvornLegacyPreset& sub : record.m_vSubModules)
            host.sub_plugins.emplace_back(
                sub.m_iSubPluginIndex, sub.m_strPluginId, sub.m_strMapFile,
                ConvertSubModuleChunk(sub.m_vStoredState, {sub.m_strPluginId, sub.m_strPluginName, sub.m_strPluginVersion,
                                                            sub.m_xMetadata.preset_name}));
        for (const auto& external : record.m_mExternalParameters)
            host.external_parameters.push_back({external.first, external.second});
        host.collection_id = record.m_iSubSystemCollection;
        details.host_details = std::move(host);
        // Set only together with the hosted plug-ins, so a product without legacy sub-modules
        // converts without this payload.
        state->project_specific = OtherProductPayload(record);
    }
    // The details are moved from here, so whatever belongs in them has to be filled in above.
    state->details = std::move(details);
    if (HasExtendedFeatures(model)) {
        std::vector<ExtendedFeaturesParameter> list;
        // Takes over all entries; the limit that ApplyToModel sets does not apply to a conversion.
        for (size_t k = 0; k < record.ExtendedFeatureEntryCount(); ++k)
            list.push_back({record.m_viExtendedFeatureIndices[k], record.m_vfExtendedFeatureValues[k],
                            record.m_vstrExtendedFeatureNames[k]});
        state->extended_features = std::move(list);
    }
    return state;
}

std::unique_ptr<Snapshot> MakeSnapshotFromLegacyPreset(const CHalvornLegacyPreset& record,
                                                       const CHalvornModelWithEngine* model)
{
    auto snapshot = std::make_unique<Snapshot>();
    snapshot->process_state = ConvertLegacyPresetToProcessState(record, model);
    // The process state does not receive the preset's UUID, so the snapshot carries it to keep the
    // link to the preset it came from.
    snapshot->preset_uuid = record.m_xMetadata.uuid;
    return snapshot;
}

std::unique_ptr<Snapshot> MakeModelSnapshot(const CHalvornModelWithEngine& model)
{
    return std::make_unique<Snapshot>(CaptureSnapshot(model));
}

std::unique_ptr<ConvertedLegacyPreset> ConvertLegacyPresetToPreset(const CHalvornLegacyPreset& record,
                                                                   const CHalvornModelWithEngine* model)
{
    auto preset = std::make_unique<ConvertedLegacyPreset>();
    const CHalvornLegacyPresetMetadata& m = record.m_xMetadata;
    PresetMetadata& metadata = preset->metadata;
    metadata.uuid = m.uuid;
    metadata.user_preset = m.user_preset;
    metadata.name = m.preset_name;
    metadata.description = m.description;
    // Takes the collection from the metadata's own method, where the neighbouring lines copy plain
    // fields.
    metadata.collection = m.ReportedCollection();
    metadata.image_key = m.image_checksum;
    metadata.rank = m.rank;
    metadata.category = 0;  // the older categories are not carried over
    metadata.colour = m.colour;
    // The set drops repeated tags and sorts the rest, so the order in the older file is not kept.
    metadata.tags = std::set<std::string>(m.tags.begin(), m.tags.end());
    preset->plugin.id = record.m_strPluginId;
    preset->plugin.name = record.m_strPluginName;
    preset->plugin.version = record.m_strPluginVersion;
    // The conversion always returns an object, so it can be dereferenced here and its content
    // moved out.
    preset->process_state = std::move(*ConvertLegacyPresetToProcessState(record, model));
    return preset;
}

// ---- Legacy preset records and the model --------------------------------------------------------

void CHalvornLegacyPreset::InitFromModel(CHalvornModelWithEngine* model)
{
    // Stored before the null test: a record set up with null keeps no old pointer, and
    // ApplyToModel and ApplyDefaultValues then do nothing.
    m_pModel = model;
    if (!model)
        return;
    const PluginMetadata self = ThisPluginMetadata();
    m_strPluginId = self.id;
    m_strPluginName = self.name;
    m_strPluginVersion = kLegacyVersionText;
    // Only the other products of the fixed list store their records as differences.
    m_iDifferenceFlag = IsLegacyDifferencePluginId(m_strPluginId) ? 1 : 0;
    // Emptied first, so that setting up a record a second time does not mix new entries with old
    // ones.
    m_vstrParameterNames.clear();
    m_vfParameterValues.clear();
    m_viParameterIndices.clear();
    for (int32_t i = 0; i < model->GetParameterCount(); ++i) {
        const float programValue = DefaultProgramValue(model, i);
        // A difference record leaves out what still sits at the default program.
        if (m_iDifferenceFlag == 1 && std::fabs(programValue - model->GetParameterValue(i, 1)) < kLegacyDifferenceThreshold)
            continue;
        SetParameter(i, model->GetParameterName(i), programValue);
    }
    if (HasExtendedFeatures(model)) {
        m_vstrExtendedFeatureNames.clear();
        m_vfExtendedFeatureValues.clear();
        m_viExtendedFeatureIndices.clear();
        // The end index is exclusive, and the names and values are the ones the model holds at
        // this moment.
        for (int32_t i = CHalvornExtendedValues::kFirstStoredIndex; i < CHalvornExtendedValues::kEndStoredIndex; ++i)
            SetExtendedFeature(i, model->GetExtendedTextA(i), model->GetExtendedValue(i));
    }
    if (LegacySubModulesEnabled()) {
        // The default program's sub-modules, named and placed by their position; a difference
        // record carries none.
        m_vSubModules.clear();
        if (m_iDifferenceFlag == 0) {
            const std::vector<HalvornDefaultSubModule>& defaults = GetHalvornProduct().defaultSubModules;
            for (size_t p = 0; p < defaults.size(); ++p) {
                const HalvornDefaultSubModule& description = defaults[p];
                // The third default sub-module, for example, is named SubModule2 and gets
                // sub-plug-in index 2.
                CHalvornLegacyPreset sub("SubModule" + std::to_string(p), description.pluginId, {}, {}, {}, {}, model);
                sub.m_strMapFile = description.mapFile;
                sub.m_vStoredState = description.chunk;
                sub.SetCustomNames(description.customNames);
                sub.m_iSubPluginIndex = static_cast<int32_t>(p);
                AddSubModule(sub);
            }
        }
    }
    m_iSubSystemCollection = model->GetProductCollection();
}

void CHalvornLegacyMultistate::InitFromModel(CHalvornModelWithEngine* model)
{
    // The chunk reader later reads this flag as a state that was not visited.
    m_bDefault = true;
    m_vImage.clear();
    // The base class fills in the rest; it does not touch the image, so a default state has an
    // empty one.
    CHalvornLegacyPreset::InitFromModel(model);
}

void CHalvornLegacyPreset::ApplyToModel(int32_t target)
{
    CHalvornModelWithEngine* model = m_pModel;
    if (!model)
        return;
    // Cleared for the whole write and set again in the last line. The return for a missing model
    // comes before it, so the flag is not left cleared.
    model->SetEngineLoadFlag(false);
    bool surplus = false;
    const bool loading = !model->GetStoredState().empty();
    if (loading)
        model->BeginStateLoad();
    model->SetEnableA(false);
    model->SetEnableB(false);
    model->SetDefaultProgramNumber(m_iProgramNumber);
    // A record without stored state leaves the model's own in place.
    if (!m_vStoredState.empty())
        model->SetStoredState(m_vStoredState);
    const int32_t count = model->GetParameterCount();
    // A complete list that misses parameters is completed with the engine's defaults; the
    // record keeps the entries it gained.
    if (m_iDifferenceFlag == 0)
        for (int32_t i = static_cast<int32_t>(ParameterEntryCount()); i < count; ++i) {
            // A record with 3 entries for a model with 5 parameters gains entries for indices 3
            // and 4. The count decides which are added, so the entries present are taken to cover
            // the lowest indices.
            m_viParameterIndices.push_back(i);
            m_vfParameterValues.push_back(model->GetParameterDefault(i));
            m_vstrParameterNames.push_back(model->GetParameterName(i));
        }
    if (m_iDifferenceFlag == 1) {
        for (int32_t i = 0; i < count; ++i) {
            const auto found = std::find(m_viParameterIndices.begin(), m_viParameterIndices.end(), i);
            // Serves twice: for a parameter the record leaves out, and inside ImportedValue for an
            // entry that holds no value. A difference record therefore sets all parameters, not
            // only those it lists.
            const float fallback = DefaultProgramValue(model, i);
            const float v = found == m_viParameterIndices.end()
                                ? fallback
                                : m_vfParameterValues[size_t(found - m_viParameterIndices.begin())];
            model->BeginParameterEdit(i);
            model->SetParameterValue(i, target, ImportedValue(v, fallback));
            model->EndParameterEdit(i);
        }
    } else {
        for (size_t k = 0; k < ParameterEntryCount(); ++k) {
            // Only an entry past the parameter count is surplus; an index outside the table is
            // ignored as the model's setter ignores it.
            if (k >= static_cast<size_t>(count)) {
                // With 10 parameters and 12 entries, entries 10 and 11 are skipped even if the
                // index they name is in range.
                surplus = true;
                continue;
            }
            const int32_t i = m_viParameterIndices[k];
            if (i < 0 || i >= count)
                continue;
            model->BeginParameterEdit(i);
            model->SetParameterValue(i, target, ImportedValue(m_vfParameterValues[k], DefaultProgramValue(model, i)));
            model->EndParameterEdit(i);
        }
    }
    model->SetEnableA(true);
    model->SetEnableB(true);
    // Sent after both switches are back on.
    model->Notify(ModelFlags::kSubPluginSlots);
    if (!model->GetStoredState().empty())
        model->EndStateLoad();
    if (HasExtendedFeatures(model)) {
        const size_t entries = ExtendedFeatureEntryCount();
        for (size_t k = 0; k < entries; ++k) {
            if (k == kRecordExtendedEntryLimit) {
                surplus = true;
                break;
            }
            // Written unclamped, unlike the parameter values above.
            model->SetExtendedValue(m_viExtendedFeatureIndices[k], false, m_vfExtendedFeatureValues[k]);
        }
        if (entries == kRecordExtendedEntryLimit)
            surplus = true;
        for (int32_t i = static_cast<int32_t>(kRecordExtendedFillFrom + entries); i < CHalvornExtendedValues::kEndStoredIndex;
             ++i)
            model->SetExtendedValue(i, false, model->GetExtendedDefaultValue(i));
        // One notification after the loops covers all the values written.
        model->Notify(ModelFlags::kExtendedValues);
    } else if (ExtendedFeatureEntryCount() > 0) {
        // The model has no place for these values, so their presence alone makes the record
        // surplus.
        surplus = true;
    }
    // Also called with false, so a record that fits clears the mark an earlier load left behind.
    model->SetChunkSurplus(surplus);
    model->SetEngineLoadFlag(true);
}

void CHalvornLegacyPreset::ApplyDefaultValues()
{
    CHalvornModelWithEngine* model = m_pModel;
    if (!model)
        return;
    const int32_t count = model->GetParameterCount();
    // Chooses values like ApplyToModel but stores them as defaults and leaves the current values
    // alone. A difference record covers all parameters, with the default program for those it
    // leaves out.
    if (m_iDifferenceFlag == 1) {
        for (int32_t i = 0; i < count; ++i) {
            const auto found = std::find(m_viParameterIndices.begin(), m_viParameterIndices.end(), i);
            const float fallback = DefaultProgramValue(model, i);
            const float v = found == m_viParameterIndices.end()
                                ? fallback
                                : m_vfParameterValues[size_t(found - m_viParameterIndices.begin())];
            model->SetStoredDefaultValue(i, ImportedValue(v, fallback));
        }
    } else {
        // A complete record is not filled up here: parameters without an entry keep the stored
        // default they had. Entries past the parameter count are ignored without a surplus mark.
        for (size_t k = 0; k < ParameterEntryCount() && k < static_cast<size_t>(count); ++k) {
            const int32_t i = m_viParameterIndices[k];
            if (i >= 0 && i < count)
                model->SetStoredDefaultValue(i, ImportedValue(m_vfParameterValues[k], DefaultProgramValue(model, i)));
        }
    }
    // Takes at most the first ten entries and skips any value that is not finite; there is no
    // fallback for those.
    if (HasExtendedFeatures(model))
        for (size_t k = 0; k < ExtendedFeatureEntryCount() && k < 10; ++k)
            if (std::isfinite(m_vfExtendedFeatureValues[k]))
                model->StoreExtendedFeatureValue(m_viExtendedFeatureIndices[k], m_vfExtendedFeatureValues[k]);
}

// ---- The older binary chunk ---------------------------------------------------------------------

void CHalvornLegacyChunkReader::ApplyToModel(CHalvornModelWithEngine& model, bool applyToPrograms,
                                             int32_t target) const
{
    // Without a successful Parse the record holds nothing to apply, so the model is left
    // untouched.
    if (!m_bParsed)
        return;
    const LegacyChunkRecord& r = m_xRecord;
    model.SetEngineLoadFlag(false);
    bool surplus = false;
    const int32_t programs = model.GetProgramCount();
    const int32_t parameters = model.GetParameterCount();
    // A position outside the stored values becomes -1, which ImportedValue turns into the default
    // program's value. A short table is therefore read without going past its end.
    const auto storedValue = [&](int64_t position, int32_t parameter) {
        // A position the chunk does not store counts as no value.
        const float v = position >= 0 && static_cast<uint64_t>(position) < r.vfValues.size()
                            ? r.vfValues[size_t(position)]
                            : -1.0f;
        return ImportedValue(v, DefaultProgramValue(&model, parameter));
    };

    // Parameter values: the bank's program table, or the current program.
    if (applyToPrograms) {
        // A stored -1 means no count was given, and the model's own count is used.
        const int32_t P = r.iProgramCount == -1 ? programs : r.iProgramCount;
        const int32_t V = r.iValuesPerProgram == -1 ? parameters : r.iValuesPerProgram;
        // Surplus needs both counts above zero: more programs with no values in them lose nothing.
        if ((P > programs && V > 0) || (V > parameters && P > 0))
            surplus = true;
        // Values lie program after program. With 3 values per program, value 2 of program 1 is at
        // 1 * 3 + 2 = 5; the product is 64 bits wide so that large stored counts do not overflow.
        // Programs beyond the stored ones keep what they have.
        for (int32_t p = 0; p < std::min(P, programs); ++p) {
            for (int32_t i = 0; i < std::min(V, parameters); ++i)
                model.SetProgramValue(p, i, storedValue(int64_t(p) * V + i, i));
            // With 3 stored values and 5 parameters, parameters 3 and 4 get the model's defaults.
            // The lower bound of 0 keeps a negative count from producing negative indices.
            for (int32_t i = std::max(V, 0); i < parameters; ++i)
                model.SetProgramValue(p, i, model.GetParameterDefault(i));
        }
    } else {
        const int32_t N = static_cast<int32_t>(r.vfValues.size());
        if (N > parameters)
            surplus = true;
        for (int32_t i = 0; i < std::min(N, parameters); ++i)
            model.SetParameterValue(i, target, storedValue(i, i));
        // Parameters the chunk knows nothing of go to the model's default, so no value from before
        // the load remains.
        for (int32_t i = N; i < parameters; ++i)
            model.SetParameterValue(i, target, model.GetParameterDefault(i));
    }

    if (!r.vStoredState.empty())
        model.SetStoredState(r.vStoredState);
    model.SetCurrentPresetUUIDQuietly(r.strCurrentPresetUuid);
    model.SetWindowSize(r.iWindowSizeX, r.iWindowSizeY);

    // Plug-in states: one legacy multistate per state of the model, from the chunk's stored
    // states where it has them and from the model's defaults for the others. States beyond the
    // model's count are surplus.
    const int32_t states = model.GetMultistateCount();
    std::map<int32_t, std::shared_ptr<CHalvornLegacyMultistate>> entries;
    if (states > 0) {
        const LegacyPresetContext context = LegacyPresetContextOf(&model);
        // A negative stored count is treated as none, and then all states are built from defaults.
        const int32_t stored = std::max(r.iStateCount, 0);
        if (stored > states)
            surplus = true;
        for (int32_t k = 0; k < std::min(stored, states); ++k) {
            auto entry = std::make_shared<CHalvornLegacyMultistate>();
            // ConvertLegacyMultistate gets a record that is already tied to the model; in the
            // default branch below, InitFromModel sets the pointer itself.
            entry->m_pModel = &model;
            const auto blob = r.mStateBlobs.find(k);
            // A state that is counted but has no blob is converted from empty text, so it still
            // gets an entry and the numbering has no gap.
            ConvertLegacyMultistate(*entry, blob == r.mStateBlobs.end() ? std::string() : blob->second, context);
            entry->m_iParameterCount = static_cast<int32_t>(r.vfValues.size());
            entry->m_iProgramCount = applyToPrograms ? r.iProgramCount : programs;
            entries[k] = std::move(entry);
        }
        for (int32_t k = std::min(stored, states); k < states; ++k) {
            auto entry = std::make_shared<CHalvornLegacyMultistate>();
            entry->InitFromModel(&model);
            // InitFromModel has just emptied the image, so this clears whatever picture the model
            // still had for the state.
            model.SetStateImage(k, std::vector<uint8_t>(entry->m_vImage.begin(), entry->m_vImage.end()));
            entries[k] = std::move(entry);
        }
    }

    // Extended features: panels, values (per program or current) and the meter layout.
    if (model.GetExtendedFeaturesSupport()) {
        model.SetPanelsShown(r.bShowSouthPanel, r.bShowWestPanel, r.bShowEastPanel);
        const int32_t E = static_cast<int32_t>(r.vfExtendedFeatureValues.size());
        bool changed = E > 0;
        if (applyToPrograms) {
            const int32_t P = r.iProgramCount == -1 ? programs : r.iProgramCount;
            // Keeps the division below away from zero; a chunk without programs leaves the program
            // table as it is.
            if (P > 0) {
                // The count per program is not stored but worked out: 40 values for 2 programs
                // give 20 each. Integer division drops a remainder, so 41 values also give 20.
                const int32_t per = E / P;
                if (per > kChunkExtendedValueCount || (P > programs && per > 0))
                    surplus = true;
                for (int32_t p = 0; p < std::min(P, programs); ++p) {
                    for (int32_t i = 0; i < std::min(per, kChunkExtendedValueCount); ++i)
                        model.SetExtendedProgramValue(p, i, false,
                                                      r.vfExtendedFeatureValues[size_t(int64_t(p) * per + i)]);
                    // Fills each program up to 20 values. With 12 stored, values 12 to 19 become
                    // defaults, which counts as a change even if the chunk held no extended
                    // values.
                    for (int32_t i = std::max(per, 0); i < kChunkExtendedValueCount; ++i) {
                        model.SetExtendedProgramValue(p, i, false, model.GetExtendedDefaultValue(i));
                        changed = true;
                    }
                }
                if (changed)
                    model.Notify(ModelFlags::kPrograms);
            }
        } else {
            if (E > kChunkExtendedValueCount)
                surplus = true;
            for (int32_t i = 0; i < std::min(E, kChunkExtendedValueCount); ++i)
                model.SetExtendedValue(i, false, r.vfExtendedFeatureValues[size_t(i)]);
            // Values the chunk lacks return to their defaults, as the missing parameters do above.
            for (int32_t i = E; i < kChunkExtendedValueCount; ++i)
                model.SetExtendedValue(i, false, model.GetExtendedDefaultValue(i));
            model.Notify(ModelFlags::kExtendedValues);
        }
        // Only the entries the chunk lists are written; there is no reset of the others first.
        for (const auto& entry : r.mMeterLayout)
            model.SetMeterLayoutEntry(entry.first, entry.second);
    }

    // Impulse responses, also when the chunk had none.
    model.SetImpulseResponseNames(r.vstrImpulseResponseNames);
    // A copy, because the record is const here and the model takes pointers to non-const samples.
    // The buffers point into this copy, so it must stay alive and unresized until the reload call
    // returns.
    std::vector<std::vector<float>> samples = r.vvfImpulseResponses;
    std::vector<float*> buffers;
    std::vector<int> lengths;
    for (std::vector<float>& group : samples) {
        buffers.push_back(group.data());
        lengths.push_back(static_cast<int>(group.size()));
    }
    // Without impulse responses the call passes null pointers and a count of 0.
    model.ReloadImpulseResponses(buffers.empty() ? nullptr : buffers.data(),
                                 lengths.empty() ? nullptr : lengths.data(), static_cast<int>(buffers.size()));

    // Set once, after the parts that can find surplus data have run, so observers do not see the
    // mark change in between.
    model.SetChunkSurplus(surplus);
    model.SetDefaultProgramNumber(r.iDefaultProgramNumber);
    model.SetLegacyLeadingValue(r.iLeadingValue);

    // Stored states: each state's snapshot from its legacy multistate, the active one taken from
    // the model as it now stands. The chunk stores the active state twice (its values and stored
    // state above, and its multistate blob); the values above win. An active index the model
    // does not have selects the first.
    std::vector<Snapshot> snapshots;
    std::vector<bool> visited;
    const int32_t n = static_cast<int32_t>(entries.size());
    for (int32_t k = 0; k < n; ++k) {
        snapshots.push_back(std::move(*MakeSnapshotFromLegacyPreset(*entries[k], &model)));
        // States read from the chunk count as visited, those built from defaults do not.
        visited.push_back(!entries[k]->m_bDefault);
    }
    if (n > 0) {
        // With 4 states, a stored index of 7 or -1 selects state 0.
        const int32_t active = r.iActiveState >= 0 && r.iActiveState < n ? r.iActiveState : 0;
        // Has to follow the writes above, because it captures the model's current values. It
        // replaces the snapshot made from the multistate blob, and the state counts as visited
        // even if it was built from defaults.
        snapshots[size_t(active)] = std::move(*MakeModelSnapshot(model));
        visited[size_t(active)] = true;
        model.SetStoredStates(snapshots, active);
    }
    // Runs also for a model without multistates, which then gets an empty list.
    model.SetVisitedMultistates(visited);
    // Set again only when the stored states are in place, to match the clearing at the start.
    model.SetEngineLoadFlag(true);
}

} // namespace Halvorn

void CHalvornModelWithEngine::SetChunkSurplus(bool surplus)
{
    // Loads set the mark each time, mostly to the value it already has; this test keeps observers
    // from being told of nothing.
    if (surplus == m_bChunkSurplus)
        return;
    // Stored before the notification, so that an observer asking for the mark reads the new value.
    m_bChunkSurplus = surplus;
    Notify(ModelFlags::kStatus);
}
