// A product's own project for the tests: answers what the test sets and writes every hook call,
// with what it was handed, into one log, so a test sees each call and its order among the others.
#pragma once

#include <google/protobuf/any.pb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <utility>

#include "CHalvornModel.h"
#include "Project.h"
#include "StateRecords.h"

namespace projecttest {

// A payload's identity in the log: its type URL and its bytes.
inline std::string Text(const google::protobuf::Any& xPayload) { return xPayload.type_url() + "|" + xPayload.value(); }

// Every hook except SkipParameterRestore goes through Note, so vCalls holds those calls in the
// order they arrived. A test sets the answer fields first, drives the model, then reads the log.
// The answers stay set until the test changes them, so repeated calls get the same one.
class RecordingProject : public Project {
public:
    // What the project answers.
    std::optional<google::protobuf::Any> xStatePayload;
    std::optional<google::protobuf::Any> xSettingsPayload;
    StateComparison xComparison;
    bool bEqual = false;
    int32_t iRequestAnswer = 0;
    OperationResult xOperation;
    bool bModelRequestAnswer = false;
    int32_t iSetupValue = 0;
    std::string sProjectString;
    // Parameter indexes that IsParameterAllowed answers false for; left empty, every parameter is
    // allowed.
    std::set<int32_t> xRefused;
    // Parameter indexes that SkipParameterRestore answers true for; left empty, no restore is
    // skipped.
    std::set<int32_t> xGuarded;

    // What it was handed.
    std::vector<std::string> vCalls;
    // Runs parallel to vCalls: entry i is the model that call i was handed, or null for hooks that
    // take no model. The pointers serve for identity checks and are not dereferenced here.
    std::vector<const void*> vModels;
    // Only the address is kept, so a test can check which object arrived; it must not be read once
    // the caller's state is gone.
    const Halvorn::ProcessState* pLastState = nullptr;
    DisplayCurve xLastCurve;
    // Each guard question: the parameter and the engine's value it was asked with.
    mutable std::vector<std::pair<int32_t, float>> vGuardAsked;

    // Each call hands out a fresh copy that the caller owns, so xStatePayload survives for the
    // next call. An unset payload gives null, which differs from a payload that is set but empty.
    std::unique_ptr<google::protobuf::Any> GetProjectSpecificState(const CHalvornModel* pModel) override {
        Note(pModel, "GetProjectSpecificState");
        return xStatePayload ? std::make_unique<google::protobuf::Any>(*xStatePayload) : nullptr;
    }
    std::unique_ptr<google::protobuf::Any> GetProjectSpecificSettings(const CHalvornModel* pModel) override {
        Note(pModel, "GetProjectSpecificSettings");
        return xSettingsPayload ? std::make_unique<google::protobuf::Any>(*xSettingsPayload) : nullptr;
    }
    // The questions go to vGuardAsked and not to vCalls, so CallsOf never finds them. That vector
    // is mutable because this hook is const.
    bool SkipParameterRestore(int32_t iIndex, float fEngineValue) const override {
        vGuardAsked.emplace_back(iIndex, fEngineValue);
        return xGuarded.count(iIndex) != 0;
    }
    void ApplyProjectSpecificState(CHalvornModel* pModel, const google::protobuf::Any& xState) override {
        Note(pModel, "ApplyProjectSpecificState " + Text(xState));
    }
    void ApplyProjectSpecificSettings(CHalvornModel* pModel, const google::protobuf::Any& xSettings) override {
        Note(pModel, "ApplyProjectSpecificSettings " + Text(xSettings));
    }
    // The log shows the payload values in the order the sides were passed: "x" against a state
    // without a payload reads "CompareProjectSpecificState x -".
    StateComparison CompareProjectSpecificState(const Halvorn::ProcessState& xA, const Halvorn::ProcessState& xB,
                                                const CHalvornModel* pModel) override {
        Note(pModel, "CompareProjectSpecificState " + Side(xA) + " " + Side(xB));
        return xComparison;
    }
    // This hook gets no model, so null is noted to keep vModels in step with vCalls.
    bool EqualProjectSpecificState(const Halvorn::ProcessState& xA, const Halvorn::ProcessState& xB,
                                   int64_t iToken) override {
        Note(nullptr, "EqualProjectSpecificState " + Side(xA) + " " + Side(xB) + " " + std::to_string(iToken));
        return bEqual;
    }
    void AfterProcessStateApplied(CHalvornModel* pModel, const Halvorn::ProcessState& xState) override {
        pLastState = &xState;
        Note(pModel, "AfterProcessStateApplied");
    }
    // std::to_string writes a float with six decimals, so parameter 3 set to 0.5 is logged as
    // "ParameterChanged 3 0.500000", and expected texts must match that.
    void ParameterChanged(CHalvornModel* pModel, int32_t iIndex, float fValue) override {
        Note(pModel, "ParameterChanged " + std::to_string(iIndex) + " " + std::to_string(fValue));
    }
    // The message is left unfilled and only its type name is logged; pDisplayData must not be
    // null.
    void PrepareDisplayData(CHalvornModel* pModel, google::protobuf::Message* pDisplayData) override {
        Note(pModel, "PrepareDisplayData " + pDisplayData->GetTypeName());
    }
    int32_t HandleProjectRequest(CHalvornModel* pModel, int64_t iA, int64_t iB, int64_t iC, int64_t iD) override {
        Note(pModel, "HandleProjectRequest " + Four(iA, iB, iC, iD));
        return iRequestAnswer;
    }
    OperationResult BeginProjectOperation(CHalvornModel* pModel, int64_t iA, int64_t iB, int64_t iC,
                                          int64_t iD) override {
        Note(pModel, "BeginProjectOperation " + Four(iA, iB, iC, iD));
        return xOperation;
    }
    void EndProjectOperation(CHalvornModel* pModel, int64_t iToken) override {
        Note(pModel, "EndProjectOperation " + std::to_string(iToken));
    }
    // The log drops the fraction, so 44100.5 appears as 44100, while the rate itself is returned
    // unchanged.
    double AdjustSampleRateValue(CHalvornModel* pModel, double dRate) override {
        Note(pModel, "AdjustSampleRateValue " + std::to_string(static_cast<int64_t>(dRate)));
        return dRate;
    }
    int32_t GetProjectSetupValue(CHalvornModel* pModel) override {
        Note(pModel, "GetProjectSetupValue");
        return iSetupValue;
    }
    bool HandleModelRequest(CHalvornModel* pModel, int64_t iA, int64_t iB, int64_t iC, int64_t iD) override {
        Note(pModel, "HandleModelRequest " + Four(iA, iB, iC, iD));
        return bModelRequestAnswer;
    }
    void ModelSetUp(CHalvornModel* pModel) override { Note(pModel, "ModelSetUp"); }
    // Note appends to vectors that are not mutable, hence the const_cast in this const hook; it is
    // valid because the object itself is not created const.
    std::string GetProjectString(int32_t iA, int32_t iB) const override {
        const_cast<RecordingProject*>(this)->Note(nullptr, "GetProjectString " + std::to_string(iA) + " " +
                                                               std::to_string(iB));
        return sProjectString;
    }
    bool IsParameterAllowed(int32_t iIndex) const override {
        const_cast<RecordingProject*>(this)->Note(nullptr, "IsParameterAllowed " + std::to_string(iIndex));
        return xRefused.count(iIndex) == 0;
    }
    void DisplayCurveCalculated(CHalvornModel* pModel, const DisplayCurve& xCurve, float fValueA,
                                int32_t iValueB) override {
        // Copied, so the curve can still be examined after the caller's own is gone.
        xLastCurve = xCurve;
        Note(pModel, "DisplayCurveCalculated " + std::to_string(xCurve.iCount) + " " +
                         std::to_string(xCurve.iCurveIndex) + " " + std::to_string(xCurve.iExtra) + " " +
                         std::to_string(fValueA) + " " + std::to_string(iValueB));
    }

    // The calls whose text starts with sPrefix, in order.
    std::vector<std::string> CallsOf(const std::string& sPrefix) const {
        std::vector<std::string> vFound;
        // A plain prefix match: "GetProjectSpecificS" finds both the state and the settings calls,
        // and an empty prefix returns the whole log. A call shorter than the prefix does not
        // match.
        for (const std::string& sCall : vCalls)
            if (sCall.compare(0, sPrefix.size(), sPrefix) == 0)
                vFound.push_back(sCall);
        return vFound;
    }
    // Everything logged so far is forgotten.
    void Clear() {
        // Both vectors are emptied together so their indexes keep matching. The answers,
        // vGuardAsked, pLastState and xLastCurve keep their contents.
        vCalls.clear();
        vModels.clear();
    }

private:
    static std::string Four(int64_t iA, int64_t iB, int64_t iC, int64_t iD) {
        return std::to_string(iA) + " " + std::to_string(iB) + " " + std::to_string(iC) + " " + std::to_string(iD);
    }
    // A missing payload is logged as "-", which keeps it apart from a present payload with an
    // empty value.
    static std::string Side(const Halvorn::ProcessState& xState) {
        return xState.project_specific ? xState.project_specific->value() : std::string("-");
    }
    // The sole place that appends to vCalls and vModels, one entry each, which is what keeps them
    // the same length.
    void Note(const void* pModel, const std::string& sCall) {
        vCalls.push_back(sCall);
        vModels.push_back(pModel);
    }
};

// The product's project maker that the test product names.
std::unique_ptr<Project> MakeRecordingProject();

// The recording project of a model of the test product.
inline RecordingProject& ProjectOf(const CHalvornModel& xModel) {
    // The model's project must be a RecordingProject, since the cast result is dereferenced
    // unchecked. The reference is mutable even for a const model, so tests can set answers through
    // it.
    return *dynamic_cast<RecordingProject*>(xModel.GetProject());
}

}  // namespace projecttest
