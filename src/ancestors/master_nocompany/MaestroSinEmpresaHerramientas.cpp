// The tool menus and exports of the master form without company: its handlers of the suite's names
// over the framework's export and tool pieces. What differs from the master form with company: the
// company every tool gets is the launch company, the Excel export fetches that company's currency
// itself, the custom export's level names are that company's, the help is the module's, there is no
// event-rule menu, the insert entries have their own shortcuts and the grid-colour pop-up is left
// for a derived screen to attach.
#include "ancestors/framework/datamodule/DtmGnArbol.h"
#include "ancestors/framework/dialogs/FrmAcerca.h"
#include "ancestors/framework/exports/MasterExports.h"
#include "ancestors/framework/master/MasterIcons.h"
#include "ancestors/framework/master/MasterTools.h"
#include "ancestors/master_nocompany/MaestroSinEmpresa.h"
#include "components/controls/BNotas.h"
#include "components/controls/BriselDBgrid.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Session.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QToolButton>

using namespace brisel;

namespace {

const QString kNoTree = QStringLiteral("El DataModule del Árbol de Nómina no ha sido asignado. Valide por favor.");

QAction *actionCaptioned(QMenu *menu, const QString &caption)
{
    if (!menu)
        return nullptr;
    for (QAction *a : menu->actions()) {
        if (a->text() == caption)
            return a;
    }
    return nullptr;
}

} // namespace

void TfrmMaestroSinEmpresa::buildTools()
{
    master::ExportSite e = exportSite();
    // No company change sets the symbol on this form: the export asks for the launch company's.
    e.currencySymbol = [this] {
        gStSimboloMoneda = ObtenerSimboloMoneda(CdsTemporal, workingCompany());
        return gStSimboloMoneda;
    };
    e.calcLevelNames = [this](DataSet &ds) { ExpExcelOnCalcFields(ds); };
    m_exports = std::make_shared<master::MasterExports>(std::move(e));

    master::ToolsSite t = toolsSite();
    t.excel = [this] { SpBExcelClick(); };
    t.access = [this] { spAccessExportClick(); };
    m_tools = new master::MasterTools(std::move(t), this);
    m_tools->setObjectName(QStringLiteral("HerramientasMaestro"));

    // The grid-colour pop-up is built here and attached by a derived screen that wants it.
    const auto on = [this](QAction *a, std::function<void()> f) { connect(a, &QAction::triggered, this, guardedSlot(std::move(f))); };
    const auto onClick = [this](QToolButton *b, std::function<void()> f) { connect(b, &QToolButton::clicked, this, guardedSlot(std::move(f))); };
    on(PpMGrilla->addAction(QStringLiteral("Color Foco")), [this] { m_tools->CustomColor(QLatin1Char('F')); });
    on(PpMGrilla->addAction(QStringLiteral("Desactivar Colores")), [this] { m_tools->DesactivarColores1Click(); });
    on(PpMGrilla->addAction(QStringLiteral("Colores Default")), [this] { m_tools->ColoresDefault1Click(); });
    on(PpMGrilla->addAction(QStringLiteral("Color Fila A")), [this] { m_tools->CustomColor(QLatin1Char('A')); });
    on(PpMGrilla->addAction(QStringLiteral("Color Fila B")), [this] { m_tools->CustomColor(QLatin1Char('B')); });

    on(Texto1, [this] { Texto1Click(); });
    on(MnuIExportXML, [this] { MnuIExportXMLClick(); });
    on(GenerarReportes1, [this] { GenerarReportes1Click(); });
    on(AcercadeBrisel1, [this] { AcercadeBrisel1Click(); });
    onClick(SpExportaExcel, [this] { SpBExcelClick(); });
    onClick(spAccessExport, [this] { spAccessExportClick(); });
    onClick(SpdBttnReportes, [this] { SpdBttnReportesClick(); });
    onClick(SpdBttnGraph, [this] { SpdBttnGraphClick(); });
    onClick(SpBAyuda, [this] { SpBAyudaClick(); });
    onClick(SpdBttnCorreo, [this] { SpdBttnCorreoClick(); });
    makeImageClickable([this] { runGuarded([this] { ImgBriselClick(); }); });
}

void TfrmMaestroSinEmpresa::AdicionarImagenes()
{
    setSharedGlyphs();
    const QIcon borrar = master::toolIcon(QStringLiteral("borrar"));
    if (!borrar.isNull())
        BorradoenGrupo1->setIcon(borrar);
}

void TfrmMaestroSinEmpresa::AnadirHerramientas()
{
    m_tools->AnadirHerramientas();
    // No event rules on this form.
    if (QMenu *rules = m_tools->rulesMenu())
        rules->menuAction()->setVisible(false);
    // The hidden calculator item's F12 goes to the tools menu's entry.
    if (QAction *calculator = actionCaptioned(Correo1, QStringLiteral("Calculadora")); calculator && calculator != zzz1) {
        zzz1->setShortcut(QKeySequence());
        calculator->setShortcut(QKeySequence(Qt::Key_F12));
    }
    setInsertShortcuts();
}

void TfrmMaestroSinEmpresa::setInsertShortcuts()
{
    const QString insert = QStringLiteral("&Insertar");
    if (QAction *a = actionCaptioned(m_tools->reportsMenu(), insert))
        a->setShortcut(QKeySequence(Qt::ALT | Qt::Key_R));
    if (QAction *a = actionCaptioned(m_tools->wordMenu(), insert))
        a->setShortcut(QKeySequence(Qt::ALT | Qt::Key_W));
    if (QAction *a = actionCaptioned(m_tools->chartsMenu(), insert))
        a->setShortcut(QKeySequence(Qt::ALT | Qt::Key_G));
}

void TfrmMaestroSinEmpresa::AsignarMenusDinamicos()
{
    m_tools->AsignarReportesDinamicos();
    m_tools->AsignarGraficasDinamicas();
    m_tools->AsignarCombinacionWord();
    setInsertShortcuts();
}

// ---- exports --------------------------------------------------------------------------------------------

void TfrmMaestroSinEmpresa::SpBExcelClick()
{
    m_exports->SpBExcelClick();
}

void TfrmMaestroSinEmpresa::spAccessExportClick()
{
    m_exports->spAccessExportClick();
}

void TfrmMaestroSinEmpresa::Texto1Click()
{
    m_exports->Texto1Click();
}

void TfrmMaestroSinEmpresa::MnuIExportXMLClick()
{
    m_exports->MnuIExportXMLClick();
}

void TfrmMaestroSinEmpresa::ExportarCDS(qint16 pSmOpcion, const QString &pStArchivo)
{
    m_exports->ExportarCDS(pSmOpcion, pStArchivo);
}

void TfrmMaestroSinEmpresa::ExpExcelOnCalcFields(DataSet &DataSet)
{
    if (!DtmGnArbol)
        throw Exception(kNoTree);
    // The row's COD_EMPR is not read: the table has none of its own, the company is the session's.
    DtmGnArbol->CalcNomNiveles(DCOMCnction->appServer(), &DataSet, workingCompany(),
                               DataSet.fieldByName(QStringLiteral("RMT_NIVE"))->asInteger());
}

// ---- tools ------------------------------------------------------------------------------------------------

void TfrmMaestroSinEmpresa::SpdBttnReportesClick()
{
    m_tools->SpdBttnReportesClick();
}

void TfrmMaestroSinEmpresa::SpdBttnGraphClick()
{
    m_tools->SpdBttnGraphClick();
}

void TfrmMaestroSinEmpresa::SpdBttnCorreoClick()
{
    m_tools->SpdBttnCorreoClick();
}

void TfrmMaestroSinEmpresa::SpBAyudaClick()
{
    m_tools->SpBAyudaClick();
}

void TfrmMaestroSinEmpresa::GenerarReportes1Click()
{
    m_tools->GenerarReportes1Click();
}

void TfrmMaestroSinEmpresa::ImgBriselClick()
{
    struct CursorReset {
        ~CursorReset()
        {
            while (QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
        }
    } reset;
    TFrmGnAcerc about(this);
    about.PGn_Acercade(NotasBrisel->TituloForma(), gStNombProg, gStFechaCliente, gStVersionCliente, gStSvrDate, gStSvrVersion);
    dialogs().execModal(&about);
}

void TfrmMaestroSinEmpresa::AcercadeBrisel1Click()
{
    ImgBriselClick();
}
