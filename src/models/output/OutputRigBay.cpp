/*
 * Picks the model class for a host rate, builds it through the rig bay's constructor and then
 * attaches the knob texts, which need the model's parameters to exist first.
 */
#include "OutputRigBay.h"

#include "OutputStageModels.h"

namespace halvorn::output {
namespace {

// Rates must match exactly: 44100 selects the n44a class, while 44101 falls to the default and
// yields null.
std::unique_ptr<CHalvornAmp> MakeModel(int64_t llRate)
{
    switch (llRate)
    {
    case 44100: return std::make_unique<CHalvornAmp_BrackwenOutputn44a>();
    case 48000: return std::make_unique<CHalvornAmp_BrackwenOutputn48a>();
    case 88200: return std::make_unique<CHalvornAmp_BrackwenOutputn88a>();
    case 96000: return std::make_unique<CHalvornAmp_BrackwenOutputn96a>();
    case 176400: return std::make_unique<CHalvornAmp_BrackwenOutputn176a>();
    case 192000: return std::make_unique<CHalvornAmp_BrackwenOutputn192a>();
    default: return nullptr;
    }
}

}   // namespace

CHalvornRigBayNative::CHalvornRigBayNative(int64_t llSampleRate, int)
{
    if (BuildModel("BrackwenOutput", llSampleRate, &MakeModel))
        SetParameterValueNames(this);
}

// The catch-all turns any exception, such as a failed allocation, into null; one escaping a
// noexcept function would end the process.
std::unique_ptr<CHalvornRigBay> MakeOutputRigBay(int64_t llSampleRate, int iArgument) noexcept
{
    try
    {
        return std::make_unique<CHalvornRigBayNative>(llSampleRate, iArgument);
    }
    catch (...)
    {
        return nullptr;
    }
}

int GetNumVisibleParameters() { return 2; }

void SetParameterValueNames(CHalvornRigBay* pRigBay)
{
    if (!pRigBay)
        return;
    // Looked up afresh and null-checked at each use, so an absent parameter is skipped.
    auto record = [&](int i) { return pRigBay->GetParameter(i); };
    if (CHalvornAmpParameter* p = record(prm::kDrive))
        p->SetDecimals(1);
    if (CHalvornAmpParameter* p = record(prm::kDrive))
        p->AddValueName("OFF", 0.0f);
    // Numbers start at 0.01, leaving exactly 0 to the OFF text.
    const float drivePoints[3][2] = {{0.01f, 0.0f}, {0.5f, 5.0f}, {1.0f, 10.0f}};
    for (const auto& pt : drivePoints)
        if (CHalvornAmpParameter* p = record(prm::kDrive))
            p->AddDisplayPoint(pt[0], pt[1]);
    if (CHalvornAmpParameter* p = record(prm::kCharacter))
        p->SetDecimals(1);
    // Bipolar scale: the knob's midpoint 0.5 reads 0.0.
    const float charPoints[3][2] = {{0.0f, -10.0f}, {0.5f, 0.0f}, {1.0f, 10.0f}};
    for (const auto& pt : charPoints)
        if (CHalvornAmpParameter* p = record(prm::kCharacter))
            p->AddDisplayPoint(pt[0], pt[1]);
}

}   // namespace halvorn::output
