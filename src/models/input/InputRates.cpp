/*
 * Holds the constants of the six host rates and maps a sample rate to its row number, which also
 * indexes the embedded tables and picks the model class.
 */
#include "InputRates.h"

namespace halvorn::input {

// Oversampling times control interval is 1024 in every row, such as 4 * 256 at 44.1 kHz.
const InputRateInfo kInputRates[kInputRateCount] = {
    {"BrackwenInputn44a", 44100, 0, 4, 12, 256, 0.058049887f, 0.00045351475f, 1.0307153e-5f, 0.9998219f},
    {"BrackwenInputn48a", 48000, 1, 4, 12, 256, 0.053333335f, 0.00041666668f, 9.469697e-6f, 0.99983639f},
    {"BrackwenInputn88a", 88200, 0, 2, 8, 512, 0.058049887f, 0.00022675737f, 5.1535767e-6f, 0.9998219f},
    {"BrackwenInputn96a", 96000, 1, 2, 8, 512, 0.053333335f, 0.00020833334f, 4.7348485e-6f, 0.99983639f},
    {"BrackwenInputn176a", 176400, 0, 1, 0, 1024, 0.058049887f, 0.00011337869f, 2.5767883e-6f, 0.9998219f},
    {"BrackwenInputn192a", 192000, 1, 1, 0, 1024, 0.053333335f, 0.00010416667f, 2.3674243e-6f, 0.99983639f},
};

int InputRateIndex(int64_t sampleRate)
{
    for (int i = 0; i < kInputRateCount; ++i)
        if (kInputRates[i].sampleRate == sampleRate)
            return i;
    return -1;
}

}  // namespace halvorn::input
