/*
 * Runs JSON texts through protobuf's JSON parser into the generated message types and checks which
 * spellings, value forms and missing keys the schemas accept. The preset and map tests parse with
 * the shared tolerant options, so their texts deliberately mix valid entries with unknown keys and
 * enum names. The catalogue test instead writes a message and reads it back with the default,
 * strict options.
 */
#include <gtest/gtest.h>

#include "Halvorn.Data.Litium.pb.h"
#include "Halvorn.File.LegacyPreset.pb.h"
#include "Halvorn.File.MXMap.pb.h"

#include <google/protobuf/util/json_util.h>

#include <cmath>

namespace {

google::protobuf::util::JsonParseOptions ReaderOptions()
{
    google::protobuf::util::JsonParseOptions options;
    // This also covers enum names the schema lacks: they are skipped and the field keeps its
    // default, where the strict parser would reject the whole text. With case-insensitive matching
    // off, a lower-case enum name counts as unknown too.
    options.ignore_unknown_fields = true;
    options.case_insensitive_enum_parsing = false;
    return options;
}

} // namespace

// The older preset files are JSON text keyed by the schema's field names.
TEST(JsonForm, OlderPresetFileKeysAreTheFieldNames)
{
    const char* text = R"({
      "AssetType": "Preset", "FileFormatVersion": "3", "unknownKey": {"deep": [1, 2]},
      "SharedData": {"img": "aGVsbG8="},
      "PresetList": [{
        "PresetName": "Warm", "PluginID": "aret", "UUID": "u-1", "description": "ignored",
        "Rank": "NaN", "StoredState": "AAE=", "programNumber": 4,
        "sub_system_collection": "QLX_COLLECTION_MIXDECK1_BRACKWEN_LIMITED_FLINT_WARPER",
        "externalParameters": [{"index": 4, "value": 1}],
        "ParameterData": {"Parameters": [[2, 0.5, "Gain"]], "Submodules": [{"SubModule12": {"SubPlugIndex": 3}}]},
        "parameters": [{"Index": 1, "Value": 0.25, "Name": "Freq"}]
      }, {
        "PluginID": "aret", "sub_system_collection": "qlx_collection_none", "extendedFeatures": []
      }]
    })";
    Halvorn::File::LegacyPreset::PresetFile file;
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(text, &file, ReaderOptions()).ok());
    // The text has "3" in quotes; the JSON mapping accepts a quoted number for an integer field.
    EXPECT_EQ(file.fileformatversion(), 3);
    // This value is a string field, so the base64 text stays as it is. StoredState below is a
    // bytes field and is decoded: "AAE=" becomes the bytes 00 01.
    EXPECT_EQ(file.shareddata().at("img"), "aGVsbG8=");
    ASSERT_EQ(file.presetlist_size(), 2);
    const auto& preset = file.presetlist(0);
    EXPECT_EQ(preset.presetname(), "Warm");
    EXPECT_EQ(preset.uuid(), "u-1");
    EXPECT_EQ(preset.description(), "");  // keys are matched case-sensitively
    // JSON has no NaN literal, so it arrives as the string "NaN". NaN is unequal even to itself,
    // so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(preset.rank()));
    EXPECT_EQ(preset.storedstate(), std::string("\x00\x01", 2));
    // The text says programNumber: the parser takes the lowerCamelCase form of a field name as
    // well as the name itself, as with externalParameters.
    EXPECT_EQ(preset.program_number(), 4);
    EXPECT_EQ(preset.sub_system_collection(), 3);
    ASSERT_EQ(preset.external_parameters_size(), 1);
    EXPECT_EQ(preset.external_parameters(0).index(), 4);
    ASSERT_EQ(preset.parameterdata().parameters_size(), 1);
    // Each row is a free-form JSON list, here [2, 0.5, "Gain"], so index 2 is the name. The
    // submodules are free-form objects whose keys, such as SubModule12, need no schema field.
    EXPECT_EQ(preset.parameterdata().parameters(0).values(2).string_value(), "Gain");
    EXPECT_TRUE(preset.parameterdata().submodules(0).fields().count("SubModule12"));
    EXPECT_EQ(preset.parameters(0).name(), "Freq");
    // An enum name that the enum does not have leaves the field unset.
    EXPECT_EQ(file.presetlist(1).sub_system_collection(), 0);
}

// Controller map files: both key spellings, wrappers, enum names or numbers.
TEST(JsonForm, ControllerMapFileReading)
{
    const char* text = R"({
      "maps": [{
        "mapName": "Default", "map_type": "QLX_TYPE_MIXDECK1_EQUALIZER", "plugin_id": "aret",
        "collection_id": 99, "visualization_type": "qlx_visualization_circle",
        "categories": ["QLX_CATEGORY_REVERB", 13], "linear_gain_input": 0.5, "auto_makeup": null,
        "supported_os": "SUPPORTED_OS_LINUX", "whatever": true,
        "parameters": [{"name": "Gain", "knob_mode": 11, "min_value": 0.1,
                        "haptic_points": [{"action": "HAPTIC_ACTION_SNAP", "center_position": 0.5, "power": 0}]}]
      }],
      "thumbnails": [{"version": "NATIVE", "image": {"width": 4, "data": "AAEC"}}]
    })";
    Halvorn::File::MXMap::File file;
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(text, &file, ReaderOptions()).ok());
    ASSERT_EQ(file.maps_size(), 1);
    const auto& map = file.maps(0);
    EXPECT_EQ(map.map_name(), "Default");
    EXPECT_EQ(map.map_type(), Halvorn::Data::Qlx::QLX_TYPE_MIXDECK1_EQUALIZER);
    EXPECT_EQ(static_cast<int>(map.collection_id()), 99);  // kept; readers judge the range
    EXPECT_EQ(map.visualization_type(), 0);                // lower-case name is not recognised
    ASSERT_EQ(map.categories_size(), 2);
    EXPECT_EQ(map.categories(0), Halvorn::Data::Qlx::QLX_CATEGORY_REVERB);
    // The text gives the number 13 here and the name in the entry before; both reach the same
    // enumerator.
    EXPECT_EQ(map.categories(1), Halvorn::Data::Qlx::QLX_CATEGORY_REVERB);
    EXPECT_TRUE(map.has_linear_gain_input());
    EXPECT_FLOAT_EQ(map.linear_gain_input().value(), 0.5f);
    // A JSON null leaves a wrapper field unset, just like the absent linear_gain_output.
    EXPECT_FALSE(map.has_auto_makeup());
    EXPECT_FALSE(map.has_linear_gain_output());
    EXPECT_EQ(map.supported_os(), Halvorn::File::MXMap::SUPPORTED_OS_LINUX);
    const auto& param = map.parameters(0);
    EXPECT_EQ(static_cast<int>(param.knob_mode()), 11);
    EXPECT_FALSE(param.has_id());
    EXPECT_FALSE(param.has_value());
    const auto& point = param.haptic_points(0);
    EXPECT_FALSE(point.has_top_position());
    // An explicit 0 still counts as present, so a reader can tell it from a missing key.
    EXPECT_TRUE(point.has_power());
    EXPECT_EQ(point.power(), 0.0f);
    // The explicit length is needed because the decoded data starts with a zero byte, where a
    // plain literal would end.
    EXPECT_EQ(file.thumbnails(0).image().data(), std::string("\x00\x01\x02", 3));
}

TEST(JsonForm, WebShopCatalogueKeepsTheLinuxField)
{
    Halvorn::Data::Litium::installers installers;
    installers.mutable_linux()->set_version("1.0");
    std::string json;
    ASSERT_TRUE(google::protobuf::util::MessageToJsonString(installers, &json).ok());
    // The default options print only set fields, without whitespace, so the exact text can be
    // compared.
    EXPECT_EQ(json, R"({"linux":{"version":"1.0"}})");
    Halvorn::Data::Litium::installers back;
    // No tolerant options here: a key that did not match the schema would fail the parse instead
    // of being dropped.
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(json, &back).ok());
    // Some compiler modes predefine linux as a macro, which would break this accessor call if the
    // macro were still in force here.
    EXPECT_EQ(back.linux().version(), "1.0");
}
