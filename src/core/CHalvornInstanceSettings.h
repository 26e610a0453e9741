// The per-instance settings that travel in the host chunk beside the process state: window size,
// visible panels, the extended-features meter layout and the calibration flag; and the fourth
// panel byte, which stays in memory. The model keeps one record; the chunk's plug-in settings are
// captured from and applied to it. West and east panels start as the product's defaults.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct CHalvornInstanceSettings {
    int32_t iWindowSizeX = 0;
    int32_t iWindowSizeY = 0;
    bool bShowSouthPanel = false;
    bool bShowWestPanel = false;
    bool bShowEastPanel = false;
    bool bFourthPanelByte = false;
    std::map<std::string, int32_t> xMeterLayout;
    bool bCalibrationFlag = true;
};
