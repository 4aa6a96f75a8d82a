#include "platform/soap/SoapSettings.h"

namespace brisel::soap {

namespace {
int g_transferTimeout = kDefaultTransferTimeoutMs;
}

int transferTimeout()
{
    return g_transferTimeout;
}

void setTransferTimeout(int milliseconds)
{
    g_transferTimeout = milliseconds > 0 ? milliseconds : kDefaultTransferTimeoutMs;
}

} // namespace brisel::soap
