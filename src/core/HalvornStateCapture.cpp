/*
 * Moves state between the live model and the records that are stored or compared. Capturing nests
 * upwards: parameters, sub-plug-ins, macros and extended values become a process state, that plus
 * a preset UUID becomes a snapshot, and the snapshots of all multistates plus settings, controller
 * map and locks become the internal chunk. Applying walks the same nesting downwards, and a state
 * is tested against the model's slots before any of it is written. The compare functions return 0
 * for equal and otherwise the code of the first difference they meet. Parameters without a record
 * count as being at their default, both when applying and when comparing.
 */
#include "HalvornStateCapture.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "CHalvornModelWithEngine.h"
#include "CHalvornMidiControllerMap.h"
#include "CHalvornOS.h"
#include "HalvornBuildRevision.h"
#include "HalvornHybridPlatformState.h"
#include "HalvornProduct.h"
#include "PluginEntry.h"
#include "Project.h"
#include "ProjectSpecificComparison.h"

namespace Halvorn {

namespace {

// Goes out as the version in ThisPluginMetadata. The same number is written out again inside
// kRevisionText, so the two literals have to change together.
constexpr const char* kVersionText = "2.6.10";
// The version, then the build number and the source revision set when the product was built.
constexpr const char* kRevisionText = "2.6.10 (b" HALVORN_BUILD_NUMBER_TEXT " " HALVORN_SOURCE_REVISION_TEXT ")";
// Smallest difference at which a stored value is written into a program. Writing notifies, so
// values that are the same but for rounding are left alone.
constexpr float kProgramValueThreshold = 0.000001f;
// Stored data whose inner records cannot be used (the host chunk's error number for it).
constexpr int32_t kDamagedRecord = 4;

namespace PM = Halvorn::Data::ParameterMapping;

} // namespace

// Builds the model's macros from the stored message, in message order. A sub-message that was not
// stored reads as protobuf's defaults, so a macro without processing info simply gets no mappings.
// Numbers are copied unchecked here; curve values, modes and module ids arrive as they were
// stored.
std::vector<Halvorn::Macro> MacrosFromMessage(const PM::ParameterMappingInfo& info)
{
    std::vector<Halvorn::Macro> macros;
    macros.reserve(static_cast<size_t>(info.macro_parameters_size()));
    for (const PM::Macro& m : info.macro_parameters()) {
        Halvorn::Macro macro;
        macro.iId = m.macro_id();
        macro.iOrder = m.macro_order();
        // Each follower mapping ties one parameter of one module to the macro, and its points are
        // the curve from macro value to mapped value. Their stored order is kept.
        for (const PM::MacroFollowerMapping& f : m.processing_info().follower_mappings()) {
            Halvorn::MacroFollowerMapping mapping;
            mapping.iModuleId = f.module_id();
            mapping.iFollowerParameter = f.follower_param();
            for (const PM::FollowerMappingPoint& point : f.mapping_points())
                mapping.vxPoints.push_back({point.macro_parameter_value(), point.mapped_value()});
            mapping.iMappingMode = f.mapping_mode();
            mapping.bUnlinked = f.is_unlinked();
            macro.vxMappings.push_back(std::move(mapping));
        }
        const PM::MacroMetadata& meta = m.metadata();
        macro.xMetadata.sName = meta.name();
        macro.xMetadata.sDescription = meta.description();
        macro.xMetadata.bBipolar = meta.control_is_bipolar();
        macro.xMetadata.iControlAppearance = meta.control_type();
        macro.xMetadata.afColour[0] = meta.control_color().r();
        macro.xMetadata.afColour[1] = meta.control_color().g();
        macro.xMetadata.afColour[2] = meta.control_color().b();
        macro.xMetadata.afColour[3] = meta.control_color().a();
        macro.xMetadata.iVisualisation = meta.visualization();
        macros.push_back(std::move(macro));
    }
    return macros;
}

// The inverse of MacrosFromMessage, field for field: a field added to one has to be added to the
// other, or it is lost on the way through a saved state.
PM::ParameterMappingInfo MacrosToMessage(const std::vector<Halvorn::Macro>& macros)
{
    PM::ParameterMappingInfo info;
    for (const Halvorn::Macro& macro : macros) {
        PM::Macro* m = info.add_macro_parameters();
        m->set_macro_id(macro.iId);
        m->set_macro_order(macro.iOrder);
        // Asking for the mutable sub-message creates it, so even a macro without followers is
        // written with its processing info present.
        PM::MacroProcessingInfo* processing = m->mutable_processing_info();
        for (const Halvorn::MacroFollowerMapping& mapping : macro.vxMappings) {
            PM::MacroFollowerMapping* f = processing->add_follower_mappings();
            f->set_module_id(mapping.iModuleId);
            f->set_follower_param(mapping.iFollowerParameter);
            for (const Halvorn::FollowerMappingPoint& point : mapping.vxPoints) {
                PM::FollowerMappingPoint* p = f->add_mapping_points();
                p->set_macro_parameter_value(point.fMacroValue);
                p->set_mapped_value(point.fMappedValue);
            }
            // The model holds the mode as a plain number and the message wants its enum type. The
            // cast checks no range, so the number goes out as the model has it.
            f->set_mapping_mode(static_cast<PM::FollowerMappingMode>(mapping.iMappingMode));
            f->set_is_unlinked(mapping.bUnlinked);
        }
        PM::MacroMetadata* meta = m->mutable_metadata();
        meta->set_name(macro.xMetadata.sName);
        meta->set_description(macro.xMetadata.sDescription);
        meta->set_control_is_bipolar(macro.xMetadata.bBipolar);
        meta->set_control_type(static_cast<PM::MacroMetadata::ControlAppearance>(macro.xMetadata.iControlAppearance));
        auto* colour = meta->mutable_control_color();
        colour->set_r(macro.xMetadata.afColour[0]);
        colour->set_g(macro.xMetadata.afColour[1]);
        colour->set_b(macro.xMetadata.afColour[2]);
        colour->set_a(macro.xMetadata.afColour[3]);
        meta->set_visualization(static_cast<PM::MacroMetadata::AssociatedVisualization>(macro.xMetadata.iVisualisation));
    }
    return info;
}

namespace {

// A stored mapping drives module parameters through its curves: every point must be a number.
// The sub-plug-in records a state would apply (those at positions inside the slot table) name
// slots of the model; the others are the too-new warning's business.
bool SubPluginsFitModel(const QlxHostDetails& details, const CHalvornModel& model)
{
    // A negative slot count is raised to 0 before it becomes a size_t; otherwise it would turn
    // into a huge limit. With 4 slots and 6 records, records 0 to 3 are checked here, while 4 and
    // 5 are dropped with a warning by QlxHostDetails::ApplyToModel.
    const int32_t slots = model.GetSubPluginSlotCount();
    for (size_t i = 0; i < details.sub_plugins.size() && i < static_cast<size_t>(std::max(slots, 0)); ++i)
        if (details.sub_plugins[i].index < 0 || details.sub_plugins[i].index >= slots)
            return false;
    return true;
}

bool HasExtendedFeatures(const CHalvornModelWithEngine& model)
{
    return model.GetExtendedFeaturesSupport();
}

// Writes the id as text, highest byte first: 0x41424344 gives "ABCD". The result has four
// characters whatever the id, since a zero byte is appended like any other.
std::string FourCharacterCode(int32_t id)
{
    std::string code;
    for (int shift = 24; shift >= 0; shift -= 8)
        code += static_cast<char>((id >> shift) & 0xFF);
    return code;
}

// The engine numbers its parameters differently from the model, so the index is translated before
// the engine is asked. The result is -1 without an engine or for an index outside the model, and
// goes to CompareParameters as it is.
int32_t StepCount(const CHalvornModelWithEngine& model, int32_t index)
{
    const CHalvornEngine* engine = model.GetEngine();
    if (!engine || index < 0 || index >= model.GetParameterCount())
        return -1;
    return engine->GetParameterStepCount(model.EngineParameterIndex(index));
}

// An extended feature's steps are those of the circuit model's record at the same index.
int32_t ExtendedStepCount(const CHalvornModelWithEngine& model, int32_t index)
{
    const CHalvornEngine* engine = model.GetEngine();
    return engine ? engine->GetParameterStepCount(index) : -1;
}

// The one rule for which parameters a process state carries. Capturing, applying and comparing all
// ask it, so a change here changes all three together.
bool IsParameterInProcessState(const CHalvornModelWithEngine& model, int32_t index)
{
    return index >= 0 && index < model.GetParameterCount();
}

// Reads one parameter as a record. An index outside the model keeps the value -1, which
// ApplyProcessDetails takes as a request for the default because it lies below -0.5.
Parameter ReadParameter(const CHalvornModelWithEngine& model, int32_t index)
{
    Parameter p {index, -1.0f, model.GetParameterName(index)};
    // The change counter is recorded as 0 instead of its current count, so two captures of the
    // same settings do not differ by it.
    if (p.name == CHalvornModel::kChangeCounterName)
        p.value = 0.0f;
    else if (index >= 0 && index < model.GetParameterCount())
        p.value = model.GetParameterValue(index, 1);
    return p;
}

// Locked for apply and compare: locks count while they are not suspended.
bool Locked(const std::set<int32_t>& real, const CHalvornModelWithEngine& model, int32_t index)
{
    return !model.GetLocksSuspended() && real.count(index) != 0;
}

// Compare: locked indices are left out while the locks hold, and also while they are suspended
// when the user asked for locked parameters to be disregarded in preset comparisons.
bool LeftOutOfComparison(const CHalvornModelWithEngine& model)
{
    return !model.GetLocksSuspended() || model.GetDisregardLockedWhenComparingPresets();
}

// Writes the stored extended values, fills up a short list with defaults and sends one notice at
// the end, also when locks kept every value back. Locked indices keep what the model has, in both
// the stored and the filled-up part.
void ApplyExtendedFeatures(const std::vector<ExtendedFeaturesParameter>& list, CHalvornModelWithEngine& model)
{
    const std::set<int32_t>& locks = model.GetLockedExtendedFeaturesParameters(true);
    for (const ExtendedFeaturesParameter& p : list) {
        // An index past the stored range means a newer version wrote the list. The user is warned
        // once and the rest of the list is dropped, while the values before it stay applied.
        if (p.index >= CHalvornExtendedValues::kEndStoredIndex) {
            ShowIncompatibleVersionWarning("project");
            break;
        }
        // A value that is not a number, or is infinite, is skipped, and the model keeps its
        // current one. Finite values are passed on without being held to a range here.
        if (!Locked(locks, model, p.index) && std::isfinite(p.value))
            model.SetExtendedValue(p.index, false, p.value);
    }
    // A list from a version with fewer extended values ends early, and the indices after it get
    // their defaults. The gap is found by length alone: a list of 3 puts defaults from
    // kFirstStoredIndex + 3 on. That relies on the list starting at the first stored index without
    // holes, which is how CaptureProcessState writes it.
    const int32_t stored = CHalvornExtendedValues::kEndStoredIndex - CHalvornExtendedValues::kFirstStoredIndex;
    if (list.size() < static_cast<size_t>(stored))
        for (int32_t i = CHalvornExtendedValues::kFirstStoredIndex + static_cast<int32_t>(list.size());
             i < CHalvornExtendedValues::kEndStoredIndex; ++i)
            if (!Locked(locks, model, i))
                model.SetExtendedValue(i, false, model.GetExtendedValues().GetDefaultValue(i));
    model.Notify(ModelFlags::kExtendedValues);
}

// Applies the main part of a state in a fixed order: macros, sub-plug-ins, parameter values, the
// active program's values, the engine's stored state, then bypass and program index. The parameter
// values are first collected and cleaned in one table, so nothing out of range is sent through
// SetParameterValue.
void ApplyProcessDetails(const ProcessDetails& d, CHalvornModelWithEngine& model)
{
    const bool loading = !model.GetStoredState().empty();
    if (loading)
        model.BeginStateLoad();
    // A state without a mapping leaves the model's macros as they are; one with an empty mapping
    // replaces them with an empty list.
    if (d.mapping)
        model.SetMacros(MacrosFromMessage(*d.mapping));
    if (d.host_details) {
        // The sub-plug-in states load without advancing the change counter; the notice 0x20
        // below tells that they were restored.
        model.SetEnableA(false);
        model.SetEnableB(false);
        d.host_details->ApplyToModel(model);
    }
    // Compares the number of parameters the state was saved with against the model's. A state
    // saved with 130 on a model with 120 brings the warning, and records 120 to 129 are ignored.
    // One saved with 110 passes quietly, and parameters 110 to 119 get their defaults below.
    const int32_t count = model.GetParameterCount();
    int32_t n = d.num_params;
    if (n > count) {
        ShowIncompatibleVersionWarning("project");
        n = count;
    }
    // The first record of each index counts; one pass, however long the stored list is.
    std::map<int32_t, float> stored;
    for (const Parameter& p : d.parameters)
        if (p.index >= 0 && p.index < n)
            stored.emplace(p.index, p.value);
    std::map<int32_t, float> values;
    // Each index below n gets an entry, from its record or from the default. A gap in the stored
    // list therefore resets that parameter instead of leaving the value of the previous state.
    for (int32_t i = 0; i < n; ++i) {
        if (!IsParameterInProcessState(model, i) && !d.translated_from_old_format)
            continue;
        const auto found = stored.find(i);
        values[i] = found != stored.end() ? found->second : model.GetParameterDefault(i);
    }
    // Parameters that did not exist when the state was saved go to their defaults. A negative
    // num_params is raised to 0 here, so such a state resets all parameters and no index below 0
    // is touched.
    for (int32_t i = std::max(d.num_params, 0); i < count; ++i)
        values[i] = model.GetParameterDefault(i);
    const std::set<int32_t>& locks = model.GetLockedPluginParameters(true);
    // Values from outside reach the model finite and within 0..1; below -0.5 means the default.
    for (auto& entry : values) {
        // Worked through: 1.7 becomes 1, -0.2 and -0.5 become 0, -1 becomes the default. The test
        // for finite values has to come first, because NaN fails every comparison after it and
        // would pass through unchanged.
        float& v = entry.second;
        if (!std::isfinite(v))
            v = model.GetParameterDefault(entry.first);
        else if (v > 1.0f)
            v = 1.0f;
        else if (v < 0.0f && v >= -0.5f)
            v = 0.0f;
        else if (v < -0.5f)
            v = model.GetParameterDefault(entry.first);
    }
    // The values are written in two full rounds, first with second argument 1, the one
    // ReadParameter reads with, then with 0. When the first write of the second round happens, all
    // values of the first are already in place. Merging the loops would lose that.
    for (const auto& entry : values)
        if (!Locked(locks, model, entry.first))
            model.SetParameterValue(entry.first, 1, entry.second);
    for (const auto& entry : values)
        if (!Locked(locks, model, entry.first))
            model.SetParameterValue(entry.first, 0, entry.second);
    // The active program takes over the stored values as well; -1 or an index the model does not
    // have skips this. It works from the records themselves, so parameters without a record keep
    // their program value, and locks do not hold anything back here.
    if (d.active_program != -1 && d.active_program >= 0 && d.active_program < model.GetProgramCount()) {
        for (const Parameter& p : d.parameters) {
            // An infinite value would pass the difference test below and end up in the program, so
            // it is left out first.
            if (p.index < 0 || p.index >= count || !std::isfinite(p.value))
                continue;
            const float old = model.GetProgramValue(d.active_program, p.index);
            // With 0.5 in the program, a stored 0.5000004 changes nothing, while 0.50001 is
            // written and notified.
            if (std::fabs(old - p.value) >= kProgramValueThreshold)
                model.SetProgramValue(d.active_program, p.index, p.value);  // notifies 4
        }
    }
    // An empty stored state means the record has none to give, and the model keeps its own.
    if (!d.stored_state.empty())
        model.SetStoredState(d.stored_state);
    model.SetBypass(d.bypass);
    model.SetSmoothBypass(d.smooth_bypass);
    model.SetCurrentProgramIndex(d.active_program);
    // The enable flags stay off through all the writes above and come back on only here, before
    // the notice about the restored slots goes out.
    if (d.host_details) {
        model.SetEnableA(true);
        model.SetEnableB(true);
        model.Notify(ModelFlags::kSubPluginSlots);
    }
    if (!model.GetStoredState().empty())
        model.EndStateLoad();
}

// Returns the code of the first difference: 3 for bypass, active program or engine state bytes,
// CompareParameters' own result for a parameter, 1, 8 or 9 from the sub-plug-in records, 10 for
// the macros. Order matters, since a later difference is not seen once an earlier one is found.
int32_t CompareDetails(const ProcessDetails& a, const ProcessDetails& b, const CHalvornModelWithEngine& model,
                       bool translated)
{
    // For the sub-plug-in format, a state translated from an older format is judged without
    // bypass, program and parameters as long as the streaming GUI is closed. Engine state,
    // sub-plug-ins and macros are still compared.
    if (!(model.GetFormatSettings().iFormatCode == kSubPluginFormatCode && translated && !model.GetStreamingGuiOpen())) {
        if (a.bypass != b.bypass || a.smooth_bypass != b.smooth_bypass || a.active_program != b.active_program)
            return 3;
        const bool skipLocked = LeftOutOfComparison(model);
        const std::set<int32_t>& locks = model.GetLockedPluginParameters(true);
        // Collects the records of both states under their index, so that the order within each
        // list does not matter. The pointers lead into a and b and are used only while this call
        // runs. Locked indices are left out at this point and cannot cause a difference later.
        std::map<int32_t, std::vector<const Parameter*>> table;
        for (const auto* list : {&a.parameters, &b.parameters})
            for (const Parameter& p : *list)
                if (!(skipLocked && locks.count(p.index)))
                    table[p.index].push_back(&p);
        for (const auto& entry : table) {
            const int32_t index = entry.first;
            // ReadParameter stores the change counter as 0, so its record says nothing about the
            // settings and is passed over.
            if (model.GetParameterName(index) == CHalvornModel::kChangeCounterName)
                continue;
            int32_t result = 0;
            if (entry.second.size() == 1) {
                // A parameter that only one state holds is measured against its default, matching
                // ApplyProcessDetails, which gives the default to a parameter without a record.
                Parameter reference {index, model.GetParameterDefault(index), {}};
                if (translated && !IsParameterInProcessState(model, index))
                    reference.value = model.GetParameterValue(index, 1);
                result = CompareParameters(*entry.second[0], reference, StepCount(model, index));
            } else if (entry.second.size() == 2) {
                result = CompareParameters(*entry.second[0], *entry.second[1], StepCount(model, index));
            }
            if (result != 0)
                return result;
        }
    }
    // The engine's state bytes are compared whole: a difference after a zero byte is a difference.
    if (a.stored_state != b.stored_state)
        return 3;
    // Sub-plug-in records on one side only give the same code as lists of different length, 1.
    if (a.host_details.has_value() != b.host_details.has_value())
        return 1;
    if (a.host_details)
        if (const int32_t result = a.host_details->Compare(*b.host_details, model, translated))
            return result;
    if (a.mapping.has_value() != b.mapping.has_value())
        return 10;
    if (a.mapping && !EqualMacros(*a.mapping, *b.mapping))
        return 10;
    return 0;
}

} // namespace

// Names this build as the writer of a chunk; PopulateInternalChunk puts the result into each chunk
// it makes. The id is the product's numeric identifier spelled as four characters.
PluginMetadata ThisPluginMetadata()
{
    const HalvornProductInfo& product = GetHalvornProduct();
    PluginMetadata metadata;
    metadata.id = FourCharacterCode(product.uniqueId);
    metadata.name = product.productString;
    metadata.version = kVersionText;
    metadata.revision = kRevisionText;
    metadata.format = GetPluginFormatType();
    return metadata;
}

void ShowStateMessage(const std::string& text)
{
    CHalvornOS os;
    os.ShowMessage(GetHalvornProduct().productString, text, 1, false);
}

// The number at the end of the text tells the cases apart: a state refused for its sub-plug-in
// records ends in "ERROR 4", the value of kDamagedRecord.
void ShowCorruptStateData(int32_t error)
{
    ShowStateMessage(std::string("WARNING: This project contains corrupt data and cannot be read by the plug-in. "
                                 "Please contact ") +
                     kSupportContact + ". ERROR " + std::to_string(error));
}

// The argument completes the sentence, so "project" reads as "This project is incompatible". It
// only informs: the callers in this code go on and apply the part the model has room for.
void ShowIncompatibleVersionWarning(const std::string& what)
{
    ShowStateMessage("WARNING: This " + what +
                     " is incompatible with the current version of the plug-in. It was saved with a version of the "
                     "plug-in that is too new compared to what is currently running. Please make sure to update to "
                     "the latest version or data will be lost.");
}

// ---- Sub-plug-in records and the model ---------------------------------------------------------

void SubPlugin::ApplyToModel(CHalvornModel& model) const
{
    if (index < 0 || index >= model.GetSubPluginSlotCount())
        return;  // not a slot of this model: nothing to load or to keep
    // Without a project there is nothing to ask for the load argument, and 0 is used.
    const int64_t option = model.GetProject() ? model.GetProject()->GetSubPluginLoadArgument() : 0;
    // A plug-in that loads takes its chunk at once. If it cannot be loaded, the chunk is kept as
    // pending data of the slot, and CaptureProcessState writes it out again, so saving the session
    // without that plug-in does not lose its settings.
    if (model.LoadSubPlugin(plugin_id, pagetable, index, true, true, option))
        model.SetSubPluginState(index, chunk);
    else
        model.SetPendingSubPluginData(index, chunk);
}

// The two sides are not interchangeable. Index, plug-in id and page table are compared between the
// records (8), but the chunk of this record is compared with the slot of the live model (9), and
// other's chunk is not looked at. So other should describe what the model holds now.
int32_t SubPlugin::Compare(const SubPlugin& other, const CHalvornModel& model, bool translated) const
{
    if (index != other.index || plugin_id != other.plugin_id || !IsSamePageTable(pagetable, other.pagetable))
        return 8;
    return model.CompareSubPluginState(index, chunk, translated) ? 0 : 9;
}

// Records are taken by position, and the first one beyond the slot count ends the loop with a
// single warning. The collection is selected after that in either case.
void QlxHostDetails::ApplyToModel(CHalvornModel& model) const
{
    for (size_t i = 0; i < sub_plugins.size(); ++i) {
        if (i >= static_cast<size_t>(std::max(model.GetSubPluginSlotCount(), 0))) {
            ShowIncompatibleVersionWarning("project");
            break;
        }
        sub_plugins[i].ApplyToModel(model);
    }
    // Raises the collection notice when it changed.
    model.SelectSubSystemCollection(collection_id);
}

// Records are matched by position, so the same sub-plug-ins in another order count as different.
// The collection id takes no part.
int32_t QlxHostDetails::Compare(const QlxHostDetails& other, const CHalvornModel& model, bool translated) const
{
    if (sub_plugins.size() != other.sub_plugins.size())
        return 1;
    for (size_t i = 0; i < sub_plugins.size(); ++i)
        if (const int32_t result = sub_plugins[i].Compare(other.sub_plugins[i], model, translated))
            return result;
    return 0;
}

// Tells, without changing anything, whether the sub-plug-in records name slots the model has. It
// has to be asked before the first write, so that a refused state leaves the model as it was. A
// state without details or without sub-plug-in records fits.
bool ProcessStateFitsModel(const ProcessState& state, const CHalvornModelWithEngine& model)
{
    if (!state.details)
        return true;
    // A macro list is carried whatever numbers it holds: its values are checked where they would
    // reach a parameter.
    return !state.details->host_details || SubPluginsFitModel(*state.details->host_details, model);
}

// Takes the whole audible state of the model into a record that ApplyProcessState can restore.
// Optional parts are filled only where the model has them: the project's payload, the sub-plug-in
// records with at least one slot, the macros with an engine that has a macro set, the extended
// values with their support.
ProcessState CaptureProcessState(const CHalvornModelWithEngine& model)
{
    ProcessState state;
    if (std::unique_ptr<google::protobuf::Any> payload = model.GetProject()->GetProjectSpecificState(&model))
        state.project_specific = std::move(*payload);
    ProcessDetails details;
    details.stored_state = model.GetStoredState();
    for (int32_t i = 0; i < model.GetParameterCount(); ++i)
        if (IsParameterInProcessState(model, i))
            details.parameters.push_back(ReadParameter(model, i));
    // Saved beside the records so that a later apply can tell a state with fewer parameters from
    // one written by a newer version.
    details.num_params = model.GetParameterCount();
    details.bypass = model.GetBypass();
    details.smooth_bypass = model.GetSmoothBypass();
    details.active_program = model.GetCurrentProgramIndex();
    if (model.GetSubPluginSlotCount() > 0) {
        // Every slot in order, empty ones too, so that applying the state empties them again. A
        // slot whose plug-in could not be loaded keeps the state it was given.
        QlxHostDetails host;
        const CHalvornEngine* engine = model.GetEngine();
        for (int32_t slot = 0; slot < model.GetSubPluginSlotCount(); ++slot) {
            std::string chunk;
            // A running sub-plug-in is asked for its current chunk. Without an engine, or for a
            // slot whose flag is not set, the pending data stands in for it.
            if (engine && model.GetSubPluginFlag(slot)) {
                const std::vector<uint8_t> bytes = engine->GetModuleChunk(slot);
                chunk.assign(bytes.begin(), bytes.end());
            } else {
                chunk = model.GetPendingSubPluginData(slot);
            }
            host.sub_plugins.emplace_back(slot, model.GetSubPluginIdentifier(slot), model.GetSubPluginTextB(slot),
                                          std::move(chunk));
        }
        // A negative collection number is stored as 0.
        host.collection_id = std::max(model.GetSubSystemCollection(), 0);
        details.host_details = std::move(host);
        if (engine && engine->GetMacroSet())
            details.mapping = MacrosToMessage(model.GetMacros());
    }
    state.details = std::move(details);
    if (HasExtendedFeatures(model)) {
        std::vector<ExtendedFeaturesParameter> list;
        // Written in index order without holes, which the filling up of short lists in
        // ApplyExtendedFeatures depends on.
        for (int32_t i = CHalvornExtendedValues::kFirstStoredIndex; i < CHalvornExtendedValues::kEndStoredIndex; ++i)
            list.push_back({i, model.GetExtendedValues().GetValue(i), {}});
        state.extended_features = std::move(list);
    }
    return state;
}

// Returns false only for a state refused by the check, with nothing changed and the message shown.
// A state from a newer version still returns true after its warning. The project's own part goes
// first and its closing call last, when all values are in place; that call is made even if the
// state had no details.
bool ApplyProcessState(const ProcessState& state, CHalvornModelWithEngine& model)
{
    if (!ProcessStateFitsModel(state, model)) {
        ShowCorruptStateData(kDamagedRecord);
        return false;
    }
    if (state.project_specific)
        model.GetProject()->ApplyProjectSpecificState(&model, *state.project_specific);
    if (state.details)
        ApplyProcessDetails(*state.details, model);
    if (state.extended_features && HasExtendedFeatures(model))
        ApplyExtendedFeatures(*state.extended_features, model);
    model.GetProject()->AfterProcessStateApplied(&model, state);
    return true;
}

// Records the state's values as the model's stored defaults, then gives every multistate not yet
// visited a snapshot of the state under presetUuid. Visited ones keep what they hold.
void ApplyProcessStateAsDefaults(const ProcessState& state, const std::string& presetUuid,
                                 CHalvornModelWithEngine& model)
{
    // A negative index is ignored by its setter and the walk goes on.
    if (state.details)
        for (const Parameter& parameter : state.details->parameters) {
            // Stops at the first index the model does not have, instead of skipping it, so it
            // relies on records in ascending order, as CaptureProcessState writes them.
            if (parameter.index >= model.GetParameterCount())
                break;
            model.SetStoredDefaultValue(parameter.index, parameter.value);
        }
    if (model.GetExtendedFeaturesSupport() && state.extended_features)
        for (const auto& parameter : *state.extended_features) {
            // Only extended values up to index 9 get a stored default. The break again relies on
            // ascending order.
            if (parameter.index > 9)
                break;
            model.StoreExtendedFeatureValue(parameter.index, parameter.value);
        }
    for (int32_t i = 0; i < model.GetMultistateCount(); ++i)
        if (model.IsMultistateUnvisited(i)) {
            Snapshot snapshot;
            snapshot.preset_uuid = presetUuid;
            // Each snapshot owns its process state, so the state is copied by turning it into a
            // message and back, once per multistate.
            snapshot.process_state = std::make_unique<ProcessState>(
                ProcessStateFromMessage(ProcessStateToMessage(state), model.GetExtendedFeaturesSupport()));
            model.SetMultistateSnapshot(i, snapshot);
        }
}

// Compares the project's part first, then the extended values, then the details, and returns the
// first result that is not 0. The extended values count only for a model that supports them.
int32_t CompareProcessStates(const ProcessState& a, const ProcessState& b, const CHalvornModelWithEngine& model,
                             bool translated)
{
    if (a.project_specific || b.project_specific)
        if (const int32_t result = CompareProjectSpecific(a, b, model))
            return result;
    if (HasExtendedFeatures(model) && (a.extended_features || b.extended_features)) {
        const bool skipLocked = LeftOutOfComparison(model);
        const std::set<int32_t>& locks = model.GetLockedExtendedFeaturesParameters(true);
        // Same method as in CompareDetails: records of both states gathered by index, locked ones
        // left out. A state without a list adds nothing, so the other's values are each measured
        // against their defaults.
        std::map<int32_t, std::vector<const Parameter*>> table;
        for (const auto* list : {&a.extended_features, &b.extended_features})
            if (*list)
                for (const Parameter& p : **list)
                    if (!(skipLocked && locks.count(p.index)))
                        table[p.index].push_back(&p);
        for (const auto& entry : table) {
            int32_t result = 0;
            const int32_t steps = ExtendedStepCount(model, entry.first);
            if (entry.second.size() == 1)
                result = CompareParameters(*entry.second[0],
                                           {entry.first, model.GetExtendedValues().GetDefaultValue(entry.first), {}},
                                           steps);
            else if (entry.second.size() == 2)
                result = CompareParameters(*entry.second[0], *entry.second[1], steps);
            if (result != 0)
                return result;
        }
    }
    if (a.details && b.details)
        return CompareDetails(*a.details, *b.details, model, translated);
    // Details on one side only are a difference; with none on either side the states are equal as
    // far as they can be compared.
    return a.details.has_value() != b.details.has_value() ? 3 : 0;
}

Snapshot CaptureSnapshot(const CHalvornModelWithEngine& model)
{
    Snapshot snapshot;
    snapshot.preset_uuid = model.GetCurrentPresetUUID();
    snapshot.process_state = std::make_unique<ProcessState>(CaptureProcessState(model));
    return snapshot;
}

Snapshot SnapshotFromMessage(const Halvorn::Data::Snapshot::Snapshot& message, const CHalvornModelWithEngine& model)
{
    Snapshot snapshot;
    snapshot.AssignFromMessage(message, HasExtendedFeatures(model));
    return snapshot;
}

// The check comes before the UUID is set, so a refused snapshot does not leave the model naming a
// preset whose values it never received. A snapshot without a process state sets only the UUID.
void ApplySnapshot(const Snapshot& snapshot, CHalvornModelWithEngine& model)
{
    if (snapshot.process_state && !ProcessStateFitsModel(*snapshot.process_state, model)) {
        ShowCorruptStateData(kDamagedRecord);
        return;
    }
    model.SetCurrentPresetUUIDQuietly(snapshot.preset_uuid);
    if (snapshot.process_state)
        ApplyProcessState(*snapshot.process_state, model);
}

// Takes the window size, panels, meter layout and calibration flag of this instance, apart from
// the process state, so they are not part of any snapshot. ApplyPluginSettings is its counterpart.
PluginSettings CapturePluginSettings(const CHalvornModelWithEngine& model)
{
    const CHalvornInstanceSettings& s = model.GetInstanceSettings();
    PluginSettings settings;
    if (std::unique_ptr<google::protobuf::Any> payload = model.GetProject()->GetProjectSpecificSettings(&model))
        settings.project_specific = std::move(*payload);
    settings.window_size_x = s.iWindowSizeX;
    settings.window_size_y = s.iWindowSizeY;
    settings.show_south_panel = s.bShowSouthPanel;
    settings.show_west_panel = s.bShowWestPanel;
    settings.show_east_panel = s.bShowEastPanel;
    for (const auto& entry : s.xMeterLayout)
        settings.meter_layout.push_back({entry.first, entry.second});
    settings.calibration_flag = s.bCalibrationFlag;
    return settings;
}

void ApplyPluginSettings(const PluginSettings& settings, CHalvornModelWithEngine& model)
{
    if (settings.project_specific)
        model.GetProject()->ApplyProjectSpecificSettings(&model, *settings.project_specific);
    model.SetWindowSize(settings.window_size_x, settings.window_size_y);
    model.SetPanelsShown(settings.show_south_panel, settings.show_west_panel, settings.show_east_panel);
    // Entries are set one by one under their names. A meter that the settings do not mention is
    // not touched.
    for (const auto& entry : settings.meter_layout)
        model.SetMeterLayoutEntry(entry.name, entry.value);
    model.SetCalibrationFlag(settings.calibration_flag);
}

LockedState CaptureLockedState(const CHalvornModelWithEngine& model)
{
    return LockedState {model.GetLockedPluginParameters(true), model.GetLockedExtendedFeaturesParameters(true)};
}

void ApplyLockedState(const LockedState& state, CHalvornModelWithEngine& model)
{
    model.SetLockedPluginParameters(state.plugin_parameters);
    model.SetLockedExtendedFeaturesParameters(state.extended_features_parameters);
}

// Every assignment is saved, also those to controller 0, channel pressure (129) and polyphonic
// pressure (130): the record carries any controller number, and the restore takes 0 to 130.
// Every record comes from one version of the map, so a learn the audio thread publishes
// meanwhile cannot mix two bindings in one record.
void CollectMidiCCSettings(MidiCCSettings* settings, const CHalvornModelWithEngine& model)
{
    const CHalvornMidiControllerMap map = model.GetMidiControllerMap();
    for (int32_t i = 0; i < model.GetParameterCount(); ++i) {
        // A parameter without a record, or with a negative controller number, has no assignment
        // and is left out. The list is appended to, not cleared, so the caller passes an empty
        // one.
        const CHalvornMidiControllerMap::Assignment* record = map.Record(i);
        if (record == nullptr || record->controller < 0)
            continue;
        settings->push_back(MidiCCSetting {record->controller, record->invert, i, record->high, record->low});
    }
}

void ApplyMidiCCMap(const MidiCCSettings& settings, CHalvornModelWithEngine& model)
{
    // One notification for the cleared map and one per record, also for a record left out.
    model.ClearMidiControllerMap();
    for (const MidiCCSetting& s : settings) {
        // Leaves out what the model cannot use: a number that is no controller, a parameter index
        // it does not have, or a range end that is not finite. With 120 parameters, a record for
        // parameter 125 is dropped and the others are still assigned.
        if (!CHalvornMidiControllerMap::IsController(s.cc) || s.parameter < 0 ||
            s.parameter >= model.GetParameterCount() || !std::isfinite(s.range_start) ||
            !std::isfinite(s.range_end)) {
            model.Notify(ModelFlags::kMidiMap);
            continue;
        }
        // The range is kept as stored; a controller's value is held to 0..1 where it reaches
        // the parameter.
        model.AssignMidiControllerRange(s.cc, s.parameter, s.invert, s.range_start, s.range_end);
    }
}

// Builds the full record of the instance, one snapshot per multistate plus everything stored
// beside them. A model reporting no multistates still gives one snapshot, so the list is not
// empty.
InternalChunk PopulateInternalChunk(const CHalvornModelWithEngine& model)
{
    InternalChunk chunk;
    chunk.active_state = model.GetCurrentMultistate();
    const int32_t count = std::max(model.GetMultistateCount(), 1);
    for (int32_t i = 0; i < count; ++i) {
        // With four states and state 2 current, entry 2 is captured from the live model and 0, 1
        // and 3 are copied from their stored snapshots. A state that has none gets an empty entry,
        // which keeps the positions in step with active_state.
        if (i == model.GetCurrentMultistate()) {
            chunk.snapshots.push_back(CaptureSnapshot(model));
        } else {
            const Snapshot* stored = model.GetMultistateSnapshot(i);
            chunk.snapshots.push_back(stored ? SnapshotFromMessage(SnapshotToMessage(*stored), model) : Snapshot());
        }
    }
    chunk.visited = model.GetVisitedMultistates();
    chunk.plugin_settings = CapturePluginSettings(model);
    // The record is created before it is filled, so it is present even without any assignment.
    // That way, restoring the chunk clears the controller map instead of leaving the old one.
    CollectMidiCCSettings(&chunk.midi.emplace(), model);
    CaptureHybridPlatformState(&chunk.hybrid_platform.emplace(), model);
    chunk.plugin_metadata = ThisPluginMetadata();
    chunk.locked_state = CaptureLockedState(model);
    return chunk;
}

bool InternalChunkFitsModel(const InternalChunk& chunk, const CHalvornModelWithEngine& model)
{
    // Only what cannot be applied safely: the active state must be one of the chunk's states.
    // More states than the model keeps are not refused; the model takes those it has.
    if (chunk.snapshots.empty())
        return true;
    // With three snapshots the active state may be 0 to 2; 3 or -1 is refused, since it is used as
    // an index when the chunk is applied.
    if (chunk.active_state < 0 || static_cast<size_t>(chunk.active_state) >= chunk.snapshots.size())
        return false;
    // All snapshots are checked, not just the active one, because all of them are handed to the
    // model.
    for (const Snapshot& snapshot : chunk.snapshots)
        if (snapshot.process_state && !ProcessStateFitsModel(*snapshot.process_state, model))
            return false;
    return true;
}

// Applies each part the chunk has. If the snapshots do not fit, they are skipped as a whole and
// the settings, controller map, hybrid platform state and locks are still applied.
void ApplyInternalChunk(const InternalChunk& chunk, CHalvornModelWithEngine& model)
{
    if (!chunk.snapshots.empty() && InternalChunkFitsModel(chunk, model)) {
        model.SetVisitedMultistates(chunk.visited);
        // All states go into the model first, then the active one is brought to life from its
        // snapshot.
        model.SetStoredStates(chunk.snapshots, chunk.active_state);
        ApplySnapshot(chunk.snapshots[size_t(chunk.active_state)], model);
    }
    if (chunk.plugin_settings)
        ApplyPluginSettings(*chunk.plugin_settings, model);
    if (chunk.midi)
        ApplyMidiCCMap(*chunk.midi, model);
    if (chunk.hybrid_platform)
        RestoreHybridPlatformState(*chunk.hybrid_platform, model);
    // Locks come last, so the chunk's own locks cannot hold back the values restored with it.
    // During the snapshot above, the locks the model already had are the ones that count.
    if (chunk.locked_state)
        ApplyLockedState(*chunk.locked_state, model);
}

} // namespace Halvorn
