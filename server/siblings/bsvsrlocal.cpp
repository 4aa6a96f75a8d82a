// Stand-in of the program-update library.
#include "StandIn.h"

// Logs its three texts, with null ones as (null), and returns 0 without updating anything.
BSV_EXPORT int32_t actprogserv(const BSvWChar *first, const BSvWChar *second, const BSvWChar *third)
{
    standin::log({QStringLiteral("actprogserv"), standin::text(first), standin::text(second), standin::text(third)});
    return 0;
}
