#pragma once
// The linked-libraries dialog (the suite's unit UDlgDependInfo): for each package of the suite that can
// be loaded on this machine, its folder, file version and modification date.
#include <QDialog>
#include <QString>
#include <QStringList>

class QTableView;

namespace brisel {
class ClientDataSet;
class DataSetModel;
class DataSource;
} // namespace brisel

struct TDependInfo {
    QString FileName;
    QString Ruta;    ///< folder, with a trailing separator
    QString Version; ///< the file version
    QString Fecha;   ///< the modification date
};

class TDlgDependInfo : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY(TDlgDependInfo)

public:
    explicit TDlgDependInfo(QWidget *owner = nullptr);
    ~TDlgDependInfo() override;

    /// The packages listed, without "lib" and ".so", in order: the five of the system, then the sibling
    /// packages of the deployment, a comma-separated list in textos.ini [LIBRERIAS] "Paquetes"
    /// ("BriselGnPse50,BriselParaRep" when the key is absent).
    static QStringList PackageNames();
    /// The package's file name on this system: lib<Name>.so.
    static QString PackageFileName(const QString &packageName);

    /// Where the loader would take `fileName` from and its version. Every field stays empty when the
    /// library cannot be found or is not loadable here; Version and Fecha stay empty when its version
    /// information cannot be read. Nothing is loaded.
    static TDependInfo getLibraryInfo(const QString &fileName);
    /// Fills cdsMain: one row per package found, in list order; then goes to the first row.
    void MostrarInfoDependencias();
    /// Prepares a client dataset from its persistent fields, empty. With `persist`, it is then loaded
    /// from `fileName` (blank: <program name>_<dataset name>.xml), which is first written empty when it
    /// does not exist.
    void InicCds(brisel::ClientDataSet &cds, bool persist, const QString &fileName);

    void FormCreate(QObject *sender);
    void FormShow(QObject *sender);

    /// The in-memory dataset with LIB_NOMB, LIB_FILE, LIB_VERS and LIB_FECH.
    brisel::ClientDataSet *cdsMain() const { return m_cdsMain; }
    brisel::DataSource *DtsMain() const { return m_dtsMain; }
    /// The read-only grid filling the form.
    QTableView *DbgMain() const { return m_dbgMain; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyColumnWidths();

    brisel::ClientDataSet *m_cdsMain = nullptr;
    brisel::DataSource *m_dtsMain = nullptr;
    QTableView *m_dbgMain = nullptr;
    brisel::DataSetModel *m_model = nullptr;
};
