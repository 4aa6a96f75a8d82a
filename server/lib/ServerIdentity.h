#pragma once
// The class identities of the stand-in server: one definition, shared with the clients' launch values.
#include "platform/appserver/ServerIdentity.h"
