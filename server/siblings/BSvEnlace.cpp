// Stand-in of a library that label links address: its one entry logs the text it is given.
#include "StandIn.h"

BSV_EXPORT void FBSvEnlace(const BSvWChar *text)
{
    standin::log({QStringLiteral("FBSvEnlace"), standin::text(text)});
}
