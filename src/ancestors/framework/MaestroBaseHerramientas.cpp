// The wiring of the export and tool pieces both master forms share: what the pieces read from the
// form. Each form adds its own differences (the currency symbol, the level names, the handlers of the
// appended items) before it builds them.
#include "ancestors/framework/MaestroBase.h"
#include "ancestors/framework/MasterExports.h"
#include "ancestors/framework/MasterTools.h"
#include "components/controls/BNotas.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "platform/core/Session.h"

using namespace brisel;

// Values that change while the form runs are lambdas capturing this, read when the export calls
// them, so the site must not outlive the form. CdsTmpExpExcel is taken as it is now, and
// gStSqlExcel is passed by address.
master::ExportSite TFrmMaestroBase::exportSite()
{
    master::ExportSite e;
    e.form = this;
    // A master query that is not a brisel::ClientDataSet reaches the export as null.
    e.masterQuery = [this] { return dynamic_cast<ClientDataSet *>(masterQuery()); };
    e.customDataSet = CdsTmpExpExcel;
    e.sqlExcel = &gStSqlExcel;
    e.userType = [this] { return m_g.gStTipoUsuario; };
    e.auditor = [this] { return m_g.gBoUsuaAudi; };
    e.lastRecordCount = [this] { return gInCantRegistros; };
    e.currencySymbol = [this] { return gStSimboloMoneda; };
    e.connection = [this]() -> RemoteConnection * { return DCOMCnction; };
    e.program = [this] { return m_g.gStNombProg; };
    return e;
}

// The connection, the temporal dataset, the menus, the buttons and the grid are read now. User,
// password, names and table alias are lambdas read when used. The library handles and the
// grid-changed flag go by address, so the tools can set them.
master::ToolsSite TFrmMaestroBase::toolsSite()
{
    master::ToolsSite t;
    t.form = this;
    t.connection = DCOMCnction;
    t.temporal = CdsTemporal;
    t.masterQuery = [this] { return masterQuery(); };
    t.program = [this] { return m_g.gStNombProg; };
    t.user = [this] { return m_g.gStCodiUsua; };
    t.password = [this] { return m_g.gStPassUsua; };
    t.formName = [this] { return NotasBrisel->Forma(); };
    t.formTitle = [this] { return NotasBrisel->TituloForma(); };
    // The company comes from the session's working company, not from the form.
    t.company = [] { return workingCompany(); };
    t.auditor = [this] { return m_g.gBoUsuaAudi; };
    t.tableAlias = [this] { return GetTableAlias(); };
    t.exportMenu = Exportar1;
    t.toolsMenu = Correo1;
    t.calculatorItem = zzz1;
    t.helpSeparator = N4;
    t.excelButton = SpExportaExcel;
    t.accessButton = spAccessExport;
    t.reportsButton = SpdBttnReportes;
    t.chartsButton = SpdBttnGraph;
    t.wordButton = SpBAyuda;
    t.mailButton = SpdBttnCorreo;
    t.mailLibrary = &gHBSvCorreo;
    t.chartLibrary = &gHBSvrGrafica;
    t.reportManagerLibrary = &gHBSvManRepo;
    t.grid = DBGFrm;
    t.gridChanged = &m_g.gBoCambioGrilla;
    return t;
}
