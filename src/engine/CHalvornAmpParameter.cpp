/*
 * Holds a host-facing parameter and converts it between value, quantised value and display text.
 * Setup fixes the step layout and stores the default; Store then keeps the value as given beside
 * its quantised form and passes the latter to a live model variable if one is attached. Text
 * conversion in both directions relies on the display points, a piecewise map from positions to
 * numbers or names. The free functions pack four-character ids and do the quantising arithmetic.
 */
#include "CHalvornAmpParameter.h"

#include <cctype>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>

namespace
{
bool StartsWith(const std::string& s, const char* pszPrefix)
{
    return s.compare(0, std::char_traits<char>::length(pszPrefix), pszPrefix) == 0;
}

// Reads a number from the start of a text as a standard input stream does (leading blanks
// skipped, reading stops at the first character that cannot continue it).
bool ReadNumber(std::istringstream& xStream, float& fNumber)
{
    xStream >> fNumber;
    return !xStream.fail();
}
} // namespace

// Reads the low 32 bits from the highest byte down and stops at the first zero byte, so 0x41420000
// gives "AB".
std::string HalvornIdToString(int64_t llId)
{
    const uint32_t u = static_cast<uint32_t>(llId & 0xffffffffLL);
    std::string s;
    for (int iShift = 24; iShift >= 0; iShift -= 8)
    {
        const char c = static_cast<char>((u >> iShift) & 0xff);
        if (c == 0)
            break;
        s.push_back(c);
    }
    return s;
}

// Short texts are padded with zero bytes on the right and characters past the fourth are ignored,
// so "AB" gives 0x41420000.
int64_t HalvornStringToId(const std::string& sText)
{
    uint32_t u = 0;
    for (size_t i = 0; i < 4; ++i)
    {
        const uint8_t c = i < sText.size() ? static_cast<uint8_t>(sText[i]) : 0;
        u = (u << 8) | c;
    }
    return static_cast<int64_t>(u);
}

float HalvornQuantise(float fValue, int iKind, int iSteps, float fStepSize)
{
    float q = fValue;
    // Up to 1000 steps the range is cut into equal-width bins; above that the nearest step is
    // taken. With 5 steps of 0.25, 0.5 gives trunc(2.5) = 2 and so 0.5, while 1.0 gives 5 and
    // 1.25, which the clamp below brings back to 1. Other kinds, or fewer than two steps, are only
    // clamped.
    if (iKind == 1 && iSteps >= 2)
    {
        if (iSteps <= 1000)
            q = fStepSize * std::trunc(fValue * static_cast<float>(iSteps));
        else
            q = fStepSize * std::trunc(fValue * static_cast<float>(iSteps - 1) + 0.5f);
    }
    if (q > 1.0f)
        q = 1.0f;
    else if (q < 0.0f)
        q = 0.0f;
    return q;
}

CHalvornAmpParameter::CHalvornAmpParameter()
    : m_sName("No Parameter"),
      m_iDecimals(3),
      m_bShowPlus(false),
      m_fValue(0.0f),
      m_fDefault(0.0f),
      m_fNormalised(0.0f),
      m_llId(HalvornFourCC('0', '0', '0', '0')),
      m_iKind(0),
      m_iSteps(101),
      m_bAutomatable(true),
      m_bHidden(false),
      m_bMeter(false),
      m_iOwnerId(-1),
      m_iMeterKind(3),
      m_fStepSize(1.0f),
      m_pfLive(nullptr)
{
}

CHalvornAmpParameter::~CHalvornAmpParameter() = default;

void CHalvornAmpParameter::Setup(int64_t llId, const std::string& sName, const std::string& sShortName, int iKind,
                                 float fDefault, int iSteps, bool bAutomatable, int iMeterKind)
{
    m_llId = llId;
    SetName(sName);
    m_sShortName = sShortName;
    m_iKind = iKind;
    m_fDefault = fDefault;
    m_iSteps = iSteps;
    // N steps span 0 to 1 with N - 1 gaps. One step would divide by zero, hence the explicit
    // infinity; HalvornQuantise does not use the step size below two steps.
    m_fStepSize = iSteps != 1 ? 1.0f / static_cast<float>(iSteps - 1) : std::numeric_limits<float>::infinity();
    m_bAutomatable = bAutomatable;
    m_iMeterKind = iMeterKind;
    Store(fDefault);
}

void CHalvornAmpParameter::SetName(const std::string& sName)
{
    m_sName = sName;
    // A "_meter" name also starts with "_", so it sets both flags.
    m_bHidden = StartsWith(sName, "_");
    m_bMeter = StartsWith(sName, "_meter");
}

// The four point vectors are parallel and must grow together, one entry each per point. Kind 0
// marks a number and kind 1 a name. Add points in ascending position, because GetValueText
// searches them in that order.
void CHalvornAmpParameter::AddDisplayPoint(float fPosition, float fNumber)
{
    m_vfPointPositions.push_back(fPosition);
    m_viPointKinds.push_back(0);
    m_vsPointNames.emplace_back();
    m_vfPointNumbers.push_back(fNumber);
}

void CHalvornAmpParameter::AddValueName(const std::string& sName, float fPosition)
{
    m_vfPointPositions.push_back(fPosition);
    m_viPointKinds.push_back(1);
    m_vsPointNames.push_back(sName);
    // Placeholder that keeps the vectors aligned; the kind checks stop it from being read as a
    // number.
    m_vfPointNumbers.push_back(-1.0f);
}

bool CHalvornAmpParameter::Store(float fValue)
{
    // Values from outside are finite before they reach a model: a NaN or an infinity is refused.
    if (!std::isfinite(fValue))
        return false;
    // A refused value returns before this, leaving all stored values as they were.
    const float fNormalised = Quantise(fValue);
    HalvornStoreValue(m_fValue, fValue);
    HalvornStoreValue(m_fNormalised, fNormalised);
    if (m_pfLive)
        HalvornStoreValue(*m_pfLive, fNormalised);
    return true;
}

std::string CHalvornAmpParameter::FormatNumber(float fNumber) const
{
    std::ostringstream xStream;
    int iDecimals = m_iDecimals;
    if (iDecimals < 0)
        iDecimals = 0;
    else if (iDecimals > 30)
        iDecimals = 30;
    xStream << std::fixed << std::setprecision(iDecimals);
    if (m_bShowPlus)
        xStream << std::showpos;
    xStream << fNumber;
    return xStream.str();
}

std::string CHalvornAmpParameter::GetValueText(float fValue) const
{
    const float b = Quantise(fValue);
    const size_t n = m_vfPointPositions.size();
    if (n == 0)
        return m_sPrefix + FormatNumber(b) + m_sSuffix;
    if (n == 1)
        return m_sPrefix + m_sSuffix;

    // Finds the first point beyond the value, starting at 1 so that a left neighbour exists. A
    // value at or past the last point falls back to the final segment.
    size_t i = n - 1;
    for (size_t k = 1; k < n; ++k)
    {
        if (m_vfPointPositions[k] > b)
        {
            i = k;
            break;
        }
    }
    const size_t L = i - 1, R = i;
    const float fPosL = m_vfPointPositions[L], fPosR = m_vfPointPositions[R];
    const bool bNamedL = m_viPointKinds[L] == 1, bNamedR = m_viPointKinds[R] == 1;
    std::string sText;
    // Between two names the nearer one is shown, and an exact midpoint goes to the left.
    if (bNamedL && bNamedR)
        sText = (b - fPosL > fPosR - b) ? m_vsPointNames[R] : m_vsPointNames[L];
    else if (bNamedL)
        sText = m_vsPointNames[L];
    else if (bNamedR)
        sText = (b == fPosL) ? FormatNumber(m_vfPointNumbers[L]) : m_vsPointNames[R];
    else
    {
        // Interpolates linearly: with -60 at position 0 and 0 at position 1, a value of 0.25 shows
        // -45. Two points at the same position show the left number instead of dividing by zero.
        const float fSpan = fPosR - fPosL;
        const float t = fSpan != 0.0f ? (b - fPosL) / fSpan : 0.0f;
        sText = FormatNumber((1.0f - t) * m_vfPointNumbers[L] + t * m_vfPointNumbers[R]);
    }
    return m_sPrefix + sText + m_sSuffix;
}

// Turns text into a position clamped to 0..1. A name match supplies a first candidate, which a
// number lying on the display map can replace. On failure fResult is left untouched.
bool CHalvornAmpParameter::ParseText(const std::string& sTextIn, float& fResult) const
{
    bool bCandidate = false;
    float fCandidate = 0.0f;
    const size_t n = m_vfPointPositions.size();

    if (n == 0)
    {
        std::istringstream xStream(sTextIn);
        float fNumber = 0.0f;
        if (ReadNumber(xStream, fNumber))
        {
            bCandidate = true;
            fCandidate = fNumber;
        }
    }
    else
    {
        // Name matching: case-insensitive over the shorter length; the longest match with the
        // smallest rest wins, ties keep the earlier point.
        bool bNameMatched = false;
        size_t uBestMatch = 0;
        size_t uBestRest = 100;
        for (size_t k = 0; k < n; ++k)
        {
            if (m_viPointKinds[k] != 1)
                continue;
            const std::string& sName = m_vsPointNames[k];
            const size_t m = std::min(sName.size(), sTextIn.size());
            bool bMatch = true;
            for (size_t c = 0; c < m; ++c)
            {
                if (std::tolower(static_cast<unsigned char>(sName[c])) !=
                    std::tolower(static_cast<unsigned char>(sTextIn[c])))
                {
                    bMatch = false;
                    break;
                }
            }
            if (!bMatch || sName.empty())
                continue;
            // r counts the name's characters that the text did not cover. For "o", "On" leaves 1
            // and "Only" leaves 3, so "On" is chosen.
            const size_t r = sName.size() - m;
            if (m >= uBestMatch && r < uBestRest)
            {
                uBestMatch = m;
                uBestRest = r;
                bNameMatched = true;
                bCandidate = true;
                fCandidate = m_vfPointPositions[k];
            }
        }

        std::string sText = sTextIn;
        // Without a name match a decimal comma is accepted, so "3,5" is read as 3.5.
        if (!bNameMatched)
        {
            for (char& c : sText)
                if (c == ',')
                    c = '.';
        }

        std::istringstream xStream(sText);
        float x = 0.0f;
        const bool bNumber = ReadNumber(xStream, x) && std::isfinite(x);
        std::string sWord;
        // A word after the number means the text was probably a name: with a point called "2 x",
        // typing "2 x" keeps the name, while "2" alone may still be read as a number.
        const bool bWordFollows = bNumber && static_cast<bool>(xStream >> sWord);
        if (bNumber && !(bNameMatched && bWordFollows))
        {
            bool bMapped = false;
            int iDirection = 0;   // 1 rising, -1 falling
            for (size_t k = 1; k < n; ++k)
            {
                if (m_viPointKinds[k - 1] != 0 || m_viPointKinds[k] != 0)
                    continue;
                const float a = m_vfPointNumbers[k - 1], c = m_vfPointNumbers[k];
                // Accepts rising and falling segments, inverting the interpolation in
                // GetValueText: with -60 to 0 over positions 0 to 1, -15 gives 45 / 60 = 0.75.
                if ((x >= a && x <= c) || (x <= a && x >= c))
                {
                    fCandidate = m_vfPointPositions[k - 1] +
                                 (x - a) / (c - a) * (m_vfPointPositions[k] - m_vfPointPositions[k - 1]);
                    bCandidate = true;
                    bMapped = true;
                    break;
                }
                if (a < c)
                    iDirection = 1;
                else if (a > c)
                    iDirection = -1;
            }
            // Handles numbers outside every numeric segment. A matched name blocks this estimate,
            // which would otherwise overwrite its position.
            if (!bMapped && !bNameMatched && iDirection != 0)
            {
                bool bAfter = false, bBefore = false;
                float fAfter = 0.0f, fBefore = 0.0f;
                for (size_t k = 0; k < n; ++k)
                {
                    if (m_viPointKinds[k] != 0)
                        continue;
                    const float v = m_vfPointNumbers[k];
                    if (iDirection > 0 ? v > x : v < x)
                    {
                        bAfter = true;
                        fAfter = m_vfPointPositions[k];
                        break;
                    }
                }
                for (size_t k = n; k-- > 0;)
                {
                    if (m_viPointKinds[k] != 0)
                        continue;
                    const float v = m_vfPointNumbers[k];
                    if (iDirection > 0 ? v < x : v > x)
                    {
                        bBefore = true;
                        fBefore = m_vfPointPositions[k];
                        break;
                    }
                }
                if (bAfter && bBefore)
                {
                    // The number falls in a gap between numeric points, so the middle is taken: 15
                    // between 10 at 0.2 and 20 at 0.8 gives 0.5. With points on one side only, the
                    // nearest end is used.
                    fCandidate = (fAfter + fBefore) * 0.5f;
                    bCandidate = true;
                }
                else if (bAfter || bBefore)
                {
                    fCandidate = bAfter ? fAfter : fBefore;
                    bCandidate = true;
                }
            }
        }
    }

    if (!bCandidate)
        return false;
    // A segment with equal numbers at both ends yields 0 / 0 above. NaN would pass both clamp
    // comparisons, so it has to be replaced first.
    if (!std::isfinite(fCandidate))
        fCandidate = 1.0f;
    if (fCandidate > 1.0f)
        fCandidate = 1.0f;
    else if (fCandidate < 0.0f)
        fCandidate = 0.0f;
    fResult = fCandidate;
    return true;
}
