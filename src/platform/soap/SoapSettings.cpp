/*
 * Stores the three process-wide call limits in file-local variables; each setter turns zero or a
 * negative value back into its default.
 */
#include "platform/soap/SoapSettings.h"

#include <algorithm>

namespace brisel::soap {

namespace {
int g_transferTimeout = kDefaultTransferTimeoutMs;
int g_totalTimeout = kDefaultTotalTimeoutMs;
qint64 g_maxReplySize = kDefaultMaxReplySize;
} // namespace

int transferTimeout()
{
    return g_transferTimeout;
}

void setTransferTimeout(int milliseconds)
{
    g_transferTimeout = milliseconds > 0 ? milliseconds : kDefaultTransferTimeoutMs;
}

int totalTimeout()
{
    // A total shorter than the transfer time-out is raised to it: transfer 90000 with total 60000
    // gives 90000.
    return std::max(g_totalTimeout, g_transferTimeout);
}

void setTotalTimeout(int milliseconds)
{
    g_totalTimeout = milliseconds > 0 ? milliseconds : kDefaultTotalTimeoutMs;
}

qint64 maxReplySize()
{
    return g_maxReplySize;
}

void setMaxReplySize(qint64 bytes)
{
    g_maxReplySize = bytes > 0 ? bytes : kDefaultMaxReplySize;
}

} // namespace brisel::soap
