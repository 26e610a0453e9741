// Command-line VST 2 host: loads each plug-in named on the command line, renders a test signal
// through it and prints what a user checks first: name, parameters, latency, output level.
//
//   halvorn-vsthost [--seconds S] [--rate HZ] [--block FRAMES] [--parameters] plugin.so ...
//
// --parameters also lists every parameter's name as hosts show it (the label of its properties,
// else its name), one line each ("  parameter 3: Gain").
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VstHost.h"

namespace {

struct Args {
    double seconds = 1.0;
    float rate = 48000.0f;
    int block = 512;
    bool listParameters = false;
    std::vector<std::string> plugins;
};

// Options may stand before, between or after the plug-in paths, and the last value given for an
// option applies to every plug-in. False makes main print the usage text; that covers an unknown
// option, an empty argument and a command line with no path.
bool ParseArgs(int argc, char** argv, Args& args)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument as a finite number above zero and moves i past it. The end
        // check refuses trailing text such as "512x", and an empty argument fails because it
        // converts to 0.
        auto next = [&](double& out) {
            if (i + 1 >= argc)
                return false;
            char* end = nullptr;
            out = std::strtod(argv[++i], &end);
            return end && *end == 0 && std::isfinite(out) && out > 0;
        };
        double v = 0;
        // When next refuses a value, a still holds the option text, so the chain runs on to the
        // last branch and parsing fails. A block size must also be whole, so 512.5 is refused.
        if (a == "--seconds" && next(v))
            args.seconds = v;
        else if (a == "--rate" && next(v))
            args.rate = static_cast<float>(v);
        else if (a == "--block" && next(v) && v >= 1 && v <= 65536 && v == std::floor(v))
            args.block = static_cast<int>(v);
        else if (a == "--parameters")
            args.listParameters = true;
        else if (!a.empty() && a[0] != '-')
            args.plugins.push_back(a);
        else
            return false;
    }
    return !args.plugins.empty();
}

// Reads the id from the highest byte down, so 0x41424344 gives "ABCD". Bytes outside printable
// ASCII become '?', which keeps the report line readable.
std::string FourCCText(int32_t id)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<uint32_t>(id) >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// Full scale is 1.0, so 0.5 gives about -6.02 dB. Silence gives minus infinity.
double ToDb(double rms)
{
    return rms > 0 ? 20.0 * std::log10(rms) : -INFINITY;
}

int Run(const Args& args, const std::string& path)
{
    std::string error;
    auto library = vsthost::PluginLibrary::Load(path, &error);
    if (!library) {
        std::fprintf(stderr, "%s: cannot load: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    vsthost::HostInstance::Options options;
    options.sampleRate = args.rate;
    options.blockSize = args.block;
    // Declared after library, so it is destroyed first on every return path, while the library
    // object still exists.
    vsthost::HostInstance host(*library, options);
    if (!host.Valid()) {
        std::fprintf(stderr, "%s: the plug-in created no effect\n", path.c_str());
        return 1;
    }
    host.Start(args.rate, args.block);
    vst2::AEffect* effect = host.Effect();

    std::string name = host.EffectText(vst2::effGetEffectName);
    if (name.empty())
        name = host.EffectText(vst2::effGetProductString);
    const int inputs = effect->numInputs;
    const int outputs = effect->numOutputs;
    // This must come before the buffers are sized: a negative count cast to size_t would become a
    // huge length.
    if (inputs < 0 || outputs < 0 || inputs > 64 || outputs > 64) {
        std::fprintf(stderr, "%s: the plug-in reports %d inputs and %d outputs\n", path.c_str(), inputs, outputs);
        return 1;
    }

    // Test signal: a 1 kHz sine at -12 dBFS with a little 100 Hz underneath, on every input.
    const long total = static_cast<long>(args.seconds * args.rate);
    std::vector<std::vector<float>> in(static_cast<size_t>(inputs), std::vector<float>(static_cast<size_t>(args.block)));
    std::vector<std::vector<float>> out(static_cast<size_t>(outputs), std::vector<float>(static_cast<size_t>(args.block)));
    std::vector<float*> inPtr, outPtr;
    for (auto& c : in)
        inPtr.push_back(c.data());
    for (auto& c : out)
        outPtr.push_back(c.data());

    double inSquares = 0, outSquares = 0, outPeak = 0;
    long done = 0;
    const double twoPi = 2.0 * M_PI;
    while (done < total) {
        // The last block may be shorter: 48000 frames in blocks of 512 make 93 full blocks and one
        // of 384.
        const int frames = static_cast<int>(std::min<long>(args.block, total - done));
        for (int i = 0; i < frames; ++i) {
            // Time comes from the absolute frame position, so the sine runs on without a phase
            // jump between blocks.
            const double t = static_cast<double>(done + i) / args.rate;
            const float s = static_cast<float>(0.25 * std::sin(twoPi * 1000.0 * t) + 0.05 * std::sin(twoPi * 100.0 * t));
            for (auto& c : in)
                c[static_cast<size_t>(i)] = s;
            // Counted once per frame, not per channel, since every input carries the same sample;
            // inRms therefore divides by total alone.
            inSquares += double(s) * s;
        }
        host.Process(inPtr.data(), outPtr.data(), frames);
        for (int c = 0; c < outputs; ++c)
            for (int i = 0; i < frames; ++i) {
                const double v = out[static_cast<size_t>(c)][static_cast<size_t>(i)];
                outSquares += v * v;
                outPeak = std::max(outPeak, std::fabs(v));
            }
        done += frames;
    }
    host.Stop();

    // The lower bound of 1 avoids dividing by zero when the requested time is shorter than one
    // frame or the plug-in has no outputs.
    const double inRms = std::sqrt(inSquares / std::max(1L, total));
    const double outRms = std::sqrt(outSquares / std::max(1L, total * std::max(1, outputs)));
    std::printf("%s\n", path.c_str());
    std::printf("  effect:      %s (id '%s', entry %s)\n", name.c_str(), FourCCText(effect->uniqueID).c_str(),
                library->EntryName().c_str());
    std::printf("  parameters:  %d\n", effect->numParams);
    if (args.listParameters)
        for (int32_t i = 0; i < effect->numParams; ++i)
            std::printf("  parameter %d: %s\n", i, host.ShownParameterName(i).c_str());
    std::printf("  channels:    %d in, %d out\n", inputs, outputs);
    std::printf("  latency:     %d samples\n", effect->initialDelay);
    std::printf("  rendered:    %.2f s at %.0f Hz in blocks of %d\n", args.seconds, args.rate, args.block);
    std::printf("  input level: %.2f dBFS RMS\n", ToDb(inRms));
    std::printf("  output level: %.2f dBFS RMS, peak %.2f dBFS\n", ToDb(outRms), ToDb(outPeak));
    // One NaN or infinite output sample leaves the running sum non-finite for good, so this single
    // test covers the whole render. The peak can't serve here, because std::max keeps its old
    // value when compared with NaN.
    const bool finite = std::isfinite(outSquares);
    // Comes after the last read through effect, since closing makes the plug-in delete itself.
    host.Close();
    return finite ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    Args args;
    if (!ParseArgs(argc, argv, args)) {
        std::fprintf(stderr, "usage: %s [--seconds S] [--rate HZ] [--block FRAMES] [--parameters] plugin.so ...\n", argv[0]);
        return 2;
    }
    int status = 0;
    // A plug-in that fails doesn't stop the rest; the exit status is 1 if at least one of them
    // failed.
    for (const std::string& path : args.plugins)
        status |= Run(args, path);
    return status;
}
