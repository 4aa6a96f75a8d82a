#include "Session.h"

namespace brisel {

namespace {
qint16 g_workingCompany = 0;
}

qint16 workingCompany() { return g_workingCompany; }
void setWorkingCompany(qint16 company) { g_workingCompany = company; }

} // namespace brisel
