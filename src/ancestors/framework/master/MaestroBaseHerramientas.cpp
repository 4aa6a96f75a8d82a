// The wiring of the export and tool pieces both master forms share: what the pieces read from the
// form. Each form adds its own differences (the currency symbol, the level names, the handlers of the
// appended items) before it builds them.
#include "ancestors/framework/master/MaestroBase.h"
#include "ancestors/framework/exports/MasterExports.h"
#include "ancestors/framework/master/MasterTools.h"
#include "components/controls/BNotas.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "ancestors/framework/master/MasterIcons.h"
#include "platform/core/Session.h"

#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

using namespace brisel;

namespace {

// The Brisel picture answers a click as a button would.
class ClickFilter : public QObject {
public:
    // The parent is the object being watched (the picture, as makeImageClickable passes it), so
    // the filter is destroyed along with that picture.
    ClickFilter(QObject *parent, std::function<void()> onClick) : QObject(parent), m_onClick(std::move(onClick)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only a left-button release runs the action, and returning true keeps the release from
        // the label. The press and every other event still go through to it.
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_onClick();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onClick;
};

// When the name has no picture, the icon is null and the button keeps its text and style.
// Icon-only style is set only once an icon is in place, so a button is never left blank.
void setGlyph(QToolButton *button, const char *picture)
{
    const QIcon icon = master::toolIcon(QString::fromLatin1(picture));
    if (icon.isNull())
        return;
    button->setIcon(icon);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

} // namespace

// The names are matched without regard to case, so "TBAccessExport" finds the "tbaccessexport"
// picture. setGlyph checks no pointer, so every one of these buttons must already be built when
// this runs.
void TFrmMaestroBase::setSharedGlyphs()
{
    setGlyph(SpdBttnCorreo, "correo");
    setGlyph(SpdBttnReportes, "reportes");
    setGlyph(SpdBttnGraph, "graficas");
    setGlyph(SpBAyuda, "word");
    setGlyph(SpExportaExcel, "excel");
    setGlyph(spAccessExport, "TBAccessExport");
    setGlyph(spbPreview, "presentacion");
    setGlyph(spbReporte, "printer");
    setGlyph(SpeedButton1, "forma");
}

// Qt runs the most recently installed filter first, and this filter consumes the release. So if
// this is called twice, only the newest action runs.
void TFrmMaestroBase::makeImageClickable(std::function<void()> onClick)
{
    ImgBrisel->installEventFilter(new ClickFilter(ImgBrisel, std::move(onClick)));
}

// Values that can change during a session are lambdas, so they are read when the export runs.
// CdsTmpExpExcel is taken as it is now, and gStSqlExcel is passed by address so the export can
// write back into it. masterQuery yields null when the form's data set is no ClientDataSet.
master::ExportSite TFrmMaestroBase::exportSite()
{
    master::ExportSite e;
    e.form = this;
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

// The connection, the temporary data set, the menus and the buttons are taken as they are now, so
// they must exist before this is built. gridChanged and the three library handles are addresses,
// so the tools can update the form's own values.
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
