#pragma once
// The tool menus of a master form: the items the start appends to the export and tools menus, the
// dynamic submenus of what users stored for the program (reports, charts, Word merges, event rules),
// the report, chart, mail, report-manager and merge handlers, the column sum, the calculator, help and
// the grid colours. Each master form owns one and fills its site with its own components and session
// values; its handlers of the same names call in here. The dynamic submenus are held by pointer, so
// items a derived screen adds to "Herramientas" do not move them.
#include "platform/core/ColorText.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <functional>

class QAbstractButton;
class QAction;
class QMenu;
class SClientDataSet;
class TBriselDBgrid;
class TFrmCliAncestro;

namespace brisel {
class DataSet;
class Field;
class RemoteConnection;
class SiblingLibrary;
namespace report {
class Report;
}
} // namespace brisel

namespace brisel::master {

/// The stored number of a dynamic entry: the caption up to and including its first blank, trimmed,
/// without its first "&" ("&12 Nómina" and "1&2 x" give 12). brisel::ConvertError when that is not an
/// integer.
int BuscarRmtHerramienta(const QString &caption);

/// The statements of the dynamic submenus (one parameter: the program code).
inline constexpr const char *kReportsSql = " SELECT * FROM GN_DREPO  WHERE UPPER(FOR_DREP) = UPPER(:P_FOR_DREP) ";
inline constexpr const char *kChartsSql = " SELECT * FROM GN_DGRAF  WHERE FOR_DGRA = :P_FOR_DGRA ";
inline constexpr const char *kWordSql = " SELECT * FROM GN_CWORD  WHERE FOR_CWOR = :P_FOR_CWOR ";
inline constexpr const char *kRulesSql = " SELECT * FROM GN_REGLA  WHERE FOR_REGL = :P_FOR_REGL ";
inline constexpr const char *kRulesCountSql = " SELECT COUNT(*) AS CONTEO FROM GN_REGLA  WHERE FOR_REGL = :P_FOR_REGL ";
inline constexpr const char *kHelpSql = " select * from gn_progr  where upper (cod_prog) = upper(:P_COD_PROG) ";

/// The folder help documents are looked for in when help.ini names no web folder: "Ayuda" beside the
/// version folder unless set.
QString helpFolder();
void setHelpFolder(const QString &folder);
/// The page written when a program's help document cannot be shown (errayuda.html in "bdblocal" beside
/// the version folder unless set).
QString missingHelpPage();
void setMissingHelpPage(const QString &path);
/// The calculator started by the tools menu: textos.ini [RUTA] "CALCULADORA", else the first of
/// gnome-calculator, kcalc, galculator and xcalc found on PATH; empty when there is none.
QString calculatorProgram();

/// A report preview as the master forms show it: the window's only border icon is the system menu
/// (close), its caption the application title.
void reportPreview(QWidget *preview);
/// Gives each report reportPreview as its preview handler (a handler it had is replaced).
void assignReportPreview(const QList<brisel::report::Report *> &reports);

/// What the tools need from the form that owns them. Hooks are read at each use.
struct ToolsSite {
    TFrmCliAncestro *form = nullptr;                  ///< owner of the tool forms, pending-changes check
    brisel::RemoteConnection *connection = nullptr;   ///< DCOMCnction
    SClientDataSet *temporal = nullptr;               ///< CdsTemporal
    std::function<brisel::DataSet *()> masterQuery;
    std::function<QString()> program, user, password, formName, formTitle;
    std::function<qint16()> company;
    std::function<bool()> auditor;
    /// The alias of the master query's main table (kept for derived forms; the sum does not need it).
    std::function<QString()> tableAlias;
    QMenu *exportMenu = nullptr, *toolsMenu = nullptr;
    QAction *calculatorItem = nullptr, *helpSeparator = nullptr; ///< zzz1 and N4: hidden by AnadirHerramientas
    QAbstractButton *excelButton = nullptr, *accessButton = nullptr, *reportsButton = nullptr;
    QAbstractButton *chartsButton = nullptr, *wordButton = nullptr, *mailButton = nullptr;
    std::function<void()> excel, access;              ///< the export handlers of the appended items
    brisel::SiblingLibrary *mailLibrary = nullptr, *chartLibrary = nullptr, *reportManagerLibrary = nullptr;
    TBriselDBgrid *grid = nullptr;                    ///< DBGFrm
    bool *gridChanged = nullptr;                      ///< gBoCambioGrilla
    /// The colour dialog: true and the colour when the user chose one (default: QColorDialog through
    /// the dialog service).
    std::function<bool(brisel::ColorCode current, brisel::ColorCode &chosen)> chooseColor;
    /// The help.ini key of the form's help folder ("ServidorWeb").
    QString helpKey = QStringLiteral("ServidorWeb");
};

class MasterTools : public QObject {
    Q_OBJECT

public:
    explicit MasterTools(ToolsSite site, QObject *parent = nullptr);
    ~MasterTools() override;
    Q_DISABLE_COPY(MasterTools)

    const ToolsSite &site() const { return m_site; }

    /// Appends the Excel and Access items to the export menu, the eight tool items to the tools menu
    /// (their bitmaps, each enabled as its button is now), hides the calculator item and its separator.
    void AnadirHerramientas();
    /// The four dynamic submenus, in order (the first selection click).
    void buildDynamicMenus();
    void AsignarReportesDinamicos();
    void AsignarGraficasDinamicas();
    void AsignarCombinacionWord();
    void AsignarReglasEventos();
    /// The submenus; null before AnadirHerramientas.
    QMenu *reportsMenu() const { return m_reports; }
    QMenu *chartsMenu() const { return m_charts; }
    QMenu *wordMenu() const { return m_word; }
    QMenu *rulesMenu() const { return m_rules; }

    // ---- user reports
    void SpdBttnReportesClick();
    void ClickReporteDinamico(const QString &caption);
    void EliminarReportesDinamicos1Click();
    void EditarReporteDinamicos1Click();
    void GenerarReportes1Click();
    // ---- charts and mail (sibling libraries)
    void SpdBttnGraphClick();
    void ClickGraficaDinamica(const QString &caption);
    void Eliminar2Click();
    void EditarGraficaDinamicaClick();
    void SpdBttnCorreoClick();
    // ---- Word merges
    void SpBAyudaClick();
    void ClickCombinacionWord(const QString &caption);
    void EliminarCombinacionWord1Click();
    void EditarCombinacionWord1Click();

    /// The sum of the active control's column over the master query's rows, computed by the server.
    void SumatoriaColumna(QWidget *activeControl);
    /// Starts the calculator; "No fue posible iniciar la calculadora." when there is none.
    void zzz1Click();
    /// Opens the program's help document (GN_PROGR.RTF_HELP, a plain name inside the help folder);
    /// otherwise writes and shows the missing-help page.
    void Ayuda1Click();

    // ---- grid colours
    /// 'F', 'A' or 'B': the colour dialog; on a choice the grid takes it and the change is noted.
    void CustomColor(QChar item);
    void DesactivarColores1Click();
    void ColoresDefault1Click();
    /// textos.ini [GRILLA]: ColorFilaA, ColorFilaB, ColorFoco as colour names.
    void GuardarColoresGrilla();
    /// The grid takes textos.ini's [GRILLA] colours (keys in any case), in the order F, A, B.
    void EstablecerColoresGrilla();

private:
    QAction *appendItem(QMenu *menu, const QString &caption, const QString &bitmap, QAbstractButton *enabledAs);
    QMenu *appendSubmenu(const QString &caption, const QString &bitmap, QAbstractButton *enabledAs);
    /// Empties a submenu, adds its three commands, then one entry per stored row.
    void fillSubmenu(QMenu *menu, const char *sql, const QString &numberField, const QString &nameField,
                     const std::function<void(const QString &)> &entry, const std::function<void()> &insert,
                     const std::function<void()> &remove, const std::function<void()> &edit, bool listRows = true);
    void pendingCheck();
    /// Runs `body` with the master query's controls disabled and its position kept; both come back
    /// also when it fails.
    void withMasterKept(const std::function<void()> &body);
    void runReport(int storedNumber);
    quintptr applicationHandle() const;

    ToolsSite m_site;
    QPointer<QMenu> m_reports, m_charts, m_word, m_rules;
};

} // namespace brisel::master
