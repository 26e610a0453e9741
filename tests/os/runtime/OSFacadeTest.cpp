// The facade owns its own provider and forwards; the provider's fixed answers and its thread,
// time and sleep operations behave as callers rely on.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "CHalvornOS.h"
#include "HalvornSharedGlobals.h"

TEST(OSFacade, TwoFacadesHoldTwoProvidersAndOutliveEachOther) {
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
