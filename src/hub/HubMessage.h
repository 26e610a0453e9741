// The message that travels on a model's hub: an owned protocol-buffer message (in practice a
// Halvorn::Interface::Hub::Message envelope), a parameter-set item or a parameter-changed item.
// Moving a HubMessage takes the owned message and leaves the source empty; destroying it deletes
// the message. The two parameter items are small plain records that fit a queue slot as they are.
#pragma once

#include <google/protobuf/message.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <variant>

namespace Halvorn {
namespace ModelHub {

// Asks the owner of the hub to set one parameter to a normalised value.
struct ParamSet {
    int32_t iIndex = -1;
    float fValue = 0.0f;
};

// Tells the subscribers that one parameter now has a normalised value.
struct ParamNotify {
    int32_t iIndex = -1;
    float fValue = 0.0f;
};

static_assert(std::is_trivially_copyable<ParamSet>::value && sizeof(ParamSet) <= sizeof(void*),
              "a parameter item is copied into a hub queue slot as it is");
static_assert(std::is_trivially_copyable<ParamNotify>::value && sizeof(ParamNotify) <= sizeof(void*),
              "a parameter item is copied into a hub queue slot as it is");

}  // namespace ModelHub
}  // namespace Halvorn

using HubMessage = std::variant<std::unique_ptr<google::protobuf::Message>, Halvorn::ModelHub::ParamSet,
                                Halvorn::ModelHub::ParamNotify>;

// The owned protocol-buffer message of a hub message, or null (another alternative, or empty).
inline google::protobuf::Message* GetOwnedMessage(HubMessage* pMessage) {
    if (pMessage == nullptr)
        return nullptr;
    auto* ppOwned = std::get_if<std::unique_ptr<google::protobuf::Message>>(pMessage);
    return ppOwned != nullptr ? ppOwned->get() : nullptr;
}
