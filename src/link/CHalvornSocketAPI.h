// Holder of one socket provider, created on the stack by whoever needs socket operations. Modes
// 0 (TCP) and 2 (UDP) get the Linux provider; any other mode gets none (Get() is null).
#pragma once

#include "IHalvornSocketAPIProvider.h"

class CHalvornSocketAPI {
public:
    explicit CHalvornSocketAPI(int iMode);
    virtual ~CHalvornSocketAPI();
    CHalvornSocketAPI(const CHalvornSocketAPI&) = delete;
    CHalvornSocketAPI& operator=(const CHalvornSocketAPI&) = delete;

    IHalvornSocketAPIProvider* Get() const { return m_pProvider; }
    IHalvornSocketAPIProvider* operator->() const { return m_pProvider; }

    IHalvornSocketAPIProvider* m_pProvider = nullptr;  // owned
};
