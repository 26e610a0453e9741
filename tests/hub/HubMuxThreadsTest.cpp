// HubMux under concurrent use: broadcasts from several threads while instances are created
// (linked), destroyed (unlinked), pump their own hubs and post to themselves. Run under
// ThreadSanitizer as well. Also the drop count of a hub whose queue is full.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "CHalvornModel.h"
#include "Halvorn.Command.Plugin.Probe.pb.h"
#include "Halvorn.Command.Plugin.pb.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HubMux.h"

namespace {

class MuxModel : public CHalvornModel {
public:
    MuxModel() : CHalvornModel(PluginFormatSettings{}) {}
};

Halvorn::Interface::Hub::Message Command(uint32_t id) {
    Halvorn::Interface::Hub::Message envelope;
    envelope.set_message_id(id);
    // A command the project consumes without touching the model's state.
    envelope.mutable_payload()->PackFrom(Halvorn::Command::Plugin::DestroyProbe());
    return envelope;
}

}  // namespace

TEST(HubMuxThreads, BroadcastsWhileInstancesLinkUnlinkPumpAndPost) {
    MuxModel steady;  // lives through the whole run: sees broadcasts and is never destroyed
    std::atomic<bool> stop{false};
    std::atomic<int> seenBySteady{0};
    auto counter = steady.GetHub().Subscribe([&seenBySteady](HubMessage* message, CHalvornModel*) {
        if (GetOwnedMessage(message) != nullptr)
            seenBySteady.fetch_add(1, std::memory_order_relaxed);
        return false;
    });

    std::vector<std::thread> threads;
    // Two broadcasters.
    for (int b = 0; b < 2; ++b)
        threads.emplace_back([&stop, b] {
            for (uint32_t i = 0; !stop.load(); ++i)
                HubMux::Broadcast(Command(i * 2 + uint32_t(b)));
        });
    // Instances that come and go; each pumps its own hub (it becomes the owner) and posts to it.
    for (int c = 0; c < 2; ++c)
        threads.emplace_back([&stop] {
            while (!stop.load()) {
                auto model = std::make_unique<MuxModel>();
                const int32_t serial = model->GetHub().GetHubSerial();
                EXPECT_TRUE(HubMux::IsLinked(serial));
                model->GetHub().PumpMessages();
                HubMessage message{std::unique_ptr<google::protobuf::Message>(
                    new Halvorn::Interface::Hub::Message(Command(7)))};
                model->GetHub().PostMessage(&message, true);
                model->GetHub().PumpMessages();
                model.reset();
                EXPECT_FALSE(HubMux::IsLinked(serial));
            }
        });
    // The steady instance's owner drains what the broadcasters queue for it.
    threads.emplace_back([&stop, &steady] {
        while (!stop.load())
            steady.GetHub().PumpMessages();
        steady.GetHub().PumpMessages();
    });

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.store(true);
    for (std::thread& thread : threads)
        thread.join();
    // Everything the queue took was delivered; what found it full was counted instead.
    EXPECT_GT(seenBySteady.load() + static_cast<int64_t>(steady.GetHub().GetDroppedMessageCount()), 0);
    EXPECT_TRUE(HubMux::IsLinked(steady.GetHub().GetHubSerial()));
}

TEST(HubMuxThreads, AFullQueueCountsEveryMessageItRefuses) {
    MuxModel model;  // no owner: every post from here is queued
    const uint64_t before = model.GetHub().GetDroppedMessageCount();
    int refused = 0;
    for (int i = 0; i < 1100; ++i) {
        HubMessage message{std::unique_ptr<google::protobuf::Message>(
            new Halvorn::Interface::Hub::Message(Command(uint32_t(i))))};
        if (!model.GetHub().PostMessage(&message, false))
            ++refused;
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(model.GetHub().GetDroppedMessageCount() - before, static_cast<uint64_t>(refused));
    // A broadcast to the full hub is counted too.
    HubMux::Broadcast(Command(5000));
    EXPECT_EQ(model.GetHub().GetDroppedMessageCount() - before, static_cast<uint64_t>(refused) + 1);
}
