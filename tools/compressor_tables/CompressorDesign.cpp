/*
 * Turns design parameters, given filter coefficients and short knot lists into the constant tables
 * of a compressor and the tables of its display. The curve functions interpolate their knots with
 * a shape-preserving cubic, and BuildTables samples them over fixed point grids, next to filters,
 * knob curves and a grid of time constants. Inside BuildTables the order matters: the state block
 * is filled before the coefficient table copies it, and the control table before the control block
 * takes its first grid block. The display functions take no parameters and build their curves
 * separately, from decibel knots and two given rows. All results are returned by value.
 */
#include "CompressorDesign.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace halvorn::compressor::design {
namespace {

// Monotone piecewise-cubic interpolation (Fritsch-Carlson); constant outside the knots.
class Pchip
{
public:
    // Needs at least two knots, with x strictly increasing and as many y as x: each interval width
    // is a divisor, and the end slopes read the first and last interval.
    Pchip(std::vector<double> x, std::vector<double> y) : m_x(std::move(x)), m_y(std::move(y))
    {
        const size_t n = m_x.size();
        std::vector<double> h(n - 1), delta(n - 1);
        for (size_t i = 0; i + 1 < n; ++i)
        {
            h[i] = m_x[i + 1] - m_x[i];
            delta[i] = (m_y[i + 1] - m_y[i]) / h[i];
        }
        m_d.assign(n, 0.0);
        // Each end takes the plain slope of its only neighbouring interval; interior knots are
        // handled in the loop.
        m_d[0] = delta[0];
        m_d[n - 1] = delta[n - 2];
        for (size_t i = 1; i + 1 < n; ++i)
        {
            // Where the data turns or is flat on one side, the slope is zero, so the curve peaks
            // exactly at the knot. LimitCurve, for instance, rises to 17.158 at 0.5 and then
            // falls, and never exceeds 17.158. The test also keeps zero out of the divisions
            // below.
            if (delta[i - 1] * delta[i] <= 0.0)
                m_d[i] = 0.0;
            else
            {
                // Weighted harmonic mean of the two neighbouring slopes. It leans towards the
                // smaller slope, which keeps a steep interval from making a gentle neighbour
                // overshoot.
                const double w1 = 2 * h[i] + h[i - 1], w2 = h[i] + 2 * h[i - 1];
                m_d[i] = (w1 + w2) / (w1 / delta[i - 1] + w2 / delta[i]);
            }
        }
        // End slopes: keep the shape (no overshoot at the ends).
        if (m_d[0] * delta[0] <= 0.0)
            m_d[0] = 0.0;
        if (m_d[n - 1] * delta[n - 2] <= 0.0)
            m_d[n - 1] = 0.0;
    }
    double operator()(double t) const
    {
        if (t <= m_x.front())
            return m_y.front();
        if (t >= m_x.back())
            return m_y.back();
        // upper_bound finds the first knot above t, so one before it is the knot at or below t.
        // The two early returns guarantee that both i and i + 1 exist.
        const size_t i = static_cast<size_t>(std::upper_bound(m_x.begin(), m_x.end(), t) - m_x.begin()) - 1;
        const double h = m_x[i + 1] - m_x[i];
        const double s = (t - m_x[i]) / h;
        // Cubic Hermite weights on s in 0 to 1. The slope terms are multiplied by h below because
        // the slopes are per unit of x, not per unit of s.
        const double h00 = (1 + 2 * s) * (1 - s) * (1 - s), h10 = s * (1 - s) * (1 - s), h01 = s * s * (3 - 2 * s),
                     h11 = s * s * (s - 1);
        return h00 * m_y[i] + h10 * h * m_d[i] + h01 * m_y[i + 1] + h11 * h * m_d[i + 1];
    }

private:
    std::vector<double> m_x, m_y, m_d;
};

// Takes its list by value and changes that copy. Levels must be above zero, which is why the knot
// lists start at 1e-5 and not at 0.
std::vector<double> Log10(std::vector<double> v)
{
    for (double& x : v)
        x = std::log10(x);
    return v;
}

// A rectifier curve from its knots on each side (levels |y|, values), read on log10 |y|.
double Rectifier(double y, const Pchip& pos, const Pchip& neg)
{
    // The floor matches the first knot, so quieter levels read that knot's value and log10 never
    // sees zero. A level of exactly 0 takes the positive side, so the result steps slightly
    // between the two sides there.
    const double a = std::max(std::fabs(y), 1e-5);
    return y >= 0.0 ? pos(std::log10(a)) : neg(std::log10(a));
}

// The signed key level that point P of a curve on the octave coordinate stands for.
double LevelOfPoint(int P)
{
    // Points 97 to 189 run from +1 down to 0, and points 1 to 93 run from 0 to -1. Each octave has
    // four points, evenly spaced in level within the octave. Below 2^-22 the spacing is linear, so
    // that zero can be reached.
    if (P >= 97)
    {
        if (P == 97)
            return 1.0;
        if (P > 185)
            return (189 - P) / 4.0 * std::ldexp(1.0, -22);
        const int q = P - 97;
        // e is q / 4 rounded up and f the remainder in quarters. P = 98 gives q = 1, e = 1, f =
        // 0.75 and a level of 1.75 / 2 = 0.875; P = 101 gives q = 4, e = 1, f = 0 and 0.5.
        const int e = (q + 3) / 4;
        const double f = e - q / 4.0;
        return std::ldexp(1.0 + f, -e);
    }
    // Points 94 to 96 lie between the two halves and are held at point 93, which is -1.
    const int P2 = std::min(P, 93);
    if (P2 < 5)
        return -(std::max(P2, 1) - 1) / 4.0 * std::ldexp(1.0, -22);
    const int q = 93 - P2;
    // For P2 = 93, q is 0, so e = 1 and f = 1, giving -(2 / 2) = -1. The other points mirror the
    // positive half.
    const int e = std::max(1, (q + 3) / 4);
    const double f = e - q / 4.0;
    return -std::ldexp(1.0 + f, -e);
}

// Stores the integer's bits, not its value as a float: the slot must be read back as a 32-bit
// integer. A plain assignment would store a different bit pattern.
void PutInt(std::vector<float>& v, size_t i, int32_t x) { std::memcpy(&v[i], &x, sizeof x); }

// ---- given filter coefficients ----
struct Filters
{
    float up5[5];     // section 5 of the up-sampler (sections 1-4 are shared below)
    // Has the same first two values as up5 and differs in the last three, which are about 474
    // times smaller. That scale is why section 5 is kept apart from the shared ones.
    float down5[5];   // section 5 of the down-sampler
    float key[5], keyHp[3], input[5], shelf[3], outHp[3], outFilter[5];
};

// Each row is written to both the up-sampler and the down-sampler, so a change here alters both.
const float kUp44[4][5] = {{0.24771552f, -0.9367644f, 0.09792118f, 0.018903062f, 0.09792118f},
                           {0.4438104f, -0.608076f, 0.1904752f, 0.12261362f, 0.1904752f},
                           {0.6334534f, -0.3763976f, 0.15874277f, 0.1940709f, 0.15874277f},
                           {0.3083948f, -0.79642564f, 0.18400726f, 0.0597905f, 0.18400726f}};
const float kUp48[4][5] = {{0.24771552f, -0.9367644f, 0.032216277f, 0.039385993f, 0.032216277f},
                           {0.4438104f, -0.608076f, 0.2605623f, 0.0502999f, 0.2605623f},
                           {0.6334534f, -0.3763976f, 0.1980123f, 0.12746544f, 0.1980123f},
                           {0.7891424f, -0.19308679f, 0.10350874f, 0.19447753f, 0.10350874f}};

// Indexed by the numeric value of Rate, so the rows must stay in the enumerators' order. Rows with
// empty up5 and down5 hold zeros there, and only the oversampled branch of BuildTables reads those
// two fields.
const Filters kFilters[kRateCount] = {
    // 44.1 kHz
    {{0.7891424f, -0.19308679f, 240.61844f, 452.08624f, 240.61844f},
     {0.7891424f, -0.19308679f, 0.5073398f, 0.95321596f, 0.5073398f},
     {0.90215045f, 2.810155f, 2.011708f, -3.3058536f, -2.7004797f},
     {0.9999041f, 1.121084e-14f, -0.0001630877f},
     {0.9021505f, 2.8101552f, 2.0117083f, -3.3058536f, -2.7004797f},
     {-2.0076315f, -0.6790439f, -0.35216504f},
     {0.99975073f, -1.02131845e-16f, -0.0004985412f},
     {1.1233404f, 0.08055063f, 0.0020474677f, -0.06937553f, -0.0017069353f}},
    // 48 kHz
    {{0.3083948f, -0.79642564f, 761.93286f, 247.57909f, 761.93286f},
     {0.3083948f, -0.79642564f, 1.6065222f, 0.52201617f, 1.6065222f},
     {0.9093858f, 2.7945075f, 1.9514717f, -3.2588003f, -2.6196196f},
     {0.9999107f, 1.029431e-14f, -0.00014983781f},
     {0.90938586f, 2.7945077f, 1.9514718f, -3.2588003f, -2.6196196f},
     {-2.0087845f, -0.63292664f, -0.3282478f},
     {0.999771f, -1.5672142e-16f, -0.000458044f},
     {1.1232339f, 0.07405984f, 0.0017330695f, -0.06378946f, -0.0014448275f}},
    // 88.2 kHz
    {{}, {},
     {0.90215045f, 2.8101549f, 2.011708f, -3.3058536f, -2.7004797f},
     {0.9999041f, 1.121084e-14f, -0.00016308769f},
     {0.90215051f, 2.8101552f, 2.0117083f, -3.3058536f, -2.7004797f},
     {-2.0076315f, -0.67904389f, -0.35216504f},
     {0.99975073f, -1.0213184e-16f, -0.00049854122f},
     {0.059636395f, 0.0042763078f, 0.00010869688f, -0.06937553f, -0.0017069353f}},
    // 96 kHz
    {{}, {},
     {0.9093858f, 2.7945075f, 1.9514717f, -3.2588003f, -2.6196196f},
     {0.99991071f, 1.029431e-14f, -0.00014983781f},
     {0.90938586f, 2.7945077f, 1.9514718f, -3.2588003f, -2.6196196f},
     {-2.0087845f, -0.63292664f, -0.32824779f},
     {0.999771f, -1.5672142e-16f, -0.000458044f},
     {0.05963074f, 0.0039317217f, 9.2005968e-05f, -0.063789457f, -0.0014448275f}},
    // 176.4 kHz
    {{}, {},
     {0.95041686f, 2.635427f, 1.4691867f, -2.8564401f, -1.9722091f},
     {0.99994487f, 5.6089167e-15f, -8.1547172e-05f},
     {0.95041692f, 2.6354272f, 1.4691868f, -2.8564401f, -1.9722091f},
     {-2.0153003f, -0.37229967f, -0.19308168f},
     {0.99987537f, -8.1423583e-17f, -0.00024930167f},
     {0.059601471f, 0.0021477612f, 2.7644583e-05f, -0.034857992f, -0.00043412024f}},
    // 192 kHz
    {{}, {},
     {0.95329785f, 2.6054945f, 1.3977975f, -2.7920403f, -1.8763776f},
     {0.99994814f, 5.2068538e-15f, -7.4921714e-05f},
     {0.95329797f, 2.6054947f, 1.3977976f, -2.7920403f, -1.8763776f},
     {-2.0159888f, -0.34475455f, -0.17879626f},
     {0.9998855f, -1.0972126e-16f, -0.00022904822f},
     {0.059598617f, 0.0019739743f, 2.3367635e-05f, -0.032038532f, -0.00036695666f}},
};

const float kThresholdGains[11] = {0.0f,        0.025118865f, 0.063095734f, 0.15848932f, 0.39810717f, 1.0f,
                                   1.7378008f, 3.0199518f,   5.2480745f,   9.1201086f,  15.848932f};
// Gain grid by release point r, attack point a, mode point m: [r][a][m].
const float kGainGrid[3][3][3] = {{{1.13335f, 1.1343f, 0.7942f}, {1.41075f, 1.4193f, 0.7372f}, {1.47535f, 1.51715f, 0.7524f}},
                                  {{1.03455f, 1.026f, 0.8968f}, {1.14f, 1.1229f, 1.01175f}, {1.2236f, 1.20555f, 1.0184f}},
                                  {{0.95f, 0.9329f, 0.8759f}, {1.0336f, 1.0393f, 0.95f}, {1.05165f, 1.0621f, 0.95f}}};

// Gives 25 points: k / 23 up to 22 / 23, then top twice. Both callers pass a top just under 1, so
// the curve never reaches 1, and the repeated last point gives point 23 a right-hand neighbour.
std::vector<float> KnobCurve(float top)
{
    std::vector<float> v(25);
    for (int k = 0; k <= 22; ++k)
        v[static_cast<size_t>(k)] = static_cast<float>(k) / 23.0f;
    v[23] = v[24] = top;
    return v;
}

// One 192-float block of the coefficient grid: the working group (a copy of level point 0) and
// 31 level points of (w0, w1, w2, w3, w4, w5).
void GridBlock(float* out, int a, int r, int m, double fc, const DesignParameters& p)
{
    // Each step of a or r multiplies the time by a fixed factor, and the mode scales both times.
    // The base times and factors must be positive, because the logarithms below are taken of these
    // products.
    const double ta = p.dAttack * std::pow(kAttackStep, a) * kModeTime[m];
    const double tr = p.dRelease * std::pow(kReleaseStep, r) * kModeTime[m];
    for (int j = 0; j <= 30; ++j)
    {
        const double t = (j - 15) / 15.0;
        // Level points 0 to 15 use the release time alone, points 23 to 30 the attack time alone,
        // and those between move from one to the other. At j = 19, t is 4 / 15 and the blend is 8
        // / 15.
        const double blend = t <= 0.0 ? 0.0 : std::min(1.0, 2.0 * t);
        // Blending the logarithms makes the time change by equal ratios, not equal differences,
        // between release and attack.
        const double tau = std::exp(std::log(tr) + (std::log(ta) - std::log(tr)) * blend);
        // Decay per sample for time constant tau at rate fc. Because w1 carries the factor 1 - w0,
        // the ratio w1 / (1 - w0) stays at dDetectorGain whatever the time constant.
        const double w0 = std::exp(-1.0 / (tau * fc));
        const double w1 = p.dDetectorGain * (1.0 - w0);
        // The first six floats are left for the working group, so 6 + 31 * 6 = 192 floats are
        // written in all.
        float* g = out + 6 + 6 * j;
        g[0] = static_cast<float>(w0);
        g[1] = static_cast<float>(w1);
        g[2] = 1.0f;
        g[3] = static_cast<float>(0.5002 * w1);
        g[4] = static_cast<float>(-kLevelSlope / p.dDetectorGain);
        g[5] = static_cast<float>(kLevelSlope);
    }
    // Has to follow the loop, as it copies level point 0, which holds pure release values.
    for (int i = 0; i < 6; ++i)
        out[i] = out[6 + i];
}

}   // namespace

double LimitCurve(double y)
{
    // Built on the first call and then reused, which is possible because no knot depends on a
    // parameter. The negative side has its own knots, so the curve is not symmetric.
    static const Pchip pos(Log10({1e-5, 0.01, 0.1, 0.2, 0.25, 0.35, 0.5, 0.75, 1.0}),
                           {0.00048, 0.00060, 0.00069, 0.0986, 0.829, 9.834, 17.158, 16.342, 15.947});
    static const Pchip neg(Log10({1e-5, 0.01, 0.1, 0.25, 0.35, 0.5, 0.75, 1.0}),
                           {-0.00045, -0.00058, -0.00087, 0.0435, 1.987, 12.888, 16.187, 15.735});
    return Rectifier(y, pos, neg);
}

// The interpolators are rebuilt on each call because one knot on each side depends on p; making
// them static would freeze the first caller's knee. The negative knee is scaled by the ratio of
// the two sides' values at level 0.1. A dCompressKnee outside 0.00067 to 1.476 would make the
// positive curve turn back at that knot.
double CompressCurve(double y, const DesignParameters& p)
{
    const Pchip pos(Log10({1e-5, 0.01, 0.05, 0.1, 0.2, 0.25, 0.35, 0.5, 0.75, 1.0}),
                    {0.00056, 0.00067, p.dCompressKnee, 1.476, 5.134, 6.980, 10.441, 13.795, 15.344, 15.330});
    const Pchip neg(Log10({1e-5, 0.01, 0.05, 0.1, 0.25, 0.35, 0.5, 0.75, 1.0}),
                    {-0.00036, -0.00045, p.dCompressKnee * (0.509 / 1.476), 0.509, 4.035, 6.695, 11.348, 12.985, 13.026});
    return Rectifier(y, pos, neg);
}

// Defined for x from -1 to 1 and constant outside. Knot pairs with equal values, such as -0.5 and
// -0.1, give exactly flat stretches because their slopes become zero.
double GainCurve(double x)
{
    static const Pchip g({-1.0, -0.55, -0.5, -0.1, -0.08, -0.047, -0.01, 0.0, 0.1, 0.2, 0.5, 0.8, 1.0},
                         {0.00106, 0.00106, 0.0085, 0.0085, 0.0136, 4.57, 2.43, 2.15, 0.948, 0.595, 0.263, 0.105,
                          -0.00032});
    return g(x);
}

Tables BuildTables(Rate e, const DesignParameters& p)
{
    Tables t;
    const bool os = IsOversampled(e);
    // Positions in coef are those of the oversampled layout. At the other rates the sections
    // before the key filter are left out, so every position moves down by this amount.
    const int sh = os ? 0 : kHighShift;
    const Filters& f = kFilters[static_cast<int>(e)];
    for (int i = 0; i < kTableCount; ++i)
        t[static_cast<size_t>(i)].assign(static_cast<size_t>(TableElements(e, i)), 0.0f);

    // Table 2: state block; table 8: filter states (zeros).
    std::vector<float>& S = t[1];
    if (os)
    {
        // The two layouts place the same constants differently: the weights, clamps and gain grid
        // default sit ten slots lower in the branch below. Slots not named here keep the zeros
        // from assign.
        S[16] = S[18] = S[22] = S[23] = S[24] = 1.0f;
        S[26] = S[27] = k::kLimitWeightOff;
        S[28] = S[29] = k::kClamp;
        S[34] = k::kGainGridDefault;
    }
    else
    {
        S[6] = S[7] = S[8] = S[9] = S[12] = S[13] = S[14] = S[15] = 1.0f;
        S[16] = S[17] = k::kLimitWeightOff;
        S[18] = S[19] = k::kClamp;
        S[24] = k::kGainGridDefault;
    }

    // Table 1: coefficient table.
    std::vector<float>& T = t[0];
    // Takes a position in the oversampled layout and applies the shift itself, so callers must not
    // subtract sh first.
    auto put = [&](int at, const float* v, int n) {
        for (int i = 0; i < n; ++i)
            T[static_cast<size_t>(at - sh + i)] = v[i];
    };
    if (os)
    {
        const float(*up)[5] = e == Rate::k44 ? kUp44 : kUp48;
        for (int s = 0; s < 4; ++s)
        {
            put(coef::kUpSampler + 5 * s, up[s], 5);
            put(coef::kDownSampler + 5 * s, up[s], 5);
        }
        // Section 5 follows the four shared sections of five floats, hence the offset of 20.
        put(coef::kUpSampler + 20, f.up5, 5);
        put(coef::kDownSampler + 20, f.down5, 5);
    }
    put(coef::kKeyFilter, f.key, 5);
    put(coef::kKeyHighPass, f.keyHp, 3);
    put(coef::kInputFilter, f.input, 5);
    put(coef::kOutputShelf, f.shelf, 3);
    put(coef::kOutputHighPass, f.outHp, 3);
    put(coef::kOutputFilter, f.outFilter, 5);
    for (int P = 0; P < coef::kCurvePoints; ++P)
    {
        // Point 0 repeats point 1, which is level 0, and the gap points 94 to 96 repeat point 93,
        // so no entry of either curve is left at its initial zero.
        const int src = P == 0 ? 1 : (P >= 94 && P <= 96 ? 93 : P);
        const double y = LevelOfPoint(src);
        T[static_cast<size_t>(coef::kLimitCurve - sh + P)] = static_cast<float>(LimitCurve(y));
        T[static_cast<size_t>(coef::kCompressCurve - sh + P)] = static_cast<float>(CompressCurve(y, p));
    }
    const std::vector<float> knob = KnobCurve(0.99999899f);
    put(coef::kLevelKnob, knob.data(), 25);
    PutInt(T, static_cast<size_t>(coef::kRowStride - sh), 1);
    // Writes 31 axis points, one for each level point of a grid block, each stored twice in a row.
    for (int i = 0; i <= 30; ++i)
        T[static_cast<size_t>(coef::kLevelAxis - sh + 2 * i)] = T[static_cast<size_t>(coef::kLevelAxis - sh + 2 * i + 1)] =
            static_cast<float>(i) / 30.0f;
    // Index 5000 is x = 0 and one step is 0.0002, so the peak knot at x = -0.047 falls exactly on
    // index 4765.
    for (int i = 0; i < coef::kGainPoints; ++i)
        T[static_cast<size_t>(coef::kGainCurve - sh + i)] = static_cast<float>(GainCurve((i - 5000) / 5000.0));
    // The state copy moves down by a further 25 at the rates without oversampling, on top of the
    // shift used for the other positions.
    const int copyState = os ? coef::kStateCopy : coef::kStateCopy - kHighShift - 25;
    for (size_t i = 0; i < S.size(); ++i)
        T[static_cast<size_t>(copyState) + i] = S[i];
    // The state copy must be followed by exactly as many floats as the filter state table holds,
    // and these stay zero. A changed table size or offset that breaks this fit throws here.
    if (static_cast<size_t>(copyState) + S.size() + t[7].size() != T.size())
        throw std::logic_error("coefficient table layout");

    // Table 3: control table.
    std::vector<float>& CT = t[2];
    // Zero at points 0 and 1, then a straight line: point 2 is 0.6626 and point 19 is about
    // 11.927. Point 20 is written out but lies on the same line, since 19 * 0.66259235 is about
    // 12.58925.
    for (int k = 0; k <= 20; ++k)
        CT[static_cast<size_t>(ctab::kExtKeyGain + k)] = k < 2 ? 0.0f : (k == 20 ? 12.589254f : 0.66259235f * static_cast<float>(k - 1));
    // Repeats the last point, so that reading point 20 together with its right-hand neighbour
    // still gives the end value.
    CT[ctab::kExtKeyGain + 21] = CT[ctab::kExtKeyGain + 20];
    CT[ctab::kBypass] = 1.0f;
    for (int k = 0; k <= 101; ++k)
        CT[static_cast<size_t>(ctab::kIntKeyWeight + k)] = k <= 4 ? 1.0f : 0.0f;
    for (int k = 0; k < 11; ++k)
        CT[static_cast<size_t>(ctab::kThresholdGain + k)] = kThresholdGains[k];
    CT[ctab::kThresholdGain + 11] = kThresholdGains[10];
    CT[ctab::kIntMix] = 1.0f;
    // The two lists mirror each other: the constants change places between entries 1 and 2, so the
    // limit and compress weights must be edited together.
    const float lw[4] = {k::kLimitWeightOff, k::kLimitWeightOff, k::kClamp, k::kClamp};
    const float cw[4] = {k::kClamp, k::kClamp, k::kLimitWeightOff, k::kLimitWeightOff};
    for (int k = 0; k < 4; ++k)
    {
        CT[static_cast<size_t>(ctab::kLimitWeight + k)] = lw[k];
        CT[static_cast<size_t>(ctab::kCompressWeight + k)] = cw[k];
    }
    const double fc = CircuitRate(e);
    for (int m = 0; m < 3; ++m)
        for (int r = 0; r < 21; ++r)
            for (int a = 0; a < 11; ++a)
                GridBlock(&CT[static_cast<size_t>(ctab::kGrid + (a + 11 * r + 231 * m) * ctab::kBlock)], a, r, m, fc, p);
    for (int d = 0; d < 3; ++d)
    {
        for (int k = 0; k < 25; ++k)
        {
            CT[static_cast<size_t>(ctab::kGridKnobs + 25 * d + k)] = knob[static_cast<size_t>(k)];
            CT[static_cast<size_t>(ctab::kGainKnobs + 25 * d + k)] = knob[static_cast<size_t>(k)];
        }
    }
    // In the main grid the axes run attack, release, mode; in the gain grid they run mode, attack,
    // release. The same d therefore means a different axis in each.
    const int strides[3] = {1, 11, 231}, gstrides[3] = {1, 3, 9};
    for (int d = 0; d < 3; ++d)
    {
        PutInt(CT, static_cast<size_t>(ctab::kGridStrides + d), strides[d]);
        PutInt(CT, static_cast<size_t>(ctab::kGainStrides + d), gstrides[d]);
    }
    // Each axis stores its points plus a repeated last one, all in pairs: 12 * 2 = 24 floats, then
    // 22 * 2 = 44, which puts the third axis at 68. That axis reads 0, 0, 0.5, 0.5, 1, 1, 1, 1.
    const int points[3] = {11, 21, 3}, offs[3] = {0, 24, 68};
    for (int d = 0; d < 3; ++d)
        for (int k = 0; k <= points[d]; ++k)
        {
            const float v = static_cast<float>(std::min(k, points[d] - 1)) / static_cast<float>(points[d] - 1);
            CT[static_cast<size_t>(ctab::kGridAxes + offs[d] + 2 * k)] = v;
            CT[static_cast<size_t>(ctab::kGridAxes + offs[d] + 2 * k + 1)] = v;
        }
    for (int r = 0; r < 3; ++r)
        for (int a = 0; a < 3; ++a)
            for (int m = 0; m < 3; ++m)
                CT[static_cast<size_t>(ctab::kGainGrid + m + 3 * a + 9 * r)] = kGainGrid[r][a][m];
    for (int d = 0; d < 3; ++d)
        for (int k = 0; k < 4; ++k)
        {
            // Three points at 0, 0.5 and 1, with the last repeated, so each axis takes eight
            // floats.
            const float v = static_cast<float>(std::min(k, 2)) / 2.0f;
            CT[static_cast<size_t>(ctab::kGainAxes + 8 * d + 2 * k)] = v;
            CT[static_cast<size_t>(ctab::kGainAxes + 8 * d + 2 * k + 1)] = v;
        }

    // Table 4: control state (the eight defaults, then zeros).
    const float defaults[8] = {1.0f, 0.5f, 0.1f, 0.0f, 0.1f, 1.0f, 0.0f, 1.0f};
    for (int i = 0; i < 8; ++i)
        t[3][static_cast<size_t>(i)] = defaults[i];

    // Table 5: control block as the stages give it for smoothed inputs of 0.
    std::vector<float>& CB = t[4];
    // The gains and weights below repeat entry 0 of the matching control table curves. If one of
    // those first entries changes, the value here has to change with it.
    CB[cblk::kChange] = 1.0f;
    CB[cblk::kExtKeyGain] = 0.0f;
    CB[cblk::kBypassWeight] = 1.0f;
    CB[cblk::kIntKeyWeight] = 1.0f;
    CB[cblk::kThresholdGain] = 0.0f;
    CB[cblk::kIntMix] = 1.0f;
    CB[cblk::kLimitWeight] = k::kLimitWeightOff;
    CB[cblk::kCompressWeight] = k::kClamp;
    // Takes the block for a = r = m = 0, which is why the grid has to be filled by now.
    for (int i = 0; i < ctab::kBlock; ++i)
        CB[static_cast<size_t>(cblk::kWork + i)] = CT[static_cast<size_t>(ctab::kGrid + i)];
    CB[cblk::kGainGrid] = k::kGainGridDefault;

    // Table 6: feedback values; table 7: audio scalar.
    t[5][0] = 0.0f;
    t[5][1] = 1.0f;
    return t;
}

// ---- display ----
namespace {

// Point 38 is 0 dB and point 1 is -72 dB, about 1.946 dB apart.
double InputDb(int j) { return (j - 38) * 72.0 / 37.0; }

// Piecewise linear through knots (h, value).
double Knots(const std::vector<std::pair<double, double>>& k, double h)
{
    if (h <= k.front().first)
        return k.front().second;
    for (size_t i = 1; i < k.size(); ++i)
        if (h <= k[i].first)
            return k[i - 1].second + (k[i].second - k[i - 1].second) * (h - k[i - 1].first) / (k[i].first - k[i - 1].first);
    return k.back().second;
}

}   // namespace

// Returns 3 modes of 21 threshold lines with 78 points each. Only points 1 to 38 carry the curve;
// the rest repeat its ends.
std::vector<float> BuildDisplayTable()
{
    // Given rows.
    static const double kRow0h10[38] = {-79.52, -73.20, -69.34, -66.63, -64.46, -62.44, -60.47, -58.52, -56.57, -54.63,
                                        -52.68, -50.74, -48.79, -46.84, -44.90, -42.95, -41.01, -39.06, -37.11, -35.18,
                                        -33.46, -32.29, -31.23, -30.22, -29.37, -28.51, -27.69, -26.91, -26.16, -25.43,
                                        -24.72, -24.01, -23.31, -22.62, -21.92, -21.21, -20.49, -19.89};
    static const double kRow2h20[38] = {-72.15, -70.19, -68.25, -66.30, -64.36, -62.41, -60.46, -58.52, -56.57, -54.63,
                                        -52.68, -50.74, -48.79, -46.95, -45.93, -45.29, -44.89, -44.53, -44.20, -43.90,
                                        -43.58, -43.30, -43.01, -42.69, -42.35, -41.97, -41.59, -41.25, -40.96, -40.73,
                                        -40.52, -40.35, -40.20, -40.06, -39.98, -39.91, -39.83, -39.80};
    // Unity curve: input - 0.14 dB (-72.14055 at point 1, -0.140621 at point 38).
    auto unity = [](int j) { return InputDb(j) - 0.14055 - 0.000071 * (j - 1) / 37.0; };
    // Output at 0 dB input by mode line, at threshold lines 0, 5, 10, 15, 20 (given), and the
    // first point more than 0.1 dB below unity (given at a few lines, linear between).
    const std::vector<std::pair<double, double>> top[3] = {
        {{0, 0.14}, {1, 0.14}, {2, 0.3}, {5, 7.66}, {10, 19.89}, {15, 30.49}, {20, 41.58}},
        {{0, 0.14}, {1, 0.14}, {2, 0.4}, {5, 8.18}, {10, 20.36}, {15, 30.55}, {20, 41.58}},
        {{0, 0.14}, {4, 0.14}, {5, 2.25}, {10, 18.10}, {15, 28.68}, {20, 39.80}}};
    // Input level in dB at which reduction starts, by threshold line; it falls as the line number
    // rises.
    const std::vector<std::pair<double, double>> onset[3] = {{{2, 0.0}, {10, -33.0}, {20, -54.0}},
                                                             {{2, -2.0}, {10, -33.0}, {20, -54.0}},
                                                             {{5, -2.0}, {9, -19.0}, {20, -47.0}}};
    // Extra reduction at the bottom of the range (the low-level dip of the first two modes): the
    // shape of the given row (mode line 0, line 10), scaled so that -72 dB reads the given outputs.
    const std::vector<std::pair<double, double>> dip[3] = {
        {{1, 0.0}, {10, 1.0}, {20, (82.46 - 72.14) / (79.52 - 72.14055)}},
        {{1, 0.0}, {20, (72.90 - 72.14) / (79.52 - 72.14055)}},
        {{0, 0.0}, {20, 0.0}}};
    std::vector<double> dipShape(78, 0.0);
    for (int j = 1; j <= 38; ++j)
        dipShape[static_cast<size_t>(j)] = j <= 8 ? std::max(0.0, unity(j) - kRow0h10[j - 1]) : 0.0;
    dipShape[0] = dipShape[1];

    std::vector<float> out(static_cast<size_t>(3 * 21 * 78));
    for (int m = 0; m < 3; ++m)
        for (int h = 0; h <= 20; ++h)
        {
            double c[78];
            // These are the lines where top still reads 0.14, which means no reduction, so the
            // unity curve is used as it is.
            const bool unityLine = h <= 1 || (m == 2 && h <= 4);
            for (int j = 1; j <= 38; ++j)
            {
                double v = unity(j);
                // The two given rows are used exactly. Their last values, -19.89 and -39.80, agree
                // with the top knots for the same lines, so neighbouring lines fit them at 0 dB.
                if (m == 0 && h == 10)
                    v = kRow0h10[j - 1];
                else if (m == 2 && h == 20)
                    v = kRow2h20[j - 1];
                else if (!unityLine)
                {
                    const double gr0 = Knots(top[m], h) - 0.14;
                    double T = Knots(onset[m], h);
                    // Keep the slope of the compressed part at most 0.98 (a non-decreasing curve).
                    if (gr0 > 0.1 && (gr0 - 0.1) / -std::min(T, -1e-3) > 0.98)
                        T = -(gr0 - 0.1) / 0.98;
                    const double in = InputDb(j);
                    double gr = 0.0;
                    // Reduction climbs in a straight line from 0.101 dB at T to gr0 at 0 dB input.
                    // Below T it fades out to zero over 2 dB, so the curve has no visible corner
                    // step at the onset.
                    if (in >= T)
                        gr = T >= 0.0 ? gr0 : 0.1 + 1e-3 + (gr0 - 0.1 - 1e-3) * (in - T) / (0.0 - T);
                    else if (in > T - 2.0)
                        gr = 0.1 * (in - (T - 2.0)) / 2.0;
                    v = unity(j) - gr - Knots(dip[m], h) * dipShape[static_cast<size_t>(j)];
                }
                c[j] = v;
            }
            c[0] = c[1];
            for (int j = 39; j < 78; ++j)
                c[j] = c[38];
            for (int j = 0; j < 78; ++j)
                out[static_cast<size_t>((h + 21 * m) * 78 + j)] = static_cast<float>(c[j]);
        }
    return out;
}

std::vector<float> BuildDisplayKnob()
{
    // This top and the 0.99999899f used in BuildTables round to the same single-precision value,
    // so both knob curves are identical.
    std::vector<float> v = KnobCurve(0.999999f);
    return v;
}

}   // namespace halvorn::compressor::design
