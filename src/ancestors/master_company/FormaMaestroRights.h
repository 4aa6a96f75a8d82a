#pragma once
// The rights string is read the same way by both master forms: its rule lives in the framework.
#include "ancestors/framework/session/UserRights.h"
