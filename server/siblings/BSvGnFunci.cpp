// Stand-in of the general-functions library. Its packing (the bytes in reverse order) and its cipher
// (each byte one above) only stand in for the suite's own, so that the callers' road can be tested.
#include "StandIn.h"

#include <algorithm>

BSV_EXPORT int32_t FstGn_Desempaquetar(const char *text, BSvText8 *result)
{
    QByteArray value(text ? text : "");
    std::reverse(value.begin(), value.end());
    standin::log({QStringLiteral("FstGn_Desempaquetar")});
    return standin::put(value, result);
}

BSV_EXPORT int32_t FStGn_DesencriptaClave(const char *text, BSvText8 *result)
{
    QByteArray value(text ? text : "");
    for (char &c : value)
        c = char(c - 1);
    standin::log({QStringLiteral("FStGn_DesencriptaClave")});
    return standin::put(value, result);
}
