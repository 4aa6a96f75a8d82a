// The rights rule is compiled with the framework (ancestors/framework/session/UserRights.cpp); this unit is
// kept so that the master form's sources keep their names.
#include "ancestors/master_company/FormaMaestroRights.h"
