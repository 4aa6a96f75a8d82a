#pragma once
// The files of one record of an employee's file ("Proceso Cargue de Archivos"): the list kept in
// GN_ARCHI for a company, employee, record sequence and program, with adding, replacing, deleting
// and viewing them. The files themselves live in the company's shared folder or on its FTP server,
// as its attachment parameters say.
//
// A chosen file belongs to the edit it was chosen in. It is stored only after the server accepted
// the row; when storing fails, a new row is removed again and an edited row gets its earlier values
// back, and the error is raised. A stored file is removed only after the server removed its row.
// The rights are enforced by the dataset's events, not only by the navigator's buttons.
#include "platform/data/RemoteConnection.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <memory>

class QPushButton;
class QToolButton;
class SClientDataSet;
class TBriselDBgrid;
class THabBNavegador;
namespace brisel {
class DataSource;
}

class TFrmGnArchi : public QDialog {
    Q_OBJECT
public:
    /// The form for one use; its four datasets use `pSrvDcom` (not owned; watched).
    TFrmGnArchi(QWidget *owner, brisel::RemoteConnection *pSrvDcom);
    ~TFrmGnArchi() override;
    Q_DISABLE_COPY(TFrmGnArchi)

    QString CodUsua() const { return m_codUsua; }
    void setCodUsua(const QString &v) { m_codUsua = v; }
    double CodEmpl() const { return m_codEmpl; }
    void setCodEmpl(double v) { m_codEmpl = v; }
    qint32 RmtRegi() const { return m_rmtRegi; }
    void setRmtRegi(qint32 v) { m_rmtRegi = v; }
    QString CodProg() const { return m_codProg; }
    void setCodProg(const QString &v) { m_codProg = v; }
    /// "S" or "N": whether images may be saved to the local computer.
    QString PerRepo() const { return m_perRepo; }
    void setPerRepo(const QString &v) { m_perRepo = v; }
    QString ModuQam() const { return m_moduQam; }
    void setModuQam(const QString &v) { m_moduQam = v; }
    QString NumArch() const { return m_numArch; }
    void setNumArch(const QString &v) { m_numArch = v; }
    /// The company the files belong to (the button's CodigoEmpresa); below 0: the working company.
    qint16 CodEmpr() const;
    void setCodEmpr(qint16 v) { m_codEmpr = v; }

    /// The text with every blank replaced by "_".
    static QString CambiarEspacios(const QString &text);

    /// The showing steps: checks, work folder, parameters, rights, the list and the list file.
    /// Throws the configuration messages; the form must not be shown then.
    void Inicializar();
    /// Inicializar, then shows the form modally through the dialog service and runs the closing
    /// steps. Returns the dialog's result.
    int Ejecutar();
    /// The ellipsis of the grid: asks for a file and takes it for the row being edited or inserted.
    void ElegirArchivo();
    /// Takes a file for the row being edited or inserted, as choosing it does (size check, name).
    void TomarArchivo(const QString &path);
    /// Opens the current row's file (see the source for where the local copy goes).
    void Visualizar();
    /// Fetches the current row's stored file into `target`, replacing it (the image viewer's saving).
    void GuardarArchivoEn(const QString &target);
    /// NOM_PRAR + EXT_ARCH of the current row: the name a saved copy takes.
    QString NombreParaGuardar() const;
    /// The closing steps: the list file is closed and every listed download removed with it.
    void Cerrar();

    // ---- what the form works with
    TBriselDBgrid *DBGrdFiles() const { return m_grid; }
    THabBNavegador *DBNavigator1() const { return m_navigator; }
    QPushButton *BtnVisualizar() const { return m_btnVisualizar; }
    QToolButton *BtnArchivo() const { return m_btnArchivo; }
    SClientDataSet *QryGnArchi() const;
    SClientDataSet *QryGnPaqam() const;
    SClientDataSet *QryGnPermi() const;
    SClientDataSet *CdsTemporal() const;
    brisel::DataSource *DtsGnArchi() const { return m_source; }

    /// Whether the files are kept on FTP (USA_RFTP "S").
    bool UsaFtp() const;
    /// The module's work folder, the user's folder under it and the list file.
    QString WorkFolder() const { return m_workFolder; }
    QString UserWorkFolder() const;
    QString ListFilePath() const;
    /// The full path of the file chosen in this edit; empty when none.
    QString ArchivoElegido() const { return m_chosenPath; }

    /// The message of a failed FTP connection.
    static QString connectionFailedText(const QString &host);

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
    friend struct Private;

    QPointer<brisel::RemoteConnection> m_remote;
    TBriselDBgrid *m_grid = nullptr;
    THabBNavegador *m_navigator = nullptr;
    QPushButton *m_btnVisualizar = nullptr;
    QToolButton *m_btnArchivo = nullptr;
    brisel::DataSource *m_source = nullptr;

    QString m_codUsua, m_codProg, m_perRepo, m_moduQam, m_numArch;
    double m_codEmpl = 0;
    qint32 m_rmtRegi = 0;
    qint16 m_codEmpr = -1;
    QString m_workFolder;
    QString m_chosenPath;
};
