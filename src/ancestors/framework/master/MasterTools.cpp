/*
 * Builds the master forms' Export and Tools menus and runs what they offer: user reports, charts,
 * mail, Word merges, a listed-only rules menu, a column sum, the calculator, help, and the grid
 * colours. MasterTools takes everything it needs from a ToolsSite of widgets and callbacks, and
 * unset callbacks usually turn a command into nothing. AnadirHerramientas must run first, because
 * it creates the submenus that buildDynamicMenus and the Asignar* methods later clear and refill
 * from database rows. Those fillers, the column sum and help all share the one `temporal` dataset,
 * so each closes it and sets its own command text before use. Handlers reached from the menus run
 * through guardedSlot, and CursorReset returns the cursor to the default however a handler ends.
 */
#include "ancestors/framework/master/MasterTools.h"

#include "ancestors/framework/base/CliAncestro.h"
#include "ancestors/framework/merge/FrmCrearWord.h"
#include "ancestors/framework/reports/FrmEditarDRepo.h"
#include "ancestors/framework/merge/FrmEditarWord.h"
#include "ancestors/framework/reports/FrmEliminarDRepo.h"
#include "ancestors/framework/merge/FrmEliminarWord.h"
#include "ancestors/framework/reports/FrmUDRepor.h"
#include "ancestors/framework/master/MasterIcons.h"
#include "components/controls/BriselDBgrid.h"
#include "components/data/SClientDataSet.h"
#include "platform/appserver/SiblingLibraries.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/IniFile.h"
#include "platform/core/ProductFolders.h"
#include "platform/core/Shell.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"
#include "platform/report/ReportModel.h"
#include "platform/sql/SqlText.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace brisel::master {

namespace {

// These are the user-facing messages. kSumRefused is thrown for a column that is not numeric, and
// the three Word texts are prefixed to the failure of each merge step.
const QString kSumRefused = QStringLiteral("Funcionalidad No Aplica Para Este Tipo de Dato!!!");
const QString kNoCalculator = QStringLiteral("No fue posible iniciar la calculadora.");
const QString kWordCreateFailed = QStringLiteral("Se produjo un error durante la creación de la combinación de correspondencia: ");
const QString kWordOpenFailed = QStringLiteral("Se produjo un error durante la apertura de la combinación de correspondencia: ");
const QString kWordDeleteFailed = QStringLiteral("Se produjo un error durante la eliminación de la combinación de correspondencia: ");

// These are process-wide overrides. An empty value means the default path under the product root.
QString g_helpFolder;
QString g_missingHelpPage;

void resetCursor()
{
    // Every pushed override cursor is popped, not just one, so nested busyCursor calls all end
    // together.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void busyCursor()
{
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

// The screen cursor goes back to the default when a handler ends, however it ends.
struct CursorReset {
    ~CursorReset() { resetCursor(); }
};

// Returns the parent of the version folder. For example, "/opt/p/ver" gives "/opt/p".
QString productRoot()
{
    QDir version(versionFolder());
    version.cdUp();
    return version.absolutePath();
}

QString errorText(const std::exception &e)
{
    // A framework Exception yields its own message. Any other exception yields what() decoded as
    // UTF-8.
    if (const auto *b = dynamic_cast<const Exception *>(&e))
        return b->message();
    return QString::fromUtf8(e.what());
}

// Runs a merge step and gives a failure the step's text in front.
template <class F>
void mergeStep(const QString &prefix, F &&body)
{
    try {
        body();
    } catch (const Abort &) {
        throw;
    } catch (const std::exception &e) {
        throw Exception(prefix + errorText(e));
    }
}

// These are tried in this order on the executable path when the INI file names no calculator.
const char *const kCalculators[] = {"gnome-calculator", "kcalc", "galculator", "xcalc"};

} // namespace

// ---- free helpers ---------------------------------------------------------------------------------------

int BuscarRmtHerramienta(const QString &caption)
{
    // This reverses the captions fillSubmenu builds. For example, "&12 Ventas" is cut to "&12 " at
    // the first blank, trimmed to "&12", loses its first "&" and gives 12.
    QString head = caption;
    const int blank = head.indexOf(QLatin1Char(' '));
    if (blank >= 0)
        head = head.left(blank + 1);
    head = head.trimmed();
    const int amp = head.indexOf(QLatin1Char('&'));
    if (amp >= 0)
        head = head.left(amp).trimmed() + head.mid(amp + 1).trimmed();
    return StrToInt(head);
}

QString helpFolder()
{
    return g_helpFolder.isEmpty() ? productRoot() + QStringLiteral("/Ayuda") : g_helpFolder;
}

void setHelpFolder(const QString &folder)
{
    g_helpFolder = folder;
}

QString missingHelpPage()
{
    return g_missingHelpPage.isEmpty() ? productRoot() + QStringLiteral("/bdblocal/errayuda.html") : g_missingHelpPage;
}

void setMissingHelpPage(const QString &path)
{
    g_missingHelpPage = path;
}

QString calculatorProgram()
{
    // The [RUTA] CALCULADORA entry of the texts INI file wins over the search. The result is empty
    // when neither finds a program.
    const QString configured = IniFile(textosIniPath()).readString(QStringLiteral("RUTA"), QStringLiteral("CALCULADORA")).trimmed();
    if (!configured.isEmpty())
        return configured;
    for (const char *name : kCalculators) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

void reportPreview(QWidget *preview)
{
    if (!preview)
        return;
    // CustomizeWindowHint makes only the listed hints apply. The preview keeps its title bar,
    // system menu and close button but loses minimize, maximize and help.
    preview->setWindowFlags((preview->windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                                        | Qt::WindowContextHelpButtonHint))
                            | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    preview->setWindowTitle(applicationTitle());
}

void assignReportPreview(const QList<report::Report *> &reports)
{
    // Null entries are skipped, and any earlier onPreview of each report is replaced.
    for (report::Report *r : reports)
        if (r)
            r->onPreview = [](report::Report &, QWidget *preview) { reportPreview(preview); };
}

// ---- the tools ---------------------------------------------------------------------------------------------

MasterTools::MasterTools(ToolsSite site, QObject *parent) : QObject(parent), m_site(std::move(site)) {}

MasterTools::~MasterTools() = default;

quintptr MasterTools::applicationHandle() const
{
    // Native window ids mean something to the suite's other programs only on X11.
    if (m_site.form && QGuiApplication::platformName() == QLatin1String("xcb"))
        return quintptr(m_site.form->winId());
    // On other platforms the sibling libraries receive 0 as the handle.
    return 0;
}

void MasterTools::pendingCheck()
{
    // A tool may re-query the master: typed changes are settled first.
    if (m_site.form)
        m_site.form->ensureNoPendingChanges();
}

QAction *MasterTools::appendItem(QMenu *menu, const QString &caption, const QString &bitmap, QAbstractButton *enabledAs)
{
    // An unknown icon name gives an empty icon, not an error.
    QAction *a = menu->addAction(toolIcon(bitmap), caption);
    // Copied once: a button enabled later leaves its item as it was.
    if (enabledAs)
        a->setEnabled(enabledAs->isEnabled());
    return a;
}

QMenu *MasterTools::appendSubmenu(const QString &caption, const QString &bitmap, QAbstractButton *enabledAs)
{
    // The submenu is owned by the Tools menu and appended at its current end. This is called only
    // after `toolsMenu` has been checked.
    auto *menu = new QMenu(caption, m_site.toolsMenu);
    menu->setIcon(toolIcon(bitmap));
    m_site.toolsMenu->addMenu(menu);
    if (enabledAs)
        menu->menuAction()->setEnabled(enabledAs->isEnabled());
    return menu;
}

// Items are appended on every call and never cleared, so each call adds another full set.
void MasterTools::AnadirHerramientas()
{
    const auto guarded = [](std::function<void()> f) { return guardedSlot(std::move(f)); };
    if (m_site.exportMenu) {
        QAction *excel = appendItem(m_site.exportMenu, QStringLiteral("&Exportar a Excel"), QStringLiteral("excel"), m_site.excelButton);
        excel->setObjectName(QStringLiteral("MnuIExportarExcel"));
        // If the site gives no export callback, the item exists but does nothing.
        connect(excel, &QAction::triggered, this, guarded([this] {
                    if (m_site.excel)
                        m_site.excel();
                }));
        QAction *access =
            appendItem(m_site.exportMenu, QStringLiteral("Exportar a MS Acces&s"), QStringLiteral("TBAccessExport"), m_site.accessButton);
        access->setObjectName(QStringLiteral("MnuIExportarAccess"));
        connect(access, &QAction::triggered, this, guarded([this] {
                    if (m_site.access)
                        m_site.access();
                }));
    }
    if (m_site.toolsMenu) {
        QAction *mail = appendItem(m_site.toolsMenu, QStringLiteral("&Correo"), QStringLiteral("correo"), nullptr);
        // "&Correo" is the mail button's click.
        connect(mail, &QAction::triggered, this, [this] {
            if (m_site.mailButton)
                m_site.mailButton->click();
            else
                runGuarded([this] { SpdBttnCorreoClick(); });
        });
        m_site.toolsMenu->addSeparator();
        m_reports = appendSubmenu(QStringLiteral("&Reportes"), QStringLiteral("reportes"), m_site.reportsButton);
        m_charts = appendSubmenu(QStringLiteral("&Graficas"), QStringLiteral("graficas"), m_site.chartsButton);
        m_word = appendSubmenu(QStringLiteral("Combinación con &Word"), QStringLiteral("word"), m_site.wordButton);
        // The rules hang under the separator: listed, with no way to reach them and nothing to do.
        // Qt draws a separator that holds a menu as an item of its own, so the separator is a plain
        // one and the rules' menu hangs nowhere.
        m_rules = new QMenu(QStringLiteral("-"), m_site.toolsMenu);
        m_site.toolsMenu->addSeparator();
        QAction *sum = appendItem(m_site.toolsMenu, QStringLiteral("&Sumatoria Columna"), QStringLiteral("sumatoria"), nullptr);
        connect(sum, &QAction::triggered, this, guarded([this] {
                    SumatoriaColumna(m_site.form ? m_site.form->focusWidget() : nullptr);
                }));
        QAction *calc = appendItem(m_site.toolsMenu, QStringLiteral("Calculadora"), QStringLiteral("calculadora"), nullptr);
        connect(calc, &QAction::triggered, this, guarded([this] { zzz1Click(); }));
        // These first Insert/Delete/Edit items keep the submenus usable before any rows are
        // listed. fillSubmenu clears them and adds them again.
        const auto commands = [&](QMenu *menu, std::function<void()> insert, std::function<void()> remove, std::function<void()> edit) {
            for (auto [caption, handler] : {std::pair{QStringLiteral("&Insertar"), insert}, std::pair{QStringLiteral("&Eliminar"), remove},
                                            std::pair{QStringLiteral("E&ditar"), edit}})
                connect(menu->addAction(caption), &QAction::triggered, this, guarded(handler));
        };
        commands(m_reports, [this] { SpdBttnReportesClick(); }, [this] { EliminarReportesDinamicos1Click(); },
                 [this] { EditarReporteDinamicos1Click(); });
        commands(m_charts, [this] { SpdBttnGraphClick(); }, [this] { Eliminar2Click(); }, [this] { EditarGraficaDinamicaClick(); });
        commands(m_word, [this] { SpBAyudaClick(); }, [this] { EliminarCombinacionWord1Click(); },
                 [this] { EditarCombinacionWord1Click(); });
    }
    // The form's own calculator item and help separator are hidden whenever the site supplies
    // them.
    if (m_site.calculatorItem)
        m_site.calculatorItem->setVisible(false);
    if (m_site.helpSeparator)
        m_site.helpSeparator->setVisible(false);
}

void MasterTools::fillSubmenu(QMenu *menu, const char *sql, const QString &numberField, const QString &nameField,
                              const std::function<void(const QString &)> &entry, const std::function<void()> &insert,
                              const std::function<void()> &remove, const std::function<void()> &edit, bool listRows)
{
    CursorReset reset;
    if (!menu)
        return;
    // 1-2
    menu->clear();
    for (auto [caption, handler] : {std::pair{QStringLiteral("&Insertar"), insert}, std::pair{QStringLiteral("&Eliminar"), remove},
                                    std::pair{QStringLiteral("E&ditar"), edit}})
        connect(menu->addAction(caption), &QAction::triggered, this, guardedSlot(handler));
    // Without rows to list, or without the shared dataset, the menu keeps only its three commands.
    if (!listRows || !m_site.temporal)
        return;
    // 3-4
    SClientDataSet *cds = m_site.temporal;
    cds->close();
    // Command text and parameters are reset before the new query, so no parameter from the
    // dataset's last use survives the parse.
    cds->setCommandText(QString());
    cds->params().clear();
    cds->setCommandText(QString::fromLatin1(sql));
    cds->params().parseSql(cds->commandText(), false);
    if (cds->params().count() > 0) {
        cds->params()[0].type = FieldType::String;
        // The first parameter, when there is one, always receives the program name as a string.
        cds->params()[0].value = m_site.program ? m_site.program() : QString();
    }
    cds->open();
    // The separator and row items appear only when the query returns rows. The dataset is left
    // open after this.
    if (cds->isEmpty())
        return;
    menu->addSeparator();
    const Field *number = cds->fieldByName(numberField);
    const Field *name = cds->fieldByName(nameField);
    for (cds->first(); !cds->eof(); cds->next()) {
        // Items are captioned "&<number> <name>", and BuscarRmtHerramienta turns that back into
        // the number.
        QAction *a = menu->addAction(QLatin1Char('&') + number->asString().trimmed() + QLatin1Char(' ') + name->asString().trimmed());
        // The caption is read when the item is triggered, passing the text the action shows at
        // that moment.
        connect(a, &QAction::triggered, this, guardedSlot([entry, a] { entry(a->text()); }));
    }
}

void MasterTools::buildDynamicMenus()
{
    // These run one after another because all four reuse the same `temporal` dataset.
    AsignarReportesDinamicos();
    AsignarGraficasDinamicas();
    AsignarCombinacionWord();
    AsignarReglasEventos();
}

void MasterTools::AsignarReportesDinamicos()
{
    fillSubmenu(m_reports, kReportsSql, QStringLiteral("RMT_DREP"), QStringLiteral("NOM_DREP"),
                [this](const QString &c) { ClickReporteDinamico(c); }, [this] { SpdBttnReportesClick(); },
                [this] { EliminarReportesDinamicos1Click(); }, [this] { EditarReporteDinamicos1Click(); });
}

void MasterTools::AsignarGraficasDinamicas()
{
    fillSubmenu(m_charts, kChartsSql, QStringLiteral("RMT_DGRA"), QStringLiteral("NOM_DGRA"),
                [this](const QString &c) { ClickGraficaDinamica(c); }, [this] { SpdBttnGraphClick(); }, [this] { Eliminar2Click(); },
                [this] { EditarGraficaDinamicaClick(); });
}

void MasterTools::AsignarCombinacionWord()
{
    fillSubmenu(m_word, kWordSql, QStringLiteral("RMT_CWOR"), QStringLiteral("NOM_CWOR"),
                [this](const QString &c) { ClickCombinacionWord(c); }, [this] { SpBAyudaClick(); },
                [this] { EliminarCombinacionWord1Click(); }, [this] { EditarCombinacionWord1Click(); });
}

void MasterTools::AsignarReglasEventos()
{
    // The rules are only listed: their entries and commands do nothing.
    bool any = false;
    if (m_site.temporal) {
        SClientDataSet *cds = m_site.temporal;
        cds->close();
        // Unlike fillSubmenu, this count query is set without first clearing the command text and
        // parameters. The first parameter is then indexed without checking that it exists.
        cds->setCommandText(QString::fromLatin1(kRulesCountSql));
        cds->params().parseSql(cds->commandText(), false);
        cds->params()[0].type = FieldType::String;
        cds->params()[0].value = m_site.program ? m_site.program() : QString();
        cds->open();
        const Field *count = cds->findField(QStringLiteral("CONTEO"));
        // `any` stays false with no CONTEO field, no row, a null count or a count of zero. In that
        // case fillSubmenu lists no rule rows.
        any = count && !cds->isEmpty() && !count->isNull() && count->asLargeInt() > 0;
        cds->close();
    }
    const auto nothing = [] {};
    fillSubmenu(m_rules, kRulesSql, QStringLiteral("RMT_REGL"), QStringLiteral("NOM_REGL"), [](const QString &) {}, nothing, nothing,
                nothing, any);
}

// ---- user reports --------------------------------------------------------------------------------------------

void MasterTools::withMasterKept(const std::function<void()> &body)
{
    // Without a master dataset, the body runs with nothing to save or restore.
    DataSet *master = m_site.masterQuery ? m_site.masterQuery() : nullptr;
    if (!master) {
        body();
        return;
    }
    master->disableControls();
    Bookmark mark;
    struct Restore {
        DataSet *ds;
        Bookmark *mark;
        // This runs on every exit, including when the body throws. It returns to the saved row
        // only if that bookmark is still valid, swallows errors from that step, and always
        // re-enables the controls disabled above.
        ~Restore()
        {
            try {
                if (!mark->isNull() && ds->active() && ds->bookmarkValid(*mark))
                    ds->gotoBookmark(*mark);
            } catch (...) {
            }
            ds->enableControls();
        }
    } restore{master, &mark};
    // An inactive master gets no bookmark and no move. An active one starts the body on its first
    // row.
    if (master->active()) {
        mark = master->bookmark();
        master->first();
    }
    body();
}

void MasterTools::SpdBttnReportesClick()
{
    pendingCheck();
    CursorReset reset;
    TFrmUDRepor form(m_site.form);
    bool created = false;
    withMasterKept([&] {
        DataSet *master = m_site.masterQuery ? m_site.masterQuery() : nullptr;
        form.IniciarReporteDinamico(m_site.connection, m_site.company ? m_site.company() : 0, m_site.program(), m_site.user(),
                                    m_site.formName(), m_site.formTitle(), m_site.auditor && m_site.auditor(), master);
        form.CargarCampos(master);
        form.ShowModal();
        // The list is rebuilt only when the dialog reports a new report, and only after the
        // master's position has been restored.
        created = form.CreoReporte();
    });
    if (created)
        AsignarReportesDinamicos();
}

void MasterTools::ClickReporteDinamico(const QString &caption)
{
    pendingCheck();
    // The busy cursor is pushed before the reset guard exists. The guard still pops it when the
    // handler ends.
    busyCursor();
    CursorReset reset;
    TFrmUDRepor form(m_site.form);
    withMasterKept([&] {
        const int number = BuscarRmtHerramienta(caption);
        DataSet *master = m_site.masterQuery ? m_site.masterQuery() : nullptr;
        form.IniciarReporteDinamico(m_site.connection, m_site.company ? m_site.company() : 0, m_site.program(), m_site.user(),
                                    m_site.formName(), m_site.formTitle(), m_site.auditor && m_site.auditor(), master);
        form.AbrirReporteDinamico(number);
    });
}

void MasterTools::EliminarReportesDinamicos1Click()
{
    CursorReset reset;
    TFrmEliminarDRepo form(m_site.form);
    bool deleted = false;
    form.EliminarReporteDinamico(m_site.connection, m_site.company ? m_site.company() : 0, m_site.program(), m_site.user(),
                                 m_site.password ? m_site.password() : QString(), m_site.formName(), m_site.formTitle(), deleted);
    // `deleted` is set by the form. The list is rebuilt only when something was removed.
    if (deleted)
        AsignarReportesDinamicos();
}

void MasterTools::EditarReporteDinamicos1Click()
{
    CursorReset reset;
    TFrmEditarDRepo form(m_site.form);
    struct Rebuild {
        MasterTools *self;
        // The list is rebuilt however editing ends. Failures during the rebuild are swallowed,
        // because a throw from a destructor during unwinding would end the program.
        ~Rebuild()
        {
            try {
                self->AsignarReportesDinamicos();
            } catch (...) {
            }
        }
    } rebuild{this};
    form.EditarReporteDinamico(m_site.connection, m_site.masterQuery ? m_site.masterQuery() : nullptr, m_site.company ? m_site.company() : 0,
                               m_site.program(), m_site.user(), m_site.formName(), m_site.formTitle());
}

void MasterTools::GenerarReportes1Click()
{
    CursorReset reset;
    // Without the report manager library, the command does nothing.
    if (m_site.reportManagerLibrary)
        SiblingLibraries::showReportManager(*m_site.reportManagerLibrary);
}

// ---- charts and mail ------------------------------------------------------------------------------------------

void MasterTools::SpdBttnGraphClick()
{
    pendingCheck();
    CursorReset reset;
    if (!m_site.chartLibrary)
        return;
    SiblingLibraries::generateChart(*m_site.chartLibrary, applicationHandle(), m_site.connection,
                                    m_site.masterQuery ? m_site.masterQuery() : nullptr, m_site.program(), m_site.user());
    // The chart list is rebuilt after every run, whether or not a chart was saved.
    AsignarGraficasDinamicas();
}

void MasterTools::ClickGraficaDinamica(const QString &caption)
{
    pendingCheck();
    CursorReset reset;
    if (!m_site.chartLibrary)
        return;
    const int number = BuscarRmtHerramienta(caption);
    // The chart number comes from the item's caption, just as for reports.
    SiblingLibraries::openDynamicChart(*m_site.chartLibrary, applicationHandle(), m_site.connection, qint16(number), m_site.program(),
                                       m_site.masterQuery ? m_site.masterQuery() : nullptr);
}

void MasterTools::Eliminar2Click()
{
    CursorReset reset;
    if (!m_site.chartLibrary)
        return;
    SiblingLibraries::deleteDynamicChart(*m_site.chartLibrary, applicationHandle(), m_site.connection, m_site.program());
    AsignarGraficasDinamicas();
}

void MasterTools::EditarGraficaDinamicaClick()
{
    CursorReset reset;
    if (!m_site.chartLibrary)
        return;
    SiblingLibraries::editDynamicChart(*m_site.chartLibrary, applicationHandle(), m_site.connection, m_site.program());
    AsignarGraficasDinamicas();
}

void MasterTools::SpdBttnCorreoClick()
{
    CursorReset reset;
    if (!m_site.mailLibrary)
        return;
    // Only a ClientDataSet master passes its query text; any other master passes empty text.
    const auto *master = dynamic_cast<ClientDataSet *>(m_site.masterQuery ? m_site.masterQuery() : nullptr);
    SiblingLibraries::generateMail(*m_site.mailLibrary, applicationHandle(), m_site.connection, m_site.program(), m_site.user(),
                                   m_site.password ? m_site.password() : QString(), master ? master->commandText() : QString());
}

// ---- Word merges ------------------------------------------------------------------------------------------------

void MasterTools::SpBAyudaClick()
{
    CursorReset reset;
    mergeStep(kWordCreateFailed, [this] {
        // Here pendingCheck runs inside the step, so its failure also carries the creation prefix.
        pendingCheck();
        TFrmCrearWord form(m_site.form, m_site.connection);
        form.gSmCodiEmpr = m_site.company ? m_site.company() : 0;
        form.gStCodiUsua = m_site.user();
        form.gStNombProg = m_site.program();
        form.gBoUsuaAudi = m_site.auditor && m_site.auditor();
        form.gStForma = m_site.formName();
        form.gQrPrinc = m_site.masterQuery ? m_site.masterQuery() : nullptr;
        // Both flags are cleared before the dialog, so gBoCreoReporte reflects only this dialog.
        form.gBoCreoReporte = false;
        form.gBoGeneroReporte = false;
        form.CdsCWord->close();
        // The merge list is reopened filtered by program name.
        form.CdsCWord->params().paramByName(QStringLiteral("FORCWOR")).value = m_site.program();
        form.CdsCWord->open();
        form.CargarCampos();
        form.setWindowTitle(QStringLiteral("Brisel - ") + applicationTitle());
        form.ShowModal();
        if (form.gBoCreoReporte)
            AsignarCombinacionWord();
    });
}

void MasterTools::ClickCombinacionWord(const QString &caption)
{
    pendingCheck();
    CursorReset reset;
    mergeStep(kWordOpenFailed, [&] {
        TFrmCrearWord form(m_site.form, m_site.connection);
        const int number = BuscarRmtHerramienta(caption);
        form.gSmCodiEmpr = m_site.company ? m_site.company() : 0;
        form.gStCodiUsua = m_site.user();
        form.gStNombProg = m_site.program();
        form.gBoUsuaAudi = m_site.auditor && m_site.auditor();
        form.gStForma = m_site.formName();
        form.gQrPrinc = m_site.masterQuery ? m_site.masterQuery() : nullptr;
        form.setWindowTitle(QStringLiteral("Brisel - ") + applicationTitle());
        form.AbrirCombinacion(number);
    });
}

void MasterTools::EliminarCombinacionWord1Click()
{
    CursorReset reset;
    mergeStep(kWordDeleteFailed, [this] {
        TFrmEliminarWord form(m_site.form, m_site.connection);
        form.CargarLista(m_site.program());
        form.setWindowTitle(QStringLiteral("Brisel - ") + applicationTitle());
        // Deletion happens only when the dialog is accepted and the form reports a template
        // chosen. The menu is rebuilt only then.
        if (dialogs().execModal(&form) == QDialog::Accepted && form.gBoEliminoPlantilla) {
            form.EliminarSeleccionados();
            AsignarCombinacionWord();
        }
    });
}

void MasterTools::EditarCombinacionWord1Click()
{
    CursorReset reset;
    mergeStep(kWordOpenFailed, [this] {
        TFrmEditarWord form(m_site.form, m_site.connection);
        form.gStCodiUsua = m_site.user();
        // `gBoEnabled` is false while the list loads and true before the dialog is shown. The menu
        // is rebuilt however the dialog closes.
        form.gBoEnabled = false;
        form.setWindowTitle(QStringLiteral("Brisel - ") + applicationTitle());
        form.CargarLista(m_site.program());
        form.gBoEnabled = true;
        dialogs().execModal(&form);
        AsignarCombinacionWord();
    });
}

// ---- column sum --------------------------------------------------------------------------------------------------

void MasterTools::SumatoriaColumna(QWidget *activeControl)
{
    pendingCheck();
    auto *master = dynamic_cast<ClientDataSet *>(m_site.masterQuery ? m_site.masterQuery() : nullptr);
    // Each missing precondition ends the command silently, with no message.
    if (!master || !master->active() || master->isEmpty() || !activeControl || !m_site.temporal)
        return;
    // The column: the grid's selected one, or the field a bound control shows.
    Field *field = nullptr;
    TBriselDBgrid *grid = nullptr;
    // Walking up the parents finds the grid even when focus sits in a child widget of it.
    for (QWidget *w = activeControl; w && !grid; w = w->parentWidget())
        grid = qobject_cast<TBriselDBgrid *>(w);
    if (grid) {
        field = grid->fieldAt(grid->currentIndex().column());
    } else {
        // Outside a grid, the column is the field named by the control's DataField property.
        const QString bound = activeControl->property("DataField").toString().trimmed();
        if (bound.isEmpty())
            return;
        field = master->findField(bound);
    }
    if (!field)
        return;
    const FieldType t = field->dataType();
    // Only Integer, SmallInt and Float columns are summed. Any other type throws kSumRefused.
    if (t != FieldType::Integer && t != FieldType::SmallInt && t != FieldType::Float)
        throw Exception(kSumRefused);
    // The name is pasted into the SQL text, so computed fields and names that are not plain
    // identifiers silently end the command.
    if (field->fieldKind() != FieldKind::Data || !sql::isValidIdentifier(field->fieldName()))
        return;
    // The server sums the master query's own rows: its text as it stands (literals keep their case),
    // its order dropped, every parameter bound by name.
    const QString inner = sql::replaceOrderBy(master->commandText().trimmed(), QString());
    SClientDataSet *cds = m_site.temporal;
    struct Clear {
        SClientDataSet *cds;
        // Declared after every early return, this runs on each later exit. It leaves the shared
        // dataset closed with no text or parameters.
        ~Clear()
        {
            try {
                cds->close();
            } catch (...) {
            }
            cds->setCommandText(QString());
            cds->params().clear();
        }
    } clear{cds};
    cds->close();
    // For example, field IMPORTE on "SELECT * FROM T WHERE A = :P ORDER BY B" becomes a sum over
    // "SELECT * FROM T WHERE A = :P" wrapped as X.
    cds->setCommandText(QStringLiteral("SELECT SUM(X.") + field->fieldName() + QStringLiteral(") FROM (") + inner + QStringLiteral(") X"));
    cds->params().parseSql(cds->commandText(), false);
    for (int i = 0; i < cds->params().count(); ++i) {
        Param &p = cds->params()[i];
        // Parameters are matched by name. One with no match in the master keeps whatever the parse
        // gave it.
        if (const Param *given = master->params().findParam(p.name)) {
            p.type = given->type;
            p.value = given->value;
        }
    }
    cds->open();
    // A null sum, for example when every value is null, shows no message.
    if (cds->isEmpty() || cds->fields().isEmpty() || cds->fields().first()->isNull())
        return;
    const double sum = cds->fields().first()->asFloat();
    MessageBox(field->displayLabel() + QStringLiteral(" : ") + FormatFloat(QStringLiteral("#,###.##"), sum), applicationTitle(),
               MB_OK | MB_ICONINFORMATION);
}

// ---- calculator and help ------------------------------------------------------------------------------------------

void MasterTools::zzz1Click()
{
    const QString program = calculatorProgram();
    // An empty program path or a failed start both throw the same message.
    if (program.isEmpty() || !shell().startProgram(program, {}))
        throw Exception(kNoCalculator);
}

void MasterTools::Ayuda1Click()
{
    CursorReset reset;
    // 1: help.ini names a web folder, or the local help folder is used
    const QString web = IniFile(helpIniPath()).readString(QStringLiteral("AYUDAS"), m_site.helpKey, QStringLiteral("ERROR")).trimmed();
    // A missing key reads as "ERROR". That value, or an empty one, means the local help folder.
    const bool useWeb = web != QLatin1String("ERROR") && !web.isEmpty();
    // 2
    QString document;
    if (m_site.temporal) {
        SClientDataSet *cds = m_site.temporal;
        struct Clear {
            SClientDataSet *cds;
            // Only closes the dataset; unlike the sum, the command text is left in place.
            ~Clear()
            {
                try {
                    cds->close();
                } catch (...) {
                }
            }
        } clear{cds};
        cds->close();
        cds->setCommandText(QString::fromLatin1(kHelpSql));
        cds->params().parseSql(cds->commandText(), false);
        cds->params()[0].type = FieldType::String;
        cds->params()[0].value = m_site.program ? m_site.program() : QString();
        cds->open();
        // Only the first row's rtf_help value is used.
        if (const Field *f = cds->findField(QStringLiteral("rtf_help")); f && !cds->isEmpty())
            document = f->asString().trimmed();
    }
    // 3: a plain name inside the folder, opened as a document; a path or a link in the row is refused
    if (!document.isEmpty()) {
        if (useWeb && (web.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) || web.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))) {
            // A document name that confinedPath refuses under "/" is not opened on the web. That
            // case falls through to writing the missing page.
            if (!confinedPath(QStringLiteral("/"), document).isEmpty()) {
                QString base = web;
                while (base.endsWith(QLatin1Char('/')))
                    base.chop(1);
                const QUrl url(base + QStringLiteral("/Ayudas/") + QString::fromLatin1(QUrl::toPercentEncoding(document)));
                if (url.isValid()) {
                    if (!shell().openDocument(url.toString(QUrl::FullyEncoded)))
                        dialogs().showMessage(QStringLiteral("No fue posible abrir la ayuda ") + url.toString() + QStringLiteral(": no hay un programa para abrirla."));
                    return;
                }
            }
        } else {
            // A web value that is not an http(s) link is used as a folder path with "/Ayudas"
            // added.
            const QString folder = useWeb ? QDir::fromNativeSeparators(web) + QStringLiteral("/Ayudas") : helpFolder();
            const QString path = confinedPath(folder, document);
            if (!path.isEmpty() && QFileInfo(path).isFile()) {
                // The file is there: a machine with nothing to show it is told so, not left wondering.
                if (!shell().openDocument(path))
                    dialogs().showMessage(QStringLiteral("El archivo de ayuda ") + QDir::toNativeSeparators(path)
                                          + QStringLiteral(" existe, pero no hay un programa para abrirlo."));
                return;
            }
        }
    }
    // 4: the page that says so, written anew for whoever looks for it; nothing is opened
    const QString page = missingHelpPage();
    // The folder is created if needed. QSaveFile replaces the page only when commit succeeds, and
    // each failure throws with the file's error text.
    QDir().mkpath(QFileInfo(page).absolutePath());
    QSaveFile file(page);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("No fue posible crear el archivo ") + page + QStringLiteral(": ") + file.errorString());
    file.write("<html>\r\n<head><title>Ayuda Brisel</title></head>\r\n<body bgcolor=\"#cbdbea\">\r\n"
               "<h1><font face=\"Arial\" size=\"3\"><b>No fue posible localizar el archivo de ayuda seleccionado</b></font></h1>\r\n"
               "<p><font face=\"Arial\" size=\"2\"></font></p>\r\n</body>\r\n</html>\r\n");
    if (!file.commit())
        throw Exception(QStringLiteral("No fue posible escribir el archivo ") + page + QStringLiteral(": ") + file.errorString());
}

// ---- grid colours ---------------------------------------------------------------------------------------------------

void MasterTools::CustomColor(QChar item)
{
    if (!m_site.grid)
        return;
    // 'F' is the focus colour and 'A' is row A; any other letter means row B.
    const ColorCode current = item == QLatin1Char('F')   ? m_site.grid->ColorFoco()
                              : item == QLatin1Char('A') ? m_site.grid->ColorFilaA()
                                                         : m_site.grid->ColorFilaB();
    ColorCode chosen = current;
    bool ok = false;
    if (m_site.chooseColor) {
        // A site-given chooser replaces the dialog. It returns acceptance and fills `chosen`.
        ok = m_site.chooseColor(current, chosen);
    } else {
        QColorDialog dialog(m_site.form);
        dialog.setObjectName(QStringLiteral("ColorGrilla"));
        dialog.setCurrentColor(toQColor(current));
        ok = dialogs().execModal(&dialog) == QDialog::Accepted;
        if (ok)
            chosen = colorFromQColor(dialog.currentColor());
    }
    // A cancelled choice changes nothing and does not mark the grid as changed.
    if (!ok)
        return;
    m_site.grid->EstablecerColores(false, item, QVariant::fromValue(chosen));
    if (m_site.gridChanged)
        *m_site.gridChanged = true;
}

void MasterTools::DesactivarColores1Click()
{
    // The grid is marked as changed even when there is no grid.
    if (m_site.grid)
        m_site.grid->EstablecerColores(true, QLatin1Char('G'));
    if (m_site.gridChanged)
        *m_site.gridChanged = true;
}

void MasterTools::ColoresDefault1Click()
{
    // Unlike the method above, this passes false to EstablecerColores. The grid is again marked as
    // changed even without a grid.
    if (m_site.grid)
        m_site.grid->EstablecerColores(false, QLatin1Char('G'));
    if (m_site.gridChanged)
        *m_site.gridChanged = true;
}

void MasterTools::GuardarColoresGrilla()
{
    if (!m_site.grid)
        return;
    // Values are written under [GRILLA] in the texts INI file through colorToString.
    // EstablecerColoresGrilla reads them back with stringToColor.
    IniFile ini(textosIniPath());
    ini.writeString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaA"), colorToString(m_site.grid->ColorFilaA()));
    ini.writeString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaB"), colorToString(m_site.grid->ColorFilaB()));
    ini.writeString(QStringLiteral("GRILLA"), QStringLiteral("ColorFoco"), colorToString(m_site.grid->ColorFoco()));
}

void MasterTools::EstablecerColoresGrilla()
{
    // Nothing changes without the file or without keys in its [GRILLA] section.
    if (!m_site.grid || !QFileInfo::exists(textosIniPath()))
        return;
    const IniFile ini(textosIniPath());
    if (ini.keys(QStringLiteral("GRILLA")).isEmpty())
        return;
    // Each empty or missing value leaves that colour as it is.
    for (auto [key, item] : {std::pair{"colorFoco", 'F'}, std::pair{"colorFilaA", 'A'}, std::pair{"colorFilaB", 'B'}}) {
        const QString text = ini.readString(QStringLiteral("GRILLA"), QString::fromLatin1(key)).trimmed();
        if (!text.isEmpty())
            m_site.grid->EstablecerColores(false, QLatin1Char(item), QVariant::fromValue(stringToColor(text)));
    }
}

} // namespace brisel::master
