#include "CHalvornParameterPrinter.h"

void CHalvornParameterPrinter::PrintParameters() {
    // No product of this framework enables sub-modules, so no sub-plug-in slot is asked.
}
