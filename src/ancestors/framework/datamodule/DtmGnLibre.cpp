/*
 * Keeps a run's error log, a flag log, record counters, the clean-up of a run and the lookup of
 * political division names for the module programs, on a connection (DBGnLibre) and queries the
 * module owns. startLog, reached through InicLog or InicLogCache, records the run's company,
 * session, user, program and date and moves the log queries to the caller's connection. GrabarLog
 * and GrabarLogQ2 then write GN_DLOGE rows either one by one or through a cached dataset that
 * AplicarLogCache applies in batches. The client variants and CopiarErrores fill the in-memory
 * list CdsRptErrores, which GenerarRptError hands, with the logged rows, to the report or to the
 * installed preview.
 */
#include "ancestors/framework/datamodule/DtmGnLibre.h"
#include "ancestors/framework/datamodule/DtmGnLibreReport.h"

#include "components/data/SClientDataSet.h"
#include "components/data/SDatabase.h"
#include "components/data/SQuery.h"
#include "platform/core/Clock.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataValues.h"
#include "platform/data/Field.h"
#include "platform/data/PacketText.h"
#include "platform/data/RemoteConnection.h"
#include "platform/data/Params.h"
#include "platform/sql/SqlText.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

// Set by the first instance constructed and cleared by that instance's destructor.
TDtmGnLibre *DtmGnLibre = nullptr;

namespace {

// Process-wide hook that GenerarRptError calls instead of showing the report; while it is empty
// the report is shown.
TDtmGnLibre::ErrorReportPreview &reportPreview()
{
    static TDtmGnLibre::ErrorReportPreview preview;
    return preview;
}

// Creates a named child component, so it is owned by the module and destroyed with it.
template <typename T>
T *designed(QObject *owner, const char *name)
{
    auto *c = new T(owner);
    c->setObjectName(QLatin1String(name));
    return c;
}

void setLines(SQuery *q, const QStringList &lines)
{
    q->sql()->setLines(lines);
}

// Assigns into the parameter the query returns by reference, so the value stays until it is set
// again.
void setParam(SQuery *q, const char *name, const QVariant &value)
{
    q->paramByName(QLatin1String(name)).value = value;
}

// Closes a query when the scope ends, whatever happened in it.
struct CloseOnExit {
    brisel::DataSet *dataSet;
    ~CloseOnExit()
    {
        // A destructor that lets an exception out ends the program, so a failing close is
        // swallowed.
        try {
            dataSet->close();
        } catch (...) {
        }
    }
};

// How an engine keeps two callers of the counter apart, and how long a caller waits for the other.
// SQLite takes the database's write lock at BEGIN IMMEDIATE (waiting up to its busy timeout);
// PostgreSQL locks the counter row and waits no longer than the lock timeout.
struct CounterLocking {
    QStringList prepare;    ///< session settings, run before the transaction
    QString begin;          ///< opens the transaction
    QStringList afterBegin; ///< settings of the transaction itself
    QString rowLock;        ///< appended to the read of the counter row
};

// Any driver other than QSQLITE gets the row-lock form. lock_timeout is set with SET LOCAL, so it
// lasts only until the transaction ends.
CounterLocking counterLockingFor(const QString &qtDriver)
{
    const QString wait = QString::number(TDtmGnLibre::kCounterWaitMs);
    if (qtDriver == QLatin1String("QSQLITE"))
        return {{QStringLiteral("PRAGMA busy_timeout = ") + wait}, QStringLiteral("BEGIN IMMEDIATE"), {}, {}};
    return {{}, QStringLiteral("BEGIN"), {QStringLiteral("SET LOCAL lock_timeout = ") + wait}, QStringLiteral(" FOR UPDATE")};
}

// Runs one statement of the counter with ":NAME" marks bound from `values`.
QSqlQuery runCounterStatement(QSqlDatabase &db, const QString &sql, const QList<std::pair<QString, QVariant>> &values = {})
{
    // The :NAME marks are turned into positional ones, and each is bound to the last entry of
    // `values` whose name matches ignoring case; a name with no entry is bound as a null QVariant.
    // A statement without marks runs directly. A failure in prepare or exec throws a DatabaseError
    // carrying the driver's text.
    QSqlQuery q(db);
    QStringList names;
    const QString text = brisel::ParamList::toPositional(sql, &names);
    bool ok = false;
    if (names.isEmpty()) {
        ok = q.exec(text);
    } else if (q.prepare(text)) {
        for (const QString &name : std::as_const(names)) {
            QVariant value;
            for (const auto &[n, v] : values) {
                if (n.compare(name, Qt::CaseInsensitive) == 0)
                    value = v;
            }
            q.addBindValue(value);
        }
        ok = q.exec();
    }
    if (!ok)
        throw brisel::DatabaseError(q.lastError().text());
    return q;
}

// The counter's transaction, or a savepoint of the caller's: rolled back unless committed.
class CounterTransaction {
public:
    // Session settings run first, outside the transaction. Nested use opens a savepoint; otherwise
    // the transaction is begun, and a failing setting inside it is rolled back here before the
    // error goes on, because a destructor never runs for a constructor that throws.
    CounterTransaction(QSqlDatabase &db, const CounterLocking &locking, bool insideCallers) : m_db(db), m_nested(insideCallers)
    {
        for (const QString &s : locking.prepare)
            runCounterStatement(m_db, s);
        if (m_nested) {
            runCounterStatement(m_db, QStringLiteral("SAVEPOINT BRISEL_RMT"));
        } else {
            runCounterStatement(m_db, locking.begin);
            try {
                for (const QString &s : locking.afterBegin)
                    runCounterStatement(m_db, s);
            } catch (...) {
                try {
                    runCounterStatement(m_db, QStringLiteral("ROLLBACK"));
                } catch (...) {
                }
                throw;
            }
        }
        // Set last, so the destructor rolls back only what was fully opened.
        m_open = true;
    }
    // Acts only when commit was not reached. A savepoint is rolled back to and released, which
    // leaves the caller's transaction open; otherwise the whole transaction is rolled back. Errors
    // are swallowed, since this can run during unwinding.
    ~CounterTransaction()
    {
        if (!m_open)
            return;
        try {
            if (m_nested) {
                runCounterStatement(m_db, QStringLiteral("ROLLBACK TO SAVEPOINT BRISEL_RMT"));
                runCounterStatement(m_db, QStringLiteral("RELEASE SAVEPOINT BRISEL_RMT"));
            } else {
                runCounterStatement(m_db, QStringLiteral("ROLLBACK"));
            }
        } catch (...) {
        }
    }
    void commit()
    {
        // If the commit statement throws, m_open stays true and the destructor still rolls back.
        runCounterStatement(m_db, m_nested ? QStringLiteral("RELEASE SAVEPOINT BRISEL_RMT") : QStringLiteral("COMMIT"));
        m_open = false;
    }

private:
    QSqlDatabase &m_db;
    bool m_nested;
    bool m_open = false;
};

// The variant types that errorLine formats as a number; strings are tried separately there.
bool isNumericVariant(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Int: case QMetaType::UInt: case QMetaType::Long:
    case QMetaType::ULong: case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Double: case QMetaType::Float:
    case QMetaType::SChar: case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Savepoint name for AplicarLogCache inside a caller's transaction; it differs from the counter's
// savepoint name.
const QString kSavepoint = QStringLiteral("BRISEL_LOG_CACHE");

} // namespace

// Returns the hook that was in force, so a caller can put it back afterwards.
TDtmGnLibre::ErrorReportPreview TDtmGnLibre::setErrorReportPreview(ErrorReportPreview preview)
{
    ErrorReportPreview previous = std::move(reportPreview());
    reportPreview() = std::move(preview);
    return previous;
}

TDtmGnLibre::TDtmGnLibre(QObject *owner) : brisel::DataModule(owner)
{
    setObjectName(QStringLiteral("DtmGnLibre"));

    buildConnection();
    buildLogQueries();
    buildErrorLists();
    buildDivisionQueries();

    if (!DtmGnLibre)
        DtmGnLibre = this;
}

void TDtmGnLibre::buildConnection()
{
    // The module's own connection: the module program supplies driver, server, database, user and
    // password before it is opened; nothing is built in.
    DBGnLibre = designed<SDatabase>(this, "DBGnLibre");
    DBGnLibre->setLoginPrompt(false);
    DBGnLibre->setSTransac(false);
    DBGnLibre->setSIsolationLevel(0);
    // Each time the connection is made, DBGnLibreAfterConnect runs the driver's session statements
    // on it.
    DBGnLibre->afterConnect().set([this](brisel::SqlConnection &sender) { DBGnLibreAfterConnect(sender); }, this);
}

// Several queries get no text here: startLog fills QryGnDlogeIns and QryUpdGnDloge for the log's
// driver. QryInsGnDlogeCache reads with WHERE 1 = 0, so it opens with no rows and only serves to
// append log rows.
void TDtmGnLibre::buildLogQueries()
{
    QryGnProgr = designed<SQuery>(this, "QryGnProgr");
    setLines(QryGnProgr, {QStringLiteral("SELECT COD_PROG"), QStringLiteral("FROM GN_PROGR"),
                          QStringLiteral("WHERE UPPER (COD_PROG) = UPPER (:PSTCODPROG)")});
    QryGnDlogeCount = designed<SQuery>(this, "QryGnDlogeCount");
    setLines(QryGnDlogeCount, {QStringLiteral("SELECT COUNT(COD_EMPR) AS CONTEO"), QStringLiteral("FROM GN_DLOGE"),
                               QStringLiteral("WHERE COD_EMPR = :PSM_COD_EMPR"), QStringLiteral("  AND RMT_LOGP = :PIN_RMT_LOGP"),
                               QStringLiteral("  AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA)"),
                               QStringLiteral("  AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG)"),
                               QStringLiteral("  AND RMT_THRD = :PIN_RMT_THRD")});
    QryGnDlogeIns = designed<SQuery>(this, "QryGnDlogeIns");
    QryUpdGnDloge = designed<SQuery>(this, "QryUpdGnDloge");
    QryInsGnDlogeCache = designed<SQuery>(this, "QryInsGnDlogeCache");
    setLines(QryInsGnDlogeCache, {QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA,"), QStringLiteral("COD_EMPR, RMT_LOGP, COD_USUA,"),
                                  QStringLiteral("COD_PROG, FEC_PROC, RMT_ERRO,"), QStringLiteral("RMT_THRD, TXT_ERRO"),
                                  QStringLiteral("FROM GN_DLOGE"), QStringLiteral("WHERE 1 = 0")});
    // Appended rows stay in the dataset's change log instead of being written at post;
    // AplicarLogCache writes them.
    QryInsGnDlogeCache->setCachedUpdates(true);
    QryInsGnDloge = designed<SQuery>(this, "QryInsGnDloge");
    QryTemporal = designed<SQuery>(this, "QryTemporal");
}

// CdsRptErrores holds lines cut to kMaxErrorLine, and CdsRptErrorAux receives a packet in
// CopiarErrores. QryGnDloge reads one session's logged rows ordered by RMT_ERRO for the report;
// GenerarRptError sets its two parameters.
void TDtmGnLibre::buildErrorLists()
{
    CdsRptErrores = designed<brisel::ClientDataSet>(this, "CdsRptErrores");
    CdsRptErrores->fieldDefs().add(QStringLiteral("TXT_ERRO"), brisel::FieldType::String, kMaxErrorLine);
    CdsRptErrorAux = designed<brisel::ClientDataSet>(this, "CdsRptErrorAux");
    CdsRptErrorAux->fieldDefs().add(QStringLiteral("TEX_EROR"), brisel::FieldType::Memo);

    QryGnDloge = designed<SClientDataSet>(this, "QryGnDloge");
    QryGnDloge->setProviderName(QStringLiteral("DtsPGnDloge"));
    QryGnDloge->setAutoApply(false);
    QryGnDloge->SetSQLQuery(QStringList{QStringLiteral("SELECT COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC, RMT_ERRO, TXT_ERRO"),
                                        QStringLiteral("FROM GN_DLOGE"), QStringLiteral("WHERE COD_EMPR = :PSM_COD_EMPR"),
                                        QStringLiteral("  AND RMT_LOGP = :PIN_RMT_LOGP"), QStringLiteral("ORDER BY RMT_ERRO")});
    QryGnDloge->params().add(QStringLiteral("PSM_COD_EMPR"), brisel::FieldType::SmallInt);
    QryGnDloge->params().add(QStringLiteral("PIN_RMT_LOGP"), brisel::FieldType::Integer);
}

void TDtmGnLibre::buildDivisionQueries()
{
    // Each division table is read whole when LocalQuerys first opens it and filtered in memory;
    // each filter drops the rows whose code at the dataset's own level is not positive.
    const auto divisionQuery = [this](const char *name, const char *text, const char *filter) {
        auto *q = designed<SClientDataSet>(this, name);
        q->setAutoApply(false);
        q->SetSQLQuery(QStringList{QLatin1String(text)});
        q->setFilter(QLatin1String(filter));
        q->setFiltered(true);
        return q;
    };
    QryPais = divisionQuery("QryPais", "select * from gn_paise", "cod_pais > 0");
    QryDpto = divisionQuery("QryDpto", "select  cod_pais,cod_dpto,nom_mpio from gn_divip where  cod_mpio =  0", "cod_dpto > 0");
    QryMpio = divisionQuery("QryMpio", "select   cod_pais,cod_dpto,cod_mpio,nom_mpio from gn_divip where   cod_mpio  >  0 and cod_loca = 0",
                            "cod_mpio > 0");
    QryLoca = divisionQuery("QryLoca", "select cod_pais,cod_dpto,cod_mpio,cod_loca,nom_mpio from gn_divip where cod_loca > 0", "cod_loca > 0");
}

TDtmGnLibre::~TDtmGnLibre()
{
    if (DtmGnLibre == this)
        DtmGnLibre = nullptr;
}

// ---- statements

QStringList TDtmGnLibre::afterConnectStatements(const QString &driverName)
{
    // Driver names are compared trimmed and upper-cased; MSSQL sessions get NOCOUNT off and
    // day-month-year dates, ORA sessions the DD/MM/YYYY date format, and any other driver nothing.
    const QString driver = driverName.trimmed().toUpper();
    if (driver == QLatin1String("MSSQL"))
        return {QStringLiteral("SET NOCOUNT OFF"), QStringLiteral("SET DATEFORMAT dmy")};
    if (driver == QLatin1String("ORA"))
        return {QStringLiteral("ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'")};
    return {};
}

QStringList TDtmGnLibre::appendStatementLines(const QString &driverName)
{
    QStringList lines{QStringLiteral(" UPDATE GN_DLOGE SET ")};
    // MSSQL casts the stored text before joining with + and CHAR; any other driver joins with ||
    // and CHR. Either way a new line is added to the row of the same company, session, user,
    // program and thread.
    if (driverName.trimmed().toUpper() == QLatin1String("MSSQL"))
        lines << QStringLiteral(" TXT_ERRO = CAST(TXT_ERRO AS NVARCHAR(MAX)) + CHAR(13) + CHAR(10) + :PST_TXT_ERRO ");
    else
        lines << QStringLiteral(" TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO ");
    lines << QStringLiteral(" WHERE COD_EMPR = :PSM_COD_EMPR ") << QStringLiteral("   AND RMT_LOGP = :PIN_RMT_LOGP ")
          << QStringLiteral("   AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA) ")
          << QStringLiteral("   AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG) ") << QStringLiteral("   AND RMT_THRD = :PIN_RMT_THRD ");
    return lines;
}

QStringList TDtmGnLibre::insertStatementLines(const QString &driverName)
{
    // Only ORA gets the RMT_ERRO column and its parameter, which writeLog binds to 0; on any other
    // driver the statement leaves RMT_ERRO out.
    const bool ora = driverName.trimmed().toUpper() == QLatin1String("ORA");
    QStringList lines{QStringLiteral(" INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, "),
                      QStringLiteral("                       COD_EMPR, RMT_LOGP, COD_USUA, "),
                      QStringLiteral("                       COD_PROG, FEC_PROC, "),
                      QStringLiteral("                       RMT_THRD, TXT_ERRO  ")};
    if (ora)
        lines << QStringLiteral(", RMT_ERRO ");
    lines << QStringLiteral(") ") << QStringLiteral(" VALUES (:PST_ACT_USUA, :PDT_ACT_HORA, :PST_ACT_ESTA, ")
          << QStringLiteral("         :PSM_COD_EMPR, :PIN_RMT_LOGP, :PST_COD_USUA, ") << QStringLiteral("         :PST_COD_PROG, :PDT_FEC_PROC, ")
          << QStringLiteral("         :PIN_RMT_THRD, :PST_TXT_ERRO  ");
    if (ora)
        lines << QStringLiteral(", :PIN_RMT_ERRO ");
    lines << QStringLiteral(") ");
    return lines;
}

void TDtmGnLibre::DBGnLibreAfterConnect(brisel::SqlConnection &sender)
{
    for (const QString &statement : afterConnectStatements(sender.driverName()))
        sender.execSQL(statement);
}

// ---- helpers

QString TDtmGnLibre::cleanDriverMessage(const QString &message)
{
    // Every occurrence of each marker is removed, ignoring case, wherever it appears in the
    // message.
    static const char *const markers[] = {"[Phys]", "[ODBC]", "[Microsoft]", "[SQL Server Native Client 10.0]",
                                          "[SQL Server Native Client 11.0]", "[SQL Server Native Client 12.0]", "[SQL Server]",
                                          "dbo.", "[Firedac]"};
    QString out = message;
    for (const char *m : markers)
        out.remove(QLatin1String(m), Qt::CaseInsensitive);
    return out;
}

QString TDtmGnLibre::errorLine(const QVariant &code, const QString &message)
{
    // A numeric code, or a string that parses as a number, is formatted with pattern "0"; other
    // values show their text, and a null code shows nothing. Example: code "abc" gives
    // "<b>abc:</b>", two blanks and the message.
    QString codeText;
    double number = 0;
    if (isNumericVariant(code))
        codeText = brisel::FormatFloat(QStringLiteral("0"), code.toDouble());
    else if (code.metaType().id() == QMetaType::QString && brisel::TryStrToFloat(code.toString(), number))
        codeText = brisel::FormatFloat(QStringLiteral("0"), number);
    else
        codeText = brisel::isNullValue(code) ? QString() : code.toString();
    return QStringLiteral("<b>") + codeText + QStringLiteral(":</b>  ") + message;
}

QString TDtmGnLibre::programFromExecutable()
{
    // The executable's file name with a trailing .exe dropped, ignoring case; used when no program
    // code is given.
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

QString TDtmGnLibre::driverOfLog() const
{
    // Empty while no log connection is set, so writeLog then treats the driver as one other than
    // ORA.
    return m_logDataBase ? m_logDataBase->driverName().trimmed().toUpper() : QString();
}

void TDtmGnLibre::resetClientList()
{
    // Both this and appendClientLine create the list when it is missing, so either can run first.
    if (!CdsRptErrores->active())
        CdsRptErrores->createDataSet();
    CdsRptErrores->emptyDataSet();
}

void TDtmGnLibre::appendClientLine(const QString &line)
{
    if (!CdsRptErrores->active())
        CdsRptErrores->createDataSet();
    CdsRptErrores->append();
    // A line longer than kMaxErrorLine is cut to fit the field.
    CdsRptErrores->fieldByName(QStringLiteral("TXT_ERRO"))->setValue(line.left(kMaxErrorLine));
    CdsRptErrores->post();
}

void TDtmGnLibre::moveQueriesTo(SDatabase *pDataBase)
{
    // Every SQL query of the module except the flag query follows the caller's connection.
    for (SQuery *q : {QryGnProgr, QryGnDlogeCount, QryGnDlogeIns, QryUpdGnDloge, QryInsGnDlogeCache, QryInsGnDloge, QryTemporal})
        q->setConnection(pDataBase);
}

// ---- error log

void TDtmGnLibre::startLog(const QString &pStNomProg, qint16 pSmCodigoEmpresa, qint32 pInSessionID, SDatabase *pDataBase,
                           const QString &pStCodUsua, const QDate &pDtFecProc, qint32 pInThreadID)
{
    // Turns the cache off (InicLogCache turns it back on afterwards), clears the error flag and
    // empties the client list. The user is taken only when none is set yet.
    gBoCacheLogErrores = false;
    if (gStCodUsua.trimmed().isEmpty())
        gStCodUsua = pStCodUsua;
    gStCodProg = pStNomProg;
    gSmCodigoEmpresa = pSmCodigoEmpresa;
    gBoIndErro = false;
    resetClientList();

    // Rows still cached from an earlier run carry that run's values: they go out before the queries
    // move, as a query that changes connection closes and would drop them.
    if (QryInsGnDlogeCache->active() && QryInsGnDlogeCache->changeCount() > 0)
        AplicarLogCache();
    m_logDataBase = pDataBase;
    moveQueriesTo(pDataBase);

    // An empty or blank program code falls back to the executable's name.
    if (gStCodProg.trimmed().isEmpty())
        gStCodProg = programFromExecutable();

    {
        CloseOnExit closer{QryGnProgr};
        setParam(QryGnProgr, "PSTCODPROG", gStCodProg);
        QryGnProgr->open();
        // A program missing from GN_PROGR throws before the session, thread and statements are
        // set; the stored code then replaces the given one, so later rows carry the master's
        // spelling.
        if (QryGnProgr->eof())
            throw brisel::Exception(QStringLiteral("Error al iniciar Log de Errores: El código de programa no ha sido encontrado en el maestro de programas."));
        gStCodProg = QryGnProgr->fieldByName(QStringLiteral("COD_PROG"))->asString().trimmed();
    }

    if (gDtFecProc != pDtFecProc)
        gDtFecProc = pDtFecProc;
    gInRmtLogP = pInSessionID;
    gInRmtThrd = pInThreadID;

    // A null connection gives an empty driver, and so the statements for drivers other than MSSQL
    // and ORA.
    const QString driver = pDataBase ? pDataBase->driverName() : QString();
    setLines(QryUpdGnDloge, appendStatementLines(driver));
    setLines(QryGnDlogeIns, insertStatementLines(driver));
}

void TDtmGnLibre::InicLog(const QString &pStNomProg, qint16 pSmCodigoEmpresa, qint32 pInSessionID, SDatabase *pDataBase,
                          const QString &pStCodUsua, const QDate &pDtFecProc, const QString &pStSqlQbe, qint32 pInThreadID)
{
    // The QBE text is accepted and not used.
    Q_UNUSED(pStSqlQbe)
    startLog(pStNomProg, pSmCodigoEmpresa, pInSessionID, pDataBase, pStCodUsua, pDtFecProc, pInThreadID);
}

void TDtmGnLibre::InicLogCache(const QString &pStNomProg, qint16 pSmCodigoEmpresa, qint32 pInSessionID, SDatabase *pDataBase,
                               const QString &pStCodUsua, const QDate &pDtFecProc, const QString &pStSqlQbe, qint32 pInThreadID)
{
    InicLog(pStNomProg, pSmCodigoEmpresa, pInSessionID, pDataBase, pStCodUsua, pDtFecProc, pStSqlQbe, pInThreadID);
    // Set after startLog, which clears it.
    gBoCacheLogErrores = true;
}

void TDtmGnLibre::InicLog()
{
    // This overload only empties the client list; the run's values stay as they are.
    resetClientList();
}

void TDtmGnLibre::writeLog(const QString &cutLineIn, const QString &fullLineIn)
{
    // An exception raised without a text reaches here as a null message: it is an empty line of the
    // log, never a NULL that later lines would be appended to.
    const QString cutLine = cutLineIn.isNull() ? QString(0, QChar()) : cutLineIn;
    const QString fullLine = fullLineIn.isNull() ? QString(0, QChar()) : fullLineIn;
    // Raises the error flag, then either appends cutLine to the cache or inserts fullLine
    // directly, in slices of kMaxErrorLine characters.
    gBoIndErro = true;
    const bool ora = driverOfLog() == QLatin1String("ORA");
    if (gBoCacheLogErrores) {
        if (!QryInsGnDlogeCache->active()) {
            QryInsGnDlogeCache->open();
            if (ora) // the engine numbers nothing there: the log writes 0
                QryInsGnDlogeCache->fieldByName(QStringLiteral("RMT_ERRO"))->setReadOnly(false);
        }
        QryInsGnDlogeCache->append();
        // If a field assignment or the post throws, the half-filled appended row is cancelled, so
        // the cache is not left in insert mode.
        struct CancelOnThrow {
            SQuery *q;
            ~CancelOnThrow()
            {
                if (q->inEditMode())
                    q->cancel();
            }
        } cancelOnThrow{QryInsGnDlogeCache};
        const auto set = [this](const char *name, const QVariant &value) {
            QryInsGnDlogeCache->fieldByName(QLatin1String(name))->setValue(value);
        };
        // the run's user whole, or the row is refused: a cut code escapes the clean-up's match
        QryInsGnDlogeCache->fieldByName(QStringLiteral("ACT_USUA"))->setAsWholeString(gStCodUsua);
        set("ACT_HORA", brisel::now());
        set("ACT_ESTA", QStringLiteral("A"));
        set("COD_EMPR", gSmCodigoEmpresa);
        set("RMT_LOGP", gInRmtLogP);
        QryInsGnDlogeCache->fieldByName(QStringLiteral("COD_USUA"))->setAsWholeString(gStCodUsua);
        set("COD_PROG", gStCodProg);
        set("FEC_PROC", gDtFecProc);
        if (ora)
            set("RMT_ERRO", 0);
        set("RMT_THRD", gInRmtThrd);
        set("TXT_ERRO", cutLine);
        QryInsGnDlogeCache->post();
        // Applied once kCacheBatch changes are pending; fewer rows wait for a later line, the next
        // startLog or an explicit AplicarLogCache.
        if (QryInsGnDlogeCache->changeCount() >= kCacheBatch)
            AplicarLogCache();
        return;
    }

    // Without the cache each line is a row of its own, as the cached log writes them: a run's text
    // that grew in one row cost more at every call and was lost from the first NULL on. A line longer
    // than a row holds goes on in the next rows, so nothing of it is cut.
    try {
        // A do-while, so an empty line still writes one row. Example: a line three times
        // kMaxErrorLine long plus one character becomes four rows, the last holding that one
        // character.
        qsizetype at = 0;
        do {
            setParam(QryGnDlogeIns, "PST_ACT_USUA", gStCodUsua);
            setParam(QryGnDlogeIns, "PDT_ACT_HORA", brisel::now());
            setParam(QryGnDlogeIns, "PST_ACT_ESTA", QStringLiteral("A"));
            setParam(QryGnDlogeIns, "PSM_COD_EMPR", gSmCodigoEmpresa);
            setParam(QryGnDlogeIns, "PIN_RMT_LOGP", gInRmtLogP);
            setParam(QryGnDlogeIns, "PST_COD_USUA", gStCodUsua);
            setParam(QryGnDlogeIns, "PST_COD_PROG", gStCodProg);
            setParam(QryGnDlogeIns, "PDT_FEC_PROC", gDtFecProc);
            setParam(QryGnDlogeIns, "PIN_RMT_THRD", gInRmtThrd);
            setParam(QryGnDlogeIns, "PST_TXT_ERRO", fullLine.mid(at, kMaxErrorLine));
            if (ora)
                setParam(QryGnDlogeIns, "PIN_RMT_ERRO", 0);
            QryGnDlogeIns->execSQL();
            at += kMaxErrorLine;
        } while (at < fullLine.size());
    } catch (brisel::Exception &e) {
        // Only brisel::Exception gets the prefix; the caught object's message is changed and the
        // same exception is rethrown.
        e.setMessage(QStringLiteral("Error GrabarLog: ") + e.message());
        throw;
    }
}

void TDtmGnLibre::GrabarLog(const QVariant &pVaCodigo, const QString &pStMenErro)
{
    // The cached log gets the line cut to kMaxErrorLine; the direct log gets the whole line, split
    // over rows.
    const QString line = errorLine(pVaCodigo, cleanDriverMessage(pStMenErro));
    writeLog(line.left(kMaxErrorLine), line);
}

void TDtmGnLibre::GrabarLogQ2(const QString &pStMenErro)
{
    // No code prefix; the same cleaned text goes to either path.
    const QString message = cleanDriverMessage(pStMenErro);
    writeLog(message, message);
}

void TDtmGnLibre::GrabarLogCli(const QVariant &pVaCodigo, const QString &pStMenErro)
{
    // Only the in-memory list is written, trimmed and with the code prefix; the flag is still
    // raised, so the run counts as having errors.
    const QString message = cleanDriverMessage(pStMenErro);
    gBoIndErro = true;
    appendClientLine(errorLine(pVaCodigo, message.trimmed()));
}

void TDtmGnLibre::GrabarLogQ2Cli(const QString &pStMenErro)
{
    const QString message = cleanDriverMessage(pStMenErro);
    gBoIndErro = true;
    appendClientLine(message.trimmed());
}

// True when nothing is pending or the rows were written; false when the query has no connection or
// the apply failed, in which case only this apply's work is undone. No error leaves the method.
bool TDtmGnLibre::AplicarLogCache()
{
    SQuery *cache = QryInsGnDlogeCache;
    if (!cache->active() || cache->changeCount() == 0)
        return true;
    brisel::SqlConnection *connection = cache->connection();
    if (!connection)
        return false;
    // A transaction the caller holds stays the caller's: the rows go under a savepoint inside it, so
    // that a refused row undoes only the rows of this apply and nothing of the caller's work.
    const bool callers = connection->inTransaction();
    bool opened = false, marked = false;
    try {
        if (callers) {
            connection->execSQL(QStringLiteral("SAVEPOINT ") + kSavepoint);
            marked = true;
        } else {
            connection->startTransaction();
            opened = true;
        }
        // Inside a transaction the dataset writes and keeps its log until it is told the rows are kept.
        if (cache->applyUpdates(0) == 0) {
            if (marked)
                connection->execSQL(QStringLiteral("RELEASE SAVEPOINT ") + kSavepoint);
            else
                connection->commit();
            // Runs only after the database commit, so a failing commit keeps the change log for
            // another apply.
            cache->commitUpdates();
            cache->close(); // the written rows need not stay in memory for the rest of the run
            return true;
        }
    } catch (...) {
    }
    try {
        if (marked) {
            connection->execSQL(QStringLiteral("ROLLBACK TO SAVEPOINT ") + kSavepoint);
            connection->execSQL(QStringLiteral("RELEASE SAVEPOINT ") + kSavepoint);
        } else if (opened) {
            connection->rollback();
        }
    } catch (...) {
    }
    return false;
}

// Loads the packet text into the auxiliary dataset and appends each TEX_EROR value to the client
// list, cut to kMaxErrorLine; lines already there are kept.
void TDtmGnLibre::CopiarErrores(const QString &pStErrores)
{
    const brisel::Packet packet = brisel::packetFromText(pStErrores);
    CdsRptErrorAux->close();
    CdsRptErrorAux->setData(packet);
    brisel::Field *text = CdsRptErrorAux->fieldByName(QStringLiteral("TEX_EROR"));
    for (CdsRptErrorAux->first(); !CdsRptErrorAux->eof(); CdsRptErrorAux->next())
        appendClientLine(text->asString());
}

void TDtmGnLibre::GenerarRptError(qint32 pInSessionID, SClientDataSet *pQryGnEmpre, bool pBoCliente)
{
    // pBoCliente is not used. The client list is created if needed but not emptied, and the log
    // rows are read for the run's company (gSmCodigoEmpresa) and the given session through the
    // company dataset's remote server.
    Q_UNUSED(pBoCliente)
    if (!pQryGnEmpre)
        throw brisel::Exception(QStringLiteral("Error al generar el reporte de errores: falta el conjunto de datos de la empresa."));
    if (!CdsRptErrores->active())
        CdsRptErrores->createDataSet();
    QryGnDloge->close();
    QryGnDloge->setRemoteServerFrom(*pQryGnEmpre);
    QryGnDloge->params().paramByName(QStringLiteral("PSM_COD_EMPR")).value = gSmCodigoEmpresa;
    QryGnDloge->params().paramByName(QStringLiteral("PIN_RMT_LOGP")).value = pInSessionID;
    QryGnDloge->open();

    TErrorReportData data;
    data.CdsRptErrores = CdsRptErrores;
    data.QryGnDloge = QryGnDloge;
    data.QryGnEmpre = pQryGnEmpre;
    data.GetValue = [this](const QString &name, QVariant &value) { RptErroresGetValue(name, value); };
    // A preview set through setErrorReportPreview receives the data instead of the report being
    // shown.
    if (reportPreview())
        reportPreview()(data);
    else
        errorreport::show(data);
}

void TDtmGnLibre::RptErroresGetValue(const QString &VarName, QVariant &Value)
{
    // Names match ignoring case; gStNomProg answers with the program code, and a title of a single
    // blank gives the default title. Unknown names leave Value unchanged.
    const auto is = [&VarName](const char *name) { return VarName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("gStCodUsua"))
        Value = gStCodUsua;
    else if (is("gStNomProg"))
        Value = gStCodProg;
    else if (is("gStTituloReporte"))
        Value = gStTituloRpt == QLatin1String(" ") ? QStringLiteral("Reporte Errores") : gStTituloRpt;
    else if (is("gStRptDefinicion"))
        Value = gStRptDefinicion;
}

void TDtmGnLibre::GrabarTitulo(const QString &pStMenErro)
{
    // Goes to the text file gTxArcErro with a trailing blank; nothing is written to the database.
    gTxArcErro.writeLine(pStMenErro + QLatin1Char(' '));
}

void TDtmGnLibre::CerrarLog(const QDateTime &pDtHorInic, QDateTime &pDtHorFina)
{
    // Only sets the end time to now; the start time is not used.
    Q_UNUSED(pDtHorInic)
    pDtHorFina = brisel::now();
}

// ---- flag log

void TDtmGnLibre::InicBanderas(const QString &pStArchivoBanderas, SDatabase *pDataBase, const QString &pStCodUsua, const QDate &pDtFecProc)
{
    // Creates the flag file's folder, throwing if it cannot, and makes a fresh flag query on the
    // module's own connection after deleting any earlier one. Program, user and date are filled
    // only where not set yet.
    const QString folder = QFileInfo(pStArchivoBanderas).absolutePath();
    if (!QDir().mkpath(folder))
        throw brisel::IOError(QStringLiteral("No fue posible crear la carpeta %1").arg(folder));
    moveQueriesTo(pDataBase);
    delete gQrTemporalB;
    gQrTemporalB = new SQuery(this);
    gQrTemporalB->setConnection(DBGnLibre);
    if (gStCodProg.isEmpty())
        gStCodProg = programFromExecutable();
    if (gStCodUsua.isEmpty())
        gStCodUsua = pStCodUsua;
    if (gDtFecProc != pDtFecProc)
        gDtFecProc = pDtFecProc;
    // Company, table and column from which GenerarBandera draws each RMT_FLAG through GenerarRMT.
    gDataIB = QVariantList{gSmCodigoEmpresa, QStringLiteral("GN_DLOGF"), QStringLiteral("RMT_FLAG")};
}

void TDtmGnLibre::GenerarBandera(const QString &pStMenBand)
{
    // The file line is written first; the database row needs the query made by InicBanderas,
    // without which the call throws.
    gTxArcBand.writeLine(pStMenBand);
    if (!gQrTemporalB)
        throw brisel::Exception(QStringLiteral("El registro de banderas no ha sido iniciado."));
    setLines(gQrTemporalB, {QStringLiteral(" INSERT INTO GN_DLOGF (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, "),
                            QStringLiteral("                      COD_USUA, COD_PROG, FEC_PROC, RMT_FLAG, TXT_FLAG) "),
                            QStringLiteral(" VALUES (:PSTACT_USUA, :PDTACT_HORA, :PSTACT_ESTA, :PSMCOD_EMPR, :PINRMT_LOGP, "),
                            QStringLiteral("         :PSTCOD_USUA, :PSTCOD_PROG, :PDTFEC_PROC, :PINRMT_FLAG, :PSTTXT_FLAG) ")});
    setParam(gQrTemporalB, "PSTACT_USUA", gStCodUsua);
    setParam(gQrTemporalB, "PDTACT_HORA", brisel::now());
    setParam(gQrTemporalB, "PSTACT_ESTA", QStringLiteral("A"));
    setParam(gQrTemporalB, "PSMCOD_EMPR", gSmCodigoEmpresa);
    setParam(gQrTemporalB, "PINRMT_LOGP", gInRmtLogP);
    setParam(gQrTemporalB, "PSTCOD_USUA", gStCodUsua);
    setParam(gQrTemporalB, "PSTCOD_PROG", gStCodProg);
    setParam(gQrTemporalB, "PDTFEC_PROC", gDtFecProc);
    setParam(gQrTemporalB, "PINRMT_FLAG", GenerarRMT(gDataIB));
    setParam(gQrTemporalB, "PSTTXT_FLAG", pStMenBand);
    gQrTemporalB->execSQL();
}

// Closes the flag file only while it is marked open, then deletes the flag query; GenerarBandera
// throws until InicBanderas runs again.
void TDtmGnLibre::CerrarBanderas(const QDateTime &pDtHorInic, const QDateTime &pDtHorFina)
{
    Q_UNUSED(pDtHorInic)
    Q_UNUSED(pDtHorFina)
    if (gBoBanderasAbierto)
        gTxArcBand.close();
    gBoBanderasAbierto = false;
    delete gQrTemporalB;
    gQrTemporalB = nullptr;
}

// ---- counters

qint32 TDtmGnLibre::GenerarRMT(const QVariant &pDataIn)
{
    // Takes the company, table and column; the new number is one more than the larger of the
    // stored counter and the column's highest value for that company, and it is stored before the
    // commit. Example: a stored 40 and a table maximum of 57 give 58, which GN_CORMT then holds;
    // with no row and no data the result is 1 and the row is inserted.
    const QVariantList items = pDataIn.toList();
    // Fewer than three items throw; items beyond the third are ignored.
    if (items.size() < 3)
        throw brisel::Exception(QStringLiteral("GenerarRMT: se esperan la empresa, la tabla y la columna."));
    const qint16 company = qint16(items.at(0).toInt());
    const QString table = items.at(1).toString();
    const QString column = items.at(2).toString();
    // The names are spliced into the statement: they must be plain names, whoever chose them.
    if (!brisel::sql::isValidIdentifier(table) || !brisel::sql::isValidIdentifier(column))
        throw brisel::Exception(QStringLiteral("GenerarRMT: nombre de tabla o columna no válido."));

    QSqlDatabase db = DBGnLibre->database();
    const CounterLocking locking = counterLockingFor(db.driverName());
    // Inside a transaction the caller holds, the counter's work is a savepoint of it and the row lock
    // lasts until the caller ends it; otherwise the call is its own transaction.
    const bool callers = DBGnLibre->inTransaction();

    // Retries only a failed insert of the first row, up to kCounterAttempts; any other failure is
    // thrown at once. Each attempt's transaction or savepoint is rolled back by the
    // CounterTransaction destructor before the next attempt.
    for (int attempt = 1;; ++attempt) {
        bool inserting = false;
        try {
            CounterTransaction tx(db, locking, callers);
            QSqlQuery q = runCounterStatement(db, QStringLiteral(" SELECT RMT_MAXI  FROM GN_CORMT  WHERE (COD_EMPR = :P_COD_EMPR) AND  (UPPER (NOM_TABL) = UPPER (:P_NOM_TABL)) ")
                                                      + locking.rowLock,
                                              {{QStringLiteral("P_COD_EMPR"), company}, {QStringLiteral("P_NOM_TABL"), table}});
            const bool hasRow = q.next();
            const QVariant stored = hasRow ? q.value(0) : QVariant();
            // Releases the result before the same connection runs the next statement.
            q.finish();

            q = runCounterStatement(db, QStringLiteral(" SELECT MAX (") + column + QStringLiteral(") AS SECUENCIAL ") + QStringLiteral(" FROM ") + table
                                        + QStringLiteral(" WHERE (COD_EMPR = :P_COD_EMPR) "),
                                    {{QStringLiteral("P_COD_EMPR"), company}});
            const QVariant highest = q.next() ? q.value(0) : QVariant();
            q.finish();

            qint64 n = brisel::isNullValue(stored) ? 0 : stored.toLongLong();
            if (!brisel::isNullValue(highest) && highest.toLongLong() > n)
                n = highest.toLongLong();
            n += 1;

            const QList<std::pair<QString, QVariant>> values{{QStringLiteral("P_RMT_MAXI"), qint32(n)},
                                                             {QStringLiteral("P_COD_EMPR"), company},
                                                             {QStringLiteral("P_NOM_TABL"), table}};
            // A row whose counter is empty is brought up to date, not doubled by a second row.
            if (hasRow) {
                runCounterStatement(db, QStringLiteral(" UPDATE GN_CORMT SET RMT_MAXI = :P_RMT_MAXI  WHERE (COD_EMPR = :P_COD_EMPR) AND  (UPPER (NOM_TABL) = UPPER (:P_NOM_TABL)) "),
                                    values);
            } else {
                inserting = true;
                runCounterStatement(db, QStringLiteral(" INSERT INTO GN_CORMT  VALUES (:P_COD_EMPR, UPPER (:P_NOM_TABL), :P_RMT_MAXI) "), values);
            }
            tx.commit();
            // The number is cut to 32 bits both here and in the stored value.
            return qint32(n);
        } catch (const brisel::Exception &) {
            // Two first calls for one table both find no row; the key lets one insert win, and the
            // other, once rolled back, finds that row and takes the update road.
            if (!inserting || attempt >= kCounterAttempts)
                throw;
        }
    }
}

// ---- clean-up of a run

void TDtmGnLibre::runCleanUp(brisel::RemoteConnection *connection, const QString &sql, const QVariantList &values, const QString &failure)
{
    // The statement and its values go to the application server's EjecutarSQL in one list; a
    // result of 1 throws the failure prefix followed by the third argument's text.
    if (!connection)
        throw brisel::Exception(failure + QStringLiteral("no hay conexión con el servidor de aplicaciones."));
    QVariantList input{sql};
    input << values;
    QVariantList args{QVariant(input), QVariant(QVariantList()), QVariant(QString())};
    if (connection->appServer()->call(QStringLiteral("EjecutarSQL"), args).toInt() == 1)
        throw brisel::Exception(failure + args.value(2).toString());
}

void TDtmGnLibre::LimpiarLogErrores(brisel::RemoteConnection *pDcomCnction, qint16 pSmCodEmpr, qint32 pInSessionID,
                                    const QString &pStCodUsua, const QString &pStCodProg)
{
    // The values are trimmed and upper-cased. GN_DLOGE's rows are deleted first; a failure there
    // throws before GN_LOGPR is touched.
    const QVariantList values{pSmCodEmpr, pInSessionID, pStCodUsua.trimmed().toUpper(), pStCodProg.trimmed().toUpper()};
    runCleanUp(pDcomCnction,
               QStringLiteral(" DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))) "),
               values, QStringLiteral("Error al Borrar el Detalle del Log de Errores: "));
    runCleanUp(pDcomCnction,
               QStringLiteral(" DELETE FROM GN_LOGPR  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))) "),
               values, QStringLiteral("Error al Borrar el Log de Errores: "));
}

void TDtmGnLibre::LimpiarRegistroProc(brisel::RemoteConnection *pDcomCnction, qint16 pSmCodEmpr, qint32 pInSessionID,
                                      const QString &pStCodUsua, const QString &pStCodProg)
{
    // The values are listed in the order of the statement's marks (program, user, session,
    // company), and they are not trimmed.
    const QVariantList values{pStCodProg, pStCodUsua, pInSessionID, pSmCodEmpr};
    const QString failure = QStringLiteral("Error al Borrar el Registro del Proceso: ");
    for (const char *table : {"GN_RGPRO", "GN_TOTRG"}) {
        runCleanUp(pDcomCnction,
                   QStringLiteral(" DELETE FROM %1  WHERE (UPPER(COD_PROG) = UPPER(:PST_COD_PROG))    AND (UPPER(COD_USUA) = UPPER(:PST_COD_USUA))    AND (RMT_IPRO = :PIN_RMT_IPRO)    AND (COD_EMPR = :PSM_COD_EMPR) ")
                       .arg(QLatin1String(table)),
                   values, failure);
    }
}

// ---- political division

void TDtmGnLibre::LocalQuerys(brisel::RemoteConnection *DComConnection, const QVariant &Pais, const QVariant &Dpto, const QVariant &Mpio,
                              const QVariant &Loca, QString &NomPais, QString &NomDpto, QString &NomMpio, QString &NomLoca)
{
    // The whole tables stay in the module: a dataset opened once is reused as it is.
    for (SClientDataSet *q : {QryPais, QryDpto, QryMpio, QryLoca}) {
        // An open dataset is neither refreshed nor moved, so DComConnection is used only for
        // tables not yet open.
        if (q->active())
            continue;
        q->setRemoteServer(DComConnection);
        q->setProviderName(QStringLiteral("DtsPTemporal"));
        q->open();
    }
    const QString missing = QStringLiteral("NO EXISTE");
    // CHAR columns come back padded on some engines: the names are given without the padding.
    const auto name = [](SClientDataSet *q, const char *field) {
        QString text = q->fieldByName(QLatin1String(field))->asString();
        while (text.endsWith(u' '))
            text.chop(1);
        return text;
    };
    // Each name comes from locate on the filtered in-memory table; an unmatched country,
    // department or municipality reads NO EXISTE, and department and municipality names both come
    // from nom_mpio.
    NomPais = QryPais->locate(QStringLiteral("cod_pais"), Pais) ? name(QryPais, "nom_pais") : missing;
    NomDpto = QryDpto->locate(QStringLiteral("cod_pais;cod_dpto"), QVariantList{Pais, Dpto}) ? name(QryDpto, "nom_mpio") : missing;
    NomMpio = QryMpio->locate(QStringLiteral("cod_pais;cod_dpto;cod_mpio"), QVariantList{Pais, Dpto, Mpio}) ? name(QryMpio, "nom_mpio")
                                                                                                        : missing;
    // The locality stays empty when Loca is null, or when it is 0 and not found.
    NomLoca.clear();
    if (!brisel::isNullValue(Loca)) {
        if (QryLoca->locate(QStringLiteral("cod_pais;cod_dpto;cod_mpio;cod_loca"), QVariantList{Pais, Dpto, Mpio, Loca}))
            NomLoca = name(QryLoca, "nom_mpio");
        else if (Loca.toInt() != 0)
            NomLoca = missing;
    }
}

void TDtmGnLibre::DiviPol(brisel::RemoteConnection *pDcomCnction, brisel::DataSet *pDataSet, const QVariantList &pValores,
                          const QStringList &pCampos)
{
    if (!pDcomCnction || !pDataSet)
        throw brisel::Exception(QStringLiteral("Error asignando División Política: faltan la conexión o el conjunto de datos."));
    QVariantList input;
    // Null inputs are sent as 0.
    for (const QVariant &v : pValores)
        input << (brisel::isNullValue(v) ? QVariant(0) : v);
    QVariantList args{QVariant(input), QVariant(QVariantList()), QVariant(QString())};
    // A nonzero result throws the server's message; an answer with fewer values than pCampos
    // throws before any field is written, and extra values are ignored.
    if (pDcomCnction->appServer()->call(QStringLiteral("DiviPol"), args).toInt() != 0)
        throw brisel::Exception(args.value(2).toString());
    const QVariantList output = args.value(1).toList();
    // Every field gets a value or none does: a short answer must not leave half the fields written.
    if (output.size() < pCampos.size())
        throw brisel::Exception(QStringLiteral("Error asignando División Política: el servidor devolvió %1 valores para %2 campos.")
                                    .arg(output.size())
                                    .arg(pCampos.size()));
    QList<brisel::Field *> fields;
    for (const QString &f : pCampos)
        fields << pDataSet->fieldByName(f);
    for (int i = 0; i < fields.size(); ++i)
        fields.at(i)->setValue(output.at(i).toString());
}
