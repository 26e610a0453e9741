// The compressor's audio routine compiled with AVX2 enabled; called only after the processor
// check in CompressorAudio.cpp. Keep this file free of other library code, so no function
// compiled with AVX2 can be shared with the rest of the program.
#include "CompressorAudioKernel.h"
#include "CompressorAudioPaths.h"

namespace halvorn::compressor {

void RunCompressorAudioAvx2(Rate e, AudioCall& c, const RateConstants& rc) { kernel::Run(e, c, rc); }

}   // namespace halvorn::compressor
