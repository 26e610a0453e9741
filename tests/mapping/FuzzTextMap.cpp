// Fuzz target: arbitrary bytes read as a text map, in both search modes and with format 9. The
// reader must neither crash nor hang, and every page table it yields must be complete.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "FakeMapLookup.h"
#include "HalvornTextMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static halvorn::test::FakeMapLookup* lookup = [] {
        auto* l = new halvorn::test::FakeMapLookup();
        l->Install("Spring Verb");
        return l;
    }();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int mode : {0, 1}) {
        std::vector<CHalvornPluginPagetable> pages;
        ReadTextMap(text, mode == 0 ? 1 : 9, mode, "fuzz", *lookup, pages);
        for (const auto& p : pages) {
            for (size_t i = 0; i < p.m_vxParameters.size(); ++i)
                if (p.m_vxParameters[i].m_iId != static_cast<int32_t>(i))
                    std::abort();
            if (mode == 1 && p.m_iMapType != 1)
                std::abort();
        }
    }
    return 0;
}
