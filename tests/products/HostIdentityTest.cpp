// Which host an instance believes it runs in, from the product text the host answers.
#include <gtest/gtest.h>

#include "HostIdentity.h"

// Checks three host lookups against tables: product text to host id, leftover buffer to host id,
// and host id to parameter name length. Rows use EXPECT, so one mismatch does not stop the rest.
TEST(HostIdentity, FirstMatchingProductTextWins)
{
    struct Case {
        const char* text;
        int32_t id;
    };
    // Order counts: "Ableton Live with Nuendo" must give 1, though "Nuendo 12" alone gives 23.
    // Unrecognised or empty text gives 0.
    const Case cases[] = {
        {"Live 11", 1},          {"Ableton Live with Nuendo", 1}, {"Cubase Pro", 2},
        {"PreSonus VST2 Host", 17}, {"Bidule", 3},                {"Maschine 2", 14},
        {"Komplete Kontrol", 15}, {"SONAR X3", 16},              {"Mixbus32C", 19},
        {"Ardour", 19},          {"reaper", 21},                 {"REAPER64", 21},
        {"Nuendo 12", 23},       {"PluginDoctor", 24},           {"Fruity Wrapper", 25},
        {"Bitwig Studio", 0},    {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IdentifyHostFromProductText(c.text), c.id) << c.text;
}

TEST(HostIdentity, UnansweredRequestLooksAtTheBuffer)
{
    struct Case {
        const char* buffer;
        int32_t id;
    };
    // A name is found even after a leading character ("xDigitalPerformer" gives 12), but a cut-off
    // one ("Ardou") gives 0.
    const Case cases[] = {{"Ardour 8", 19}, {"Mixbus", 19}, {"xDigitalPerformer", 12}, {"", 0}, {"Ardou", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(IdentifyHostFromUnansweredBuffer(c.buffer, 256), c.id) << c.buffer;
}

TEST(HostIdentity, ParameterNameLengthByHost)
{
    struct Case {
        int32_t host;
        bool allowNksEffect;
        int length;
    };
    // The flag lifts only the Maschine and Komplete Kontrol rows, from 8 to 31; Ardour stays at 64
    // and Cubase at 100.
    const Case cases[] = {
        {kHostArdour, false, 64},          {kHostMaschine, false, 8},  {kHostKompleteKontrol, false, 8},
        {kHostCubase, false, 100},         {kHostMaschine, true, 31},  {kHostKompleteKontrol, true, 31},
        {kHostArdour, true, 64},           {kHostCubase, true, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParameterNameLengthForHost(c.host, c.allowNksEffect), c.length) << c.host << " " << c.allowNksEffect;
}
