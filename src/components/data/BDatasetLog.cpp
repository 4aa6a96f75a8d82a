/*
 * Builds the audit trail. SetDataSet makes a log dataset on GN_LOGBO that matches the watched
 * dataset's class and splices in three handlers through EditEventChain. BeforeEditCallBack stores
 * a RecordSnapshot. BeforePostCallBack compares each data field with it and CreateLog writes an
 * "E" row with the chosen lines, while BeforeDeleteCallBack writes a "D" row with every data
 * field. Before each row, prepare() checks the connection, table, user, keys and machine data. A
 * timer, started by each row, switches itself off after CloseTime ms with no new row.
 */
#include "components/data/BDatasetLog.h"

#include "components/data/AuditWatch.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SQuery.h"
#include "platform/core/Clock.h"
#include "platform/core/Exceptions.h"
#include "platform/core/HostInfo.h"
#include "platform/data/ClientDataSet.h"
#include "platform/sql/SqlStatement.h"

#include <QTimer>

using brisel::ClientDataSet;
using brisel::DataSetEvent;
using brisel::DataSetState;
using brisel::Exception;
using brisel::Field;
using brisel::FieldKind;
using brisel::FieldType;
using namespace brisel::audit;

namespace {

// WHERE 1 = 0 opens the log table with its columns and no rows, which is enough to append one.
const QString kLogCommand = QStringLiteral("SELECT * FROM GN_LOGBO WHERE 1 = 0");
const QString kReadOnlyQuery = QStringLiteral("La consulta para las pistas de Auditoría debe ser modificable y de una sola tabla");
const QString kNoMainTable = QStringLiteral("La consulta no tiene asignada la tabla principal");

} // namespace

TBDatasetLog::TBDatasetLog(QObject *owner) : QObject(owner), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &TBDatasetLog::TimerOnTimer);
    m_enabled = true;
    // Threshold and interval both start at 60,000 ms; the timer itself starts only with the first
    // row.
    SetCloseTime(60000);
}

TBDatasetLog::~TBDatasetLog()
{
    unhook();
}

bool TBDatasetLog::timerActive() const
{
    return m_timer->isActive();
}

int TBDatasetLog::timerInterval() const
{
    return m_timer->interval();
}

void TBDatasetLog::SetDataSet(brisel::DataSet *value)
{
    // Cached table, key and snapshot data is dropped only when the dataset really changes; the log
    // dataset is still rebuilt and attach called for the same dataset, where attach leaves the
    // chain as it is.
    if (value != m_dataSet) {
        // what was worked out for the previous dataset does not hold for this one
        m_tableName.clear();
        m_fieldsPrimaryKey.clear();
        m_fieldsPrimaryKeyVerified = false;
        m_snapshot.invalidate();
    }
    m_dataSet = value;
    // m_cds is a QPointer, so a log dataset already destroyed reads as null here and delete does
    // nothing.
    delete m_cds.data();
    m_cds = nullptr;
    createLogDataSet(value);
    hook(value);
}

void TBDatasetLog::createLogDataSet(brisel::DataSet *value)
{
    if (!value)
        return;
    // SClientDataSet is tested before ClientDataSet because it is one too (CreateLog casts it to
    // ClientDataSet); in the other order it would get a plain log.
    if (qobject_cast<SClientDataSet *>(value)) {
        auto *cds = new SClientDataSet(this);
        cds->setCommandText(kLogCommand);
        cds->setAutoApply(true);
        // the user never saw this row: a refusal stops the operation instead of asking what to do
        cds->onReconcileError().set(
            [cds](brisel::DataSet &ds, brisel::ReconcileError &e, brisel::UpdateKind kind, brisel::ReconcileAction &action) {
                cds->BriselReconcileError(ds, e, kind, action);
            },
            this);
        m_cds = cds;
    } else if (qobject_cast<ClientDataSet *>(value)) {
        auto *cds = new ClientDataSet(this);
        cds->setCommandText(kLogCommand);
        // A plain client dataset's reconcile error is thrown as a DatabaseError carrying the
        // server's message instead of being resolved.
        cds->onReconcileError().set(
            [](brisel::DataSet &, brisel::ReconcileError &e, brisel::UpdateKind, brisel::ReconcileAction &) {
                throw brisel::DatabaseError(e.message());
            },
            this);
        m_cds = cds;
    } else if (qobject_cast<SQuery *>(value)) {
        auto *query = new SQuery(this);
        // The query log gets its connection from the watched query in VerifyDatabase, before every
        // row.
        query->sql()->setText(kLogCommand);
        m_cds = query;
    }
}

void TBDatasetLog::hook(brisel::DataSet *dataSet)
{
    // Attached again (the master forms do it at every showing), the chain stays as it is.
    m_chain.attach(
        dataSet, [this](brisel::DataSet &ds) { BeforeDeleteCallBack(ds); }, [this](brisel::DataSet &ds) { BeforeEditCallBack(ds); },
        [this](brisel::DataSet &ds) { BeforePostCallBack(ds); });
}

void TBDatasetLog::unhook()
{
    m_chain.detach();
}

void TBDatasetLog::BeforeEditCallBack(brisel::DataSet &dataSet)
{
    // The kept handler runs first; if it throws, no snapshot is taken and the edit stops.
    m_chain.callKeptBeforeEdit(dataSet);
    if (!m_enabled) {
        // A disabled edit must not leave an older snapshot behind, or compare would read another
        // edit's texts.
        m_snapshot.invalidate();
        return;
    }
    m_snapshot.take(dataSet);
}

void TBDatasetLog::BeforePostCallBack(brisel::DataSet &dataSet)
{
    m_chain.callKeptBeforePost(dataSet);
    // Only posts in Edit state are logged, so a post in any other state, an insert among them,
    // writes no row.
    if (!m_enabled || dataSet.state() != DataSetState::Edit)
        return;
    // prepare resets m_empleado, so it must run before the loop that reads the employee field.
    prepare(true);
    QStringList lines;
    const QList<Field *> &fields = dataSet.fields();
    for (int i = 0; i < fields.size(); ++i) {
        const Field &f = *fields.at(i);
        if (f.fieldKind() != FieldKind::Data)
            continue;
        // An edit begun while disabled has no snapshot of its own: the record as it was read stands in.
        const RecordSnapshot::Comparison c = m_snapshot.compare(i, f);
        // A field is written when its text (or binary value) changed, when it is in the primary or
        // unique index or the dataset's key, or when FieldsToReportOnEdit names it; an unchanged
        // record still carries its key fields.
        if (c.changed || FieldIsPrimaryKey(f) || f.inKey() || FieldHasToBeReportOnEdit(f))
            lines.append(RecordSnapshot::editLine(f, c));
        if (isEmployee(f))
            m_empleado = f.asFloat();
    }
    // With no lines at all the row is still written, with empty text.
    CreateLog(QLatin1Char('E'), joinLines(lines));
    SetLastTimePosted();
}

void TBDatasetLog::BeforeDeleteCallBack(brisel::DataSet &dataSet)
{
    m_chain.callKeptBeforeDelete(dataSet);
    if (!m_enabled)
        return;
    // Deletions need no key list: every data field goes in as "<display name> = <text>".
    prepare(false);
    QStringList lines;
    for (const Field *f : dataSet.fields()) {
        if (f->fieldKind() == FieldKind::Data)
            lines.append(f->displayName() + QStringLiteral(" = ") + fieldText(*f));
        if (isEmployee(*f))
            m_empleado = f->asFloat();
    }
    CreateLog(QLatin1Char('D'), joinLines(lines));
    SetLastTimePosted();
}

void TBDatasetLog::prepare(bool withKeys)
{
    // The table name is worked out once per dataset (SetDataSet clears it), while the connection,
    // user check and machine data are renewed for every row.
    VerifyDatabase();
    if (m_tableName.isEmpty())
        VerifyTableName();
    VerifyUserName();
    if (withKeys)
        VerifyFieldsPrimaryKey();
    VerifyDatMachine();
    m_empleado = 0;
}

void TBDatasetLog::VerifyDatabase()
{
    brisel::DataSet *ds = m_dataSet;
    // A log dataset destroyed elsewhere (m_cds null) is made again before use.
    if (ds && !m_cds)
        createLogDataSet(ds);
    if (auto *watched = qobject_cast<ClientDataSet *>(ds)) {
        auto *log = qobject_cast<ClientDataSet *>(m_cds.data());
        // raiseNoProgramming never returns, so log is not null below.
        if (!log)
            raiseNoProgramming(ds);
        log->setProviderName(QStringLiteral("DtsPTemporal"));
        log->setRemoteServerFrom(*watched);
        return;
    }
    if (auto *watched = qobject_cast<SQuery *>(ds)) {
        auto *log = qobject_cast<SQuery *>(m_cds.data());
        if (!log)
            raiseNoProgramming(ds);
        // Assigned only when different, so an unchanged connection is not set again for every row.
        if (log->connection() != watched->connection())
            log->setConnection(watched->connection());
        if (log->connectionName() != watched->connectionName())
            log->setConnectionName(watched->connectionName());
        return;
    }
    // Any other dataset class, or none, cannot be logged.
    raiseNoProgramming(ds);
}

void TBDatasetLog::VerifyTableName()
{
    brisel::DataSet *ds = m_dataSet;
    if (auto *s = qobject_cast<SClientDataSet *>(ds)) {
        if (s->readOnly())
            throw Exception(kReadOnlyQuery);
        const QString name = s->SMainTable().trimmed();
        if (name.isEmpty())
            throw Exception(kNoMainTable);
        m_tableName = name;
    } else if (auto *c = qobject_cast<ClientDataSet *>(ds)) {
        if (c->readOnly())
            throw Exception(kReadOnlyQuery);
        // the whole name of the first table of the top-level FROM, whatever its length
        const brisel::sql::SqlStatement st(c->commandText());
        const brisel::sql::TableRef t = st.firstTable();
        // An unparsable command, a derived table or a blank name all refuse the log with the same
        // message.
        if (!st.isValid() || t.subquery || t.name.trimmed().isEmpty())
            throw Exception(kNoMainTable);
        m_tableName = t.name.trimmed();
    } else if (auto *q = qobject_cast<SQuery *>(ds)) {
        // A query must be live and writable; readOnly set or requestLive off raises the read-only
        // message.
        if (q->updateOptions().readOnly || !q->updateOptions().requestLive)
            throw Exception(kReadOnlyQuery);
        const QString name = q->SMainTable().trimmed();
        if (name.isEmpty())
            throw Exception(QStringLiteral("BDataSetLog: ") + kNoMainTable);
        m_tableName = name;
    }
}

void TBDatasetLog::VerifyUserName()
{
    if (m_usuario.isEmpty())
        throw Exception(QStringLiteral("No se ha asignado el campo usuario para las pistas de Auditoria"));
}

void TBDatasetLog::VerifyFieldsPrimaryKey()
{
    // Worked out once per dataset: the flag also keeps a dataset with no primary or unique index
    // from searching again on later posts.
    if (m_fieldsPrimaryKeyVerified)
        return;
    m_fieldsPrimaryKeyVerified = true;
    const brisel::IndexDef *index = m_dataSet ? m_dataSet->indexDefs().primaryOrUnique() : nullptr;
    m_fieldsPrimaryKey = index ? index->fields.toUpper() : QString();
}

void TBDatasetLog::VerifyDatMachine()
{
    m_nmbMachine = brisel::machineName();
    m_dipMachine = brisel::localIPAddress().trimmed();
}

bool TBDatasetLog::FieldIsPrimaryKey(const Field &field) const
{
    // A substring test on the uppercased list: with key fields text COD_EMPL;FECHA a field FECHA
    // counts, and so does a field named COD.
    return !m_fieldsPrimaryKey.isEmpty() && m_fieldsPrimaryKey.contains(field.fieldName().toUpper());
}

bool TBDatasetLog::FieldHasToBeReportOnEdit(const Field &field) const
{
    // The same substring test against the uppercased FieldsToReportOnEdit text.
    return !m_fieldsToReportOnEdit.isEmpty() && m_fieldsToReportOnEdit.toUpper().contains(field.fieldName().toUpper());
}

QDateTime TBDatasetLog::logDateTime() const
{
    // Client datasets ask their application server for the time; a QDate answer becomes the start
    // of that day, and anything else is read as a QDateTime. Every other dataset uses the local
    // clock.
    if (auto *watched = qobject_cast<ClientDataSet *>(m_dataSet.data())) {
        QVariantList args;
        const QVariant v = watched->appServer()->call(QStringLiteral("BuscarFechaServidor"), args);
        if (v.metaType().id() == QMetaType::QDate)
            return v.toDate().startOfDay();
        return v.toDateTime();
    }
    return brisel::now();
}

void TBDatasetLog::CreateLog(QChar kind, const QString &text)
{
    brisel::DataSet *log = m_cds;
    if (!log)
        raiseNoProgramming(m_dataSet);
    // Reopening runs the empty-result command again, so append starts on a log with no rows left
    // from an earlier call.
    log->close();
    log->open();
    log->append();
    // by name: other writers of the table know its columns by name, and some leave the employee out
    log->fieldByName(QStringLiteral("LOG_TIPO"))->setValue(QString(kind));
    log->fieldByName(QStringLiteral("LOG_USUA"))->setValue(m_usuario);
    log->fieldByName(QStringLiteral("LOG_FECH"))->setValue(logDateTime());
    log->fieldByName(QStringLiteral("LOG_TABL"))->setValue(m_tableName);
    log->fieldByName(QStringLiteral("LOG_REGI"))->setValue(text);
    log->fieldByName(QStringLiteral("LOG_IPDI"))->setValue(m_dipMachine);
    log->fieldByName(QStringLiteral("LOG_TERM"))->setValue(m_nmbMachine);
    // COD_EMPL is written only when the log table has that column.
    if (Field *employee = log->findField(QStringLiteral("COD_EMPL")))
        employee->setValue(m_empleado);

    // The row goes to the server with the record's own change: the trail never tells of a change the
    // server did not keep, nor keeps a change without its row.
    if (auto *logCds = qobject_cast<ClientDataSet *>(log); logCds && carryWithChange(*logCds, m_dataSet)) {
        // The row now waits in the watched dataset, so the log dataset is closed without sending
        // anything.
        logCds->close();
        return;
    }
    if (qobject_cast<SClientDataSet *>(log)) {
        // the post applies the row at once and raises what the server refused
        log->post();
        try {
            static_cast<ClientDataSet *>(log)->applyUpdates(-1);
        } catch (const Exception &) {
            // nothing is left to send after a successful post
        }
    } else if (auto *cds = qobject_cast<ClientDataSet *>(log)) {
        // Posted and applied at once; a refusal is rethrown with the log dataset's object name and
        // ": " in front of the server's message.
        cds->post();
        // a row the server refused must not pass for written: the user's operation stops
        try {
            cds->applyUpdates(-1);
        } catch (const Exception &e) {
            throw Exception(cds->objectName() + QStringLiteral(": ") + e.message());
        }
    } else {
        // An SQuery log posts straight away, ahead of the watched record's own post.
        log->post();
    }
}

void TBDatasetLog::SetCloseTime(int ms)
{
    m_closeTime = ms;
    m_timer->setInterval(ms);
}

// Each row restarts the quiet period; the timer is started only when it is off, so its ticks keep
// their phase.
void TBDatasetLog::SetLastTimePosted()
{
    m_lastTimePosted = brisel::now();
    if (!m_timer->isActive())
        m_timer->start();
}

void TBDatasetLog::TimerOnTimer()
{
    // The gap must exceed CloseTime: with 60,000 ms for both, a row at 0 and a tick at 60,000
    // leave the timer running, and the tick at 120,000 stops it.
    if (m_lastTimePosted.msecsTo(brisel::now()) > m_closeTime)
        m_timer->stop();
}
