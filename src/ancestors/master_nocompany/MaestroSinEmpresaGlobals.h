#pragma once
// The launch values and the session state of a module program built on the master form without
// company: the master forms' shared globals (MaestroGlobals.h, with their meanings) and this form's
// own pointer. Here the launch rights string's company (gStCodiEmpr) is the session's working company
// throughout; gStCodiEmprOrg is declared for module programs and never set; the form reads its own
// field gHandleTareas, the global is kept for module programs.
#include "ancestors/framework/master/MaestroGlobals.h"

class TfrmMaestroSinEmpresa;

extern TfrmMaestroSinEmpresa *frmMaestroSinEmpresa;
