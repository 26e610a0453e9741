// The in-memory macro records: a macro drives follower parameters of modules through mapping
// curves. Kept by the engine's macro set and converted to and from their messages by the state
// converters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Halvorn
{
struct FollowerMappingPoint
{
    float fMacroValue = 0.0f;
    float fMappedValue = 0.0f;
};

enum FollowerMappingMode
{
    MODE_UNKNOWN = 0,
    MODE_CONTINOUS = 1,
    MODE_DISCRETE = 2,
};

struct MacroFollowerMapping
{
    int32_t iModuleId = 0;
    int32_t iFollowerParameter = 0;
    std::vector<FollowerMappingPoint> vxPoints;
    int32_t iMappingMode = MODE_UNKNOWN;
    bool bUnlinked = false;
};

struct MacroMetadata
{
    std::string sName;
    std::string sDescription;
    bool bBipolar = false;
    int32_t iControlAppearance = 0;
    float afColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t iVisualisation = 0;
};

struct Macro
{
    int32_t iId = 0;
    int32_t iOrder = -1;
    std::vector<MacroFollowerMapping> vxMappings;
    MacroMetadata xMetadata;
};

// One result of evaluating a macro: what a follower parameter becomes.
struct MacroFollowerValue
{
    int32_t iModuleId = 0;
    int32_t iFollowerParameter = 0;
    float fValue = 0.0f;
};
} // namespace Halvorn
