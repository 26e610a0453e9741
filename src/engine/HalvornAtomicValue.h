// Floats shared between threads: one thread stores while another reads (host thread, audio
// thread, main thread). Each float is handed over whole, lock-free, with relaxed ordering:
// readers need the latest value of one field, not an order between fields.
#pragma once

inline float HalvornLoadValue(const float& fValue)
{
    float fResult;
    __atomic_load(&fValue, &fResult, __ATOMIC_RELAXED);
    return fResult;
}

inline void HalvornStoreValue(float& fTarget, float fValue)
{
    __atomic_store(&fTarget, &fValue, __ATOMIC_RELAXED);
}
