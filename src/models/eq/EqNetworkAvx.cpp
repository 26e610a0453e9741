// Compiled with AVX enabled; called only when the processor has it. Keep this file free of
// library headers so no AVX-compiled inline function can be shared with the rest of the program.
#include "EqNetworkAvx.h"

#include <immintrin.h>

namespace HalvornEq
{
namespace
{

using W = __m256;   // four stereo pairs: lanes 2k, 2k + 1 are section k's left and right
using V = __m128;   // one stereo pair in lanes 0, 1

inline W Add(W a, W b) { return _mm256_add_ps(a, b); }
inline W Mul(W a, W b) { return _mm256_mul_ps(a, b); }
inline W Select(W m, W yes, W no) { return _mm256_blendv_ps(no, yes, m); }
inline V Add4(V a, V b) { return _mm_add_ps(a, b); }
inline V Mul4(V a, V b) { return _mm_mul_ps(a, b); }

// Four pairs from four 2-lane values (each in lanes 0, 1).
inline W Join(V a, V b, V c, V d)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_movelh_ps(a, b)), _mm_movelh_ps(c, d), 1);
}
inline V Part(W w, int k)
{
    const V half = (k < 2) ? _mm256_castps256_ps128(w) : _mm256_extractf128_ps(w, 1);
    return (k & 1) ? _mm_movehl_ps(half, half) : half;
}
inline W Splat4(float a, float b, float c, float d) { return _mm256_setr_ps(a, a, b, b, c, c, d, d); }
inline W Mask4(bool a, bool b, bool c, bool d)
{
    const int m[4] = {a ? -1 : 0, b ? -1 : 0, c ? -1 : 0, d ? -1 : 0};
    return _mm256_castsi256_ps(_mm256_setr_epi32(m[0], m[0], m[1], m[1], m[2], m[2], m[3], m[3]));
}

// One step of a section of order N with fixed coefficients c on the states s (any register
// width): y = c0 x + s1; sk <- ak y + (bk x + (sk + s(k+1))); sN <- aN y + (bN x + sN).
template <int N, class T, class AddF, class MulF>
inline T RunFixed(const T* c, T (&s)[N], T x, AddF add, MulF mul)
{
    const T y = add(mul(c[0], x), s[0]);
    for (int k = 0; k < N - 1; ++k)
        s[k] = add(mul(c[N + 1 + k], y), add(mul(c[k + 1], x), add(s[k], s[k + 1])));
    s[N - 1] = add(mul(c[2 * N], y), add(mul(c[N], x), s[N - 1]));
    return y;
}
template <int N>
inline W RunFixedW(const W* c, W (&s)[N], W x)
{
    return RunFixed<N>(c, s, x, [](W a, W b) { return Add(a, b); }, [](W a, W b) { return Mul(a, b); });
}
template <int N>
inline V RunFixedV(const V* c, V (&s)[N], V x)
{
    return RunFixed<N>(c, s, x, [](V a, V b) { return Add4(a, b); }, [](V a, V b) { return Mul4(a, b); });
}

template <int N>
struct Group
{
    W c[2 * N + 1], start[2 * N + 1], step[2 * N + 1];
    W glide;
    bool bGliding = false;
    W s[N];
    const EqSectionPlan* apPlan[4];

    void Load(const EqSectionPlan* a, const EqSectionPlan* b, const EqSectionPlan* cc, const EqSectionPlan* d)
    {
        const EqSectionPlan* p[4] = {a, b, cc, d};
        for (int k = 0; k < 4; ++k)
            apPlan[k] = p[k];
        for (int k = 0; k < 2 * N + 1; ++k)
        {
            float fc[4], fs[4], fp[4];
            for (int g = 0; g < 4; ++g)
            {
                fc[g] = p[g] ? p[g]->afC[k] : 0.0f;
                fs[g] = p[g] ? p[g]->afStart[k] : 0.0f;
                fp[g] = p[g] ? p[g]->afStep[k] : 0.0f;
            }
            c[k] = Splat4(fc[0], fc[1], fc[2], fc[3]);
            start[k] = Splat4(fs[0], fs[1], fs[2], fs[3]);
            step[k] = Splat4(fp[0], fp[1], fp[2], fp[3]);
        }
        bool g[4];
        for (int k = 0; k < 4; ++k)
            g[k] = p[k] && p[k]->bGliding;
        glide = Mask4(g[0], g[1], g[2], g[3]);
        bGliding = g[0] || g[1] || g[2] || g[3];
        float st[4][2 * N];
        for (int q = 0; q < 4; ++q)
            for (int k = 0; k < 2 * N; ++k)
                st[q][k] = p[q] ? p[q]->pfStates[k] : 0.0f;
        for (int k = 0; k < N; ++k)
            s[k] = _mm256_setr_ps(st[0][2 * k], st[0][2 * k + 1], st[1][2 * k], st[1][2 * k + 1], st[2][2 * k],
                                  st[2][2 * k + 1], st[3][2 * k], st[3][2 * k + 1]);
    }
    void Store() const
    {
        for (int k = 0; k < N; ++k)
        {
            alignas(32) float t[8];
            _mm256_store_ps(t, s[k]);
            for (int q = 0; q < 4; ++q)
                if (apPlan[q])
                {
                    apPlan[q]->pfStates[2 * k] = t[2 * q];
                    apPlan[q]->pfStates[2 * k + 1] = t[2 * q + 1];
                }
        }
    }
    // jf: each pair's sample number + 1 (used only while a section glides).
    template <bool Masked>
    inline W Run(W x, const float (&jf)[4], W mask)
    {
        W cc[2 * N + 1];
        if (bGliding)
        {
            const W jj = Splat4(jf[0], jf[1], jf[2], jf[3]);
            for (int k = 0; k < 2 * N + 1; ++k)
                cc[k] = Select(glide, Add(start[k], Mul(jj, step[k])), c[k]);
        }
        else
            for (int k = 0; k < 2 * N + 1; ++k)
                cc[k] = c[k];
        W ns[N];
        const W y = Add(Mul(cc[0], x), s[0]);
        for (int k = 0; k < N - 1; ++k)
            ns[k] = Add(Mul(cc[N + 1 + k], y), Add(Mul(cc[k + 1], x), Add(s[k], s[k + 1])));
        ns[N - 1] = Add(Mul(cc[2 * N], y), Add(Mul(cc[N], x), s[N - 1]));
        for (int k = 0; k < N; ++k)
            s[k] = Masked ? Select(mask, ns[k], s[k]) : ns[k];
        return y;
    }
};

struct GainV
{
    int iMode;
    V start, step;
    void Load(const EqGainPlan& g)
    {
        iMode = g.iMode;
        start = _mm_set1_ps(g.fStart);
        step = _mm_set1_ps(g.fStep);
    }
    inline V Apply(V x, V jj) const
    {
        switch (iMode)
        {
        case 0:
            return Mul4(x, Add4(start, Mul4(jj, step)));
        case 1:
            return Mul4(x, start);
        case 2:
            return _mm_setzero_ps();
        default:
            return x;
        }
    }
};


// The fourth-order decimator or the post-upsampling section alone on one stereo pair (lanes 0, 1),
// smoothed coefficients included.
template <int N>
struct Single
{
    V c[2 * N + 1], start[2 * N + 1], step[2 * N + 1];
    V s[N];
    bool bGliding = false;
    bool bPerChannel = false;   // states stored left s1..sN, then right s1..sN
    float* pfStates = nullptr;

    void Load(const EqSectionPlan& p, bool bStatesPerChannel)
    {
        for (int k = 0; k < 2 * N + 1; ++k)
        {
            c[k] = _mm_set1_ps(p.afC[k]);
            start[k] = _mm_set1_ps(p.afStart[k]);
            step[k] = _mm_set1_ps(p.afStep[k]);
        }
        bGliding = p.bGliding;
        bPerChannel = bStatesPerChannel;
        pfStates = p.pfStates;
        for (int k = 0; k < N; ++k)
            s[k] = bPerChannel ? _mm_setr_ps(pfStates[k], pfStates[N + k], 0.0f, 0.0f)
                               : _mm_setr_ps(pfStates[2 * k], pfStates[2 * k + 1], 0.0f, 0.0f);
    }
    void Store() const
    {
        for (int k = 0; k < N; ++k)
        {
            alignas(16) float t[4];
            _mm_store_ps(t, s[k]);
            pfStates[bPerChannel ? k : 2 * k] = t[0];
            pfStates[bPerChannel ? N + k : 2 * k + 1] = t[1];
        }
    }
    // jf: the sample number + 1 (used only while the section glides).
    inline V Run(V x, float jf)
    {
        V cc[2 * N + 1];
        if (bGliding)
        {
            const V jj = _mm_set1_ps(jf);
            for (int k = 0; k < 2 * N + 1; ++k)
                cc[k] = Add4(start[k], Mul4(jj, step[k]));
        }
        else
            for (int k = 0; k < 2 * N + 1; ++k)
                cc[k] = c[k];
        const V y = Add4(Mul4(cc[0], x), s[0]);
        for (int k = 0; k < N - 1; ++k)
            s[k] = Add4(Mul4(cc[N + 1 + k], y), Add4(Mul4(cc[k + 1], x), Add4(s[k], s[k + 1])));
        s[N - 1] = Add4(Mul4(cc[2 * N], y), Add4(Mul4(cc[N], x), s[N - 1]));
        return y;
    }
};

// Two fixed sections of the same order in one SSE register: lanes 0, 1 section A, lanes 2, 3
// section B.
template <int N>
struct Twin
{
    V c[2 * N + 1];
    V s[N];
    float* apStates[2];

    void Load(const EqSectionPlan& a, const EqSectionPlan& b)
    {
        for (int k = 0; k < 2 * N + 1; ++k)
            c[k] = _mm_setr_ps(a.afC[k], a.afC[k], b.afC[k], b.afC[k]);
        apStates[0] = a.pfStates;
        apStates[1] = b.pfStates;
        for (int k = 0; k < N; ++k)
            s[k] = _mm_setr_ps(a.pfStates[2 * k], a.pfStates[2 * k + 1], b.pfStates[2 * k], b.pfStates[2 * k + 1]);
    }
    void Store() const
    {
        for (int k = 0; k < N; ++k)
        {
            alignas(16) float t[4];
            _mm_store_ps(t, s[k]);
            for (int q = 0; q < 2; ++q)
            {
                apStates[q][2 * k] = t[2 * q];
                apStates[q][2 * k + 1] = t[2 * q + 1];
            }
        }
    }
    template <bool Masked>
    inline V Run(V x, V mask)
    {
        V ns[N];
        const V y = Add4(Mul4(c[0], x), s[0]);
        for (int k = 0; k < N - 1; ++k)
            ns[k] = Add4(Mul4(c[N + 1 + k], y), Add4(Mul4(c[k + 1], x), Add4(s[k], s[k + 1])));
        ns[N - 1] = Add4(Mul4(c[2 * N], y), Add4(Mul4(c[N], x), s[N - 1]));
        for (int k = 0; k < N; ++k)
            s[k] = Masked ? _mm_blendv_ps(s[k], ns[k], mask) : ns[k];
        return y;
    }
};

inline V Mask2(bool a, bool b)
{
    return _mm_castsi128_ps(_mm_setr_epi32(a ? -1 : 0, a ? -1 : 0, b ? -1 : 0, b ? -1 : 0));
}
inline V LoadPair(const float* p) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))); }
inline void StorePair(float* p, V v) { _mm_store_sd(reinterpret_cast<double*>(p), _mm_castps_pd(v)); }

// Values handed from one section to another through a short ring in memory, sample s at s mod 8:
// the section that reads one runs a step or more after the one that wrote it, so the registers
// stay free for the sections' states.
struct Ring
{
    alignas(16) float af[16] = {};
    inline void Put(int s, V v) { StorePair(af + 2 * (s & 7), v); }
    inline V Get(int s) const { return LoadPair(af + 2 * (s & 7)); }
};

// The network in two passes over the block, each with few enough states to stay in registers.
// Within a pass the sections are skewed along the chain (a section works on an older sample than
// the one that feeds it), so the sections of one step do not wait on each other; between the
// passes EQ4's output waits in a buffer. Every section keeps its own arithmetic, sample by
// sample, so the results are those of running the sections one after another.
//
// Pass 1: the post-upsampling section, EQ2, EQ3 and EQ4 in one AVX group at samples j, j - 1,
// j - 1 and j - 4; EQ1 at j - 1 beside it; the low band's sum (EQ4's input) from the outputs at
// j - 1, kept in a ring until EQ4 takes it.
struct PassLow
{
    Group<3> w;   // up, EQ2, EQ3, EQ4
    Single<2> eq1;
    GainV g8, g16, g24;
    Ring x4;
    const float* pfIn;   // the raised input, interleaved pairs
    float* pfOut;        // EQ4's output, interleaved pairs
    int L4;
    V u = _mm_setzero_ps();   // the post-upsampling section's output of the previous step

    template <bool Edge>
    inline void Step(int j)
    {
        const bool v0 = !Edge || j < L4, v1 = !Edge || (j >= 1 && j - 1 < L4),
                   v4 = !Edge || (j >= 4 && j - 4 < L4);
        const V x = v0 ? LoadPair(pfIn + 2 * j) : _mm_setzero_ps();
        const V xl = v4 ? x4.Get(j - 4) : _mm_setzero_ps();
        const float f0 = static_cast<float>(j + 1), f1 = static_cast<float>(j), f4 = static_cast<float>(j - 3);
        const W m = Edge ? Mask4(v0, v1, v1, v4) : _mm256_castsi256_ps(_mm256_set1_epi32(-1));
        const float jf[4] = {f0, f1, f1, f4};
        const W y = w.Run<Edge>(Join(x, u, u, xl), jf, m);
        if (v1)
        {
            const V jj = _mm_set1_ps(f1);
            V A = g8.Apply(eq1.Run(u, f1), jj);
            const V B = g16.Apply(Part(y, 1), jj);
            A = Add4(A, B);
            const V C = g24.Apply(Part(y, 2), jj);
            x4.Put(j - 1, Add4(C, A));
        }
        if (v4)
            StorePair(pfOut + 2 * (j - 4), Part(y, 3));
        u = Part(y, 0);
    }

    // The steps from j0 to the block's last full step while no section of the pass glides, with
    // the states in local registers. Returns the next step.
    int RunFixedSteps(int j0)
    {
        W s[3] = {w.s[0], w.s[1], w.s[2]};
        V e[2] = {eq1.s[0], eq1.s[1]};
        V uu = u;
        int j = j0;
        for (; j < L4; ++j)
        {
            const V x = LoadPair(pfIn + 2 * j);
            const W y = RunFixedW<3>(w.c, s, Join(x, uu, uu, x4.Get(j - 4)));
            const V jj = _mm_set1_ps(static_cast<float>(j));
            V A = g8.Apply(RunFixedV<2>(eq1.c, e, uu), jj);
            const V B = g16.Apply(Part(y, 1), jj);
            A = Add4(A, B);
            const V C = g24.Apply(Part(y, 2), jj);
            x4.Put(j - 1, Add4(C, A));
            StorePair(pfOut + 2 * (j - 4), Part(y, 3));
            uu = Part(y, 0);
        }
        for (int k = 0; k < 3; ++k)
            w.s[k] = s[k];
        eq1.s[0] = e[0];
        eq1.s[1] = e[1];
        u = uu;
        return j;
    }
};

// Pass 2: EQ5, EQ6 and EQ7 in one AVX group at samples j, j - 1, j - 1; the fourth-order
// decimator at j - 2 on the high band's sum; the two second-order decimators at j - 3 and j - 4
// in one SSE register.
struct PassHigh
{
    Group<3> w;   // EQ5, EQ6, EQ7, (none)
    Single<4> dec4;
    Twin<2> dec2;
    GainV g46, g54;
    Ring hi;   // the fourth-order decimator's input
    Ring d4;   // its output
    const float* pfIn;   // EQ4's output, interleaved pairs
    float* outL;
    float* outR;
    int L4;
    V e5 = _mm_setzero_ps();    // EQ5's output of the previous step
    V e2a = _mm_setzero_ps();   // the first second-order decimator's output of the previous step

    template <bool Edge>
    inline void Step(int j)
    {
        const bool v0 = !Edge || j < L4, v1 = !Edge || (j >= 1 && j - 1 < L4),
                   v2 = !Edge || (j >= 2 && j - 2 < L4), v3 = !Edge || (j >= 3 && j - 3 < L4),
                   v4 = !Edge || (j >= 4 && j - 4 < L4);
        const V x = v0 ? LoadPair(pfIn + 2 * j) : _mm_setzero_ps();
        const float f0 = static_cast<float>(j + 1), f1 = static_cast<float>(j);
        // The fourth pair carries no section: zero coefficients, states and input, so it stays
        // exactly zero without a mask.
        const W m = Edge ? Mask4(v0, v1, v1, false) : _mm256_castsi256_ps(_mm256_set1_epi32(-1));
        const float jf[4] = {f0, f1, f1, f1};
        const W y = w.Run<Edge>(Join(x, e5, e5, _mm_setzero_ps()), jf, m);
        if (v2)
            d4.Put(j - 2, dec4.Run(hi.Get(j - 2), 0.0f));
        const V md = Edge ? Mask2(v3, v4) : _mm_castsi128_ps(_mm_set1_epi32(-1));
        const V yd = dec2.Run<Edge>(_mm_movelh_ps(v3 ? d4.Get(j - 3) : _mm_setzero_ps(), e2a), md);
        if (v4)
        {
            const V o = _mm_movehl_ps(yd, yd);
            outL[j - 4] = _mm_cvtss_f32(o);
            outR[j - 4] = _mm_cvtss_f32(_mm_shuffle_ps(o, o, _MM_SHUFFLE(1, 1, 1, 1)));
        }
        if (v1)
        {
            const V jj = _mm_set1_ps(f1);
            const V A = g46.Apply(Part(y, 1), jj);
            const V B = g54.Apply(Part(y, 2), jj);
            hi.Put(j - 1, Add4(B, A));
        }
        e5 = Part(y, 0);
        e2a = yd;
    }

    // As PassLow's: the steps while no section of the pass glides, states in local registers.
    int RunFixedSteps(int j0)
    {
        W s[3] = {w.s[0], w.s[1], w.s[2]};
        V q[4] = {dec4.s[0], dec4.s[1], dec4.s[2], dec4.s[3]};
        V t[2] = {dec2.s[0], dec2.s[1]};
        V ee5 = e5, ee2a = e2a;
        int j = j0;
        for (; j < L4; ++j)
        {
            const V x = LoadPair(pfIn + 2 * j);
            const W y = RunFixedW<3>(w.c, s, Join(x, ee5, ee5, _mm_setzero_ps()));
            d4.Put(j - 2, RunFixedV<4>(dec4.c, q, hi.Get(j - 2)));
            const V yd = RunFixedV<2>(dec2.c, t, _mm_movelh_ps(d4.Get(j - 3), ee2a));
            const V o = _mm_movehl_ps(yd, yd);
            outL[j - 4] = _mm_cvtss_f32(o);
            outR[j - 4] = _mm_cvtss_f32(_mm_shuffle_ps(o, o, _MM_SHUFFLE(1, 1, 1, 1)));
            const V jj = _mm_set1_ps(static_cast<float>(j));
            const V A = g46.Apply(Part(y, 1), jj);
            const V B = g54.Apply(Part(y, 2), jj);
            hi.Put(j - 1, Add4(B, A));
            ee5 = Part(y, 0);
            ee2a = yd;
        }
        for (int k = 0; k < 3; ++k)
            w.s[k] = s[k];
        for (int k = 0; k < 4; ++k)
            dec4.s[k] = q[k];
        dec2.s[0] = t[0];
        dec2.s[1] = t[1];
        e5 = ee5;
        e2a = ee2a;
        return j;
    }
};

}  // namespace

void EqRunNetworkAvx(const EqNetworkPlan& p, const float* pfInL, const float* pfInR, float* pfOutL, float* pfOutR,
                     int L4, int iShift)
{
    if (L4 < 1 || L4 > kEqNetworkMaxFrames)
        return;
    alignas(32) float afRaised[2 * kEqNetworkMaxFrames];
    alignas(32) float afLow[2 * kEqNetworkMaxFrames];

    // Zero insertion by 2 per doubling, gain 2 each.
    const int iPhaseMask = (1 << iShift) - 1;
    const V two = _mm_set1_ps(2.0f);
    for (int j = 0; j < L4; ++j)
    {
        V x = _mm_setzero_ps();
        if ((j & iPhaseMask) == 0)
        {
            x = _mm_setr_ps(pfInL[j >> iShift], pfInR[j >> iShift], 0.0f, 0.0f);
            for (int k = 0; k < iShift; ++k)
                x = Mul4(x, two);
        }
        StorePair(afRaised + 2 * j, x);
    }

    {
        PassLow low;
        low.w.Load(&p.xUp, &p.xEq2, &p.xEq3, &p.xEq4);
        low.eq1.Load(p.xEq1, false);
        low.g8.Load(p.xG8);
        low.g16.Load(p.xG16);
        low.g24.Load(p.xG24);
        low.pfIn = afRaised;
        low.pfOut = afLow;
        low.L4 = L4;
        int j = 0;
        for (; j < 4 && j < L4 + 4; ++j)
            low.Step<true>(j);
        if (!low.w.bGliding && !low.eq1.bGliding)
            j = low.RunFixedSteps(j);
        for (; j < L4; ++j)
            low.Step<false>(j);
        for (; j < L4 + 4; ++j)
            low.Step<true>(j);
        low.w.Store();
        low.eq1.Store();
    }
    {
        PassHigh high;
        high.w.Load(&p.xEq5, &p.xEq6, &p.xEq7, nullptr);
        high.dec4.Load(p.xDec4, true);
        high.dec2.Load(p.xDec2a, p.xDec2b);
        high.g46.Load(p.xG46);
        high.g54.Load(p.xG54);
        high.pfIn = afLow;
        high.outL = pfOutL;
        high.outR = pfOutR;
        high.L4 = L4;
        int j = 0;
        for (; j < 4 && j < L4 + 4; ++j)
            high.Step<true>(j);
        if (!high.w.bGliding && !high.dec4.bGliding)
            j = high.RunFixedSteps(j);
        for (; j < L4; ++j)
            high.Step<false>(j);
        for (; j < L4 + 4; ++j)
            high.Step<true>(j);
        high.w.Store();
        high.dec4.Store();
        high.dec2.Store();
    }
    _mm256_zeroupper();
}

int EqHalfBandOutputsAvx(const float* const* ppfSrc, const float* pfTaps, int iTapCount, int m, float* pfOut)
{
    W hv[32];
    const int iCount = iTapCount < 32 ? iTapCount : 32;
    for (int q = 0; q < iCount; ++q)
        hv[q] = _mm256_set1_ps(pfTaps[q]);
    int o = 0;
    // Thirty-two outputs at a time in four independent sums, so the sums' additions overlap.
    for (; o + 32 <= m; o += 32)
    {
        const float* src = ppfSrc[0] + o;
        W a0 = Mul(hv[0], _mm256_loadu_ps(src));
        W a1 = Mul(hv[0], _mm256_loadu_ps(src + 8));
        W a2 = Mul(hv[0], _mm256_loadu_ps(src + 16));
        W a3 = Mul(hv[0], _mm256_loadu_ps(src + 24));
        for (int q = 1; q < iCount; ++q)
        {
            src = ppfSrc[q] + o;
            a0 = Add(a0, Mul(hv[q], _mm256_loadu_ps(src)));
            a1 = Add(a1, Mul(hv[q], _mm256_loadu_ps(src + 8)));
            a2 = Add(a2, Mul(hv[q], _mm256_loadu_ps(src + 16)));
            a3 = Add(a3, Mul(hv[q], _mm256_loadu_ps(src + 24)));
        }
        _mm256_storeu_ps(pfOut + o, a0);
        _mm256_storeu_ps(pfOut + o + 8, a1);
        _mm256_storeu_ps(pfOut + o + 16, a2);
        _mm256_storeu_ps(pfOut + o + 24, a3);
    }
    for (; o + 8 <= m; o += 8)
    {
        W acc = Mul(hv[0], _mm256_loadu_ps(ppfSrc[0] + o));
        for (int q = 1; q < iCount; ++q)
            acc = Add(acc, Mul(hv[q], _mm256_loadu_ps(ppfSrc[q] + o)));
        _mm256_storeu_ps(pfOut + o, acc);
    }
    _mm256_zeroupper();
    return o;
}

}  // namespace HalvornEq
