// The line-oriented text form of a controller map: a header of "PluginID:", "PluginName:" and
// similar keys, then blocks from "MapStart<name>" to "MapEnd" whose lines place one plug-in
// parameter (or meter) each through tags such as "<Control>(Gain)". ReadTextMap turns each
// completed block into one page table. The reader never throws and never reads past its input;
// values it cannot read are dropped, as is a block that the end of the text cuts off.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CHalvornPluginPagetable.h"

class IHalvornMapLookup;

// The module kind of a display-type name ("EQ" 5, "Comp" 6, ...; exact, case-sensitive), -1 for
// any name outside the table.
int32_t ModuleTypeFromName(std::string_view sName);

// Reads a whole text map and appends one page table per completed block, in file order. The
// format code and search mode are the loader's (in mode 1 only console blocks are kept); the
// source name is the folder entry the file was found through; the provider finds the plug-in.
void ReadTextMap(std::string_view sText, int32_t iFormat, int32_t iSearchMode, const std::string& sSourceName,
                 IHalvornMapLookup& xProvider, std::vector<CHalvornPluginPagetable>& vxPagetables);
