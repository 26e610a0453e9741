/*
 * Built empty on first call; every caller shares this one object.
 */
#include "HalvornStateClipboard.h"

Halvorn::Snapshot& HalvornStateClipboard()
{
    static Halvorn::Snapshot clipboard;
    return clipboard;
}
