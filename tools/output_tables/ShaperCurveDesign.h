// Design of the output stage's two shaper curves (A and B, 10001 points each over inputs -1..+1).
//
// The static clipping curve S(s) = A(s) + B(s) is c(15 s + 0.006), where c is odd, the identity up
// to |v| = 5.17, exactly 6 from |v| = 6.87 on, and between them a monotone C1 knee (cubic Hermite
// segments) through the knee points the design gives:
//   c(5.394) = 5.38737, c(5.406) = 5.39866, c(5.506) = 5.49032, c(5.994) = 5.84042,
//   c(6.006) = 5.84642, c(6.506) = 5.98557, c(6.606) = 5.99337.
// Curve A is a C1 Hermite curve through the design's telling points of A (values at 0, +-0.05,
// +-0.1, +-0.2 ... +-1, slope 16.496 at 0, local extremes with zero slope at 0.5814, 0.8026,
// 0.9496, -0.5824, -0.8032, -0.9502); curve B = S - A. The point for +1 repeats the one before.
#pragma once

#include <vector>

namespace halvorn::output::tables {

struct ShaperCurves
{
    std::vector<float> a;   // 10001 points
    std::vector<float> b;   // 10001 points
};

// Builds both curves; aborts the generator with a message when a design property fails.
ShaperCurves DesignShaperCurves();

}   // namespace halvorn::output::tables
