// The plug-in information file: what a readable file holds, and every kind of damage refused
// with ok false and nothing else.
#include <gtest/gtest.h>

#include <zstd.h>

#include <fstream>

#include "Halvorn.File.PluginInfo.pb.h"
#include "PluginInformation.h"
#include "TempHome.h"

namespace {

using Halvorn::File::PluginInfo::PluginInfoFile;

// The valid payload that both tests of ReadPluginInformation start from. The expectations repeat
// its literals, so a changed value here must be changed there too. The two dependants differ only
// in texts built from their id, which lets a swapped order or a mixed-up field show.
Halvorn::File::PluginInfo::PluginInfoPayload Payload()
{
    Halvorn::File::PluginInfo::PluginInfoPayload p;
    auto* m = p.mutable_meta_data();
    m->set_id("brqe");
    m->set_name("Brackwen EQ");
    m->set_version("2.6.10");
    m->set_format(3);
    for (const char* id : {"one", "two"}) {
        auto* d = p.add_dependants();
        d->set_installer_id(9);
        d->set_plugin_id(id);
        d->set_deploy_name(std::string("deploy-") + id);
        d->set_installer_name(std::string("installer-") + id);
        d->set_minimum_version("1.0");
    }
    return p;
}

// Packs the bytes into one zstd frame. With withSize false the frame header leaves out the content
// size, which gives the refusal test an otherwise valid frame.
std::string Compress(const std::string& bytes, bool withSize = true)
{
    // ZSTD_compressBound is the worst case for this input, so the output always has room; the
    // resize after compression cuts the string to the bytes really written.
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, withSize ? 1 : 0);
    out.resize(ZSTD_compress2(c, out.data(), out.size(), bytes.data(), bytes.size()));
    ZSTD_freeCCtx(c);
    return out;
}

// Wraps a payload in a valid envelope. The compression is an int so that callers can also pass
// values such as 2 and -1, which the reader must refuse.
PluginInfoFile File(int compression = 0, const std::string& data = Payload().SerializeAsString())
{
    PluginInfoFile f;
    f.set_identifier(Halvorn::kPluginInfoIdentifier);
    f.mutable_version_number()->set_major(1);
    f.set_data_compression(static_cast<PluginInfoFile::Compression>(compression));
    f.set_data(data);
    return f;
}

TEST(PluginInformation, AReadableFileGivesItsMetadataAndDependantsInOrder)
{
    std::string compressed = Compress(Payload().SerializeAsString());
    // The explicit count is needed: without it the literal would end at its first NUL, and the
    // four bytes would be removed instead of zeroed.
    compressed.replace(0, 4, "\0\0\0\0", 4);  // the first four bytes are not significant
    for (const PluginInfoFile& f : {File(0), File(1, compressed), File(1, Compress(Payload().SerializeAsString()))}) {
        auto r = Halvorn::ReadPluginInformation(f.SerializeAsString());
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.metadata.id, "brqe");
        EXPECT_EQ(r.metadata.version, "2.6.10");
        EXPECT_EQ(r.metadata.format, 3);
        // ASSERT rather than EXPECT, because the next lines index the vector.
        ASSERT_EQ(r.dependants.size(), 2u);
        EXPECT_EQ(r.dependants[0], (Halvorn::PluginDependant{"one", "deploy-one", "installer-one", "1.0"}));
        EXPECT_EQ(r.dependants[1].plugin_id, "two");
    }
    // The smallest readable file: 46 bytes, no payload.
    PluginInfoFile smallest = File(0, "");
    const std::string bytes = smallest.SerializeAsString();
    // The sum is 2 + 40 for the tag with its field header and 2 + 2 for the version message
    // holding major 1. Compression 0 and empty data are defaults and take no bytes.
    EXPECT_EQ(bytes.size(), 46u);
    auto r = Halvorn::ReadPluginInformation(bytes);
    EXPECT_TRUE(r.ok);
    // An absent payload reads as format 0, while a refused file leaves -1, so the two stay
    // distinguishable.
    EXPECT_EQ(r.metadata.format, 0);
    EXPECT_TRUE(r.dependants.empty());
    // Minor and patch are not looked at.
    PluginInfoFile later = File();
    later.mutable_version_number()->set_minor(7);
    later.mutable_version_number()->set_patch(3);
    EXPECT_TRUE(Halvorn::ReadPluginInformation(later.SerializeAsString()).ok);
}

TEST(PluginInformation, DamagedFilesAreRefused)
{
    const std::string payload = Payload().SerializeAsString();
    // Applies one change to a fresh valid file, so nothing but that change can be the reason for
    // the refusal.
    auto with = [](auto change) {
        PluginInfoFile f = File();
        change(f);
        return f.SerializeAsString();
    };
    // The first frame's header declares the size of one payload, so the second frame brings
    // content beyond it.
    std::string twoFrames = Compress(payload) + Compress(payload);
    Halvorn::File::PluginInfo::PluginInfoPayload badUtf8 = Payload();
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte (0x80 to 0xBF).
    badUtf8.mutable_dependants(0)->set_plugin_id("\xC3\x28");
    std::string hugeFrame = Compress(std::string(16, 'x'));
    hugeFrame[5] = '\x7F';  // the header now declares a size the limit refuses, or is damaged
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"not a message", "\xFF\xFF\xFF"},
        {"empty file", ""},
        {"no version", with([](PluginInfoFile& f) { f.clear_version_number(); })},
        {"version 2", with([](PluginInfoFile& f) { f.mutable_version_number()->set_major(2); })},
        {"version 0.9.9", with([](PluginInfoFile& f) {
             f.mutable_version_number()->set_major(0);
             f.mutable_version_number()->set_minor(9);
         })},
        {"39-character tag", with([](PluginInfoFile& f) { f.set_identifier(std::string(Halvorn::kPluginInfoIdentifier, 39)); })},
        {"41-character tag", with([](PluginInfoFile& f) { f.set_identifier(std::string(Halvorn::kPluginInfoIdentifier) + "2"); })},
        {"tag and line break", with([](PluginInfoFile& f) { f.set_identifier(std::string(Halvorn::kPluginInfoIdentifier) + "\n"); })},
        {"one digit changed", with([](PluginInfoFile& f) { f.mutable_identifier()->at(5) = '0'; })},
        {"compression 2", File(2).SerializeAsString()},
        {"compression -1", File(-1).SerializeAsString()},
        {"compressed, empty", File(1, "").SerializeAsString()},
        {"compressed, three bytes", File(1, "abc").SerializeAsString()},
        {"compressed without a declared size", File(1, Compress(payload, false)).SerializeAsString()},
        {"compressed, two frames beyond the declared size", File(1, twoFrames).SerializeAsString()},
        {"compressed, damaged", File(1, Compress(payload).substr(0, 12)).SerializeAsString()},
        {"compressed, absurd declared size", File(1, hugeFrame).SerializeAsString()},
        {"payload not a message", File(0, "\xFF\xFF").SerializeAsString()},
        {"payload text not UTF-8", File(0, badUtf8.SerializeAsString()).SerializeAsString()},
        {"file over the size limit", std::string(Halvorn::kMaxPluginInfoBytes + 1, '\0')},
    };
    // The checks don't stop the loop, so each row is tested, and the row's text names the one that
    // failed.
    for (const auto& c : cases) {
        auto r = Halvorn::ReadPluginInformation(c.bytes);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.metadata.format, -1) << c.what;
        EXPECT_TRUE(r.metadata.id.empty()) << c.what;
        EXPECT_TRUE(r.dependants.empty()) << c.what;
    }
}

TEST(PluginInformation, ReadsFromAFile)
{
    const std::string folder = halvorn::test::MakeTempFolder("halvorn-info");
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the load below. Binary mode keeps line-feed bytes in the message from being translated on
    // Windows.
    std::ofstream(folder + "/PluginInfo.qrd", std::ios::binary) << File().SerializeAsString();
    EXPECT_TRUE(Halvorn::LoadPluginInformationFile(folder + "/PluginInfo.qrd").ok);
    EXPECT_FALSE(Halvorn::LoadPluginInformationFile(folder + "/missing.qrd").ok);
    EXPECT_FALSE(Halvorn::LoadPluginInformationFile(folder).ok);  // a folder is no file
    halvorn::test::RemoveTree(folder);
}

}  // namespace
