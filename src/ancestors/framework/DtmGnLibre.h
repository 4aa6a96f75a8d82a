#pragma once
// The general-purpose data module of the module programs' batch processes: the error log of one run
// (GN_DLOGE, statement by statement or through a local cache applied 50 rows at a time), the
// client-side error list and its report, the flag log (GN_DLOGF and a text file) and the text error
// file. The logs are written over a direct connection: the module program's for the error log (from
// InicLog on every query of the module runs on it), the module's own DBGnLibre for the flag log and
// its counter. The module owns its components; the connections handed in are the caller's (watched,
// not owned). The module programs create the one instance, DtmGnLibre.
//
// Every ancestor package carries its own copy, as the framework is compiled into each of them; the
// master forms are its users.
#include "ancestors/framework/DataModule.h"
#include "components/data/SProvider.h"
#include "platform/core/TextFile.h"

#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <functional>

class SClientDataSet;
class SDatabase;
class SQuery;
namespace brisel {
class ClientDataSet;
class DataSet;
class SqlConnection;
}

class TDtmGnLibre;

/// What the error report prints: the client-side list, the run's rows read from the server and the
/// company, and the report's variables (answered by RptErroresGetValue).
struct TErrorReportData {
    brisel::DataSet *CdsRptErrores = nullptr;
    brisel::DataSet *QryGnDloge = nullptr;
    brisel::DataSet *QryGnEmpre = nullptr;
    std::function<void(const QString &varName, QVariant &value)> GetValue;
};

class TDtmGnLibre : public brisel::DataModule {
    Q_OBJECT
public:
    /// Shows the error report. The default raises that the report is not available; the report
    /// engine installs the real preview.
    using ErrorReportPreview = std::function<void(const TErrorReportData &)>;
    /// Replaces the preview; returns the one it replaces. An empty function restores the default.
    static ErrorReportPreview setErrorReportPreview(ErrorReportPreview preview);

    /// Rows the cache holds before it applies them by itself.
    static constexpr int kCacheBatch = 50;
    /// Characters an error line keeps on insert and in the cache.
    static constexpr int kMaxErrorLine = 1024;

    explicit TDtmGnLibre(QObject *owner = QCoreApplication::instance());
    ~TDtmGnLibre() override;

    // ---- designed components (owned)
    SDatabase *DBGnLibre = nullptr;
    SQuery *QryGnProgr = nullptr;
    SQuery *QryGnDlogeCount = nullptr;
    SQuery *QryGnDlogeIns = nullptr;
    SQuery *QryUpdGnDloge = nullptr;
    SQuery *QryInsGnDlogeCache = nullptr;
    SQuery *QryInsGnDloge = nullptr;
    SQuery *QryTemporal = nullptr;
    brisel::ClientDataSet *CdsRptErrores = nullptr;
    brisel::ClientDataSet *CdsRptErrorAux = nullptr;
    SClientDataSet *QryGnDloge = nullptr;

    // ---- public fields, read and written by the module programs
    qint16 gSmCodigoEmpresa = 0;
    brisel::TextFile gTxArcErro;
    brisel::TextFile gTxArcBand;
    bool gBoBanderasAbierto = false;
    bool gBoIndErro = false;
    bool gBoArchivoAbierto = false;
    /// The flag-log statement, between InicBanderas and CerrarBanderas (owned).
    SQuery *gQrTemporalB = nullptr;
    /// Kept for the module programs (not owned).
    QPointer<SProvider> gDtsProvider;
    QString gStCodUsua;
    QString gStCodProg;
    QString gStRptDefinicion;
    QString gStTituloRpt;
    QDate gDtFecProc;
    qint32 gInRmtLogP = 0;
    qint32 gInRmtThrd = 0;
    /// The flag counter's request: [company, "GN_DLOGF", "RMT_FLAG"].
    QVariant gDataIB;

    // ---- error log
    /// Prepares the error log of a run on `pDataBase` (every query of the module moves to it). Raises
    /// "Error al iniciar Log de Errores: ..." when the program is not in GN_PROGR. `pStSqlQbe` is unused.
    void InicLog(const QString &pStNomProg, qint16 pSmCodigoEmpresa, qint32 pInSessionID, SDatabase *pDataBase,
                 const QString &pStCodUsua, const QDate &pDtFecProc, const QString &pStSqlQbe, qint32 pInThreadID);
    /// InicLog, then error rows go to the cache.
    void InicLogCache(const QString &pStNomProg, qint16 pSmCodigoEmpresa, qint32 pInSessionID, SDatabase *pDataBase,
                      const QString &pStCodUsua, const QDate &pDtFecProc, const QString &pStSqlQbe, qint32 pInThreadID);
    /// Resets the client-side error list only.
    void InicLog();
    /// One error line into GN_DLOGE: "<b>" + code + ":</b>  " + message. Without the cache a run and
    /// thread keep one row whose text grows line by line. Database errors are raised with
    /// "Error GrabarLog: " in front.
    void GrabarLog(const QVariant &pVaCodigo, const QString &pStMenErro);
    /// One message, without code and uncut, into GN_DLOGE.
    void GrabarLogQ2(const QString &pStMenErro);
    /// One error line into the client-side list.
    void GrabarLogCli(const QVariant &pVaCodigo, const QString &pStMenErro);
    /// One message into the client-side list.
    void GrabarLogQ2Cli(const QString &pStMenErro);
    /// Writes the cached rows in one transaction, or under a savepoint inside the caller's open
    /// transaction, which it never ends. A failure keeps every row cached for the next call. Never
    /// raises; returns whether the cache is empty afterwards.
    bool AplicarLogCache();
    /// Appends the TEX_EROR rows of a packet (its text form) to the client-side list.
    void CopiarErrores(const QString &pStErrores);
    /// Reads the run's rows through the server of `pQryGnEmpre` and shows the error report.
    void GenerarRptError(qint32 pInSessionID, SClientDataSet *pQryGnEmpre, bool pBoCliente);
    /// The message and one blank as a line of gTxArcErro (brisel::IOError when it is not open).
    void GrabarTitulo(const QString &pStMenErro);
    void CerrarLog(const QDateTime &pDtHorInic, QDateTime &pDtHorFina);
    /// The report's variables; others are left as they are.
    void RptErroresGetValue(const QString &VarName, QVariant &Value);

    // ---- flag log
    /// Prepares the flag log: the folder of the flag file, the queries on `pDataBase`, the flag
    /// statement on DBGnLibre and the counter's request.
    void InicBanderas(const QString &pStArchivoBanderas, SDatabase *pDataBase, const QString &pStCodUsua, const QDate &pDtFecProc);
    /// One flag into gTxArcBand (brisel::IOError when it is not open) and into GN_DLOGF, numbered by GenerarRMT.
    void GenerarBandera(const QString &pStMenBand);
    void CerrarBanderas(const QDateTime &pDtHorInic, const QDateTime &pDtHorFina);

    // ---- counters
    /// The next number of a numbered column of a company's table, kept in GN_CORMT on DBGnLibre and
    /// never behind the numbers already in the table. `pDataIn` = [company, table, column].
    qint32 GenerarRMT(const QVariant &pDataIn);

    /// Session settings of the module's own connection, by its driver.
    void DBGnLibreAfterConnect(brisel::SqlConnection &sender);

    // The statements as the module writes them for a driver ("MSSQL", "ORA", anything else).
    static QStringList afterConnectStatements(const QString &driverName);
    static QStringList appendStatementLines(const QString &driverName);
    static QStringList insertStatementLines(const QString &driverName);

private:
    void startLog(const QString &pStNomProg, qint16 pSmCodigoEmpresa, qint32 pInSessionID, SDatabase *pDataBase,
                  const QString &pStCodUsua, const QDate &pDtFecProc, qint32 pInThreadID);
    void resetClientList();
    void moveQueriesTo(SDatabase *pDataBase);
    void writeLog(const QString &cutLine, const QString &fullLine);
    void appendClientLine(const QString &line);
    QString driverOfLog() const;
    static QString cleanDriverMessage(const QString &message);
    static QString errorLine(const QVariant &code, const QString &message);
    static QString programFromExecutable();

    bool gBoCacheLogErrores = false;
    QPointer<SDatabase> m_logDataBase;
};

extern TDtmGnLibre *DtmGnLibre;
