// The one instantiation of the hub in the system: owned by a model, carrying HubMessage values.
#pragma once

#include "CHalvornHubBase.h"
#include "HubMessage.h"

class CHalvornModel;

using CHalvornModelHubBase = CHalvornHubBase<CHalvornModel, HubMessage>;
using CHalvornModelHub = CHalvornCustomNotifyHub<CHalvornModel, HubMessage>;
using HubFilter = CHalvornModelHubBase::Filter;
using HubSubscription = CHalvornModelHubBase::Subscription;
