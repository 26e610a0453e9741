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
    W cur[2 * N + 1];   // running values of the gliding coefficients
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
            cur[k] = start[k];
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
    // mask: the pairs that take a sample (their states and running coefficients move). A gliding
    // coefficient grows by its step before each sample.
    template <bool Masked>
    inline W Run(W x, W mask)
    {
        W cc[2 * N + 1];
        if (bGliding)
        {
            for (int k = 0; k < 2 * N + 1; ++k)
            {
                const W next = Add(cur[k], step[k]);
                cur[k] = Masked ? Select(mask, next, cur[k]) : next;
                cc[k] = Select(glide, cur[k], c[k]);
            }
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


// One section alone on one stereo pair (lanes 0, 1), smoothed coefficients included.
template <int N>
struct Single
{
    V c[2 * N + 1], start[2 * N + 1], step[2 * N + 1];
    V cur[2 * N + 1];   // running values of the gliding coefficients
    V s[N];
    bool bGliding = false;
    float* pfStates = nullptr;

    void Load(const EqSectionPlan& p)
    {
        for (int k = 0; k < 2 * N + 1; ++k)
        {
            c[k] = _mm_set1_ps(p.afC[k]);
            start[k] = _mm_set1_ps(p.afStart[k]);
            step[k] = _mm_set1_ps(p.afStep[k]);
            cur[k] = start[k];
        }
        bGliding = p.bGliding;
        pfStates = p.pfStates;
        for (int k = 0; k < N; ++k)
            s[k] = _mm_setr_ps(pfStates[2 * k], pfStates[2 * k + 1], 0.0f, 0.0f);
    }
    void Store() const
    {
        for (int k = 0; k < N; ++k)
        {
            alignas(16) float t[4];
            _mm_store_ps(t, s[k]);
            pfStates[2 * k] = t[0];
            pfStates[2 * k + 1] = t[1];
        }
    }
    // One sample; a gliding coefficient grows by its step before it.
    inline V Run(V x)
    {
        V cc[2 * N + 1];
        if (bGliding)
        {
            for (int k = 0; k < 2 * N + 1; ++k)
            {
                cur[k] = Add4(cur[k], step[k]);
                cc[k] = cur[k];
            }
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
    const float* inL;    // the block at the base rate
    const float* inR;
    int iShift;          // log2 of the oversampling factor
    int iPhaseMask;      // factor - 1
    float* pfOut;        // EQ4's output, interleaved pairs
    int L4;
    V u = _mm_setzero_ps();   // the post-upsampling section's output of the previous step

    // Sample j at the circuit rate: zero insertion by 2 per doubling, gain 2 each.
    inline V Raised(int j) const
    {
        if ((j & iPhaseMask) != 0)
            return _mm_setzero_ps();
        V x = _mm_setr_ps(inL[j >> iShift], inR[j >> iShift], 0.0f, 0.0f);
        for (int k = 0; k < iShift; ++k)
            x = Mul4(x, _mm_set1_ps(2.0f));
        return x;
    }

    template <bool Edge>
    inline void Step(int j)
    {
        const bool v0 = !Edge || j < L4, v1 = !Edge || (j >= 1 && j - 1 < L4),
                   v4 = !Edge || (j >= 4 && j - 4 < L4);
        const V x = v0 ? Raised(j) : _mm_setzero_ps();
        const V xl = v4 ? x4.Get(j - 4) : _mm_setzero_ps();
        const float f1 = static_cast<float>(j);
        const W m = Edge ? Mask4(v0, v1, v1, v4) : _mm256_castsi256_ps(_mm256_set1_epi32(-1));
        const W y = w.Run<Edge>(Join(x, u, u, xl), m);
        if (v1)
        {
            const V jj = _mm_set1_ps(f1);
            V A = g8.Apply(eq1.Run(u), jj);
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
            const V x = Raised(j);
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

// The three decimation sections in one AVX register, skewed along their chain: the fourth-order
// section (pair 0) at sample j - 2, the second-order ones (pairs 1 and 2) at j - 3 and j - 4.
// A second-order section takes the fourth-order form with its coefficients b0 b1 b2 a1 a2 in
// places 0, 1, 2, 5, 6 and 0 elsewhere, and its third state held at -0: adding -0 leaves every
// value exactly as it is (+0, -0 and NaN included), so its two real states and its output are
// those of the second-order form. Its fourth state only feeds the third and is never read.
struct Decimators
{
    W c[9];
    W s[4];
    W pad;   // lanes whose third state is held at -0
    float* pfDec4;
    float* pfDec2a;
    float* pfDec2b;

    void Load(const EqSectionPlan& d, const EqSectionPlan& a, const EqSectionPlan& b)
    {
        static const int kPlace[5] = {0, 1, 2, 5, 6};
        float ca[9] = {}, cb[9] = {};
        for (int k = 0; k < 5; ++k)
        {
            ca[kPlace[k]] = a.afC[k];
            cb[kPlace[k]] = b.afC[k];
        }
        for (int k = 0; k < 9; ++k)
            c[k] = Splat4(d.afC[k], ca[k], cb[k], 0.0f);
        pfDec4 = d.pfStates;
        pfDec2a = a.pfStates;
        pfDec2b = b.pfStates;
        for (int k = 0; k < 4; ++k)
        {
            const float fa0 = k < 2 ? pfDec2a[2 * k] : -0.0f, fa1 = k < 2 ? pfDec2a[2 * k + 1] : -0.0f;
            const float fb0 = k < 2 ? pfDec2b[2 * k] : -0.0f, fb1 = k < 2 ? pfDec2b[2 * k + 1] : -0.0f;
            s[k] = _mm256_setr_ps(pfDec4[k], pfDec4[4 + k], fa0, fa1, fb0, fb1, 0.0f, 0.0f);
        }
        pad = Mask4(false, true, true, false);
    }
    void Store() const
    {
        for (int k = 0; k < 4; ++k)
        {
            alignas(32) float t[8];
            _mm256_store_ps(t, s[k]);
            pfDec4[k] = t[0];
            pfDec4[4 + k] = t[1];
            if (k < 2)
            {
                pfDec2a[2 * k] = t[2];
                pfDec2a[2 * k + 1] = t[3];
                pfDec2b[2 * k] = t[4];
                pfDec2b[2 * k + 1] = t[5];
            }
        }
    }
    inline void Pin(W (&st)[4]) const { st[2] = Select(pad, _mm256_set1_ps(-0.0f), st[2]); }
    template <bool Masked>
    inline W Run(W x, W mask)
    {
        W ns[4] = {s[0], s[1], s[2], s[3]};
        const W y = RunFixedW<4>(c, ns, x);
        for (int k = 0; k < 4; ++k)
            s[k] = Masked ? Select(mask, ns[k], s[k]) : ns[k];
        Pin(s);
        return y;
    }
};

// Pass 2: EQ5, EQ6 and EQ7 in one AVX group at samples j, j - 1, j - 1; the decimation sections
// beside it at j - 2, j - 3 and j - 4 on the high band's sum.
struct PassHigh
{
    Group<3> w;   // EQ5, EQ6, EQ7, (none)
    Decimators dec;
    GainV g46, g54;
    Ring hi;   // the fourth-order decimator's input
    const float* pfIn;   // EQ4's output, interleaved pairs
    float* outL;
    float* outR;
    int L4;
    V e5 = _mm_setzero_ps();    // EQ5's output of the previous step
    W yd = _mm256_setzero_ps();   // the decimators' outputs of the previous step

    // The decimators' input: the high band's sum and their own outputs of the previous step.
    inline W DecInput(int j, bool v2, W prev) const
    {
        return Join(v2 ? hi.Get(j - 2) : _mm_setzero_ps(), Part(prev, 0), Part(prev, 1), _mm_setzero_ps());
    }
    inline void Output(int j, W y)
    {
        const V o = Part(y, 2);
        outL[j - 4] = _mm_cvtss_f32(o);
        outR[j - 4] = _mm_cvtss_f32(_mm_shuffle_ps(o, o, _MM_SHUFFLE(1, 1, 1, 1)));
    }

    template <bool Edge>
    inline void Step(int j)
    {
        const bool v0 = !Edge || j < L4, v1 = !Edge || (j >= 1 && j - 1 < L4),
                   v2 = !Edge || (j >= 2 && j - 2 < L4), v3 = !Edge || (j >= 3 && j - 3 < L4),
                   v4 = !Edge || (j >= 4 && j - 4 < L4);
        const V x = v0 ? LoadPair(pfIn + 2 * j) : _mm_setzero_ps();
        const float f1 = static_cast<float>(j);
        // The fourth pair carries no section: zero coefficients, states and input, so it stays
        // exactly zero without a mask.
        const W m = Edge ? Mask4(v0, v1, v1, false) : _mm256_castsi256_ps(_mm256_set1_epi32(-1));
        const W y = w.Run<Edge>(Join(x, e5, e5, _mm_setzero_ps()), m);
        const W md = Edge ? Mask4(v2, v3, v4, false) : _mm256_castsi256_ps(_mm256_set1_epi32(-1));
        const W nd = dec.Run<Edge>(DecInput(j, v2, yd), md);
        if (v4)
            Output(j, nd);
        if (v1)
        {
            const V jj = _mm_set1_ps(f1);
            const V A = g46.Apply(Part(y, 1), jj);
            const V B = g54.Apply(Part(y, 2), jj);
            hi.Put(j - 1, Add4(B, A));
        }
        e5 = Part(y, 0);
        yd = nd;
    }

    // As PassLow's: the steps while no section of the pass glides, states in local registers.
    int RunFixedSteps(int j0)
    {
        W s[3] = {w.s[0], w.s[1], w.s[2]};
        W q[4] = {dec.s[0], dec.s[1], dec.s[2], dec.s[3]};
        V ee5 = e5;
        W prev = yd;
        int j = j0;
        for (; j < L4; ++j)
        {
            const V x = LoadPair(pfIn + 2 * j);
            const W y = RunFixedW<3>(w.c, s, Join(x, ee5, ee5, _mm_setzero_ps()));
            prev = RunFixedW<4>(dec.c, q, DecInput(j, true, prev));
            dec.Pin(q);
            Output(j, prev);
            const V jj = _mm_set1_ps(static_cast<float>(j));
            const V A = g46.Apply(Part(y, 1), jj);
            const V B = g54.Apply(Part(y, 2), jj);
            hi.Put(j - 1, Add4(B, A));
            ee5 = Part(y, 0);
        }
        for (int k = 0; k < 3; ++k)
            w.s[k] = s[k];
        for (int k = 0; k < 4; ++k)
            dec.s[k] = q[k];
        e5 = ee5;
        yd = prev;
        return j;
    }
};

}  // namespace

void EqRunNetworkAvx(const EqNetworkPlan& p, const float* pfInL, const float* pfInR, float* pfOutL, float* pfOutR,
                     int L4, int iShift)
{
    if (L4 < 1 || L4 > kEqNetworkMaxFrames)
        return;
    alignas(32) float afLow[2 * kEqNetworkMaxFrames];

    {
        PassLow low;
        low.w.Load(&p.xUp, &p.xEq2, &p.xEq3, &p.xEq4);
        low.eq1.Load(p.xEq1);
        low.g8.Load(p.xG8);
        low.g16.Load(p.xG16);
        low.g24.Load(p.xG24);
        low.inL = pfInL;
        low.inR = pfInR;
        low.iShift = iShift;
        low.iPhaseMask = (1 << iShift) - 1;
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
        high.dec.Load(p.xDec4, p.xDec2a, p.xDec2b);
        high.g46.Load(p.xG46);
        high.g54.Load(p.xG54);
        high.pfIn = afLow;
        high.outL = pfOutL;
        high.outR = pfOutR;
        high.L4 = L4;
        int j = 0;
        for (; j < 4 && j < L4 + 4; ++j)
            high.Step<true>(j);
        if (!high.w.bGliding)
            j = high.RunFixedSteps(j);
        for (; j < L4; ++j)
            high.Step<false>(j);
        for (; j < L4 + 4; ++j)
            high.Step<true>(j);
        high.w.Store();
        high.dec.Store();
    }
    _mm256_zeroupper();
}

int EqHalfBandOutputsAvx(const float* const* ppfSrc, const float* pfTaps, int iTapCount, int m, float* pfOut,
                         bool& bAnyZero)
{
    const W zero = _mm256_setzero_ps();
    W zeros = zero;   // lanes that met an output of zero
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
        const W z01 = _mm256_or_ps(_mm256_cmp_ps(a0, zero, _CMP_EQ_OQ), _mm256_cmp_ps(a1, zero, _CMP_EQ_OQ));
        const W z23 = _mm256_or_ps(_mm256_cmp_ps(a2, zero, _CMP_EQ_OQ), _mm256_cmp_ps(a3, zero, _CMP_EQ_OQ));
        zeros = _mm256_or_ps(zeros, _mm256_or_ps(z01, z23));
    }
    for (; o + 8 <= m; o += 8)
    {
        W acc = Mul(hv[0], _mm256_loadu_ps(ppfSrc[0] + o));
        for (int q = 1; q < iCount; ++q)
            acc = Add(acc, Mul(hv[q], _mm256_loadu_ps(ppfSrc[q] + o)));
        _mm256_storeu_ps(pfOut + o, acc);
        zeros = _mm256_or_ps(zeros, _mm256_cmp_ps(acc, zero, _CMP_EQ_OQ));
    }
    bAnyZero = bAnyZero || _mm256_movemask_ps(zeros) != 0;
    _mm256_zeroupper();
    return o;
}

int EqSplitEvenOddAvx(const float* x, int n, float* pfEven, float* pfOdd, bool& bNonFinite)
{
    // A sample is infinite or NaN when its exponent bits are all set: and-ed with that mask it is
    // then exactly +infinity, otherwise a finite value.
    const W kExponent = _mm256_castsi256_ps(_mm256_set1_epi32(0x7F800000));
    W any = _mm256_setzero_ps();
    int i = 0;
    for (; 2 * i + 16 <= n; i += 8)
    {
        const W a = _mm256_loadu_ps(x + 2 * i);       // samples 0 .. 7
        const W b = _mm256_loadu_ps(x + 2 * i + 8);   // samples 8 .. 15
        const W lo = _mm256_permute2f128_ps(a, b, 0x20);   // 0 .. 3, 8 .. 11
        const W hi = _mm256_permute2f128_ps(a, b, 0x31);   // 4 .. 7, 12 .. 15
        _mm256_storeu_ps(pfEven + i, _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm256_storeu_ps(pfOdd + i, _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
        const W ea = _mm256_cmp_ps(_mm256_and_ps(a, kExponent), kExponent, _CMP_EQ_OQ);
        const W eb = _mm256_cmp_ps(_mm256_and_ps(b, kExponent), kExponent, _CMP_EQ_OQ);
        any = _mm256_or_ps(any, _mm256_or_ps(ea, eb));
    }
    bNonFinite = bNonFinite || _mm256_movemask_ps(any) != 0;
    _mm256_zeroupper();
    return i;
}

}  // namespace HalvornEq
