// Fuzz target over the messages that arrive from outside (host chunks, preset packs, surface
// frames, hub envelopes, plug-in information files, map files, device reports): the first byte
// picks the message type, the rest is parsed as that message. A message that parses must
// serialise, parse again and serialise to the same bytes; the message-level helpers must
// accept whatever parsed.
#include "Halvorn.Data.Chunk.pb.h"
#include "Halvorn.Data.Multistate.pb.h"
#include "Halvorn.Data.Preset.pb.h"
#include "Halvorn.Data.Probe.pb.h"
#include "Halvorn.File.MXMap.pb.h"
#include "Halvorn.File.PluginInfo.pb.h"
#include "Halvorn.File.ProgramFile.pb.h"
#include "Halvorn.File.QRB.pb.h"
#include "Halvorn.HW.USB.pb.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "Halvorn.Interface.OSD.pb.h"
#include "MessageRules.h"
#include "VersionRule.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/logging.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string Deterministic(const google::protobuf::Message& message)
{
    std::string out;
    {
        google::protobuf::io::StringOutputStream stream(&out);
        google::protobuf::io::CodedOutputStream coded(&stream);
        coded.SetSerializationDeterministic(true);
        message.SerializeToCodedStream(&coded);
    }
    return out;
}

std::unique_ptr<google::protobuf::Message> Make(uint8_t selector)
{
    using namespace Halvorn;
    switch (selector % 16) {
    case 0: return std::make_unique<Data::Chunk::HostChunk>();
    case 1: return std::make_unique<Data::Chunk::InternalChunk>();
    case 2: return std::make_unique<File::QRB::QRB>();
    case 3: return std::make_unique<Data::Preset::PresetData>();
    case 4: return std::make_unique<Data::Preset::ImageData>();
    case 5: return std::make_unique<Interface::OSD::ServerMsg>();
    case 6: return std::make_unique<Interface::OSD::ClientMsg>();
    case 7: return std::make_unique<Interface::Hub::Message>();
    case 8: return std::make_unique<File::PluginInfo::PluginInfoFile>();
    case 9: return std::make_unique<File::PluginInfo::PluginInfoPayload>();
    case 10: return std::make_unique<HW::USB::HTDMessage>();
    case 11: return std::make_unique<HW::USB::DTHMessage>();
    case 12: return std::make_unique<File::Default::ProgramFile>();
    case 13: return std::make_unique<Data::Multistate::Multistate>();
    case 14: return std::make_unique<File::MXMap::File>();
    default: return std::make_unique<Data::Probe::Setting>();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        google::protobuf::SetLogHandler(nullptr);  // invalid UTF-8 reports are expected here
        return true;
    }();
    (void)quiet;
    if (size == 0)
        return 0;
    std::unique_ptr<google::protobuf::Message> message = Make(data[0]);
    if (!message->ParseFromArray(data + 1, static_cast<int>(size - 1)))
        return 0;

    const std::string first = Deterministic(*message);
    std::unique_ptr<google::protobuf::Message> again(message->New());
    if (!again->ParseFromString(first) || Deterministic(*again) != first)
        std::abort();

    if (auto* chunk = dynamic_cast<Halvorn::Data::Chunk::HostChunk*>(message.get()))
        Halvorn::Data::General::JudgeContainerVersion(chunk->chunk_version_number());
    Halvorn::Protocol::ClearNegativeZeros(message.get());
    std::string cleared;
    message->SerializeToString(&cleared);
    return 0;
}
