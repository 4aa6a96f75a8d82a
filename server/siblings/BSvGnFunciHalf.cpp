// The general-functions library with its unpacking entry only, for the tests of a library that
// lacks one of its two entries. Same packing as the full stand-in.
#include "StandIn.h"

#include <algorithm>

BSV_EXPORT int32_t FstGn_Desempaquetar(const char *text, BSvText8 *result)
{
    QByteArray value(text ? text : "");
    std::reverse(value.begin(), value.end());
    standin::log({QStringLiteral("FstGn_Desempaquetar")});
    return standin::put(value, result);
}
