#pragma once
// The query-by-example dialog: one criterion per searchable field, an ordering, the employment-status
// letters and the contract and personal-data filters, and the history of saved selections. It shows
// and forwards; the decisions live in QbeLogic. It is opened through FboGn_LlamarQBE (LlamarQBE.h).
#include "components/controls/BQBELogic.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class TBsCmbCodigo;
class TBsFecha;
class QbeCellDelegate;

/// What the caller hands the dialog and gets back on acceptance.
struct TBQBEArgs {
    bool biEmple = false;
    bool nmContr = false;
    bool permiteFiltro = false;
    QString tabla;
    bool filtroAdicionalContr = false;
    bool filtroAdicionalEmple = false;
    QStringList valoresContr; ///< 20 values, COD_CARG ... FEC_INGR
    QStringList valoresEmple; ///< 9 values, NOM_EMPL ... REL_EMPL
    QString valorIndicador;
    qint16 clausulaWhere = 1;
    bool restringir = false;
    QString formatoFecha;
};

class TBQBE : public QDialog {
    Q_OBJECT
public:
    explicit TBQBE(QWidget *owner = nullptr);
    ~TBQBE() override;
    Q_DISABLE_COPY(TBQBE)

    /// One run: shows the dialog modally (through the modal-dialog service) and, when the user
    /// accepts, appends the condition to `condicion`, updates the descriptors' last criteria and
    /// writes the filters back into `args`. `ownerClass` names the folder of saved selections.
    bool run(const QString &ownerClass, TBQBEArgs &args, TListaArCampos &campos, qint16 cantCampos,
             QString &condicion);

    /// Closing with acceptance runs the accept rules first; the dialog stays open when they say so.
    void done(int result) override;

    QbeLogic &logic() { return m_logic; }

    // The parts tests and the host reach.
    QTabWidget *pages() const { return m_pages; }
    QTableWidget *criteriaGrid() const { return m_grid; }
    QLineEdit *searchBox() const { return m_search; }
    TBsCmbCodigo *operatorCombo() const { return m_operator; }
    QListWidget *orderList() const { return m_orderList; }
    QRadioButton *ascButton() const { return m_asc; }
    QRadioButton *descButton() const { return m_desc; }
    QListWidget *historyList() const { return m_history; }
    QMenu *expressionsMenu() const { return m_popup; }
    QMenu *historyMenu() const { return m_historyMenu; }
    QCheckBox *statusBox(int k) const { return m_status.value(k); }
    QCheckBox *contractSwitch() const { return m_filtroContr; }
    QCheckBox *personalSwitch() const { return m_filtroEmple; }
    QTableWidget *contractGrid() const { return m_gridContr; }
    QTableWidget *personalGrid() const { return m_gridEmple; }
    TBsFecha *dateButton() const { return m_bsFecha; }
    /// The button captioned `caption` ("Aceptar", "Ordenar", "Nueva Consulta"...); `page` 1 finds
    /// the filter page's own "Aceptar" / "Cancelar".
    QPushButton *button(const QString &caption, int page = 0) const;

    // User actions, as the buttons and menus call them.
    void ordenar();
    void aumentarPrioridad();
    void disminuirPrioridad();
    void eliminarElemento();
    void limpiar();
    void nuevaConsulta();
    void anteriorConsulta();
    void siguienteConsulta();
    void borrarConsulta();
    /// Loads the selection of history row `index` (marks it as the loaded one).
    void cargarConsulta(int index);
    /// Starts editing the caption of the focused history item; the file follows when the edit ends.
    void renombrarConsulta();
    /// Replaces the selected criterion with operator `index`'s code (the combo).
    void chooseOperator(int index);
    /// Appends operator `index`'s code to the selected criterion of the grid in use (the menu).
    void appendOperator(int index);
    /// A double-click on the main grid's cell.
    void gridDoubleClicked(int row, int column);

private:
    void buildGeneralPage(QWidget *page);
    void buildFiltersPage(QWidget *page);
    void pullRows();
    void pushRows();
    void refreshOrderList(int current = -1);
    void refreshHistory();
    void markLoaded(int index);
    void setFilterGridEnabled(QTableWidget *grid, bool on, bool openEditor);
    static void fillValues(QTableWidget *grid, const QStringList &values);
    static QStringList readValues(QTableWidget *grid);
    bool filtersChecked() const;
    bool acceptRulesPass();
    QTableWidget *gridInUse() const;
    void historyItemChanged(QListWidgetItem *item);
    void showError(const QString &text);

    QbeLogic m_logic;
    bool m_rulesPassed = false;
    bool m_updatingHistory = false;
    QPointer<QTableWidget> m_menuGrid;

    QTabWidget *m_pages = nullptr;
    QWidget *m_generalPage = nullptr;
    QWidget *m_filtersPage = nullptr;
    QTableWidget *m_grid = nullptr;
    QLineEdit *m_search = nullptr;
    TBsCmbCodigo *m_operator = nullptr;
    QListWidget *m_orderList = nullptr;
    QRadioButton *m_asc = nullptr;
    QRadioButton *m_desc = nullptr;
    QListWidget *m_history = nullptr;
    QMenu *m_popup = nullptr;
    QMenu *m_historyMenu = nullptr;
    QList<QPushButton *> m_buttons;
    TBsFecha *m_bsFecha = nullptr;
    QGroupBox *m_statusGroup = nullptr;
    QList<QCheckBox *> m_status;
    QTabWidget *m_filterPages = nullptr;
    QWidget *m_contractPage = nullptr;
    QWidget *m_personalPage = nullptr;
    QCheckBox *m_filtroContr = nullptr;
    QCheckBox *m_filtroEmple = nullptr;
    QTableWidget *m_gridContr = nullptr;
    QTableWidget *m_gridEmple = nullptr;
    QList<QbeCellDelegate *> m_delegates;
};

/// The dialog while one is open; null otherwise.
extern TBQBE *BQBE;
