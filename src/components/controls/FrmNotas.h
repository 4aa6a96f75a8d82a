#pragma once
// The notes and alerts form: the notes of a form, or of one value of one field of it, with their
// texts, alert settings, files and employees. Callers create it, call exactly one entry point and
// free it; the three showing entry points block until the user closes the form. The datasets and
// their rules live in NotasData; this form draws the controls over them.
#include "components/controls/NotasData.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QStackedWidget;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QComboBox;
class SDCOMConnection;
class SDataSource;
class TBNavegador;
class TBriselDBgrid;
class TBsFecha;
class TDBCmbCodigoBox;
namespace brisel {
class DataSource;
}

class TFrmNotas : public QDialog {
    Q_OBJECT
public:
    /// Builds the form (375 x 466, detail view first, first tab).
    explicit TFrmNotas(QWidget *owner = nullptr);
    ~TFrmNotas() override;
    Q_DISABLE_COPY(TFrmNotas)

    // ---- entry points (pOwner is the caller's component and is not used)
    /// The notes of a form (empty pNombreCampo) or of one field value, shown modally.
    void PGenerarNotas(QObject *pOwner, SDCOMConnection *pDCServidor, const QString &pCodigoUsuario, const QString &pNombreForma,
                       const QString &pTituloForma, const QString &pNombreCampo, const QString &pTituloCampo, const QString &pTemaCampo);
    /// One note of the user by number: no moving and no insert.
    void PGenerarNotaUnica(QObject *pOwner, SDCOMConnection *pDCServidor, const QString &pCodigoUsuario, const QString &pNombreForma,
                           const QString &pTituloForma, const QString &pNombreCampo, const QString &pTituloCampo, const QString &pTemaCampo,
                           int pRmtNota);
    /// Whether notes visible to the user exist (form level when pNombreCampo is blank); not shown.
    bool PExistenNotas(QObject *pOwner, SDCOMConnection *pDCServidor, const QString &pCodigoUsuario, const QString &pNombreForma,
                       const QString &pNombreCampo, const QString &pTemaCampo, const QString &pAliasName);
    /// One note by form (pass it upper-cased) and number; "S" when a note was saved or deleted.
    QString PVerNota(QObject *pOwner, SDCOMConnection *pDCServidor, const QString &pCodUsua, const QString &pStForNota, int pInRmtNota);

    // ---- the pieces, for the entry points and for tests
    NotasData *datos() const { return m_datos; }
    SClientDataSet *QryGnNotas() const { return m_datos->QryGnNotas(); }
    SClientDataSet *QryGnNfile() const { return m_datos->QryGnNfile(); }
    SClientDataSet *QryGnConot() const { return m_datos->QryGnConot(); }
    SClientDataSet *QryUsuarios() const { return m_datos->QryUsuarios(); }
    void AsignarRSvr(SDCOMConnection *pDCServidor);
    void CerrarSesion();
    void GenerarSqlForma() { m_datos->GenerarSqlForma(); }
    bool GenerarSqlBusqueda() { return m_datos->GenerarSqlBusqueda(); }
    void GenerarSqlUnico(int pRmtNota) { m_datos->GenerarSqlUnico(pRmtNota); }
    void GenerarSqlUnico2(const QString &pStForNota, int pInRmtNota) { m_datos->GenerarSqlUnico2(pStForNota, pInRmtNota); }
    int CalcularSecuencial() { return m_datos->CalcularSecuencial(); }
    void ReAbrirNFile(const QString &pStForNota, int pInRmtNota) { m_datos->ReAbrirNFile(pStForNota, pInRmtNota); }
    bool gBoModificado() const { return m_datos->gBoModificado; }
    int FRMT_NOTA() const { return m_datos->FRMT_NOTA; }

    TBNavegador *DBNvgNotas() const { return m_nvgNotas; }
    TBNavegador *BNavegador2() const { return m_nvgArchivos; }
    TBriselDBgrid *GridNotas() const { return m_gridNotas; }
    TBriselDBgrid *GridArchivos() const { return m_gridArchivos; }
    QTabWidget *Paginas() const { return m_paginas; }
    QCheckBox *ChkAlerta() const { return m_chkAlerta; }
    TDBCmbCodigoBox *DBCCBPrio() const { return m_cmbPrioridad; }
    QStatusBar *Estado() const { return m_estado; }
    QLineEdit *EdtTema() const { return m_edtTema; }
    QLineEdit *EdtFecha() const { return m_edtFecha; }
    QCheckBox *ChkCumplida() const { return m_chkCumplida; }
    QCheckBox *ChkCorreo() const { return m_chkCorreo; }
    QCheckBox *ChkMostrar() const { return m_chkMostrar; }
    TBsFecha *BsFchCumplir() const { return m_bsFchCumplir; }
    /// Whether the list view shows (else the detail view).
    bool vistaLista() const;

    // ---- actions of the form's buttons
    /// Toggles the list and the detail view.
    void BtnGrillaClick();
    /// Prints the notes shown through the notes library (nothing when it is missing).
    void BtnImprimirClick();
    /// The ellipsis of the path column: a file dialog, then the chosen path into RUT_FILE.
    void BuscarArchivo();
    /// Opens the current file with its program ("&Abrir" and double-click).
    void AbrirArchivo();

    /// The alert mail of the current note (sent after a save with COR_ALER = "S").
    void setOnEnviarCorreo(std::function<void(brisel::DataSet &)> handler) { m_datos->setOnEnviarCorreo(std::move(handler)); }

protected:
    void showEvent(QShowEvent *event) override;
    void done(int r) override;

private:
    void construir();
    void prepararEstado(const QString &usuario);
    int mostrar();
    void refrescarControles();
    void alertaClick(bool on);
    void habilitarAlerta(bool on);
    void escribirCampo(const char *field, const QVariant &value);
    /// The date being typed into the record (a text that is no date raises).
    void escribirFecha();

    NotasData *m_datos;
    QPointer<SDCOMConnection> m_servidor;
    SDataSource *m_dsNotas = nullptr;
    SDataSource *m_dsArchivos = nullptr;
    TBNavegador *m_nvgNotas = nullptr;
    TBNavegador *m_nvgArchivos = nullptr;
    TBriselDBgrid *m_gridNotas = nullptr;
    TBriselDBgrid *m_gridArchivos = nullptr;
    QStackedWidget *m_vistas = nullptr;
    QTabWidget *m_paginas = nullptr;
    QLineEdit *m_edtTema = nullptr;
    QRadioButton *m_rdGenerica = nullptr;
    QRadioButton *m_rdUsuario = nullptr;
    QComboBox *m_cmbUsuarioAlterno = nullptr;
    QLineEdit *m_lineas[5] = {};
    QCheckBox *m_chkAlerta = nullptr;
    QCheckBox *m_chkCumplida = nullptr;
    QCheckBox *m_chkCorreo = nullptr;
    QCheckBox *m_chkMostrar = nullptr;
    QLineEdit *m_edtFecha = nullptr;
    TBsFecha *m_bsFchCumplir = nullptr;
    TDBCmbCodigoBox *m_cmbPrioridad = nullptr;
    QPlainTextEdit *m_memo = nullptr;
    QToolButton *m_btnGrilla = nullptr;
    QToolButton *m_btnImprimir = nullptr;
    QAbstractButton *m_btnAbrir = nullptr;
    QStatusBar *m_estado = nullptr;
    QLabel *m_panelUsuario = nullptr;
    QLabel *m_panelFecha = nullptr;
    bool m_mostrando = false; ///< controls being filled from the record
    QPointer<QWidget> m_fuente; ///< the control whose typing is being written (left as it is)
};

/// The instance callers create and assign before calling an entry point.
extern TFrmNotas *FrmNotas;
