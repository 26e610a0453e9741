// An observer that records what a model tells it, leaving out the observer list's own notices
// (-1), for tests that check which areas a change reported and how often.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "CHalvornObservable.h"

namespace halvorn::test {

class NotificationRecorder : public CHalvornObserver
{
public:
    bool OnNotify(int32_t flags) override
    {
        if (flags != -1)
            seen.push_back(flags);
        if (onNotify)
            onNotify(flags);
        return true;
    }
    // Notices of exactly these flags.
    int Count(int32_t flags) const
    {
        int n = 0;
        for (int32_t f : seen)
            n += f == flags ? 1 : 0;
        return n;
    }
    // Whether any notice carried one of these flag bits.
    bool Saw(int32_t flags) const
    {
        for (int32_t f : seen)
            if (f & flags)
                return true;
        return false;
    }

    std::vector<int32_t> seen;
    std::function<void(int32_t)> onNotify;  // sees every notice as it happens
};

}  // namespace halvorn::test
