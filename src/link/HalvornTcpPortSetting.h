// The surface client's port setting, as the client registers it in the product group: an integer,
// hidden from the settings pages. Header-only, so that code which registers or reads the product
// group without the client uses the very same definition.
#pragma once

#include <cstdint>

#include "settings/CHalvornSettingDefinition.h"

inline CHalvornSettingDefinition HalvornTcpPortSetting(int32_t iPort)
{
    CHalvornSettingDefinition xPort = CHalvornSettingDefinition::MakeInteger("TCP_PORT_NR", "TCP Port Number", iPort);
    xPort.SetHidden(true);
    return xPort;
}
