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

// The fourth-order decimator on one stereo pair (states per channel).
struct Dec4
{
    V c[9];
    V s[4];
    float* pfStates;
    void Load(const EqSectionPlan& p)
    {
        for (int k = 0; k < 9; ++k)
            c[k] = _mm_set1_ps(p.afC[k]);
        pfStates = p.pfStates;
        for (int k = 0; k < 4; ++k)
            s[k] = _mm_setr_ps(p.pfStates[k], p.pfStates[4 + k], 0.0f, 0.0f);
    }
    void Store() const
    {
        for (int k = 0; k < 4; ++k)
        {
            alignas(16) float t[4];
            _mm_store_ps(t, s[k]);
            pfStates[k] = t[0];
            pfStates[4 + k] = t[1];
        }
    }
    inline V Run(V x)
    {
        const V y = Add4(Mul4(c[0], x), s[0]);
        for (int k = 0; k < 3; ++k)
            s[k] = Add4(Mul4(c[5 + k], y), Add4(Mul4(c[k + 1], x), Add4(s[k], s[k + 1])));
        s[3] = Add4(Mul4(c[8], y), Add4(Mul4(c[4], x), s[3]));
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

// Sample offsets of the sections behind the newest sample: up, EQ1, EQ2, EQ3 at j; EQ4 at j - 1;
// EQ5 at j - 2; EQ6, EQ7 and the fourth-order decimator at j - 3; the second-order decimators at
// j - 4 and j - 5.
struct Net
{
    Group<3> w1;   // up, EQ4, EQ5, EQ6
    Group<3> w2;   // EQ2, EQ3, EQ7, (none)
    Group<2> w3;   // EQ1, dec2a, dec2b, (none)
    Dec4 dec4;
    GainV g8, g16, g24, g46, g54;
    const float* inL;
    const float* inR;
    float* outL;
    float* outR;
    int L4;
    int iShift;       // log2 of the oversampling factor
    int iPhaseMask;   // factor - 1
    V x4 = _mm_setzero_ps();   // EQ4's input of the previous sample (the low band's sum)
    V e4 = _mm_setzero_ps();   // EQ4's output, one sample behind
    V e5 = _mm_setzero_ps();   // EQ5's output
    V d4 = _mm_setzero_ps();   // the fourth-order decimator's output
    V e2a = _mm_setzero_ps();  // the first second-order decimator's output

    inline bool Valid(int j, int lag) const { return j - lag >= 0 && j - lag < L4; }

    template <bool Edge>
    inline void Step(int j)
    {
        const V zero = _mm_setzero_ps();
        const bool v0 = !Edge || Valid(j, 0), v1 = !Edge || Valid(j, 1), v2 = !Edge || Valid(j, 2),
                   v3 = !Edge || Valid(j, 3), v4 = !Edge || Valid(j, 4), v5 = !Edge || Valid(j, 5);
        const float f0 = static_cast<float>(j + 1), f1 = static_cast<float>(j), f2 = static_cast<float>(j - 1),
                    f3 = static_cast<float>(j - 2);
        const W all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));

        V x = zero;
        if (v0 && (j & iPhaseMask) == 0)
        {
            // Zero insertion by 2 per doubling, gain 2 each.
            const V two = _mm_set1_ps(2.0f);
            x = _mm_setr_ps(inL[j >> iShift], inR[j >> iShift], 0.0f, 0.0f);
            for (int k = 0; k < iShift; ++k)
                x = Mul4(x, two);
        }
        // The fourth pair of w2 and w3 carries no section: zero coefficients, states and input,
        // so it stays exactly zero without a mask.
        const W m1 = Edge ? Mask4(v0, v1, v2, v3) : all;
        const float jf1[4] = {f0, f1, f2, f3};
        const W y1 = w1.Run<Edge>(Join(x, x4, e4, e5), jf1, m1);
        const V u = Part(y1, 0);
        const W m2 = Edge ? Mask4(v0, v0, v3, false) : all;
        const float jf2[4] = {f0, f0, f3, f3};
        const W y2 = w2.Run<Edge>(Join(u, u, e5, zero), jf2, m2);
        const W m3 = Edge ? Mask4(v0, v4, v5, false) : all;
        const float jf3[4] = {f0, f0, f0, f0};
        const W y3 = w3.Run<Edge>(Join(u, d4, e2a, zero), jf3, m3);

        const V jj0 = _mm_set1_ps(f0);
        V nx4 = zero;
        if (v0)
        {
            V A = g8.Apply(Part(y3, 0), jj0);
            const V B = g16.Apply(Part(y2, 0), jj0);
            A = Add4(A, B);
            V y = g24.Apply(Part(y2, 1), jj0);
            nx4 = Add4(y, A);
        }
        V nd4 = d4;
        if (v3)
        {
            const V jj3 = _mm_set1_ps(f3);
            const V A = g46.Apply(Part(y1, 3), jj3);
            V y = g54.Apply(Part(y2, 2), jj3);
            y = Add4(y, A);
            nd4 = dec4.Run(y);
        }
        if (v5)
        {
            const V o = Part(y3, 2);
            outL[j - 5] = _mm_cvtss_f32(o);
            outR[j - 5] = _mm_cvtss_f32(_mm_shuffle_ps(o, o, _MM_SHUFFLE(1, 1, 1, 1)));
        }
        x4 = nx4;
        e4 = Part(y1, 1);
        e5 = Part(y1, 2);
        d4 = nd4;
        e2a = Part(y3, 1);
    }
};

}  // namespace

void EqRunNetworkAvx(const EqNetworkPlan& p, const float* pfInL, const float* pfInR, float* pfOutL, float* pfOutR,
                     int L4, int iShift)
{
    Net net;
    net.w1.Load(&p.xUp, &p.xEq4, &p.xEq5, &p.xEq6);
    net.w2.Load(&p.xEq2, &p.xEq3, &p.xEq7, nullptr);
    net.w3.Load(&p.xEq1, &p.xDec2a, &p.xDec2b, nullptr);
    net.dec4.Load(p.xDec4);
    net.g8.Load(p.xG8);
    net.g16.Load(p.xG16);
    net.g24.Load(p.xG24);
    net.g46.Load(p.xG46);
    net.g54.Load(p.xG54);
    net.inL = pfInL;
    net.inR = pfInR;
    net.outL = pfOutL;
    net.outR = pfOutR;
    net.L4 = L4;
    net.iShift = iShift;
    net.iPhaseMask = (1 << iShift) - 1;
    int j = 0;
    for (; j < 5 && j < L4 + 5; ++j)
        net.Step<true>(j);
    for (; j < L4; ++j)
        net.Step<false>(j);
    for (; j < L4 + 5; ++j)
        net.Step<true>(j);
    net.w1.Store();
    net.w2.Store();
    net.w3.Store();
    net.dec4.Store();
    _mm256_zeroupper();
}

}  // namespace HalvornEq
