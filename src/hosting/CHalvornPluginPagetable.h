// The page table that describes one hosted plug-in to the hosting side: its key and names, the
// kind of module it is, the gains and the threshold the host applies around it, and its parameter
// maps. The control-surface mapping builds these from its map files; every hosted plug-in keeps a
// copy of the one it was loaded with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One parameter map of a page table.
struct CHalvornParamMapValue {
    int32_t index = -1;  // the hosted parameter index; -1 when none
    std::string name;
    int32_t maps_to = -1;
    int32_t id = -1;
    float value = 0.0f;
    float bypass_value = -1.0f;  // below -0.5: none
    bool is_subsystem_index = false;
    float set_value_for_display = -1.0f;
    bool is_virtual = false;  // a parameter of the hosting side, not of the plug-in
};

struct CHalvornPluginPagetable {
    std::string plugin_id;
    std::string plugin_name;
    std::string display_name;
    std::string map_name;
    int32_t map_type = -1;  // a Halvorn.Data.Qlx.Type value
    float auto_makeup = 0.0f;
    float external_threshold = 0.0f;
    float linear_gain_input = 1.0f;
    float linear_gain_output = 1.0f;
    bool estimate_display_curves = false;
    bool estimate_gr_meter = false;
    std::vector<CHalvornParamMapValue> parameter_maps;
    std::vector<CHalvornParamMapValue> meter_maps;
};
