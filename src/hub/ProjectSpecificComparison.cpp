/*
 * Decides whether two states carry equal project payloads, returning a code instead of a bool. The
 * instance's project is asked first; its comparison hands out a token that the equality call takes
 * back. If there is no project, or it declines, both payloads are decoded into dynamic messages of
 * one type and compared, and a payload that cannot be decoded counts as different.
 */
#include "ProjectSpecificComparison.h"

#include <memory>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/util/message_differencer.h>

#include "CHalvornModel.h"
#include "Project.h"
#include "StateRecords.h"

namespace Halvorn {

namespace {

constexpr int32_t kEqual = 0;
constexpr int32_t kPayloadsDiffer = 5;

// The full type name of a type URL: what follows its last "/", or the whole URL without one.
std::string TypeNameOf(const std::string& sTypeUrl) {
    // For "x/a.B" this gives "a.B"; a URL ending in "/" gives an empty name.
    const size_t iSlash = sTypeUrl.rfind('/');
    return iSlash == std::string::npos ? sTypeUrl : sTypeUrl.substr(iSlash + 1);
}

}  // namespace

int32_t CompareProjectSpecific(const ProcessState& xA, const ProcessState& xB, const CHalvornModel& xModel) {
    if (Project* pProject = xModel.GetProject()) {
        const Project::StateComparison xVerdict = pProject->CompareProjectSpecificState(xA, xB, &xModel);
        if (xVerdict.bHandled)
            return pProject->EqualProjectSpecificState(xA, xB, xVerdict.iToken) ? kEqual : kPayloadsDiffer;
    }
    const google::protobuf::Any* pA = xA.project_specific ? &*xA.project_specific : nullptr;
    const google::protobuf::Any* pB = xB.project_specific ? &*xB.project_specific : nullptr;
    if (pA == nullptr && pB == nullptr)
        return kEqual;
    // B's type URL names the type for both sides; A's serves when B has no payload. The missing
    // side stays a default message, so it equals a payload whose fields are all at their defaults.
    const std::string sTypeName = TypeNameOf((pB != nullptr ? pB : pA)->type_url());
    const google::protobuf::Descriptor* pType =
        google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(sTypeName);
    if (pType == nullptr)
        return kPayloadsDiffer;
    // Declared before the messages so that it is destroyed after them: dynamic messages must not
    // outlive their factory.
    google::protobuf::DynamicMessageFactory xFactory;
    const google::protobuf::Message* pPrototype = xFactory.GetPrototype(pType);
    if (pPrototype == nullptr)
        return kPayloadsDiffer;
    const std::unique_ptr<google::protobuf::Message> pFromB(pPrototype->New());
    const std::unique_ptr<google::protobuf::Message> pFromA(pPrototype->New());
    if ((pB != nullptr && !pFromB->ParseFromString(pB->value())) ||
        (pA != nullptr && !pFromA->ParseFromString(pA->value())))
        return kPayloadsDiffer;
    return google::protobuf::util::MessageDifferencer::Equals(*pFromB, *pFromA) ? kEqual : kPayloadsDiffer;
}

}  // namespace Halvorn
