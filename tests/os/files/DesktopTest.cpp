// Desktop services without a display: published MD5, Base64 and UUID vectors, the environment,
// normalisation, alerts to the test sink, and the system texts.
#include "HalvornDesktop.h"

#include "PlatformTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

using namespace Halvorn::Platform;
using halvorn::test::ScopedEnv;

namespace {

// Copies the string by its stored length, so no terminator enters the bytes and an empty text
// gives an empty vector. Rows held as const char* become a std::string first, which ends at their
// first zero byte.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

TEST(Encodings, MD5MatchesTheRFC1321TestSuite)
{
    const std::pair<const char*, const char*> rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [message, digest] : rows)
        EXPECT_EQ(MD5Hex(Bytes(message)), digest) << message;
    // Lengths around the 56-byte padding boundary and a whole block.
    EXPECT_EQ(MD5Hex(Bytes(std::string(55, 'a'))), "ef1772b6dff9a122358552954ad0df65");
    // MD5 appends one 0x80 byte and an 8-byte length, then fills to a multiple of 64. With 55
    // bytes that makes exactly 64, one block; 56 bytes need 65 and spill into a second block.
    EXPECT_EQ(MD5Hex(Bytes(std::string(56, 'a'))), "3b0c8ac703f828b04c6c197006d17218");
    // A full block of message leaves no room for padding, so a second block holding only padding
    // and length follows.
    EXPECT_EQ(MD5Hex(Bytes(std::string(64, 'a'))), "014842d480b571495a4a0363793f7367");
}

TEST(Encodings, Base64MatchesTheRFC4648VectorsAndRoundTrips)
{
    const std::pair<const char*, const char*> rows[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : rows) {
        EXPECT_EQ(Base64Encode(Bytes(plain)), encoded);
        EXPECT_EQ(Base64Decode(encoded), Bytes(plain));
    }
    // The bytes run down from 255, so the high values that text vectors never reach come first in
    // every non-empty slice.
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(255 - i);
    // The lengths are 0, 17, 34 and so on up to 255. As 17 leaves remainder 2 when divided by 3,
    // the remainders cycle through 0, 2, 1, which covers no padding, one '=' and two.
    for (size_t length = 0; length <= all.size(); length += 17) {
        std::vector<uint8_t> part(all.begin(), all.begin() + length);
        const std::string text = Base64Encode(part);
        // 255 bytes encode to 340 characters, well past the 76 at which MIME-style encoders wrap,
        // so a wrapping encoder would fail here.
        EXPECT_EQ(text.find('\n'), std::string::npos);
        EXPECT_EQ(Base64Decode(text), part);
    }
    // The bits regroup as 111110, 111111 and 1111 filled up with 00, which are 62, 63 and 60: '+',
    // '/' and '8'. These are the two symbols in which the URL alphabet differs.
    EXPECT_EQ(Base64Encode({0xfb, 0xff}), "+/8=");
}

TEST(Encodings, Base64RejectsMalformedTexts)
{
    // Rejection shows as an empty result, the same as decoding "", so a caller can't tell the two
    // apart by the result alone. No partly decoded prefix may come back. Several rows are 4 or 8
    // characters long, so a length check by itself would let them through.
    const char* rows[] = {
        "Zm9v\nYmFy",   // embedded line break
        "Zm9vYmFy\n",   // trailing line break
        " Zm9v",        // blank
        "Zm9",          // not a multiple of 4
        "Zg",           // unpadded
        "Zg=a",         // data after padding
        "Z===",         // too much padding
        "=Zm9",         // padding first
        "Zg==Zm9v",     // padding in the middle
        "Zm9-",         // URL alphabet
        "Zm9\xc3\xa9",  // non-ASCII
    };
    for (const char* text : rows)
        EXPECT_TRUE(Base64Decode(text).empty()) << text;
}

TEST(Encodings, UUIDsAreRandomVersion4InCanonicalLowerCase)
{
    // The version-4 example of RFC 9562, from its bytes.
    const uint8_t example[16] = {0x91, 0x91, 0x08, 0xf7, 0x52, 0xd1, 0x43, 0x20,
                                 0x9b, 0xac, 0xf8, 0x47, 0xdb, 0x41, 0x48, 0xa8};
    // Byte 6 (0x43) and byte 8 (0x9b) already carry the version and variant bits, so forcing them
    // changes nothing and this row checks byte order and hyphen places.
    EXPECT_EQ(FormatRandomUUID(example), "919108f7-52d1-4320-9bac-f847db4148a8");
    // Version and variant bits are forced whatever the random bytes hold.
    const uint8_t ones[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                              0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    // Byte 6 goes from 0xff to 0x4f, and byte 8 to 0xbf because only its top two bits are set to
    // 10.
    EXPECT_EQ(FormatRandomUUID(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    const uint8_t zeros[16] = {};
    EXPECT_EQ(FormatRandomUUID(zeros), "00000000-0000-4000-8000-000000000000");

    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string uuid = CreateUUIDString();
        // Must stop the test on failure, since indexes 14 and 19 below are read without a bounds
        // check.
        ASSERT_EQ(uuid.size(), 36u);
        for (size_t k = 0; k < uuid.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23)
                EXPECT_EQ(uuid[k], '-');
            else
                EXPECT_TRUE(isdigit(uuid[k]) || (uuid[k] >= 'a' && uuid[k] <= 'f')) << uuid;
        }
        EXPECT_EQ(uuid[14], '4');
        // The variant fixes the top two bits of this digit at 10, leaving 1000 to 1011, which is
        // 8, 9, a or b.
        EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(Environment, SetGetAndHas)
{
    ScopedEnv guard("HALVORN_TEST_VARIABLE", std::nullopt);
    // An unset variable and one set to "" both read as "", so only HasEnvironmentVariable
    // separates them.
    EXPECT_EQ(GetEnvironmentVariable("HALVORN_TEST_VARIABLE"), "");
    EXPECT_FALSE(HasEnvironmentVariable("HALVORN_TEST_VARIABLE"));
    EXPECT_EQ(SetEnvironmentVariable("HALVORN_TEST_VARIABLE", "", true), 0);
    EXPECT_TRUE(HasEnvironmentVariable("HALVORN_TEST_VARIABLE"));
    EXPECT_EQ(SetEnvironmentVariable("HALVORN_TEST_VARIABLE", "one", true), 0);
    // Success is returned even though the existing value stays, so 0 does not prove that the new
    // value was written.
    EXPECT_EQ(SetEnvironmentVariable("HALVORN_TEST_VARIABLE", "two", false), 0);  // kept
    EXPECT_EQ(GetEnvironmentVariable("HALVORN_TEST_VARIABLE"), "one");
    EXPECT_EQ(SetEnvironmentVariable("BAD=NAME", "x", true), -1);
    EXPECT_EQ(SetEnvironmentVariable("", "x", true), -1);
}

TEST(Strings, NormalisationKeepsEveryTextAsItIs)
{
    const std::string decomposed = "Caf" "e\xcc\x81" " A\xcc\x8a";  // e + acute, A + ring
    const std::string composed = "Caf\xc3\xa9 \xc3\x85";
    EXPECT_EQ(NormalizeUTF8(decomposed), decomposed);  // file names compare byte for byte
    EXPECT_EQ(NormalizeUTF8(composed), composed);
    EXPECT_EQ(NormalizeUTF8("plain/ascii path.txt"), "plain/ascii path.txt");
    EXPECT_EQ(NormalizeUTF8(""), "");
    // In order: a byte UTF-8 never uses, a cut-off sequence, an overlong '/', a surrogate, a code
    // point above U+10FFFF, and a cut-off combining mark. Each must come back unchanged, not
    // replaced or emptied.
    const char* invalid[] = {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "e\xcc"};
    for (const char* text : invalid) {
        EXPECT_FALSE(IsValidUTF8(text));
        EXPECT_EQ(NormalizeUTF8(text), text);
    }
    EXPECT_TRUE(IsValidUTF8("\xf0\x9f\x8e\xb5 \xe2\x82\xac"));
    EXPECT_EQ(ToNativeString("x/y"), "x/y");
    EXPECT_EQ(CFStringToUTF8("text", 0, 0), "text");
    EXPECT_EQ(CFStringToUTF8("text", 1, 0), "");
    EXPECT_EQ(CFStringToUTF8("text", 0, 1), "");
    EXPECT_EQ(CFStringToUTF8(nullptr, 0, 0), "");
}

TEST(Messages, AlertsAndNoticesGoToTheSinkWithoutBlocking)
{
    // Taking the alerts also empties the record, so this drops what earlier tests left and the
    // count below is exact.
    TakeRecordedAlerts();
    EXPECT_EQ(ShowMessageBox("Title", "Something happened", 1), 0);
    EXPECT_EQ(ShowMessageBox("Note", "For information", 0), 0);
    std::vector<AlertRecord> alerts = TakeRecordedAlerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].title, "Title");
    EXPECT_EQ(alerts[0].text, "Something happened");
    EXPECT_EQ(alerts[0].kind, 1);
    EXPECT_EQ(alerts[1].kind, 0);
    EXPECT_EQ(alerts[0].product, "os_files_test");  // this module's name
    EXPECT_TRUE(TakeRecordedAlerts().empty());
}

// A process that raises the same alert without end (a host setting damaged data again and again)
// keeps only the latest alerts and prints each distinct one once.
TEST(Messages, RepeatedAlertsNeitherGrowTheRecordNorFloodStandardError)
{
    TakeRecordedAlerts();
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 1000; ++i)
        ShowMessageBox("Repeated", "Damaged data", 1);
    ShowMessageBox("Repeated", "Other damage", 1);
    ShowMessageBox("Repeated", "Damaged data", 1);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // The last "Damaged data" follows a different alert yet is not printed again, so comparing
    // with the previous alert alone would not be enough.
    EXPECT_EQ(printed, "os_files_test: Repeated: Damaged data\nos_files_test: Repeated: Other damage\n");

    const std::vector<AlertRecord> alerts = TakeRecordedAlerts();
    // Of 1002 alerts the oldest 938 are dropped, which puts the last two calls at indexes 62 and
    // 63.
    ASSERT_EQ(alerts.size(), 64u);
    EXPECT_EQ(alerts[62].text, "Other damage");  // the latest, oldest first
    EXPECT_EQ(alerts[63].text, "Damaged data");
    EXPECT_TRUE(TakeRecordedAlerts().empty());
}

TEST(SystemTexts, FixedAndMachineTexts)
{
    EXPECT_EQ(GetLocaleName(), "en_US");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(GetOSVersionString().rfind("Linux ", 0), 0u);
    EXPECT_EQ(GetHostApplicationName(), "os_files_test");
    EXPECT_EQ(GetHostVersionString(), "");
    char name[256] = {};
    // Passing 255 keeps the last zero byte of the buffer, because a truncated host name may come
    // without a terminator.
    gethostname(name, 255);
    EXPECT_EQ(GetHostName(), name);
    EXPECT_TRUE(Uses24HourClock());  // the C locale writes %H:%M:%S
    EXPECT_TRUE(SetClipboardText("copied"));
    EXPECT_EQ(GetClipboardText(), "copied");
}
