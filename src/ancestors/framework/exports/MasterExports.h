#pragma once
// The exports of a master form: Excel (the master query, a detail the screen registered, or the
// screen's own query restricted by the master's conditions), Access, text and XML. Each master form
// owns one and fills its site with its own components and session values; its handlers of the same
// names call in here. After every Excel export, also a cancelled or failed one, the master query and
// the detail datasets are closed and the screen's own query text (gStSqlExcel) is what it was.
#include <QString>
#include <QtGlobal>
#include <functional>

class SClientDataSet;
class TFrmCliAncestro;
class TBDatasetToExportItem;

namespace brisel {
class ClientDataSet;
class DataSet;
class Field;
class RemoteConnection;
} // namespace brisel

namespace brisel::master {

/// What the exports need from the form that owns them. Hooks are read at each export.
struct ExportSite {
    TFrmCliAncestro *form = nullptr;                       ///< dialogs' owner, pending-changes check, detail lists
    std::function<brisel::ClientDataSet *()> masterQuery; ///< the dataset of dtsFrm
    SClientDataSet *customDataSet = nullptr;               ///< CdsTmpExpExcel
    QString *sqlExcel = nullptr;                           ///< gStSqlExcel
    std::function<QString()> userType;                     ///< gStTipoUsuario
    std::function<bool()> auditor;                         ///< gBoUsuaAudi
    std::function<qint64()> lastRecordCount;               ///< the master query's count at its last opening
    std::function<QString()> currencySymbol;               ///< the working company's symbol
    /// The level names of a custom export's row; empty: ExpExcelOnCalcFields' own (the tree module).
    std::function<void(brisel::DataSet &)> calcLevelNames;
    std::function<brisel::RemoteConnection *()> connection; ///< DCOMCnction
    std::function<QString()> program;                      ///< gStNombProg
};

class MasterExports {
public:
    explicit MasterExports(ExportSite site);
    MasterExports(const MasterExports &) = delete;
    MasterExports &operator=(const MasterExports &) = delete;

    const ExportSite &site() const { return m_site; }

    /// The Excel export: pending-changes check, the detail choice when details are registered, then
    /// the chooser on the dataset, or the custom export when gStSqlExcel is not blank.
    void SpBExcelClick();
    /// The Access export of the master query through the chooser; the master query stays open.
    void spAccessExportClick();
    /// Pending-changes check, the save dialog, then ExportarCDS(1).
    void Texto1Click();
    /// Pending-changes check, the save dialog, then ExportarCDS(2).
    void MnuIExportXMLClick();
    /// 1: the text export of the master query (tab-separated, CR LF, UTF-8); 2: its XML data packet;
    /// any other kind does nothing. Both leave out what pGFiltrarCopia refuses.
    void ExportarCDS(qint16 kind, const QString &fileName);
    /// False for calculated and lookup fields; for a non-auditor also for the audit columns, any case.
    bool pGFiltrarCopia(const brisel::Field &field) const;
    /// The custom export's calculated fields: the level names of the row's RMT_NIVE in COD_EMPR.
    /// Raises "El DataModule del Árbol de Nómina no ha sido asignado. Valide por favor." without the
    /// tree module.
    void ExpExcelOnCalcFields(brisel::DataSet &dataSet);
    /// Gives memory the process no longer uses back to the system, then lets pending events run.
    static void TrimAppMemorySize();

private:
    /// A group delete or an Excel export leaves the master query closed: nothing is selected to export.
    void refuseClosedMaster() const;
    brisel::DataSet *prepareDetail(TBDatasetToExportItem &item, brisel::ClientDataSet *master);
    void customExport(brisel::DataSet &exported);
    void closeAfterExcel(brisel::DataSet *exported);

    ExportSite m_site;
};

} // namespace brisel::master
