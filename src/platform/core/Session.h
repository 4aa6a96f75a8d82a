#pragma once
// Process-wide state the components share: the working company (the application object's tag).
#include <QtGlobal>

namespace brisel {

/// The working company: 0 when no single company is chosen.
qint16 workingCompany();
void setWorkingCompany(qint16 company);

} // namespace brisel
