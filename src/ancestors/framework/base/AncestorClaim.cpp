// Claims the process for this ancestor library as it loads (see AncestorLibrary.h). The initialiser
// has internal linkage, so each ancestor library runs its own, with its own name.
#include "platform/core/AncestorLibrary.h"

namespace {
[[maybe_unused]] const bool g_claimed = brisel::claimAncestorLibrary(BRISEL_ANCESTOR_LIBRARY);
} // namespace
