/*
 * Turns presets of the older format, given as JSON text, parsed messages or stored multistate
 * bytes, into legacy preset records. Text becomes a protobuf message in ParseLegacyJson, and
 * ConvertLegacyPreset fills a record from it: it compares the plug-in code before it writes
 * anything, then takes the parameters from one of two forms, generic JSON lists and maps or typed
 * messages. Reading a list stops at the first refused preset, while a multistate first passes
 * through InflateTaggedBlob and carries on without a preset when none converts. Text size,
 * inflated size and the parameter lists are bounded, and no state is kept between calls.
 */
#include "LegacyPresetFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include <zlib.h>

#include "JsonText.h"

namespace Halvorn {

namespace LP = Halvorn::Data::LegacyPreset;
using google::protobuf::ListValue;
using google::protobuf::Struct;
using google::protobuf::Value;

namespace {

// The tag takes bytes 0 to 3 and the declared size bytes 4 to 7; bytes 8 to 11 are skipped unread,
// and the compressed stream starts at byte 12.
constexpr size_t kTaggedBlobHeaderSize = 12;
constexpr uint64_t kMaxInflationRatio = 1032;
constexpr int32_t kLastSubSystemCollection = 14;
constexpr size_t kSubModuleNameIndexOffset = 9;

// A JSON number cut towards zero into an int32; NaN gives 0, values beyond the range saturate.
int32_t CutToInt32(double d)
{
    // NaN has to be caught first: both range comparisons below are false for it, so it would reach
    // the cast, where the conversion is undefined.
    if (std::isnan(d))
        return 0;
    // Both int32 limits are exact as doubles, so what passes the two checks fits after the cut:
    // -3.9 gives -3, and 3e9 gives 2147483647.
    if (d <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (d >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(d);
}

// A JSON number as a float; beyond the float range it becomes an infinity (checked by whoever
// applies it), never an undefined conversion.
float ToFloat(double d)
{
    if (std::isnan(d))
        return std::numeric_limits<float>::quiet_NaN();
    if (d > static_cast<double>(std::numeric_limits<float>::max()))
        return std::numeric_limits<float>::infinity();
    if (d < -static_cast<double>(std::numeric_limits<float>::max()))
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// A list that is too short and an element of another kind both read as 0, so callers need no
// length check; i must not be negative.
double NumberAt(const ListValue& list, int i)
{
    return i < list.values_size() && list.values(i).kind_case() == Value::kNumberValue ? list.values(i).number_value()
                                                                                      : 0.0;
}

std::string TextAt(const ListValue& list, int i)
{
    return i < list.values_size() && list.values(i).kind_case() == Value::kStringValue ? list.values(i).string_value()
                                                                                      : std::string();
}

// A base-10 integer at the start of text (leading blanks and a sign allowed, anything after the
// digits ignored); false when there are no digits or the number does not fit an int32.
bool ParseLeadingInt32(const std::string& text, int32_t& result)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\f' || text[i] == '\v'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        value = value * 10 + (text[i] - '0');
        // Checking after each digit keeps value far from int64 overflow however long the digit run
        // is. One more than the int32 maximum is let through because the sign is not applied yet:
        // "-2147483648" is valid, and "2147483648" is refused by the range check after the loop.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            return false;
    }
    if (digits == 0)
        return false;
    value = negative ? -value : value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
        return false;
    result = static_cast<int32_t>(value);
    return true;
}

// The slot number a sub-module name of ten or more characters carries from its tenth character
// on; the given index otherwise, or when the tail holds no number.
int32_t SubModuleIndex(const std::string& name, int32_t given)
{
    // "abcdefghi12" gives 12 whatever index was given, while "abcdefghi", with nine characters,
    // and "abcdefghixy", with no digits in its tail, keep the given one.
    int32_t fromName = 0;
    if (name.size() > kSubModuleNameIndexOffset && ParseLeadingInt32(name.substr(kSubModuleNameIndexOffset), fromName))
        return fromName;
    return given;
}

// Tells whether an entry may be set without the list growing past kMaxLegacyParameterEntries. At
// the limit only an index already in the list passes, since setting it overwrites its entry; the
// search runs only then.
bool Bounded(const std::vector<int32_t>& indices, int32_t index)
{
    return indices.size() < static_cast<size_t>(kMaxLegacyParameterEntries) ||
           std::find(indices.begin(), indices.end(), index) != indices.end();
}

// The list holds index, value and name in that order, whereas the setters take the name before the
// value: [7, 0.5, "Gain"] sets parameter 7 to 0.5 under the name "Gain". A missing index reads as
// 0 and so addresses parameter 0.
void SetParameterFromList(CHalvornLegacyPreset& record, const ListValue& list, bool extended)
{
    const int32_t index = CutToInt32(NumberAt(list, 0));
    if (extended) {
        if (Bounded(record.m_viExtendedFeatureIndices, index))
            record.SetExtendedFeature(index, TextAt(list, 2), ToFloat(NumberAt(list, 1)));
    } else if (Bounded(record.m_viParameterIndices, index)) {
        record.SetParameter(index, TextAt(list, 2), ToFloat(NumberAt(list, 1)));
    }
}

// The typed counterpart of SetParameterFromList: the fields already have their final types, so
// only the entry limit has to be checked.
void SetParameterFromMessage(CHalvornLegacyPreset& record, const LP::Parameter& p, bool extended)
{
    if (extended) {
        if (Bounded(record.m_viExtendedFeatureIndices, p.index()))
            record.SetExtendedFeature(p.index(), p.name(), p.value());
    } else if (Bounded(record.m_viParameterIndices, p.index())) {
        record.SetParameter(p.index(), p.name(), p.value());
    }
}

// One sub-module of the generic form: the inner map's keys fill sub-module.
void ApplySubModuleFields(CHalvornLegacyPreset& subModule, const Struct& fields, const LegacyPresetContext& context)
{
    // Protobuf maps iterate in no fixed order, so each key is handled without relying on another
    // having come before it.
    for (const auto& field : fields.fields()) {
        const std::string& key = field.first;
        const Value& value = field.second;
        if (key == "SubPlugIndex") {
            subModule.m_iSubPluginIndex =
                value.kind_case() == Value::kNumberValue ? CutToInt32(value.number_value()) : 0;
        } else if (key == "PluginID") {
            subModule.m_strPluginId = value.kind_case() == Value::kStringValue ? value.string_value() : std::string();
        } else if (key == "MapFile") {
            subModule.m_strMapFile = value.kind_case() == Value::kStringValue ? value.string_value() : std::string();
        } else if (key == "CustomNames" && value.kind_case() == Value::kStructValue) {
            const auto& names = value.struct_value().fields();
            // The names are joined into one text so that SetCustomNames does the splitting for
            // both forms: module "Amp" with parameters "Gain" and "Tone" gives "Amp ### Gain ###
            // Tone". A parameter name that is not a string adds an empty name, which keeps the
            // later names at their positions.
            std::string text;
            const auto module = names.find("Module");
            if (module != names.end() && module->second.kind_case() == Value::kStringValue)
                text = module->second.string_value();
            const auto parameters = names.find("Parameter");
            if (parameters != names.end() && parameters->second.kind_case() == Value::kListValue)
                for (const Value& name : parameters->second.list_value().values())
                    text += kLegacyCustomNamesSeparator +
                            (name.kind_case() == Value::kStringValue ? name.string_value() : std::string());
            subModule.SetCustomNames(text);
        } else if (key == "Chunk") {
            // The bytes stay empty when the value is not a string or the context has no decoder,
            // and the assignment then clears the stored state.
            std::vector<uint8_t> bytes;
            if (value.kind_case() == Value::kStringValue && context.decodeBase64)
                bytes = context.decodeBase64(value.string_value());
            subModule.m_vStoredState.assign(bytes.begin(), bytes.end());
        }
    }
}

void ReadGenericForm(CHalvornLegacyPreset& record, const LP::ParameterData& data, const LegacyPresetContext& context)
{
    record.m_iDifferenceFlag = data.type() == "Diff" ? 1 : 0;
    // The cap counts elements looked at, repeated indices included; the number of entries stored
    // is limited separately by Bounded.
    for (int k = 0; k < std::min(data.parameters_size(), kMaxLegacyListElements); ++k)
        SetParameterFromList(record, data.parameters(k), false);
    // emplace does not replace an existing key, so when an index is repeated its first value is
    // kept.
    for (const ListValue& list : data.externalparameters())
        record.m_mExternalParameters.emplace(CutToInt32(NumberAt(list, 0)), CutToInt32(NumberAt(list, 1)));
    record.m_vSubModules.clear();
    for (const Struct& modules : data.submodules()) {
        CHalvornLegacyPreset subModule;
        for (const auto& entry : modules.fields()) {
            // The inner fields go first because a stored SubPlugIndex is the fallback that
            // SubModuleIndex returns when the name carries no number. With neither, the index
            // stays at the record's default of -1.
            if (entry.second.kind_case() == Value::kStructValue)
                ApplySubModuleFields(subModule, entry.second.struct_value(), context);
            subModule.m_strPluginName = entry.first;
            subModule.m_iSubPluginIndex = SubModuleIndex(entry.first, subModule.m_iSubPluginIndex);
        }
        record.AddSubModule(subModule);
    }
}

void ReadTypedForm(CHalvornLegacyPreset& record, const LP::Preset& message, const LegacyPresetContext& context)
{
    record.m_iDifferenceFlag = message.type() == "Diff" ? 1 : 0;
    for (int k = 0; k < std::min(message.parameters_size(), kMaxLegacyListElements); ++k)
        SetParameterFromMessage(record, message.parameters(k), false);
    // These are set after any extended features of the generic data, so for the same index the
    // value from this list is the one that remains.
    if (context.hasExtendedFeatures)
        for (int k = 0; k < std::min(message.extended_features_size(), kMaxLegacyListElements); ++k)
            SetParameterFromMessage(record, message.extended_features(k), true);
    for (const LP::ExternalParameter& p : message.external_parameters())
        record.m_mExternalParameters.emplace(p.index(), p.value());
    record.m_vSubModules.clear();
    for (const LP::Submodule& s : message.submodules()) {
        CHalvornLegacyPreset subModule(s.pluginname(), s.pluginid(), std::string(), std::string(), {}, std::string(),
                                       context.model);
        subModule.m_vStoredState = s.chunk();
        subModule.m_strMapFile = s.mapfile();
        subModule.SetCustomNames(JoinCustomNames(s.customnames()));
        subModule.m_iSubPluginIndex = s.pluginname().size() > kSubModuleNameIndexOffset
                                          ? SubModuleIndex(s.pluginname(), s.subplugindex())
                                          : s.subplugindex();
        record.AddSubModule(subModule);
    }
}

} // namespace

void ParseLegacyJson(const std::string& text, google::protobuf::Message* message)
{
    // Clearing before the size check means that text which is too large also leaves an empty
    // message rather than the caller's earlier content.
    message->Clear();
    if (text.size() > kMaxLegacyPresetTextSize)
        return;
    google::protobuf::util::JsonParseOptions options;
    options.ignore_unknown_fields = true;
    options.case_insensitive_enum_parsing = false;
    // A parse that fails partway may have filled some fields already; clearing again keeps a
    // half-read message from being converted.
    if (!ParseJsonFromOutside(text, message, options).ok())
        message->Clear();
}

bool ConvertLegacyPreset(CHalvornLegacyPreset& record, const LP::Preset& message, const LegacyPresetContext& context)
{
    // This test must stay ahead of every assignment: callers rely on a refused preset leaving the
    // record untouched.
    if (message.pluginid() != context.pluginCode)
        return false;
    record.m_strPluginId = message.pluginid();
    // Presets stored under this one older name are recorded under the other name; the rest keep
    // the name they carry.
    record.m_strPluginName = message.pluginname() == "Longreach" ? std::string("Twinstack") : message.pluginname();
    // The version's number is not used; its text is kept as it stands.
    record.m_strPluginVersion = message.pluginversion();
    record.m_xMetadata.description = message.description();
    record.m_xMetadata.preset_name = message.presetname();
    record.m_iProgramNumber = message.program_number();
    const int32_t collection = static_cast<int32_t>(message.sub_system_collection());
    // Only 1 to 14 are kept, so 14 stays 14, while 15 and negative numbers become 0. A converted
    // record therefore no longer has the default of -1.
    record.m_iSubSystemCollection = collection >= 1 && collection <= kLastSubSystemCollection ? collection : 0;
    // Extended features in generic form are read here, apart from the choice below, so they are
    // taken whether or not the message also has generic parameter data.
    if (context.hasExtendedFeatures && message.has_extendedfeaturesparameterdata())
        for (int k = 0; k < std::min(message.extendedfeaturesparameterdata().extendedfeaturesparameters_size(),
                                     kMaxLegacyListElements);
             ++k)
            SetParameterFromList(record, message.extendedfeaturesparameterdata().extendedfeaturesparameters(k), true);
    // The presence of the generic block decides alone: when it is there, even empty, the typed
    // parameters, external parameters and sub-modules are ignored.
    if (message.has_parameterdata())
        ReadGenericForm(record, message.parameterdata(), context);
    else
        ReadTypedForm(record, message, context);
    record.m_strMapFile.clear();
    // Splitting an empty text yields one empty name, so the list of a converted record holds one
    // element and is not empty.
    record.SetCustomNames(std::string());
    record.m_xMetadata.tags.assign(message.tags().begin(), message.tags().end());
    // Unlike the other metadata, an empty checksum does not overwrite the one the record already
    // has.
    if (!message.imagechecksum().empty())
        record.m_xMetadata.image_checksum = message.imagechecksum();
    record.m_xMetadata.uuid = message.uuid();
    // NaN and -0.0 read as 0 like any rank below the range, so no list built from it carries -0.0.
    const float rank = message.rank() > 0.0f ? std::min(message.rank(), 1.0f) : 0.0f;
    // The metadata and the record itself each hold a rank and both get the limited value: 1.7
    // gives 1 and 0.25 stays as it is.
    record.m_xMetadata.rank = rank;
    record.m_fRank = rank;
    record.m_xMetadata.category = message.category();
    record.m_xMetadata.colour = message.color();
    record.m_vStoredState = message.storedstate();
    record.m_xMetadata.collection = message.collection();
    return true;
}

std::shared_ptr<CHalvornLegacyPreset> MakeLegacyPreset(const LP::Preset& message, const LegacyPresetContext& context)
{
    auto record = std::make_shared<CHalvornLegacyPreset>();
    // The model is bound separately because ConvertLegacyPreset does not touch the top-level
    // record's model pointer.
    record->m_pModel = context.model;
    if (!ConvertLegacyPreset(*record, message, context))
        return nullptr;
    return record;
}

LegacyPresetListResult ReadLegacyPresetList(std::vector<CHalvornLegacyPreset>& out,
                                            const Halvorn::File::LegacyPreset::PresetFile& file,
                                            const LegacyPresetContext& context)
{
    LegacyPresetListResult result;
    // The caller's vector may already hold records, so the checksum pass below starts at the first
    // one appended by this call.
    const size_t first = out.size();
    for (const LP::Preset& message : file.presetlist()) {
        std::shared_ptr<CHalvornLegacyPreset> record = MakeLegacyPreset(message, context);
        if (!record) {
            // The warning needs both a UUID and a plug-in name to be meaningful; without them the
            // list still fails, with an empty warning.
            if (!message.uuid().empty() && !message.pluginname().empty())
                result.warning = "WARNING: Invalid preset found. Preset with UUID " + message.uuid() +
                                 " was saved using " + message.pluginname() + ".";
            result.ok = false;
            return result;
        }
        // The callback comes before the copy, so changes it makes to the record reach the caller's
        // list, while changes made later through a kept pointer do not.
        if (context.onPresetRead)
            context.onPresetRead(record);
        out.push_back(*record);
    }
    // The shared data under the image keys is looked up; nothing of it is kept.
    std::set<std::string> keys;
    for (size_t i = first; i < out.size(); ++i)
        if (!out[i].m_xMetadata.image_checksum.empty())
            keys.insert(out[i].m_xMetadata.image_checksum);
    for (const std::string& key : keys)
        (void)file.shareddata().count(key);
    return result;
}

// Text that cannot be parsed gives a file without presets, so the result is ok with nothing
// appended; ok = false means a refused preset, not bad JSON.
LegacyPresetListResult ReadLegacyPresetText(std::vector<CHalvornLegacyPreset>& out, const std::string& text,
                                            const LegacyPresetContext& context)
{
    Halvorn::File::LegacyPreset::PresetFile file;
    ParseLegacyJson(text, &file);
    return ReadLegacyPresetList(out, file, context);
}

// Builds the text that SetCustomNames splits again. Without parameter names it is the module name
// alone, with no separator.
std::string JoinCustomNames(const LP::CustomNames& names)
{
    std::string text = names.module();
    for (const std::string& name : names.parameter())
        text += kLegacyCustomNamesSeparator + name;
    return text;
}

std::shared_ptr<std::string> InflateTaggedBlob(const std::string& blob)
{
    if (blob.size() < kTaggedBlobHeaderSize || blob.compare(0, 4, "zlib") != 0)
        return std::make_shared<std::string>(blob);
    const auto* p = reinterpret_cast<const uint8_t*>(blob.data()) + 4;
    // Assembling the size byte by byte reads it as little-endian on any host and needs no
    // alignment. The bits are then taken as signed, so FF FF FF FF becomes -1 and is refused.
    const uint32_t u = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    int32_t size = 0;
    std::memcpy(&size, &u, 4);
    // A declared size is a claim of the data: nothing is allocated for one it cannot be.
    if (size < 0 || size > kMaxLegacyInflatedSize)
        return nullptr;
    // Deflate turns one compressed byte into at most about 1032 bytes: a size beyond that many
    // times the bytes present cannot come out of them.
    const uint64_t present = blob.size() - kTaggedBlobHeaderSize;
    // With 10 bytes after the header, at most 10320 can be declared. With none, only a size of 0
    // passes, and it returns an empty string without calling zlib.
    if (static_cast<uint64_t>(size) > kMaxInflationRatio * present)
        return nullptr;
    auto result = std::make_shared<std::string>(static_cast<size_t>(size), '\0');
    if (size == 0)
        return result;
    // On entry length is the room in the buffer, on return the bytes written. It is not used
    // afterwards, so a shorter stream leaves zeros up to the declared size, and a stream that
    // needs more room fails.
    uLongf length = static_cast<uLongf>(size);
    const int code = uncompress(reinterpret_cast<Bytef*>(&(*result)[0]), &length,
                                reinterpret_cast<const Bytef*>(blob.data()) + kTaggedBlobHeaderSize,
                                static_cast<uLong>(blob.size() - kTaggedBlobHeaderSize));
    if (code != Z_OK)
        return nullptr;
    return result;
}

void ConvertLegacyMultistate(CHalvornLegacyMultistate& record, const std::string& bytes,
                             const LegacyPresetContext& context)
{
    const std::shared_ptr<std::string> text = InflateTaggedBlob(bytes);
    Halvorn::Data::Multistate::Multistate multistate;
    // A blob that did not inflate leaves multistate at its defaults, so the steps below still run:
    // the preset part stays, the image is emptied and the default flag becomes false.
    if (text) {
        // Trailing zero bytes of a blob that declared more than it held are not part of the text.
        const size_t end = text->find_last_not_of('\0');
        // A text of "{}" followed by two zero bytes has end = 1 and is cut to its first 2
        // characters; one with nothing but zeros is passed on as empty.
        ParseLegacyJson(end == std::string::npos ? std::string() : text->substr(0, end + 1), &multistate);
    }
    // Only the first preset counts. A refusal is ignored on purpose of the flow here: the image
    // and the default flag are set either way.
    if (multistate.presetlist_size() > 0)
        (void)ConvertLegacyPreset(record, multistate.presetlist(0), context);
    record.m_vImage.clear();
    record.m_bDefault = multistate.multistatedefault();
}

} // namespace Halvorn
