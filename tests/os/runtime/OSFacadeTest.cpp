// The facade owns its own provider and forwards to it; the provider's fixed answers, threads,
// clock and sleep behave as callers rely on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "CHalvornOS.h"
#include "HalvornSharedGlobals.h"

TEST(OSFacade, TwoFacadesHoldTwoProvidersAndOutliveEachOther) {
    // On the heap, so it can be destroyed while the second facade is still in use.
    auto* pFirst = new CHalvornOS;
    CHalvornOS xSecond;
    EXPECT_NE(pFirst->m_pProvider, nullptr);
    EXPECT_NE(pFirst->m_pProvider, xSecond.m_pProvider);
    delete pFirst;
    EXPECT_EQ(xSecond->GetReservedCode(), -1);
    EXPECT_EQ(xSecond->GetTempFolder(), "/tmp/");
}

TEST(OSFacade, ReservedOperationsGiveTheirFixedAnswers) {
    CHalvornOS xOS;
    // A borrowed pointer: xOS owns the provider, so p must not be deleted or used after xOS is
    // gone.
    IHalvornOSAPIProvider* p = xOS.GetProvider();
    EXPECT_EQ(p->GetReservedFolder(), "");
    EXPECT_EQ(p->GetReservedText(), "");
    EXPECT_TRUE(p->GetReservedFlag());
    EXPECT_EQ(p->GetReservedValue(), 0);
    EXPECT_TRUE(p->GetReservedList().empty());
    EXPECT_EQ(p->GetReservedCode(), -1);
    EXPECT_EQ(p->GetReservedNumber(), 0);
    EXPECT_TRUE(p->GetReservedFrames().empty());
    p->ReservedAction();
    p->ReservedWindowAction();
    EXPECT_EQ(p->GetLocaleName(), "en_US");
}

TEST(OSFacade, OperationsWithoutADesktopGiveNeutralAnswers) {
    CHalvornOS xOS;
    IHalvornOSAPIProvider* p = xOS.GetProvider();
    EXPECT_EQ(p->GetTempFolder(), "/tmp/");
    EXPECT_EQ(p->ToNativeString(std::string("caf\xc3\xa9")), "caf\xc3\xa9");
    EXPECT_EQ(p->CFStringToUTF8(nullptr, 1, 0), "");
    EXPECT_EQ(p->CFStringToUTF8(nullptr, 0, 1), "");
    const WindowFrame xFrame = p->GetWindowFrame(nullptr);
    // The bitwise OR of the five fields is 0 only when each field is 0, so one check covers the
    // whole frame.
    EXPECT_EQ(xFrame.m_iLeft | xFrame.m_iTop | xFrame.m_iBottom | xFrame.m_iHeight | xFrame.m_iWidth, 0);
    EXPECT_FALSE(p->IsWindowVisible(nullptr));
    p->ShowWindow(nullptr);
    p->HideWindow(nullptr);
    p->ShowWindowAbove(nullptr, nullptr);
    EXPECT_FALSE(p->UsesThreadedFileDialogs());
    p->ReleaseOpenFileDialog(nullptr);
    p->ReleaseSaveFileDialog(nullptr);
    p->FreeNamedHandle(nullptr);
    p->FreeAuthorization(nullptr);
    p->ReleaseImage(nullptr);
    EXPECT_EQ(p->CreateAdminAuthorization(), nullptr);  // privileged operations are refused
    p->ExecuteWithPrivileges("/bin/true", true, nullptr);
    p->SendKeystrokesToFrontProcess("", 0);
    // Nothing is launched, opened or registered without a desktop; a marker file shows that no
    // command ran.
    const std::string sMarker = p->GetTempFolder() + "halvorn-no-desktop-marker";
    // A marker left by an earlier run would look like a launched command. The result is ignored,
    // because usually there is nothing to remove.
    std::remove(sMarker.c_str());
    p->AddLoginItem("/usr/bin/touch");
    p->RemoveLoginItem("/usr/bin/touch");
    // Were the command run, touch would create the marker file, so its absence shows that nothing
    // was launched.
    p->LaunchApplication("/usr/bin/touch", {sMarker});
    p->QuitApplication("/usr/bin/touch");
    p->OpenPath(sMarker);
    p->RevealFolderInFinder("/tmp");
    // Opening for reading does not create the file, so the check cannot produce the marker it
    // looks for.
    EXPECT_FALSE(std::ifstream(sMarker).good());
    EXPECT_FALSE(p->IsApplicationRunning("/usr/bin/touch"));
    EXPECT_FALSE(p->IsPointOnScreen(0.0f, 0.0f));
    EXPECT_TRUE(p->GetScreenFrames().empty());
    EXPECT_TRUE(p->GetScreenVisibleFrames().empty());
    EXPECT_EQ(p->LoadImage("/nonexistent.png"), nullptr);
    EXPECT_EQ(p->GetPluginFileExtension(3), "N/A");
    // An unknown format gives a list holding the text "N/A", not an empty list, so callers cannot
    // test for it with empty().
    EXPECT_EQ(p->GetPluginFolders(-1), HalvornStringList{"N/A"});
}

TEST(OSFacade, FacadeFolderOperationsMatchTheProvider) {
    CHalvornOS xOS;
    for (int32_t iFormat : {0, 1, 2, 6, 7, 8, 9, 3, -1, 1000}) {
        // Two kinds of missing folder meet here. An empty list, as for format 2, must become an
        // empty string, while format 3 gives "N/A", which is therefore the first entry of its
        // list.
        const HalvornStringList vInstall = xOS->GetPluginInstallFolders(iFormat);
        // Formats that do not exist on Linux have no folder, and so no first install folder.
        EXPECT_EQ(xOS.GetPluginInstallFolder(iFormat), vInstall.empty() ? "" : vInstall.front()) << iFormat;
        EXPECT_EQ(xOS.GetPluginInstallFolders(iFormat), vInstall) << iFormat;
        EXPECT_EQ(xOS.GetPluginFolders(iFormat), xOS->GetPluginFolders(iFormat)) << iFormat;
        EXPECT_EQ(xOS.GetPluginFileExtension(iFormat), xOS->GetPluginFileExtension(iFormat)) << iFormat;
    }
    for (int32_t iFormat : {3, 4, 5, -1, 1000})
        EXPECT_EQ(xOS.GetPluginInstallFolder(iFormat), "N/A") << iFormat;
    for (int32_t iFormat : {2, 6, 8, 9})
        EXPECT_EQ(xOS.GetPluginInstallFolder(iFormat), "") << iFormat;
}

TEST(OSFacade, OnceOnlyMessagesAreShownOncePerProcessUntilTheSetIsCleared) {
    CHalvornOS xOS;
    {
        // The set is shared by the whole process, so entries from earlier tests are cleared first.
        // The scope ends the lock before ShowMessage is called, which adds to the same set.
        std::lock_guard<std::mutex> xLock(g_mtxShownMessages);
        g_setShownMessages.clear();
    }
    xOS.ShowMessage("Title", "Text", 0, true);
    xOS.ShowMessage("Title", "Text", 0, true);
    xOS.ShowMessage("Title", "Other", 0, true);
    xOS.ShowMessage("Title", "Plain", 0, false);  // not remembered
    {
        std::lock_guard<std::mutex> xLock(g_mtxShownMessages);
        // The key is the title, a space and the text, so the same title with another text counts
        // as a new message. The repeated "Title Text" appears once, and "Plain", shown with the
        // flag off, does not appear.
        EXPECT_EQ(g_setShownMessages, (std::set<std::string>{"Title Text", "Title Other"}));
        g_setShownMessages.clear();  // what the last engine does
    }
    xOS.ShowMessage("Title", "Text", 0, true);
    std::lock_guard<std::mutex> xLock(g_mtxShownMessages);
    // The key is back after the clear, so the message counted as new again.
    EXPECT_EQ(g_setShownMessages.count("Title Text"), 1u);
}

namespace {
// pArgument must point to an atomic uint32_t that outlives the thread. Callers start it at 0 and
// take any other value to mean that the thread has run.
void* RecordThreadId(void* pArgument) {
    CHalvornOS xOS;
    static_cast<std::atomic<uint32_t>*>(pArgument)->store(xOS->GetCurrentThreadId());
    return nullptr;
}
// The stage tells how far the thread came: 1 is stored before ExitThread, and a 2 would show that
// ExitThread had returned to its caller.
void* ExitEarly(void* pArgument) {
    CHalvornOS xOS;
    static_cast<std::atomic<int>*>(pArgument)->store(1);
    xOS->ExitThread(7);
    static_cast<std::atomic<int>*>(pArgument)->store(2);  // never reached
    return nullptr;
}
}  // namespace

TEST(OSThreads, NullFunctionsAndHandlesAreRefused) {
    CHalvornOS xOS;
    EXPECT_EQ(xOS->CreateThread(nullptr, nullptr), nullptr);
    EXPECT_FALSE(xOS->JoinThread(nullptr));
    EXPECT_FALSE(xOS->DetachThread(nullptr));
    // Unlike the two calls above, this one answers with an error code, where 0 would mean success.
    EXPECT_NE(xOS->CancelThread(nullptr), 0);
}

TEST(OSThreads, ThreadRunsItsFunctionAndIsJoinedOrDetached) {
    CHalvornOS xOS;
    std::atomic<uint32_t> uId{0};
    HalvornThreadHandle hThread = xOS->CreateThread(&RecordThreadId, &uId);
    ASSERT_NE(hThread, nullptr);
    EXPECT_TRUE(xOS->JoinThread(hThread));
    EXPECT_NE(uId.load(), 0u);
    EXPECT_NE(uId.load(), xOS->GetCurrentThreadId());
    // On Linux the first thread of a process has a thread id equal to the process id, so this
    // holds only while the tests run on that thread.
    EXPECT_EQ(xOS->GetCurrentThreadId(), static_cast<uint32_t>(getpid()));  // the test's main thread

    std::atomic<int> iStage{0};
    HalvornThreadHandle hExiting = xOS->CreateThread(&ExitEarly, &iStage);
    ASSERT_NE(hExiting, nullptr);
    EXPECT_TRUE(xOS->JoinThread(hExiting));
    EXPECT_EQ(iStage.load(), 1);

    std::atomic<uint32_t> uDetachedId{0};
    HalvornThreadHandle hDetached = xOS->CreateThread(&RecordThreadId, &uDetachedId);
    ASSERT_NE(hDetached, nullptr);
    EXPECT_TRUE(xOS->DetachThread(hDetached));
    // A detached thread cannot be joined, so its id is polled for about two seconds. The wait also
    // keeps uDetachedId, a local variable, alive until the thread has written to it.
    for (int i = 0; i < 2000 && uDetachedId.load() == 0; ++i)
        usleep(1000);
    EXPECT_NE(uDetachedId.load(), 0u);
}

TEST(OSTime, ClockNeverGoesBackAndSleepChecksItsRequest) {
    CHalvornOS xOS;
    int64_t iLast = xOS->GetTimeMilliseconds();
    for (int i = 0; i < 1000; ++i) {
        const int64_t iNow = xOS->GetTimeMilliseconds();
        // Equal values are allowed, since many reads can fall within the same millisecond.
        ASSERT_GE(iNow, iLast);
        iLast = iNow;
    }
    struct Case {
        int iSeconds, iMilliseconds, iResult;
    };
    // Negative parts are refused, and so are 1000 milliseconds or more, which are not carried over
    // into seconds. A request for zero is valid and answers 0.
    for (const Case& c : {Case{0, 1500, -1}, Case{0, -1, -1}, Case{-1, 0, -1}, Case{0, 1000, -1},
                          Case{0, 3000000, -1}, Case{0, 0, 0}}) {
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(xOS->Sleep(c.iSeconds, c.iMilliseconds), c.iResult) << c.iSeconds << " " << c.iMilliseconds;
        // A refused request must return at once: had {0, 1500} been slept, it would have taken 1.5
        // seconds and broken this limit.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    }
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(xOS->Sleep(0, 30), 0);
    // Only the lower bound is checked, because a busy system may wake the thread later than asked.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
}
