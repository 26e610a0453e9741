/*
 * Gives a supported mode its provider and deletes it with the holder; deleting a null provider
 * does nothing.
 */
#include "CHalvornSocketAPI.h"

#include "CHalvornSocketAPILinux.h"
#include "HalvornSocketTypes.h"

CHalvornSocketAPI::CHalvornSocketAPI(int iMode) {
    if (iMode == HalvornSocket::kModeTCP || iMode == HalvornSocket::kModeUDP)
        m_pProvider = new CHalvornSocketAPILinux(iMode);
}

CHalvornSocketAPI::~CHalvornSocketAPI() { delete m_pProvider; }
