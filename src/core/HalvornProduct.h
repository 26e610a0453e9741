// The constants that make one deliverable out of the shared framework. Each product folder
// defines GetHalvornProduct(); the entry, the factory and the effect read it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CHalvornRigBay.h"

namespace Halvorn::Product {
struct ProductHookTable;
}

class CHalvornHWMapping;
class Project;

// A sub-module the product's default program carries for the older presets' sub-module
// configuration: the hosted plug-in's code, its control-surface map file, its module name and
// custom parameter names joined with " ### ", and its chunk bytes.
struct HalvornDefaultSubModule {
    std::string pluginId;
    std::string mapFile;
    std::string customNames;
    std::string chunk;
};

struct HalvornProductInfo {
    const char* name;             // bundle name, e.g. "BrackwenEQ"
    int32_t uniqueId;             // VST 2 unique identifier (four-character code)
    const char* productString;    // answered to the host's product-string request
    int32_t multistateCount;      // stored states of an instance
    bool sideChainSupport;        // external side-chain inputs exist (before the setting is read)
    bool alwaysUseMultiEngine;    // engine choice switches; off in every deliverable
    bool neverUseMultiEngine;
    bool allowNksEffect;          // effect class switch; off in every deliverable
    std::vector<float> defaultProgram;  // normalised values of program "Default", parameter order
    HalvornRigBayFactory rigBayFactory; // creates the product's circuit model for a rate
    bool surfaceClient = false;   // each instance talks to the surface's display program; off in every deliverable
    // The parameters (by name) that pitch bend and the modulation wheel drive from the start; none
    // in every deliverable.
    const char* pitchBendParameter = nullptr;
    const char* modulationWheelParameter = nullptr;
    // The hardware mapping of a multi-module engine (its modules, surface parameters and page
    // tables), which the preset database's page tables come from as well; none means the mapping
    // that every owner builds with the product's map source (the ProductHWMappingSource hook of
    // the product's hook table) over the installed map files. A test product gives a mapping
    // over page tables of its own here; none in every deliverable.
    CHalvornHWMapping* (*makeMultiEngineMapping)() = nullptr;
    // Engine configuration: the multi-module preload switches and map types, the macro set (off and empty in every deliverable).
    bool preloadMappedKeys = false;
    bool preloadByType = false;
    std::vector<int32_t> preloadTypes = {};
    bool macrosEnabled = false;
    // Analysis probes: how many general and equaliser probe slots of the engine's metering the
    // audio thread feeds (at most 6 each); none in every deliverable, whose probes keep their shape
    // with zero values.
    int32_t fedGeneralProbeSlots = 0;
    int32_t fedEqualiserProbeSlots = 0;
    // The tap factor of each custom-DSP and DSP-data probe position at each of the six rates;
    // none in every deliverable, whose factors are all 1.
    int32_t (*probeTapFactor)(int32_t position, int32_t rateIndex) = nullptr;
    // Project: the product's own project object; none means the framework's neutral one.
    std::unique_ptr<Project> (*makeProject)() = nullptr;
    // Sub-plug-in hosting: VST 2 ids of hosted plug-ins opened on the partner path; none in every deliverable.
    std::vector<int32_t> partnerPluginIds = {};
    // Programs: a program change leaves the sub-plug-in slots as they are instead of unloading
    // them and loading the incoming program's; off in every deliverable.
    bool skipProgramSlotReload = false;
    // Product hooks: replacements for the process (null: the built-in hooks).
    const Halvorn::Product::ProductHookTable* productHooks = nullptr;
    // Presets: the preset database takes the page tables of the mapping above (sub-plug-in
    // hosting), and the preset search adds no module tags; both off in every deliverable.
    bool presetSubPluginHosting = false;
    bool presetModuleTagsOff = false;
    // The default program's sub-modules, which a legacy record captured from the model carries
    // where the sub-module configuration of older presets is on; none in every deliverable.
    std::vector<HalvornDefaultSubModule> defaultSubModules = {};
    // Presets: an export into a ".wft" file makes the exported presets a Weft collection named
    // after the file and moves their user preset files to the Trash (only where the product hook
    // supports Weft packs); off in every deliverable.
    bool weftExport = false;
    // Settings: whether the Preset Collection settings and the DAW features setting exist, whether
    // the input-side Extended Features settings are left out, and the defaults of the west and
    // east Extended Features panels; off and false in every deliverable. The Preset Collection
    // window size is 1200 by 880 in every deliverable.
    bool settingsPresetCollection = false;
    int32_t presetCollectionWindowWidth = 1200;
    int32_t presetCollectionWindowHeight = 880;
    bool settingsDawFeatures = false;
    bool settingsWithoutInputSide = false;
    bool defaultWestPanel = false;
    bool defaultEastPanel = false;
    // Effect switches (host time, latency, instrument, host-parameter remapping, extra outputs); off in every deliverable.
    bool usesHostTempo = false;          // the host's tempo reaches the engine with each block
    bool usesHostTransport = false;      // the host's transport state reaches the engine with each block
    bool usesHostPosition = false;       // the host's song position reaches the engine with each block
    bool supportsMpe = false;            // answered to the host's "MPE" question
    bool perBlockLatency = false;        // the latency is reported to the host before every block
    bool isInstrument = false;           // the effect declares itself an instrument
    bool inputGainFeaturesOff = false;   // no input gain features (extended values 12 to 14)
    bool hostParameterRemapping = false; // host parameter indexes pass through a remapping table
    int32_t hostParameterCount = 0;      // with remapping: the parameter count the host sees
    std::vector<int32_t> initialParameterRemapping = {};  // with remapping: host index -> model index
    int32_t extraOutputCount = 0;        // outputs beyond the main pair, described as stereo pairs
    std::vector<std::string> extraOutputNames = {};  // labels of output pins 2 and on
};

const HalvornProductInfo& GetHalvornProduct();
