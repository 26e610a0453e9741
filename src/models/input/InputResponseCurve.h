// The input stage's display curve: the linear magnitude of the filter section the control stage
// would compute for given Low Cut and High Cut values, at normalised frequencies of the 192 kHz
// circuit (x = f / 192000 at every host rate). Reads a fixed copy of the 192 kHz family's control
// tables; evaluates the section with the single-precision evaluator of HalvornComplex.h, which the
// equaliser's display also uses; allocates nothing, takes no lock.
#pragma once

#include <cstdint>

namespace halvorn::input {

struct ResponseCoefficients {
    float k[5];
    int cellLowNum, cellLowDen, cellHighNum, cellHighDen;
    float fracLowNum, fracLowDen, fracHighNum, fracHighDen;
};

// Coefficients from values[0] (Low Cut) and values[1] (High Cut), normalised; other entries are
// not read. Values outside 0..1 are taken as the nearest end, NaN as 0.
void ComputeResponseCoefficients(const float* values, int flag, ResponseCoefficients& record);

// Writes `count` magnitudes into out for the frequencies in x; a count of 0 or less writes nothing.
// Any count is served (in pieces of the routine's point list).
void ComputeResponseCurve(float* out, const float* x, int count, const float* values, int flag);

}  // namespace halvorn::input
