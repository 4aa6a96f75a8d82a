#pragma once
// The attachments dialog "Archivos adjuntos": the files attached to one record of any table, listed,
// added, downloaded, opened and deleted. Where a file's content lives is decided each time the dialog
// is shown: the company's storage service (when the attached dataset keeps ADJ_GUID), the database
// (GN_ADJFI), its FTP server or its shared folder, as its attachment parameters say.
//
// Nothing is left half done: a line whose content could not be stored is removed again, a download
// goes to a temporary file renamed over the target only once it is whole, and names that come from
// data stay inside their folder. Opened copies go to a private temporary folder removed at exit.
#include "components/documents/AdjuntosGrupo.h"
#include "platform/data/RemoteConnection.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class QLabel;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTableView;
class SClientDataSet;
namespace brisel {
class ClientDataSet;
class DataSet;
class DataSource;
} // namespace brisel

class TFrmAdjuntar : public QDialog {
    Q_OBJECT
public:
    /// The dialog for one use; its datasets use `remote` (not owned; watched).
    TFrmAdjuntar(QWidget *owner, brisel::RemoteConnection *remote);
    ~TFrmAdjuntar() override;
    Q_DISABLE_COPY(TFrmAdjuntar)

    // ---- inputs, set by the caller before showing
    int emp_codi = 0;
    QString rad_tabl;
    QString aud_usua;
    QString pro_codi;
    QString rad_llav;
    QString TipoUsuario;
    int FInsert = 0;
    int FUpdate = 0; ///< kept for the caller; the dialog does not use it
    int FDelete = 0;
    bool FModAdjuntos = false;
    int FTipoAlmacen = 0;
    int FMaximoArchivos = 0;
    bool FNullValKeys = false;
    QString FDataSetName;
    QString FDataBaseOrigen; ///< kept for the caller; not used
    /// Filter of the file-open box.
    QString OpenFilter;

    bool FUseGUID = false;
    QString FGUID;

    /// The group lookup: web-service settings, document types and the group SQL; with the service
    /// check, asks the storage service whether the group has attachments.
    void GetSQLAdjuntos(bool pBoExisteGUID) { GetSQLAdjuntos(pBoExisteGUID, true); }
    void GetSQLAdjuntos(bool pBoExisteGUID, bool pBoInvocarService);

    /// The storage choice of each showing, the modal dialog through the dialog service, the closing
    /// steps. Returns the dialog's result.
    int Ejecutar();
    /// The showing steps alone (Ejecutar runs them).
    void Preparar();
    /// The closing steps alone: gBoAdjuntos from the lines outside service mode; datasets closed.
    void Finalizar();

    /// The result: the group has attachments.
    bool gBoAdjuntos() const { return m_hasAttachments; }
    bool FUseMTOM() const;
    QString FURLService() const;
    /// Service mode: the company has a storage service and the dataset keeps ADJ_GUID.
    bool ServiceMode() const { return FUseMTOM() && FUseGUID; }
    /// "A", "F", "D" (empty in service mode).
    QString gStAdjTipo() const { return m_adjTipo; }

    /// The actions of the buttons; they raise their errors (the buttons show them).
    void Adicionar();
    void AdicionarServicio(); ///< "Adicionar" of the types page
    void Descargar();
    void DescargarTodo();
    void Abrir();
    void Eliminar();
    void EliminarTodo();
    void Cerrar();
    /// Drops the whole storage-service group of the list (a group whose identifier could not be kept).
    /// Returns an empty text when the group is gone, else why it is still in the service.
    QString DescartarGrupo();

    /// The stored file name of the current line: program, company, group and line joined by "_".
    QString NombreAlmacenado() const;

    // ---- what the dialog works with
    QPushButton *BtnAdicionar() const { return m_btnAdd; }
    QPushButton *BtnDescargar() const { return m_btnGet; }
    QPushButton *BtnDescargarTodo() const { return m_btnGetAll; }
    QPushButton *BtnAbrir() const { return m_btnOpen; }
    QPushButton *BtnEliminar() const { return m_btnDel; }
    QPushButton *BtnEliminarTodo() const { return m_btnDelAll; }
    QPushButton *BtnCerrar() const { return m_btnClose; }
    QPushButton *BtnAdicionarTipo() const { return m_btnAddType; }
    QPushButton *BtnCancelarTipo() const { return m_btnCancelType; }
    QTabWidget *Paginas() const { return m_pages; }
    QTableView *GrillaTipos() const { return m_typesGrid; }
    QStatusBar *Estado() const { return m_status; }
    /// The status panels' texts.
    QString Panel1() const;
    QString Panel2() const;
    SClientDataSet &QryGnRadju() const;
    SClientDataSet &QryGnAdjun() const;
    SClientDataSet &QryAdjFile() const;
    SClientDataSet &QryGnPaqam() const;
    SClientDataSet &SClntDtStBiDocum() const;
    /// The storage-service list (nullptr before the first successful read).
    brisel::ClientDataSet *FCDSClone() const;
    /// The dataset the list shows (the service list or the lines).
    brisel::DataSet *Lista() const;

    /// Recomputes the enabled state of the six list buttons.
    void ActualizarBotones();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
    friend struct Private;

    bool m_hasAttachments = false;
    QString m_adjTipo;
    QPushButton *m_btnAdd = nullptr, *m_btnGet = nullptr, *m_btnGetAll = nullptr, *m_btnOpen = nullptr, *m_btnDel = nullptr,
                *m_btnDelAll = nullptr, *m_btnClose = nullptr, *m_btnAddType = nullptr, *m_btnCancelType = nullptr;
    QTabWidget *m_pages = nullptr;
    QTableView *m_listGrid = nullptr;
    QTableView *m_typesGrid = nullptr;
    QStatusBar *m_status = nullptr;
    QLabel *m_panel1 = nullptr, *m_panel2 = nullptr;
};
