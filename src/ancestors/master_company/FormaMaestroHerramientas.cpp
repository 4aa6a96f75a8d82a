// The master form's tool menus and exports: its handlers of the suite's names over the framework's
// export and tool pieces, which the master form without company shares.
#include "ancestors/framework/dialogs/FrmAcerca.h"
#include "ancestors/framework/exports/MasterExports.h"
#include "ancestors/framework/master/MasterIcons.h"
#include "ancestors/framework/master/MasterTools.h"
#include "ancestors/master_company/FormaMaestro.h"
#include "components/controls/BNotas.h"
#include "components/controls/BriselDBgrid.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Session.h"
#include "platform/data/ClientDataSet.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

using namespace brisel;

// The exports piece is built first, then the tools piece. The tools' excel and access hooks call
// back into this form's handlers, so the tools reach the exports through the same handlers the
// buttons use.
void TfrmFormaMaestro::buildTools()
{
    // The exports piece is held in a shared_ptr, while the tools piece is a child object of the
    // form and is freed with it. Every export handler below dereferences m_exports, so it must
    // exist before any click.
    m_exports = std::make_shared<master::MasterExports>(exportSite());

    // The tools site starts from the base's values, and only its excel and access hooks are
    // replaced here.
    master::ToolsSite t = toolsSite();
    t.excel = [this] { SpBExcelClick(); };
    t.access = [this] { spAccessExportClick(); };
    m_tools = new master::MasterTools(std::move(t), this);
    m_tools->setObjectName(QStringLiteral("HerramientasMaestro"));

    // The grid's colour items come before the column items the start adds.
    ColorFoco1 = PpMGrilla->addAction(QStringLiteral("Color Foco"));
    // Each item gets an object name, as the form's other components have.
    ColorFoco1->setObjectName(QStringLiteral("ColorFoco1"));
    DesactivarColores1 = PpMGrilla->addAction(QStringLiteral("Desactivar Colores"));
    DesactivarColores1->setObjectName(QStringLiteral("DesactivarColores1"));
    ColoresDefault1 = PpMGrilla->addAction(QStringLiteral("Colores Default"));
    ColoresDefault1->setObjectName(QStringLiteral("ColoresDefault1"));
    ColorFilaA1 = PpMGrilla->addAction(QStringLiteral("Color Fila A"));
    ColorFilaA1->setObjectName(QStringLiteral("ColorFilaA1"));
    ColorFilaB1 = PpMGrilla->addAction(QStringLiteral("Color Fila B"));
    ColorFilaB1->setObjectName(QStringLiteral("ColorFilaB1"));

    // Every item and button below is connected through guardedSlot.
    const auto on = [this](QAction *a, std::function<void()> f) { connect(a, &QAction::triggered, this, guardedSlot(std::move(f))); };
    const auto onClick = [this](QToolButton *b, std::function<void()> f) { connect(b, &QToolButton::clicked, this, guardedSlot(std::move(f))); };
    on(ColorFoco1, [this] { ColorFoco1Click(); });
    on(DesactivarColores1, [this] { DesactivarColores1Click(); });
    on(ColoresDefault1, [this] { ColoresDefault1Click(); });
    on(ColorFilaA1, [this] { ColorFilaA1Click(); });
    on(ColorFilaB1, [this] { ColorFilaB1Click(); });
    on(Texto1, [this] { Texto1Click(); });
    on(MnuIExportXML, [this] { MnuIExportXMLClick(); });
    on(GenerarReportes1, [this] { GenerarReportes1Click(); });
    on(Ayuda1, [this] { Ayuda1Click(); });
    on(zzz1, [this] { zzz1Click(); });
    on(AcercadeBrisel1, [this] { AcercadeBrisel1Click(); });
    onClick(SpExportaExcel, [this] { SpBExcelClick(); });
    onClick(spAccessExport, [this] { spAccessExportClick(); });
    onClick(SpdBttnReportes, [this] { SpdBttnReportesClick(); });
    onClick(SpdBttnGraph, [this] { SpdBttnGraphClick(); });
    onClick(SpBAyuda, [this] { SpBAyudaClick(); });
    onClick(SpdBttnCorreo, [this] { SpdBttnCorreoClick(); });
    // The image click goes through runGuarded, because it is not a Qt signal connection.
    makeImageClickable([this] { runGuarded([this] { ImgBriselClick(); }); });
    // The images are added last, after every handler is wired.
    AdicionarImagenes();
}

// By default a screen only takes the shared glyphs; derived screens can override this.
void TfrmFormaMaestro::AdicionarImagenes()
{
    setSharedGlyphs();
}

void TfrmFormaMaestro::AnadirHerramientas()
{
    m_tools->AnadirHerramientas();
}

// ---- exports ---------------------------------------------------------------------------------------------

void TfrmFormaMaestro::SpBExcelClick()
{
    m_exports->SpBExcelClick();
}

void TfrmFormaMaestro::spAccessExportClick()
{
    m_exports->spAccessExportClick();
}

void TfrmFormaMaestro::Texto1Click()
{
    m_exports->Texto1Click();
}

void TfrmFormaMaestro::MnuIExportXMLClick()
{
    m_exports->MnuIExportXMLClick();
}

// Kind 1 writes text and kind 2 writes the XML data packet; the work is the exports piece's.
void TfrmFormaMaestro::ExportarCDS(qint16 pSmOpcion, const QString &pStArchivo)
{
    m_exports->ExportarCDS(pSmOpcion, pStArchivo);
}

bool TfrmFormaMaestro::pGFiltrarCopia(const Field &pFdCampo) const
{
    return m_exports->pGFiltrarCopia(pFdCampo);
}

void TfrmFormaMaestro::ExpExcelOnCalcFields(DataSet &DataSet)
{
    m_exports->ExpExcelOnCalcFields(DataSet);
}

// The method is static and needs no form instance.
void TfrmFormaMaestro::TrimAppMemorySize()
{
    master::MasterExports::TrimAppMemorySize();
}

// ---- dynamic submenus and their tools -----------------------------------------------------------------------

int TfrmFormaMaestro::BuscarRmtHerramienta(const QString &caption)
{
    return master::BuscarRmtHerramienta(caption);
}

void TfrmFormaMaestro::AsignarMenusDinamicos()
{
    // A single call builds all four dynamic submenus together.
    m_tools->buildDynamicMenus();
}

void TfrmFormaMaestro::AsignarReportesDinamicos()
{
    m_tools->AsignarReportesDinamicos();
}

void TfrmFormaMaestro::AsignarGraficasDinamicas()
{
    m_tools->AsignarGraficasDinamicas();
}

void TfrmFormaMaestro::AsignarCombinacionWord()
{
    m_tools->AsignarCombinacionWord();
}

void TfrmFormaMaestro::AsignarReglasEventos()
{
    m_tools->AsignarReglasEventos();
}

void TfrmFormaMaestro::SpdBttnReportesClick()
{
    m_tools->SpdBttnReportesClick();
}

void TfrmFormaMaestro::ClickReporteDinamico(const QString &caption)
{
    m_tools->ClickReporteDinamico(caption);
}

void TfrmFormaMaestro::EliminarReportesDinamicos1Click()
{
    m_tools->EliminarReportesDinamicos1Click();
}

void TfrmFormaMaestro::EditarReporteDinamicos1Click()
{
    m_tools->EditarReporteDinamicos1Click();
}

void TfrmFormaMaestro::GenerarReportes1Click()
{
    m_tools->GenerarReportes1Click();
}

void TfrmFormaMaestro::SpdBttnGraphClick()
{
    m_tools->SpdBttnGraphClick();
}

void TfrmFormaMaestro::ClickGraficaDinamica(const QString &caption)
{
    m_tools->ClickGraficaDinamica(caption);
}

void TfrmFormaMaestro::Eliminar2Click()
{
    m_tools->Eliminar2Click();
}

void TfrmFormaMaestro::EditarGraficaDinamicaClick()
{
    m_tools->EditarGraficaDinamicaClick();
}

void TfrmFormaMaestro::SpdBttnCorreoClick()
{
    m_tools->SpdBttnCorreoClick();
}

void TfrmFormaMaestro::Correo2Click()
{
    // Clicking the button gives the menu item the very same route as the button, guarded slot
    // included.
    SpdBttnCorreo->click();
}

void TfrmFormaMaestro::SpBAyudaClick()
{
    m_tools->SpBAyudaClick();
}

void TfrmFormaMaestro::ClickCombinacionWord(const QString &caption)
{
    m_tools->ClickCombinacionWord(caption);
}

void TfrmFormaMaestro::EliminarCombinacionWord1Click()
{
    m_tools->EliminarCombinacionWord1Click();
}

void TfrmFormaMaestro::EditarCombinacionWord1Click()
{
    m_tools->EditarCombinacionWord1Click();
}

// ---- sum, calculator, help, about ---------------------------------------------------------------------------

void TfrmFormaMaestro::SumatoriaColumna()
{
    // The sum is taken over the column of whichever widget holds the form's focus.
    m_tools->SumatoriaColumna(focusWidget());
}

void TfrmFormaMaestro::zzz1Click()
{
    m_tools->zzz1Click();
}

void TfrmFormaMaestro::Ayuda1Click()
{
    m_tools->Ayuda1Click();
}

void TfrmFormaMaestro::ImgBriselClick()
{
    // The destructor pops every stacked override cursor on any way out of this method, an
    // exception from the dialog included.
    struct CursorReset {
        ~CursorReset()
        {
            while (QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
        }
    } reset;
    // The about dialog lives on the stack and is shown modally; it takes the form's title and the
    // client and server dates and versions.
    TFrmGnAcerc about(this);
    about.PGn_Acercade(NotasBrisel->TituloForma(), gStNombProg, gStFechaCliente, gStVersionCliente, gStSvrDate, gStSvrVersion);
    dialogs().execModal(&about);
}

void TfrmFormaMaestro::AcercadeBrisel1Click()
{
    // The menu item shows the same dialog as a click on the image.
    ImgBriselClick();
}

// ---- grid colours ----------------------------------------------------------------------------------------------

void TfrmFormaMaestro::CustomColor(QObject *Sender)
{
    // The sender is mapped to a colour letter, for example ColorFilaA1 gives 'A'. A sender that is
    // none of the three does nothing.
    if (Sender == ColorFoco1)
        m_tools->CustomColor(QLatin1Char('F'));
    else if (Sender == ColorFilaA1)
        m_tools->CustomColor(QLatin1Char('A'));
    else if (Sender == ColorFilaB1)
        m_tools->CustomColor(QLatin1Char('B'));
}

void TfrmFormaMaestro::ColorFoco1Click()
{
    CustomColor(ColorFoco1);
}

void TfrmFormaMaestro::ColorFilaA1Click()
{
    CustomColor(ColorFilaA1);
}

void TfrmFormaMaestro::ColorFilaB1Click()
{
    CustomColor(ColorFilaB1);
}

void TfrmFormaMaestro::DesactivarColores1Click()
{
    m_tools->DesactivarColores1Click();
}

void TfrmFormaMaestro::ColoresDefault1Click()
{
    m_tools->ColoresDefault1Click();
}

void TfrmFormaMaestro::GuardarColoresGrilla()
{
    m_tools->GuardarColoresGrilla();
}

void TfrmFormaMaestro::EstablecerColoresGrilla()
{
    m_tools->EstablecerColoresGrilla();
}

// The question is asked only when gBoCambioGrilla shows the colours were changed.
void TfrmFormaMaestro::preguntarColoresGrilla()
{
    // The close goes on whatever the answer or a failure to write the file.
    try {
        if (gBoCambioGrilla
            && MessageBox(QStringLiteral("Desea Guardar La Nueva Configuración de Colores de La Grilla"), applicationTitle(),
                          MB_YESNO | MB_ICONQUESTION)
                   == DialogResult::Yes)
            GuardarColoresGrilla();
    } catch (const std::exception &e) {
        // A failure is reported through the application's handler instead of leaving this method.
        handleApplicationException(e);
    }
}

// ---- report previews ----------------------------------------------------------------------------------------------

void TfrmFormaMaestro::TvAsignarRptPreview(const QList<report::Report *> &reports)
{
    // Each report's preview setting is left to the framework.
    master::assignReportPreview(reports);
}

void TfrmFormaMaestro::TvRptPreview(QWidget *preview)
{
    master::reportPreview(preview);
}
