#pragma once
// The group update dialog of the master forms: the user types new values for fields of the records
// the selection brought, and the dialog hands back either the FIELD=value list (the form writes it
// into each record) or one UPDATE statement for the whole selection (built by GnUpdateStatement.h).
// The form builds the list of offered fields once and keeps it; one dialog serves one use. The
// master dataset is not owned.
#include "ancestors/framework/group/GnUpdateStatement.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QTableWidget;
class QToolButton;
class SClientDataSet;

namespace brisel {
class DataSet;
class Field;
} // namespace brisel

/// One field the dialog may offer.
struct TArregloCampos {
    QString lStNombCampo; ///< upper case
    QString lStDescCampo; ///< display label
    QString lStTipoCampo; ///< "S", "N" or "D"
    QString lStValoCampo; ///< initial value shown; always empty
};
/// The offered fields, in field order; the form keeps it for its lifetime.
using TListaCampos = QList<TArregloCampos>;

class TFrmGnUpdate : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY(TFrmGnUpdate)

public:
    explicit TFrmGnUpdate(QWidget *owner = nullptr);
    ~TFrmGnUpdate() override;

    /// The type letter of a data type: text "S"; integers, floating point, BCD and currency "N";
    /// dates and times "D"; empty for the others (never offered).
    static QString tipoCampo(const brisel::Field &field);

    /// Appends the fields of `pQuery` a group update may change: visible data fields with a type
    /// letter that are real columns of the main table (asked of the server through DtsPTemporal),
    /// never the company key, the audit columns, ADJ_GUID or CAS_CONT. `pBoUpperCase` has no effect.
    /// A main table the server does not know propagates its error.
    void PLsGn_GenerarEstructura(SClientDataSet *pQuery, TListaCampos &pLstCampos, bool pBoUpperCase = false);
    /// Shows the dialog; on "Si" builds in `pSQL` the statement for every record `pQuery` selects
    /// and returns true. False (and `pSQL` empty) when declined. A master query that cannot be
    /// updated as a group is refused (brisel::Exception) before the dialog shows.
    bool FboGn_EstructurarUpdate(const TListaCampos &pArCamposUpdate, const QStringList &pArCamposBloqueo,
                                 SClientDataSet *pQuery, QString &pSQL, const QString &PStUsuario, bool pBoUpperCase = false);
    /// Shows the dialog; on "Si" `pArCamposCambio` takes the FIELD=value list and the result is true.
    /// `pares`, when given, receives the same changes as (field, value) pairs, so that a value with a
    /// comma stays whole.
    bool FboGn_EstructurarCambios(const TListaCampos &pArCamposUpdate, QString &pArCamposCambio, bool pBoUpperCase = false,
                                  QList<std::pair<QString, QString>> *pares = nullptr);
    /// Empties the list.
    static void PLsGn_LiberarEstructura(TListaCampos &pLstCampos);

    /// The rows with a value, as the user confirmed them (field, type, value; trimmed).
    QList<brisel::gnupdate::Assignment> cambios() const;

    QTableWidget *StrngGrdUpdate = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *EdtCampos = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QToolButton *SpeedButton2 = nullptr;

    QString FStAliasUPD;
    QString FStDriverDB;
    QString FStMainTable;
    QPointer<SClientDataSet> FCdsDataSet;
    QString FCAmposBloqueo;
    /// The working company of the master form with company: where the main table has COD_EMPR the
    /// statement keeps to that company's rows. Unset (the form without company): no such condition.
    std::optional<qint64> keptCompany;

public slots:
    /// "Si": gathers the values; with none, or a number field holding no number, says so and stays open.
    void SpeedButton1Click();
    void SpeedButton2Click();
    /// Scrolls to the first row whose label contains the text and selects its value cell.
    void EdtCamposChange();

protected:
    /// Fills the grid, shows the dialog and hands back the FIELD=value list.
    bool GenerarCambios(const TListaCampos &campos, QString &cambios);
    /// Fills the grid, shows the dialog and, on "Si", builds the statement.
    bool GenerarUpdate(const TListaCampos &campos, QString &pSQL);
    /// The main table and the dataset's text go to the statement builder.
    QString GenerarSQlUpdate(const QString &mainTable, SClientDataSet *dataSet);
    QString GenerarClausulasSql(const QString &sqlText);

private:
    void llenarGrilla(const TListaCampos &campos);
    bool mostrar();
    brisel::gnupdate::UpdateRequest peticion(const QString &sqlText);
    /// The main table's key and company column from the server's catalogue, read once per dataset
    /// and table.
    void readMainTableKey();

    QStringList m_keyFields;
    bool m_hasCompany = false;
    QPointer<SClientDataSet> m_keyOf;
    QString m_keyTable;
};

/// The unit's instance variable (set by whoever shows the dialog that way).
extern TFrmGnUpdate *FrmGnUpdate;
