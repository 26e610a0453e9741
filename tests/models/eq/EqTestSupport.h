// Shared helpers of the equaliser tests: the inflated tables of a rate, the response of a
// delta-form section, a stability check, and a plain circuit that runs the control stage and
// the block routine over the tables the way the model does (control tick of 256 samples).
#pragma once

#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

#include "EqControlStage.h"
#include "EqLayout.h"
#include "EqProcessStage.h"
#include "EqTables.h"

namespace EqTest
{

using HalvornEq::kTableCount;

struct Tables
{
    std::vector<float> t[kTableCount];   // in inflation order: 3, 4, 5, 7, 8, 9, 10, 12, 13
    std::vector<float>& Buffer(int iBuffer)
    {
        for (int i = 0; i < kTableCount; ++i)
            if (HalvornEq::kTableBuffer[i] == iBuffer)
                return t[i];
        return t[0];
    }
};

// The tables of one model: family 44.1 or 48 kHz, oversampling factor 4 (44.1 / 48 kHz), 2
// (88.2 / 96 kHz) or 1 (176.4 / 192 kHz).
inline const HalvornEq::EqTableBlob* Blobs(bool b48, int iFactor = 4)
{
    using namespace HalvornEq;
    if (iFactor == 2)
        return b48 ? kEqTables96 : kEqTables88;
    if (iFactor == 1)
        return b48 ? kEqTables192 : kEqTables176;
    return b48 ? kEqTables48 : kEqTables44;
}
inline const HalvornEq::EqStageLayout& Layout(int iFactor)
{
    return iFactor == 2 ? HalvornEq::kLayout88 : (iFactor == 1 ? HalvornEq::kLayout176 : HalvornEq::kLayout44);
}
inline const HalvornEq::EqRateConstants& RateConstants(bool b48, int iFactor)
{
    using namespace HalvornEq;
    if (iFactor == 2)
        return b48 ? kRate96 : kRate88;
    if (iFactor == 1)
        return b48 ? kRate192 : kRate176;
    return b48 ? kRate48 : kRate44;
}

inline Tables LoadTables(bool b48, int iFactor = 4)
{
    Tables x;
    const HalvornEq::EqTableBlob* blobs = Blobs(b48, iFactor);
    for (int i = 0; i < kTableCount; ++i)
    {
        x.t[i].assign(blobs[i].iCount, 0.0f);
        HalvornEq::InflateEqTable(blobs[i].pData, blobs[i].uSize, x.t[i].data(), blobs[i].iCount);
    }
    return x;
}

// Value of a delta-form section (b0..bN, a1..aN) at frequency f for sample rate fs.
inline std::complex<double> Response(const float* b, const float* a, int N, double f, double fs)
{
    const double kPi = 3.14159265358979323846;
    const std::complex<double> w = std::polar(1.0, 2.0 * kPi * f / fs) - 1.0;
    std::complex<double> num = 0.0, den = 1.0;
    for (int i = 0; i <= N; ++i)
        num = num * w + static_cast<double>(b[i]);
    for (int i = 1; i <= N; ++i)
        den = den * w - static_cast<double>(a[i - 1]);
    return num / den;
}

inline double Db(std::complex<double> h) { return 20.0 * std::log10(std::abs(h)); }

// True when every pole of the section (denominator w^N - a1 w^(N-1) - ... - aN, w = z - 1) lies
// strictly inside the unit circle. The roots are found in w, where poles close to z = 1 stay
// well resolved, then checked as |1 + w| < 1.
inline bool Stable(const float* a, int N)
{
    using C = std::complex<long double>;
    std::vector<C> r(N);
    for (int i = 0; i < N; ++i)
        r[i] = std::pow(C(0.4L, 0.9L), i) * 0.5L;
    auto poly = [&](C w) {
        C v = 1.0L;
        for (int i = 1; i <= N; ++i)
            v = v * w - static_cast<long double>(a[i - 1]);
        return v;
    };
    for (int it = 0; it < 500; ++it)
        for (int i = 0; i < N; ++i)
        {
            C q = 1.0L;
            for (int j = 0; j < N; ++j)
                if (j != i)
                    q *= (r[i] - r[j]);
            if (std::abs(q) > 0.0L)
                r[i] -= poly(r[i]) / q;
        }
    for (const C& w : r)
        if (!(std::abs(1.0L + w) < 1.0L))
            return false;
    return true;
}

// Normalised knob value of step j of n.
inline float Step(int j, int n) { return static_cast<float>(j) / static_cast<float>(n - 1); }

// The quantised parameter defaults, as a new model's records hold them.
inline std::vector<float> DefaultValues()
{
    static constexpr int kSteps[HalvornEq::kNumParameters] = {3, 7, 31, 8, 31, 8, 31, 3, 8, 31, 3, 8, 21, 3,
                                                              9, 21, 3, 9, 21, 3, 9, 21, 2, 11, 11, 2, 2};
    std::vector<float> v(HalvornEq::kNumParameters);
    for (int i = 0; i < HalvornEq::kNumParameters; ++i)
    {
        const int n = kSteps[i];
        float q = (1.0f / static_cast<float>(n - 1)) *
                  static_cast<float>(static_cast<int>(HalvornEq::kParameterDefaults[i] * static_cast<float>(n)));
        v[i] = q < 0.0f ? 0.0f : (q > 1.0f ? 1.0f : q);
    }
    return v;
}

// Runs the control stage once over copies of a family's tables; returns the coefficient block.
inline std::vector<float> DesignBlock(Tables& x, const std::vector<float>& values, bool b48)
{
    std::vector<float> v = values;
    std::vector<float> st = x.Buffer(8);
    std::vector<uint32_t> words(st.size());
    std::memcpy(words.data(), st.data(), 4 * st.size());
    std::vector<float> block = x.Buffer(9);
    const float activity = 1.0f;
    HalvornEq::EqControlArgs args;
    args.bChanged = true;
    args.pfValues = v.data();
    args.pfTables = x.Buffer(7).data();
    args.puState = words.data();
    args.pfCoefficients = block.data();
    args.pfActivity = &activity;
    HalvornEq::EqControlStage(args, b48 ? HalvornEq::kControlStep48 : HalvornEq::kControlStep44);
    return block;
}

// A plain circuit over one rate's tables: the control stage every control tick (256, 512 or
// 1024 samples), then the block routine, as the model and its block loop run them.
class Circuit
{
public:
    explicit Circuit(bool b48, int iFactor = 4) : m_b48(b48), m_iFactor(iFactor), m_x(LoadTables(b48, iFactor))
    {
        m_vValues = DefaultValues();
        const std::vector<float>& st = m_x.Buffer(8);
        m_vState.resize(st.size());
        std::memcpy(m_vState.data(), st.data(), 4 * st.size());
    }

    void Set(int iIndex, float fValue) { m_vValues[iIndex] = fValue; }
    float Get(int iIndex) const { return m_vValues[iIndex]; }
    void SetSmoothing(bool b) { m_bSmoothing = b; }
    // Marks the next control run as the first after a state swap (every value jumps).
    void MarkChanged() { m_bChanged = true; }

    void RunControl()
    {
        HalvornEq::EqControlArgs a;
        a.bChanged = m_bChanged;
        a.iSteps = 1;
        a.bSmoothing = m_bSmoothing;
        a.pfValues = m_vValues.data();
        a.pfTables = m_x.Buffer(7).data();
        a.puState = m_vState.data();
        a.pfCoefficients = m_x.Buffer(9).data();
        a.pfActivity = m_x.Buffer(10).data();
        HalvornEq::EqControlStage(a, m_b48 ? HalvornEq::kControlStep48 : HalvornEq::kControlStep44);
        m_bChanged = false;
    }

    void ProcessBlock(float* pfL, float* pfR, float* pfOutL, float* pfOutR, int n, bool bMono = false,
                      bool bMixDown = false)
    {
        float* in[2] = {pfL, pfR};
        float* out[2] = {pfOutL, pfOutR};
        HalvornEq::EqBlockArgs a;
        a.ppfInputs = in;
        a.ppfOutputs = out;
        a.iFrames = n;
        a.bMonoInput = bMono;
        a.bMixDown = bMixDown;
        a.pfFixed = m_x.Buffer(3).data();
        a.pfBlockState = m_x.Buffer(4).data();
        a.pfCoefficients = m_x.Buffer(9).data();
        a.pfActivity = m_x.Buffer(10).data();
        a.pfShaper = m_x.Buffer(12).data();
        a.pfFilterState = m_x.Buffer(13).data();
        HalvornEq::EqProcessStage(a, RateConstants(m_b48, m_iFactor), Layout(m_iFactor));
    }

    // Host-style processing on the 256-sample control grid.
    void Process(const float* pfL, const float* pfR, float* pfOutL, float* pfOutR, int n)
    {
        int i = 0;
        while (i < n)
        {
            if (m_iSinceControl == 0)
                RunControl();
            const int iTick = Layout(m_iFactor).iMaxFrames;
            int k = iTick - m_iSinceControl;
            k = k < n - i ? k : n - i;
            ProcessBlock(const_cast<float*>(pfL + i), const_cast<float*>(pfR + i), pfOutL + i, pfOutR + i, k);
            m_iSinceControl = (m_iSinceControl + k) % iTick;
            i += k;
        }
    }

    Tables& GetTables() { return m_x; }
    float Activity() { return m_x.Buffer(10)[0]; }
    float Enable() const { return m_vValues[26]; }

private:
    bool m_b48;
    int m_iFactor;
    Tables m_x;
    std::vector<float> m_vValues;
    std::vector<uint32_t> m_vState;
    bool m_bSmoothing = true;
    bool m_bChanged = true;
    int m_iSinceControl = 0;
};

}  // namespace EqTest
