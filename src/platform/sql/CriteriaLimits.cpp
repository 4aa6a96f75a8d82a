/*
 * Keeps both criterion limits in file-scope variables that start at the defaults; a setter given
 * zero or a negative value restores the default instead of storing it.
 */
#include "platform/sql/CriteriaLimits.h"

namespace brisel::sql {

namespace {
int g_maxLength = kDefaultMaxCriterionLength;
int g_maxDepth = kDefaultMaxCriterionDepth;
} // namespace

int maxCriterionLength() { return g_maxLength; }
void setMaxCriterionLength(int characters) { g_maxLength = characters > 0 ? characters : kDefaultMaxCriterionLength; }

int maxCriterionDepth() { return g_maxDepth; }
void setMaxCriterionDepth(int levels) { g_maxDepth = levels > 0 ? levels : kDefaultMaxCriterionDepth; }

} // namespace brisel::sql
