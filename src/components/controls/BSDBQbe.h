#pragma once
// The selection button of a data screen. It keeps the screen's base statement, offers the dataset's
// searchable fields to the query-by-example dialog and rewrites the dataset's command text: the base
// statement, the working company's filter, then the user's condition; or, when the user chose
// contract, personal-data or status filters, a statement joined with NM_CONTR and BI_EMPLE.
//
// Every rewrite goes through the SQL text tools (statement analysis, addCondition, replaceOrderBy):
// conditions land in the statement's own WHERE (wrapped when it has an OR), before GROUP BY, UNION
// and ORDER BY, and the user's ordering replaces the base statement's.
#include "components/controls/ArCampos.h"
#include "platform/core/DateFormat.h"
#include "platform/data/DataSet.h"

#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <array>
#include <functional>

namespace brisel {
class ClientDataSet;
}

/// The criterion remembered for one field while the descriptor list is rebuilt.
struct TValorCampo {
    QString VAL_CAMP;
};

class TBSDBQbe : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(bool PermiteFiltro READ PermiteFiltro WRITE setPermiteFiltro)
    Q_PROPERTY(QString FormatoFecha READ FormatoFecha WRITE setFormatoFecha)
    Q_PROPERTY(brisel::DataSet *Dataset READ Dataset WRITE setDataset)
    Q_PROPERTY(bool Refrescar READ Refrescar WRITE setRefrescar)
    Q_PROPERTY(bool Restingir READ Restingir WRITE setRestingir)
    Q_PROPERTY(bool PregTodo READ PregTodo WRITE setPregTodo)
    Q_PROPERTY(bool SQLUpperCase READ SQLUpperCase WRITE setSQLUpperCase)
    Q_PROPERTY(QStringList ExcluirCampos READ ExcluirCampos WRITE setExcluirCampos)
public:
    static constexpr int kContractFilters = 20; ///< COD_CARG ... FEC_INGR of NM_CONTR
    static constexpr int kEmployeeFilters = 9;  ///< NOM_EMPL ... REL_EMPL of BI_EMPLE

    /// A flat button fixed at 28 x 28 showing the selection glyph (no text), with the hint
    /// "Query By Example".
    explicit TBSDBQbe(QWidget *parent = nullptr);
    /// The button's two glyphs: the normal one and the disabled one (QIcon::Normal, QIcon::Disabled).
    static QIcon glyphs();
    ~TBSDBQbe() override;
    Q_DISABLE_COPY(TBSDBQbe)

    // ---- published properties
    bool PermiteFiltro() const { return FPermiteFiltro; }
    void setPermiteFiltro(bool on) { FPermiteFiltro = on; }
    /// Date format of the dialog's date rows ("dd/mm/yyyy"); the owner forms set it from the log-in.
    QString FormatoFecha() const { return FFormatoFecha; }
    void setFormatoFecha(const QString &format) { FFormatoFecha = format; }
    brisel::DataSet *Dataset() const { return FDataSet; }
    /// Only a client dataset (SClientDataSet or the platform's) is rewritten.
    void setDataset(brisel::DataSet *dataSet) { FDataSet = dataSet; }
    /// Re-analyse the statement at every rewrite; also makes COD_EMPR searchable.
    bool Refrescar() const { return FRefrescar; }
    void setRefrescar(bool on) { FRefrescar = on; }
    /// The selection may not be empty (the suite's spelling).
    bool Restingir() const { return FRestringir; }
    void setRestingir(bool on) { FRestringir = on; }
    bool PregTodo() const { return FPregTodo; }
    void setPregTodo(bool on) { FPregTodo = on; }
    /// Read by the master form's group update, not by the button.
    bool SQLUpperCase() const { return FSQLUpperCase; }
    void setSQLUpperCase(bool on) { FSQLUpperCase = on; }
    /// Field names that are never searchable (compared ignoring case).
    QStringList ExcluirCampos() const { return FCamposExcluir; }
    void setExcluirCampos(const QStringList &names) { FCamposExcluir = names; }
    /// Called after the company filter is added and before the condition is appended: the screen
    /// sets its parameters here.
    std::function<void()> OnSetupParametros() const { return FOnSetupParametros; }
    void setOnSetupParametros(std::function<void()> handler) { FOnSetupParametros = std::move(handler); }
    /// The screen's own click handler; runs first at every click.
    std::function<void()> OnClick() const { return FOnClick; }
    void setOnClick(std::function<void()> handler) { FOnClick = std::move(handler); }

    // ---- values the owner forms write directly
    /// The working company's code; empty or "0" means no company filter. Must be an integer.
    QString FCodEmpr() const { return m_codEmpr; }
    void setFCodEmpr(const QString &code) { m_codEmpr = code; }

    // ---- filters kept between clicks (shown again by the dialog)
    bool FiltroAdicionalContr() const { return FBoFiltroAdicionalContr; }
    void setFiltroAdicionalContr(bool on) { FBoFiltroAdicionalContr = on; }
    bool FiltroAdicionalEmple() const { return FBoFiltroAdicionalEmple; }
    void setFiltroAdicionalEmple(bool on) { FBoFiltroAdicionalEmple = on; }
    /// Contract filter values in the dialog's row order (COD_CARG first, FEC_INGR last).
    QStringList FiltrosContrato() const;
    /// Takes up to kContractFilters values; the rest become empty.
    void setFiltrosContrato(const QStringList &values);
    /// Personal-data filter values in the dialog's row order (NOM_EMPL first, REL_EMPL last).
    QStringList FiltrosEmpleado() const;
    void setFiltrosEmpleado(const QStringList &values);
    /// Chosen employment-status letters (A, I, P, J, B, R).
    QString ValorIndicador() const { return FStValorIndicador; }
    void setValorIndicador(const QString &letters) { FStValorIndicador = letters; }

    // ---- operations
    /// Clears the descriptors, sets auditor mode (ACT_USUA, ACT_HORA, ACT_ESTA searchable), analyses
    /// the dataset's statement (unless Refrescar) and keeps its command text as the base statement.
    void Inicializar(bool Auditor);
    /// The user's selection: the screen's OnClick, then the dialog and the rewrite. Throws what the
    /// rewrite throws.
    virtual void Click();
    /// Base statement + company filter + `pStConsulta` (a condition opened by " where " or " and ",
    /// optionally followed by " order by ..."), then opens the dataset. Initialises first when needed.
    /// A database error while opening is raised as brisel::Exception whose text ends with
    /// "Criterio de Busqueda :" and the statement; the dataset stays closed. A condition or company
    /// code refused before running is raised the same way with the dataset left as it was (open, on
    /// the same statement). A dataset that is not a client dataset is closed and left closed.
    void Kquery(const QString &pStConsulta);
    /// The statement joined with NM_CONTR / BI_EMPLE for the filters and status letters, then
    /// `pStConsulta`; opens the dataset. Errors as Kquery; a filter value that is not a valid
    /// criterion is refused the same way, before the dataset is touched (the dialog refuses such a
    /// value already, with the filter's row named).
    void KqueryJoin(const QString &pStConsulta);

    // ---- state, for the owner forms
    QString MensajeError() const { return FMensajeError; }
    /// The base statement (empty until initialised).
    QString SQLOrig() const { return FSQLOrig; }
    bool Inicializado() const { return FInicializo; }
    bool Auditor() const { return FAuditor; }
    /// The first table's alias, or its name when it has none.
    QString StTabEmpr() const { return GStTabEmpr; }
    bool ExJoin() const { return FExJoin; }
    bool ExAlias() const { return FExAlias; }
    bool BoNmContr() const { return FBoNmContr; }
    bool BoBiEmple() const { return FBoBiEmple; }
    /// The descriptors of the last click, in field order.
    const TListaArCampos &ArCampos() const { return gArCampos; }
    qint16 SiCantCampos() const { return gSiCantCampos; }
    /// Rebuilds the descriptor list from the dataset's fields (done at every click), keeping the
    /// criteria typed last time for fields of the same name. A closed client dataset without fields
    /// of its own is opened on its statement's columns only ("1=0", no rows) and closed again, so the
    /// list is the one an open dataset gives; what that opening throws goes on to the caller.
    void ConstruirCampos();

private:
    struct SelectInfo {
        QString name;       ///< the name the item is known by (alias or column); empty for "*"
        QString expression; ///< the item without its alias, usable in a WHERE
        bool star = false;  ///< "*" or "T.*"
        QString qualifier;  ///< T of "T.*"
    };

    void onClicked();
    void construirDesdeCampos(const QHash<QString, TValorCampo> &recordados);
    void analizar(const QString &statement);
    void guardarBase();
    /// Keeps the base statement at the first use when Inicializar was not called.
    void asegurarInicio();
    /// Notes whether the dataset has COD_EMPR while its fields are there.
    void notarCampos();
    brisel::ClientDataSet *clientDataSet() const;
    /// The company code as a number; 0 for none. Throws when it is not an integer.
    int codigoEmpresa() const;
    QString formatoFechaEfectivo() const;
    QString descriptorName(const brisel::Field &field) const;
    QString filterCondition(const QString &qualifier, int column, bool contract, const QString &value) const;
    /// Appends the user's condition and ordering to `statement`.
    static QString withConsulta(const QString &statement, const QString &pStConsulta);
    void openRewritten(brisel::ClientDataSet &ds, const QString &statement);
    [[noreturn]] void raiseCriterio(const QString &message, const QString &statement);

    QPointer<brisel::DataSet> FDataSet;
    QString FMensajeError;
    bool FRefrescar = false;
    bool FRestringir = false;
    bool FPregTodo = false;
    QString FSQLOrig;
    QList<SelectInfo> FCampos;
    bool FAuditor = false;
    bool FSQLUpperCase = false;
    bool FExJoin = false;
    bool FExAlias = false;
    bool FInicializo = false;
    QStringList FCamposExcluir;
    TListaArCampos gArCampos;
    QStringList m_camposNombre; ///< the dataset field behind each descriptor
    qint16 gSiCantCampos = 0;
    QString GStTabEmpr;
    QString FFormatoFecha;
    std::function<void()> FOnSetupParametros;
    std::function<void()> FOnClick;
    bool FPermiteFiltro = false;
    QString gStDriver;
    bool FBoNmContr = false;
    bool FBoBiEmple = false;
    QString FStValorIndicador;
    std::array<QString, kContractFilters> m_contrato;
    std::array<QString, kEmployeeFilters> m_empleado;
    QString FStTabla;
    bool FBoFiltroAdicionalContr = false;
    bool FBoFiltroAdicionalEmple = false;
    QString m_codEmpr;
    QString m_nmContrRef; ///< how the base statement names NM_CONTR (its alias); empty when absent
    QString m_biEmpleRef; ///< likewise for BI_EMPLE
    bool m_tieneCodEmpr = false;
};
