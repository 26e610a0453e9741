// The instruction-set variants of the compressor's audio routine (see CompressorAudioKernel.h).
#pragma once

#include "CompressorDsp.h"

namespace halvorn::compressor {

// Compiled with AVX2; only to be called when the processor has it.
void RunCompressorAudioAvx2(Rate e, AudioCall& c, const RateConstants& rc);

}   // namespace halvorn::compressor
