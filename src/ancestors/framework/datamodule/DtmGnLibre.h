#pragma once
// The general-purpose data module of the module programs' batch processes: the error log of one run
// (GN_DLOGE, statement by statement or through a local cache applied 50 rows at a time), the
// client-side error list and its report, the flag log (GN_DLOGF and a text file) and the text error
// file; the counters of numbered columns (GN_CORMT, one transaction per number), the clean-up of a
// run through the server, the names of the political division; and stateless helpers for dates,
// rounding, formatting, re-query, SQL text and numbered files (DtmGnLibreCalendar.cpp,
// DtmGnLibreNumbers.cpp, DtmGnLibreQueries.cpp, DtmGnLibreFiles.cpp; static, so any code may call
// them without the instance). The logs are written over a direct connection: the module program's
// for the error log (from InicLog on every query of the module runs on it), the module's own
// DBGnLibre for the flag log and the counters. The module owns its components; the connections handed in are the caller's (watched,
// not owned). The module programs create the one instance, DtmGnLibre.
//
// Every ancestor package carries its own copy, as the framework is compiled into each of them; the
// master forms are its users.
#include "ancestors/framework/datamodule/DataModule.h"
#include "components/data/SProvider.h"
#include "platform/core/TextFile.h"

#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <array>
#include <functional>

class SClientDataSet;
class SDatabase;
class SQuery;
namespace brisel {
class ClientDataSet;
class RemoteConnection;
class DataSet;
class SqlConnection;
}

class TDtmGnLibre;
class TBriselDBgrid;

/// How RedondearValor rounds to its step. Up and down go by magnitude: a negative amount rounds up
/// away from zero and down toward it, as a positive one does.
enum TTipoRedondeo { trNormal, trPorArriba, trPorAbajo };
/// A range: lower and upper bound.
using TArrayVar = std::array<QVariant, 2>;
using TArrayPalabras = QStringList;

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
    /// Shows the error report. The default prepares it with the report engine and shows its preview
    /// (DtmGnLibreReport.h); a program or a test may put another in its place.
    using ErrorReportPreview = std::function<void(const TErrorReportData &)>;
    /// Replaces the preview; returns the one it replaces. An empty function restores the default.
    static ErrorReportPreview setErrorReportPreview(ErrorReportPreview preview);

    /// Rows the cache holds before it applies them by itself.
    static constexpr int kCacheBatch = 50;
    /// Characters an error line keeps on insert and in the cache.
    static constexpr int kMaxErrorLine = 1024;
    /// How long a counter caller waits for another one holding the same counter (a stuck process
    /// must not hold a batch run for ever).
    static constexpr int kCounterWaitMs = 10000;
    /// Tries of a counter's first number: a concurrent first call may insert the row first.
    static constexpr int kCounterAttempts = 5;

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

    // ---- clean-up of a run, through the server's EjecutarSQL
    /// Deletes the run's error log (GN_DLOGE), then its run log (GN_LOGPR). A refused statement raises
    /// its message with the server's text; the second is not sent after the first failed.
    void LimpiarLogErrores(brisel::RemoteConnection *pDcomCnction, qint16 pSmCodEmpr, qint32 pInSessionID,
                           const QString &pStCodUsua, const QString &pStCodProg);
    /// Deletes the run's process registers (GN_RGPRO, then GN_TOTRG), as LimpiarLogErrores does.
    void LimpiarRegistroProc(brisel::RemoteConnection *pDcomCnction, qint16 pSmCodEmpr, qint32 pInSessionID,
                             const QString &pStCodUsua, const QString &pStCodProg);

    // ---- political division
    /// The names of a country, department, municipality and locality from copies of GN_PAISE and
    /// GN_DIVIP read once through DComConnection and kept; "NO EXISTE" for a code not found, and an
    /// empty locality name for a Null locality (and for locality 0 when it is not found).
    void LocalQuerys(brisel::RemoteConnection *DComConnection, const QVariant &Pais, const QVariant &Dpto, const QVariant &Mpio,
                     const QVariant &Loca, QString &NomPais, QString &NomDpto, QString &NomMpio, QString &NomLoca);
    /// Asks the server's DiviPol with the input values (Null sent as 0) and writes output item i, as
    /// text, into the field named by the i-th name. A refusal raises the server's text.
    void DiviPol(brisel::RemoteConnection *pDcomCnction, brisel::DataSet *pDataSet, const QVariantList &pValores,
                 const QStringList &pCampos);

    // designed datasets of LocalQuerys (owned)
    SClientDataSet *QryPais = nullptr;
    SClientDataSet *QryDpto = nullptr;
    SClientDataSet *QryMpio = nullptr;
    SClientDataSet *QryLoca = nullptr;

    // ---- calendar (the module's helpers hold no state; they are static so that any code may call them)
    /// The date of a year, month and day, the month first brought into 1..12 by whole years (month 14
    /// of 2024 is February 2025, month 0 December of the year before) and a day past the month's end
    /// clipped to it (29 to 31 of February, 31 of a 30-day month). Another impossible day raises
    /// brisel::ConvertError.
    static QDate EncodeDateC(qint16 pSmAno, qint16 pSmMes, qint16 pSmDia);
    /// Adds years ("A", "Y"), months ("M", clipped to the target month), days ("D") or weeks ("S"),
    /// any case, to the date or, with `pBoAjusteUnDia`, to the day after.
    static QDate SumaAFecha(qint16 pSmCantidad, QChar pChUnidad, const QDate &pTDFecha, bool pBoAjusteUnDia);
    /// SumaAFecha; with "D" and the commercial calendar "C" the 31st days met on the way do not count.
    static QDate SumaAFechaComerc(qint16 pSmCantidad, QChar pChUnidad, const QDate &pTDFecha, bool pBoAjusteUnDia, QChar pChTipoCalen);
    /// Adds hours ("H"), minutes ("M"), seconds ("S") or milliseconds ("L") to the time of day (any
    /// other letter adds nothing); a negative amount subtracts. Leaving the day raises brisel::ConvertError.
    static QTime SumaATiempo(qint16 pSmCantidad, QChar pChUnidad, const QDateTime &pTDTiempo);
    /// Days from start to end, both counted: "A" the real calendar, "C" the commercial one (30-day
    /// months, 360-day years); another letter gives 0.
    static qint32 DiasEntre(const QDate &pDTFechaIni, const QDate &pDTFechaFin, const QString &pStTipoDeCalentario);
    /// DiasEntre with the start's 31st alone moved to the 30th in the commercial calendar.
    static qint32 DiasEntreConsol(const QDate &pDTFechaIni, const QDate &pDTFechaFin, const QString &pStTipoDeCalentario);

    // ---- the same over date-times, as callers pass values that carry a time of day. The time
    // counts where the reckoning is in days of 24 hours, on the wall clock: "A" of DiasEntre is the
    // whole days between the two instants + 1 (2024-01-01 18:00 to 2024-01-02 06:00 gives 1) and "A"
    // of DiasEntreConsol the truncated (end - start + 1); "C" reads the dates alone. Adding days or
    // weeks keeps the time; adding months or years builds the date (midnight), as EncodeDateC does.
    static QDateTime SumaAFecha(qint16 pSmCantidad, QChar pChUnidad, const QDateTime &pTDFecha, bool pBoAjusteUnDia);
    static QDateTime SumaAFechaComerc(qint16 pSmCantidad, QChar pChUnidad, const QDateTime &pTDFecha, bool pBoAjusteUnDia,
                                      QChar pChTipoCalen);
    static qint32 DiasEntre(const QDateTime &pDTFechaIni, const QDateTime &pDTFechaFin, const QString &pStTipoDeCalentario);
    static qint32 DiasEntreConsol(const QDateTime &pDTFechaIni, const QDateTime &pDTFechaFin, const QString &pStTipoDeCalentario);
    /// Day 31 becomes 30.
    static void ValidarLimFecCalComInic(quint16 &pWoYear, quint16 &pWoMonth, quint16 &pWoDay);
    /// The last day of February and the 31st of a month become 30.
    static void ValidarLimFecCalCom(quint16 &pWoYear, quint16 &pWoMonth, quint16 &pWoDay);
    static quint16 Year(const QDate &pTDFecha);
    static quint16 Month(const QDate &pTDFecha);
    static quint16 Day(const QDate &pTDFecha);
    static QDate EneroPrimero(const QDate &pDTFecha);
    static QDate DiciembreUltimo(const QDate &pDTFecha);
    static QDate PrimerDiaDelMes(const QDate &pDTFecha);
    static QDate UltimoDiaDelMes(const QDate &pDTFecha);
    /// The Gregorian rule: 1900 and 2100 are not leap years, 2000 is.
    static bool EsBisiesto(quint16 Year);
    /// The date in the format of [FormatoFechaServidor] "Formato" of textos.ini; raises when none is set.
    static QString FechaServidor(const QDate &pDTFecha);
    /// The date in the format, its letters taken in lower case.
    static QString FormatearFecha(const QDate &pTDFecha, const QString &pStFormato);
    /// "SEPTIEMBRE" with "C", "SEP" with any other letter; empty for a month outside 1..12.
    static QString NombreMes(qint16 pSmMes, QChar pChTipo);
    /// The span as "<d>D:<h>H:<m>M:<s>S." in whole units (milliseconds dropped).
    static QString TimeEllapsed(const QDateTime &pDtHorInic, const QDateTime &pDtHorFina);

    // ---- chronometers 0..255, process-wide: a start instant each, in milliseconds since the epoch
    static void IniciarCronometro(quint8 pByCronometro);
    /// Milliseconds since the chronometer started.
    static qint64 GetTiempoCronometro(quint8 pByCronometro);
    /// "I" starts the chronometer and returns its start (milliseconds since the epoch); "R" returns
    /// the milliseconds since its start; another action raises.
    static qint64 Cronometro(quint8 pByCronometro, QChar pChAccion);

    // ---- rounding
    /// The number rounded to a power of ten (-2 hundredths, 3 thousands), halves away from zero, on
    /// the decimal the number stands for (its 15 significant digits), as the nearest double.
    static double RedondearFloat(double pExNumero, qint16 pSmPotenciaDiez);
    /// The number rounded to a multiple of the step; up and down go by magnitude. Step 0 raises.
    static double RedondearValor(double pNumeroARedondear, qint32 pNumeroDeRedondeo, TTipoRedondeo pTipoRedondeo);
    /// Two decimals, the third rounded first (1.2346 gives 1.24; a negative number by its magnitude).
    static double RedondearVenez(double pExNumero);

    // ---- formatting and values
    /// The number formatted and read back (thousands separators of the format are dropped to read it).
    static double FormatearFloat(const QString &pStFormato, double pExNumero);
    /// The value formatted when it is a number, else the default formatted.
    static QString FormatFloatDef(const QString &Format, const QVariant &Value, double Default);
    /// The shortest text of the number (15 significant digits) with a point for decimals.
    static QString FStFormatearFlotante(double PExValFlot);
    /// The integer digits, the separator and exactly `pSmDecimales` decimals, rounded first (2.999
    /// with 2 gives "3" + separator + "00"); a negative number is "-" and its magnitude.
    static QString FormatearNumero(double pExNumero, const QString &pStSeparador, qint16 pSmDecimales);
    /// Pads ("D" on the left, "I" on the right) or cuts ("D" keeps the first characters, "I" the
    /// last) to the length; another letter gives an empty text.
    static QString CorregirLongitud(qint16 pSmLongitud, const QString &pStCadena, QChar pChTruncamiento, QChar pChRelleno,
                                    QChar pChJustificacion);
    static bool EsNumero(const QVariant &v);
    static bool EsFecha(const QVariant &v);
    /// The common part of two ranges; [Null, Null] when they do not meet or a bound is Null.
    static TArrayVar IntersecRangNum(const QVariant &pVrRango1Izq, const QVariant &pVrRango1Der, const QVariant &pVrRango2Izq,
                                     const QVariant &pVrRango2Der);
    /// The words between blanks (tabs stay inside words).
    static TArrayPalabras SepararPalabras(const QString &pStFrase);

    // ---- re-query
    /// Reopens the dataset when it is closed, when forced, when an item is Null or empty, or when an
    /// item differs from its parameter (item i for parameter i); the items that are not Null set
    /// their parameters by each one's declared type. A parameter left Null refuses the open with
    /// "No se ha asignado el parámetro <n> de la consulta <name>". An open dataset with rows ends on
    /// its first row.
    static void ReConsultar(SClientDataSet *pDataSet, const QVariantList &pValores);
    static void ReConsultar(SClientDataSet *pDataSet, const QVariantList &pValores, bool pBoForzar);
    static void ReConsultar(SQuery *pDataSet, const QVariantList &pValores);
    static void ReConsultar(SQuery *pDataSet, const QVariantList &pValores, bool pBoForzar);

    // ---- SQL text
    /// The top-level WHERE clause of the command text, keyword included; empty when there is none.
    static QString SentenciaWhere(SClientDataSet *pQry);
    /// Reopens the query ordered by `pStFiltro` (a comma list of columns, alias.columns or column
    /// numbers, each with an optional ASC or DESC; blank removes the ordering). Anything else raises
    /// before the query is touched.
    static void VerOrden(SQuery *pQuery, const QString &pStFiltro);
    /// When the dataset's owner is named with "_", the dataset of the same name in the application's
    /// form or data module of that name; otherwise (or when none matches) the dataset itself.
    static brisel::DataSet *BuscarDataset(brisel::DataSet *pDataset);
    /// The first grid column showing the field (exact name); brisel::ListIndexError when none does.
    static qint32 NumeroColumna(TBriselDBgrid *Grilla, const QString &NomCampo);

    // ---- files
    /// "<folder><name>_<k>.<ext>" for k = 001, 002, ...: the first that does not exist, or with
    /// `pBoUseExist` the first that is not in use.
    static QString GenerarSecuenciaArchivo(const QString &pStFileName, bool pBoUseExist);
    /// A name "<pStFileName><000..099>.<ext>" that does not exist or can be written, tried in random
    /// order, each once; brisel::IOError when every one is blocked.
    static void GenerarSecuenciaArchivo(const QString &pStFileName, const QString &pStFileExt, QString &pStArchivoError);
    /// The file exists and cannot be opened for reading and writing, or another process holds a lock
    /// on it. Linux has no share modes: a file merely open elsewhere is not in use.
    static bool ArchivoenUso(const QString &pStFileName);
    /// [VERSION] "MSSQL" of textos.ini; 65 when missing or not a number.
    static qint16 VersionMSSQL();
    /// textos.ini of the version folder, whatever the case of its name; the lower-case path when absent.
    static QString textosIniFile();

    /// Session settings of the module's own connection, by its driver.
    void DBGnLibreAfterConnect(brisel::SqlConnection &sender);

    // The statements as the module writes them for a driver ("MSSQL", "ORA", anything else).
    static QStringList afterConnectStatements(const QString &driverName);
    static QStringList appendStatementLines(const QString &driverName);
    static QStringList insertStatementLines(const QString &driverName);

private:
    // The steps of the constructor: the module's own connection, the error log's queries, the
    // client-side error lists and the country-division queries.
    void buildConnection();
    void buildLogQueries();
    void buildErrorLists();
    void buildDivisionQueries();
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
    void runCleanUp(brisel::RemoteConnection *connection, const QString &sql, const QVariantList &values, const QString &failure);

    bool gBoCacheLogErrores = false;
    QPointer<SDatabase> m_logDataBase;
};

extern TDtmGnLibre *DtmGnLibre;
