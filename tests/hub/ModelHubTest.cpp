// The model's side of its hub: registration with the project and HubMux over the model's life,
// the wake routine through the main-thread service, main-thread ownership, the preset-changed
// notice, and broadcasts between instances.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CHalvornModel.h"
#include "CHalvornModelWithEngine.h"
#include "Halvorn.Command.Plugin.PresetChanged.pb.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HubMux.h"
#include "ManualMainThread.h"
#include "Project.h"
#include "runtime/CHalvornMainThread.h"
#include "runtime/CHalvornOSMacAsyncService.h"

namespace {

// A model whose main-thread service the test hands over, as the model-with-engine setup does.
class HubTestModel : public CHalvornModel {
public:
    HubTestModel() : CHalvornModel(PluginFormatSettings{}) {}
    // Kept out of the constructor, so a test can observe the model both before and after it has a
    // service.
    void GiveMainThreadService() { SetAsyncService(Halvorn::OS::CreateAsyncService()); }
};

HubMessage Envelope(uint32_t uId) {
    auto pEnvelope = std::make_unique<Halvorn::Interface::Hub::Message>();
    pEnvelope->set_message_id(uId);
    return HubMessage{std::unique_ptr<google::protobuf::Message>(std::move(pEnvelope))};
}

// Null for messages that carry no envelope, so consumers must check before reading an id.
const Halvorn::Interface::Hub::Message* EnvelopeOf(HubMessage* pMessage) {
    return dynamic_cast<const Halvorn::Interface::Hub::Message*>(GetOwnedMessage(pMessage));
}

// Subscribes a consumer that appends the envelope ids it sees to *pSeen.
std::unique_ptr<HubSubscription> RecordIds(CHalvornModel& model, std::vector<uint32_t>* pSeen) {
    // The consumer keeps the bare pointer, so the vector has to outlive the subscription. The
    // tests declare it before the handle for that reason.
    return model.GetHub().Subscribe([pSeen](HubMessage* pMessage, CHalvornModel*) {
        if (const auto* pEnvelope = EnvelopeOf(pMessage))
            pSeen->push_back(pEnvelope->message_id());
        return false;
    });
}

// The thread does not take the main-thread role, so its message is queued rather than dispatched.
// It is joined before returning, so the post has completed and the wake routine has run when the
// caller goes on.
void PostFromAnotherThread(CHalvornModel& model, uint32_t uId) {
    std::thread([&model, uId] {
        HubMessage xMessage = Envelope(uId);
        EXPECT_TRUE(model.GetHub().PostMessage(&xMessage, true));
    }).join();
}

using ModelHub = ManualMainThread;

}  // namespace

TEST_F(ModelHub, TheHubIsLinkedFromConstructionToDestructionAndHeldHandlesEndDetached) {
    auto pModel = std::make_unique<HubTestModel>();
    // Saved now because the serial is still needed after the model is gone.
    const int32_t iSerial = pModel->GetHub().GetHubSerial();
    EXPECT_TRUE(HubMux::IsLinked(iSerial));
    ASSERT_NE(pModel->GetProject(), nullptr);
    EXPECT_TRUE(pModel->GetProject()->IsHubRegistered());
    EXPECT_EQ(pModel->GetHub().GetConsumerCount(), 1u) << "the project's filter";
    EXPECT_EQ(pModel->GetHub().GetProducerCount(), 1u) << "the HubMux link";
    EXPECT_EQ(pModel->GetHub().GetOwner(), pModel.get());
    EXPECT_EQ(pModel->GetAsyncService(), nullptr);

    std::vector<uint32_t> vSeen;
    // Held beyond the model's life to show that destroying the model detaches a handle somebody
    // else still owns.
    auto pHeld = RecordIds(*pModel, &vSeen);
    pModel.reset();
    EXPECT_FALSE(HubMux::IsLinked(iSerial));
    EXPECT_EQ(pHeld->GetState(), HubSubscription::kDetached);
    EXPECT_EQ(pHeld->Detach(), 0);
}

TEST_F(ModelHub, SerialsOfTwoModelsCreatedOneAfterTheOtherDifferByOne) {
    auto pFirst = std::make_unique<HubTestModel>();
    auto pSecond = std::make_unique<HubTestModel>();
    // Exactly one apart means that building a model uses up one serial and that no other hub is
    // created in between.
    EXPECT_EQ(pSecond->GetHub().GetHubSerial(), pFirst->GetHub().GetHubSerial() + 1);
}

TEST_F(ModelHub, AMessageQueuedBeforeTheMainThreadServiceIsDeliveredByTheFirstLaterPump) {
    HubTestModel xModel;
    std::vector<uint32_t> vSeen;
    auto pHandle = RecordIds(xModel, &vSeen);
    // The message is accepted and stays in the hub, but no pump job is scheduled for it, so the
    // main-thread pump below has nothing to run for this model.
    PostFromAnotherThread(xModel, 1);
    Main().Pump();
    EXPECT_TRUE(vSeen.empty()) << "without a service the wake routine posts nothing";
    EXPECT_FALSE(xModel.GetHub().HasOwner());

    xModel.GiveMainThreadService();
    // This post is the one whose wake-up schedules a pump job. The job drains the whole queue, so
    // message 1, left from before the service existed, comes out ahead of 2.
    PostFromAnotherThread(xModel, 2);
    EXPECT_TRUE(vSeen.empty());
    Main().Pump();
    EXPECT_EQ(vSeen, (std::vector<uint32_t>{1, 2}));
    // The job that drained the messages also claimed ownership of the hub.
    EXPECT_TRUE(xModel.GetHub().HasOwner());
}

TEST_F(ModelHub, OnceOwnedFromTheMainThreadEveryMainThreadCallerDispatchesAtOnce) {
    HubTestModel xModel;
    xModel.GiveMainThreadService();
    std::vector<uint32_t> vSeen;
    auto pHandle = RecordIds(xModel, &vSeen);
    PostFromAnotherThread(xModel, 1);
    Main().Pump();  // the first pump runs in the main-thread role
    ASSERT_EQ(vSeen, (std::vector<uint32_t>{1}));

    // Another thread in the main-thread role (a host thread holding the main lock).
    std::thread([&] {
        // While this lock is held the thread acts in the main-thread role, and the hub accepts it
        // as owner although another thread did the first pump. Reading vSeen here is sound because
        // the test's thread is waiting in join.
        Halvorn::OS::CHalvornMainLock xMain;
        HubMessage xMessage = Envelope(2);
        EXPECT_TRUE(xModel.GetHub().PostMessage(&xMessage, true));
        EXPECT_EQ(vSeen, (std::vector<uint32_t>{1, 2})) << "dispatched before PostMessage returned";
    }).join();

    // A thread outside the role is still foreign: queued, then pumped by the main thread.
    PostFromAnotherThread(xModel, 3);
    EXPECT_EQ(vSeen, (std::vector<uint32_t>{1, 2}));
    Main().Pump();
    EXPECT_EQ(vSeen, (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(ModelHub, APumpJobStillQueuedWhenTheModelGoesIsDropped) {
    // Declared outside the block so that it can still be checked after the model has gone.
    std::vector<uint32_t> vSeen;
    {
        HubTestModel xModel;
        xModel.GiveMainThreadService();
        auto pHandle = RecordIds(xModel, &vSeen);
        // Leaves a pump job waiting in the service. The block then ends, destroying the handle
        // first and then the model, before the main thread has run the job.
        PostFromAnotherThread(xModel, 1);
    }
    Main().Pump();  // the job of the released service does not run
    EXPECT_TRUE(vSeen.empty());
}

TEST_F(ModelHub, SetPresetModifiedStoresOnlyWithAPresetAndAlwaysPostsPresetChanged) {
    CHalvornModelWithEngine xModel(PluginFormatSettings{});
    xModel.GetHub().PumpMessages();  // this thread owns the hub: posts are dispatched at once
    // The consumer copies the values out, because a message dispatched at once stays with its
    // poster and may be gone by the time the checks run.
    struct Posted {
        bool bChanged;
        std::string sTypeUrl;
        uint32_t uMessageId;
        int64_t iFunctionId;
    };
    std::vector<Posted> vPosted;
    auto pHandle = xModel.GetHub().Subscribe([&](HubMessage* pMessage, CHalvornModel*) {
        const auto* pEnvelope = EnvelopeOf(pMessage);
        // Other kinds of message are skipped, so the count checked below covers envelopes only.
        if (pEnvelope == nullptr)
            return false;
        Halvorn::Command::Plugin::PresetChanged xCommand;
        // Unpacking fails when the payload is of another type, so this also checks which command
        // was posted.
        EXPECT_TRUE(pEnvelope->payload().UnpackTo(&xCommand));
        vPosted.push_back({xCommand.changed(), pEnvelope->payload().type_url(), pEnvelope->message_id(),
                           pEnvelope->function_id()});
        return false;
    });

    // The rows run in order on one model, so each expected value depends on the rows before it.
    // The flag starts false and stays so without a preset, then goes true, false, true. The last
    // row asks for false with no preset, so it remains true.
    const struct {
        const char* szPresetUUID;
        bool bModified;
        bool bStoredAfter;
    } kCases[] = {
        {"", true, false},  // no current preset: the flag stays
        {"preset-1", true, true},
        {"preset-1", false, false},
        {"preset-1", true, true},
        {"", false, true},  // the preset was cleared: the flag keeps its value
    };
    for (const auto& xCase : kCases) {
        SCOPED_TRACE(std::string(xCase.szPresetUUID) + (xCase.bModified ? " true" : " false"));
        xModel.SetCurrentPresetUUIDQuietly(xCase.szPresetUUID);
        // Cleared after the preset is set, so that only what SetPresetModified posts is counted.
        vPosted.clear();
        xModel.SetPresetModified(xCase.bModified);
        EXPECT_EQ(xModel.GetPresetModified(), xCase.bStoredAfter);
        ASSERT_EQ(vPosted.size(), 1u);
        // The notice carries the requested value, not the stored one. In the first row it says
        // true while the flag stays false, and in the last it says false while the flag stays
        // true.
        EXPECT_EQ(vPosted[0].bChanged, xCase.bModified);
        EXPECT_EQ(vPosted[0].sTypeUrl, "type.googleapis.com/Halvorn.Command.Plugin.PresetChanged");
        EXPECT_EQ(vPosted[0].uMessageId, 0u);
        EXPECT_EQ(vPosted[0].iFunctionId, 0);
    }

    // The plain model stores the flag the same way but posts nothing.
    HubTestModel xPlain;
    // Makes this thread the owner, so a notice would be dispatched at once and show up in vSeen.
    // Without it, an empty vSeen could also mean that a message was waiting in the queue.
    xPlain.GetHub().PumpMessages();
    std::vector<uint32_t> vSeen;
    auto pPlainHandle = RecordIds(xPlain, &vSeen);
    xPlain.SetCurrentPresetUUIDQuietly("preset-2");
    xPlain.SetPresetModified(true);
    EXPECT_TRUE(xPlain.GetPresetModified());
    EXPECT_TRUE(vSeen.empty());
}

TEST_F(ModelHub, ABroadcastReachesEveryLinkedInstanceAndNoLongerOneThatIsGone) {
    std::vector<std::pair<int32_t, uint32_t>> vSeen;  // (hub serial, message id)
    std::vector<std::unique_ptr<HubTestModel>> vModels;
    // Declared after the models, so the handles are destroyed before the hubs they belong to.
    std::vector<std::unique_ptr<HubSubscription>> vHandles;
    for (int i = 0; i < 3; ++i) {
        vModels.push_back(std::make_unique<HubTestModel>());
        HubTestModel* pModel = vModels.back().get();
        // All three consumers write to one list. The owner passed to the filter tells which hub
        // delivered the message.
        vHandles.push_back(pModel->GetHub().Subscribe([&vSeen](HubMessage* pMessage, CHalvornModel* pOwner) {
            if (const auto* pEnvelope = EnvelopeOf(pMessage))
                vSeen.emplace_back(pOwner->GetHub().GetHubSerial(), pEnvelope->message_id());
            return false;
        }));
    }
    vModels[0]->GetHub().PumpMessages();  // owned by this thread
    vModels[2]->GetHub().PumpMessages();  // model 1 has never been pumped
    // The serials are read up front because the first model is destroyed before the last checks.
    const int32_t s0 = vModels[0]->GetHub().GetHubSerial();
    const int32_t s1 = vModels[1]->GetHub().GetHubSerial();
    const int32_t s2 = vModels[2]->GetHub().GetHubSerial();

    Halvorn::Interface::Hub::Message xMessage;
    xMessage.set_message_id(42);
    HubMux::Broadcast(xMessage);
    EXPECT_EQ(vSeen, (std::vector<std::pair<int32_t, uint32_t>>{{s0, 42}, {s2, 42}}))
        << "at once, in ascending serial order";
    // This pump delivers the queued copy and also makes this thread the owner of the second
    // model's hub. The next broadcast therefore reaches it at once, in its place before s2.
    vModels[1]->GetHub().PumpMessages();
    EXPECT_EQ(vSeen.back(), (std::pair<int32_t, uint32_t>{s1, 42})) << "the unpumped hub got its copy queued";

    vSeen.clear();
    vHandles[0].reset();
    // Only the slot is emptied; the vector keeps its size, so the other models keep their indexes.
    vModels[0].reset();
    EXPECT_FALSE(HubMux::IsLinked(s0));
    xMessage.set_message_id(43);
    HubMux::Broadcast(xMessage);
    EXPECT_EQ(vSeen, (std::vector<std::pair<int32_t, uint32_t>>{{s1, 43}, {s2, 43}}));
    HubMux::Unlink(-5);  // an id that is not registered: nothing happens
    // Unlinking an unknown id must leave the instances that are registered untouched.
    EXPECT_TRUE(HubMux::IsLinked(s1));
}
