// The layout of the multi-module test product (MultiTestProduct.cpp), for its tests.
#pragma once

#include <string>
#include <vector>
struct HalvornProductInfo;
class CHalvornHWMapping;

namespace multiproduct
{
// The product's constants, which a test may change for its own run (and put back).
HalvornProductInfo& ProductForTests();

// Plug-in keys of the mapping and the eq's second layer.
inline constexpr const char* kEqKey = "eq";
inline constexpr const char* kDelayKey = "delay";
inline constexpr const char* kDriveKey = "drive";
inline constexpr const char* kEqAltLayer = "Alt";
// The name the eq's default page gives "EQ High", which the host is shown.
inline constexpr const char* kEqHighShownName = "EQ Treble";
// The eq's layer whose curve is measured on a second instance of the plug-in.
inline constexpr const char* kEqMeasuredLayer = "Measured";
// The key of the converting test plug-in's page, in the mapping ConvertingMapping makes.
inline constexpr const char* kConvertKey = "convert";
// The key of a page whose plug-in is not there, in the mapping MappingWithMissingPlugin makes.
inline constexpr const char* kMissingKey = "missing";

constexpr int kModuleCount = 4;
constexpr int kEmptyModule = 3;

// Model (and surface) parameters.
enum Parameter
{
    kEqLow = 0,
    kEqHigh = 1,
    kDelayGain = 2,
    kDrive = 3,
    kTrim = 4,
    kSlotBase = 9,   // the slot parameters of modules 0..3
};

// The order the host sees the parameters in.
inline constexpr int kHostOrder[] = {kDelayGain, kEqLow, kEqHigh, kDrive, kTrim};
constexpr int kHostParameterCount = 5;

// The product's hooks record their calls here; a sub-plug-in key "alias-<key>" is loaded as <key>.
std::vector<std::string>& HookCalls();

// Where the three plug-ins are (the build passes the paths).
const char* EqPluginPath();
const char* DelayPluginPath();
const char* DrivePluginPath();
const char* ConvertPluginPath();

// The product's mapping with one more page: "Drive" on parameter 0 of the converting test plug-in.
CHalvornHWMapping* ConvertingMapping();
// The product's mapping with one more page: "Drive" on a plug-in whose file is not there.
CHalvornHWMapping* MappingWithMissingPlugin();
}  // namespace multiproduct
