// Observer and controller lists: ordering, refusals, the -1 list-change notice, and the rule that
// a notification never waits for a busy list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CHalvornObservable.h"

namespace {

// Shared by the observers of a test, so the order of calls between different observers can be
// checked too.
struct Log {
    std::vector<std::string> lines;
};

// Writes each callback to the shared log under its own name, gives a fixed answer, and can send a
// notification from inside OnNotify. It holds the log by reference, so the log must be declared
// before it.
class RecordingObserver : public CHalvornObserver
{
public:
    RecordingObserver(Log& log, std::string name, bool answer = true) : m_log(log), m_name(std::move(name)), m_answer(answer) {}
    ~RecordingObserver() override = default;
    bool OnNotify(int32_t flags) override
    {
        m_log.lines.push_back(m_name + ":" + std::to_string(flags));
        // The call is logged before the nested one is sent, so a nested notification that did get
        // through would add a line ending in 7.
        if (m_nestedTarget)
            m_nestedResult = m_nestedTarget->Notify(7);
        return m_answer;
    }
    void OnAttached(CHalvornObservable*) override { m_log.lines.push_back(m_name + ":attached"); }
    void OnDetached() override { m_log.lines.push_back(m_name + ":detached"); }

    CHalvornObservable* m_nestedTarget = nullptr;
    // Starts as true, so a false can only come from a nested Notify that was refused.
    bool m_nestedResult = true;

private:
    Log& m_log;
    std::string m_name;
    bool m_answer;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST(ObserverList, NotifyCallsEveryObserverAndCombinesAnswers)
{
    Log log;
    CHalvornObservable list;
    // With nobody to object, the combined answer is true.
    EXPECT_TRUE(list.Notify(1));  // empty list
    RecordingObserver a(log, "a", true), b(log, "b", false);
    list.AddObserver(&a);
    list.AddObserver(&b);
    log.lines.clear();
    // One false among the answers is enough to make the result false.
    EXPECT_FALSE(list.Notify(4));
    EXPECT_EQ(log.lines, (Lines {"a:4", "b:4"}));
    list.RemoveObserver(&a);
    list.RemoveObserver(&b);
}

TEST(ObserverList, AddAndRemoveAnnounceTheChangeEvenWhenRefused)
{
    Log log;
    CHalvornObservable list;
    RecordingObserver a(log, "a"), b(log, "b");
    EXPECT_TRUE(list.AddObserver(&a));
    EXPECT_TRUE(list.AddObserver(&b));
    // The newcomer is attached first and then gets the -1 notice together with the observers
    // already in the list.
    EXPECT_EQ(log.lines, (Lines {"a:attached", "a:-1", "b:attached", "a:-1", "b:-1"}));

    log.lines.clear();
    EXPECT_FALSE(list.AddObserver(&a));
    EXPECT_EQ(log.lines, (Lines {"a:-1", "b:-1"}));

    log.lines.clear();
    EXPECT_TRUE(list.RemoveObserver(&a));
    // The removed observer is told only that it was detached. It has already left the list when
    // the -1 goes out.
    EXPECT_EQ(log.lines, (Lines {"a:detached", "b:-1"}));

    log.lines.clear();
    EXPECT_FALSE(list.RemoveObserver(&a));
    EXPECT_EQ(log.lines, (Lines {"b:-1"}));
    list.RemoveObserver(&b);
}

TEST(ObserverList, NotifyFromInsideAnObserverIsDropped)
{
    Log log;
    CHalvornObservable list;
    RecordingObserver a(log, "a");
    list.AddObserver(&a);
    // Set only after attaching, as the -1 notice from AddObserver would otherwise trigger a nested
    // call as well.
    a.m_nestedTarget = &list;
    log.lines.clear();
    // The refused nested call does not affect the outer result, which still comes from the
    // observer's own answer.
    EXPECT_TRUE(list.Notify(3));
    EXPECT_FALSE(a.m_nestedResult);
    EXPECT_EQ(log.lines, (Lines {"a:3"}));  // the nested notification reached nobody
    a.m_nestedTarget = nullptr;
    list.RemoveObserver(&a);
}

TEST(ObserverList, DestroyingTheListDetachesObserversOneByOne)
{
    Log log;
    // Declared outside the inner block so that the observers outlive the list and can log its
    // destruction.
    RecordingObserver a(log, "a"), b(log, "b"), c(log, "c");
    {
        CHalvornObservable list;
        list.AddObserver(&a);
        list.AddObserver(&b);
        list.AddObserver(&c);
        log.lines.clear();
    }
    // Each detachment is announced to those still in the list: b and c hear of a leaving, c hears
    // of b, and nobody is left to hear of c.
    EXPECT_EQ(log.lines, (Lines {"a:detached", "b:-1", "c:-1", "b:detached", "c:-1", "c:detached"}));
    // The link back is cleared, so the observer's later destruction does not reach for a list that
    // is gone.
    EXPECT_EQ(a.GetObservable(), nullptr);
}

TEST(ObserverList, DestroyedObserverLeavesItsList)
{
    Log log;
    CHalvornObservable list;
    {
        RecordingObserver a(log, "a");
        list.AddObserver(&a);
        EXPECT_EQ(list.ObserverCount(), 1u);
    }
    // Destroying an observer takes it out of its list, which would otherwise keep a dangling
    // pointer.
    EXPECT_EQ(list.ObserverCount(), 0u);
}

TEST(ControllerList, AddsOnceAndDetachesOnRemoval)
{
    CHalvornControllable list;
    CHalvornController a, b;
    EXPECT_TRUE(list.AddController(&a));
    EXPECT_FALSE(list.AddController(&a));
    EXPECT_TRUE(list.AddController(&b));
    EXPECT_EQ(a.GetControllable(), &list);
    EXPECT_TRUE(list.RemoveController(&a));
    EXPECT_FALSE(list.RemoveController(&a));
    EXPECT_EQ(a.GetControllable(), nullptr);
    EXPECT_EQ(list.ControllerCount(), 1u);
    // The remaining controller moves up to index 0, so an index does not stay valid across a
    // removal.
    EXPECT_EQ(list.ControllerAt(0), &b);
}
