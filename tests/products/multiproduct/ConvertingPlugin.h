// The display-number conversions of the converting test plug-in (ConvertingPlugin.cpp), for the
// tests that reach them through a host.
#pragma once

namespace converting {

// Value to display number: 100 x value plus the parameter index.
inline float ValueToNumber(int iIndex, float fValue) { return 100.0f * fValue + static_cast<float>(iIndex); }
// Display number to value: a two-hundredth of the number, plus a thousandth per parameter index.
inline float NumberToValue(int iIndex, float fNumber) { return fNumber / 200.0f + 0.001f * static_cast<float>(iIndex); }

}  // namespace converting
