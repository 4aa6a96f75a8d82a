/*
 * Keeps one counter of the long walks now running: each LongWorkScope raises it for its lifetime,
 * so nested scopes keep longWorkRunning true until the outermost one ends.
 */
#include "platform/core/LongWork.h"

#include "platform/core/Exceptions.h"

namespace brisel {

namespace {

int g_running = 0;

} // namespace

LongWorkScope::LongWorkScope()
{
    ++g_running;
}

LongWorkScope::~LongWorkScope()
{
    --g_running;
}

bool longWorkRunning()
{
    return g_running > 0;
}

QString longWorkRunningMessage()
{
    return QStringLiteral("Hay un proceso en ejecución. Espere a que termine, por favor.");
}

void refuseDuringLongWork()
{
    if (longWorkRunning())
        throw Exception(longWorkRunningMessage());
}

} // namespace brisel
