/*
 * Keeps a per-field audit trail of one watched client dataset. A delete writes one log row
 * carrying the whole record text. An edit writes one row per changed data field, plus one alert
 * note per recipient when the alert table names the user, the program and the field. SetDataSet
 * chains the dataset's three before-events: before-edit snapshots the record, and before-post
 * compares the record against that snapshot. The rows then go with the record's change, or wait in
 * m_pending until the dataset's saved signal. A timer starts after each written row and stops
 * itself once CloseTime ms pass without a new one.
 */
#include "components/data/BLogCampo.h"

#include "components/data/SClientDataSet.h"
#include "platform/core/Clock.h"
#include "platform/core/Exceptions.h"
#include "platform/core/HostInfo.h"
#include "platform/sql/SqlStatement.h"

#include <QTimer>

using brisel::DataSetState;
using brisel::Exception;
using brisel::Field;
using brisel::FieldKind;
using namespace brisel::audit;

namespace {

const QString kTemporal = QStringLiteral("DtsPTemporal");
// WHERE 1 = 0 opens the log table with its columns but no rows, so append has a structure to fill
// without fetching any earlier log rows.
const QString kLogCommand = QStringLiteral("SELECT * FROM GN_LOGCA WHERE 1 = 0");
// Read whole once and kept open; alertDue looks up a user and program, and optionally a field, in
// it.
const QString kAlertCommand = QStringLiteral("SELECT COD_USUA,COD_PROG,COD_CAMP FROM GN_PRONC ");
const QString kNoteCommand = QStringLiteral("SELECT FOR_NOTA,RMT_NOTA,CON_CAMP,ALE_NOTA,TIP_ALER,FEC_ALER,CUM_ALER,TEM_NOTA,PRI_ALER,COR_ALER, ")
                             + QStringLiteral("USU_NOTA,USU_ALTE,FEC_NOTA,DES_NOT1,DES_NOT2,DES_NOT3,DES_NOT4,DES_NOT5,MOS_NOTA,LIT_NOTA, ")
                             + QStringLiteral("ACT_USUA,ACT_HORA,ACT_ESTA FROM GN_NOTAS WHERE 1 = 0");
// Every user this returns gets its own note for each alert written.
const QString kRecipientCommand = QStringLiteral("SELECT COD_USUA FROM GN_USUAR WHERE TIP_USUA = 'D' AND EST_USUA = 'A'");

// Case-insensitive. changedFields leaves these columns out of the per-field rows, but
// BeforePostCallBack still puts them into the edit text when they changed.
bool isAuditColumn(const Field &f)
{
    const QString name = f.fieldName().toUpper();
    return name == QLatin1String("ACT_USUA") || name == QLatin1String("ACT_HORA") || name == QLatin1String("ACT_ESTA");
}

void setValue(brisel::DataSet &ds, const char *column, const QVariant &value)
{
    ds.fieldByName(QString::fromLatin1(column))->setValue(value);
}

// A refused row waits in the dataset's change log; closing drops it, so that nothing of it is sent
// with a later row.
void dropPending(SClientDataSet &ds)
{
    if (ds.inEditMode())
        ds.cancel();
    ds.close();
}

} // namespace

TBLogCampo::TBLogCampo(QObject *owner) : QObject(owner)
{
    // The timer must exist before SetCloseTime below, which sets its interval.
    m_cQuery = makeDataSet(kLogCommand);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &TBLogCampo::TimerOnTimer);
    m_cQryca = makeDataSet(kAlertCommand);
    m_cQryno = makeDataSet(kNoteCommand);
    m_cQryUs = makeDataSet(kRecipientCommand);
    m_enabled = true;
    SetCloseTime(60000);
}

TBLogCampo::~TBLogCampo()
{
    m_chain.detach();
}

SClientDataSet *TBLogCampo::makeDataSet(const QString &command)
{
    // Parented to this component, so it is deleted with it.
    auto *ds = new SClientDataSet(this);
    ds->setCommandText(command);
    // the user never saw these rows: a refusal stops the operation instead of asking what to do
    ds->onReconcileError().set(
        [ds](brisel::DataSet &d, brisel::ReconcileError &e, brisel::UpdateKind kind, brisel::ReconcileAction &action) {
            ds->BriselReconcileError(d, e, kind, action);
        },
        this);
    return ds;
}

bool TBLogCampo::timerActive() const
{
    return m_timer->isActive();
}

int TBLogCampo::timerInterval() const
{
    return m_timer->interval();
}

void TBLogCampo::SetDataSet(brisel::DataSet *value)
{
    // Table name and snapshot survive only when the same dataset is set again.
    if (value != m_dataSet) {
        // what was worked out for the previous dataset does not hold for this one
        m_tableName.clear();
        m_snapshot.invalidate();
    }
    m_dataSet = value;
    disconnect(m_savedConnection);
    // Runs even for the same dataset, so an edit still waiting for its save is dropped here.
    m_pending.reset();
    // Only an SClientDataSet reports its save, so only then is watchedSaved connected.
    if (auto *watched = qobject_cast<SClientDataSet *>(value))
        m_savedConnection = connect(watched, &SClientDataSet::saved, this, &TBLogCampo::watchedSaved);
    m_chain.attach(
        value, [this](brisel::DataSet &ds) { BeforeDeleteCallBack(ds); }, [this](brisel::DataSet &ds) { BeforeEditCallBack(ds); },
        [this](brisel::DataSet &ds) { BeforePostCallBack(ds); });
}

void TBLogCampo::BeforeEditCallBack(brisel::DataSet &dataSet)
{
    // The kept handler runs first, so its throw stops the edit before any snapshot is taken.
    m_chain.callKeptBeforeEdit(dataSet);
    if (!m_enabled) {
        // A snapshot left from an earlier record would otherwise be compared by a later post made
        // after re-enabling.
        m_snapshot.invalidate();
        return;
    }
    m_snapshot.take(dataSet);
}

void TBLogCampo::BeforePostCallBack(brisel::DataSet &dataSet)
{
    // Rows left here by a save the server refused are discarded, so the corrected save writes them
    // once, from its own comparison.
    m_pending.reset();
    m_chain.callKeptBeforePost(dataSet);
    // Only an edit of an existing record is logged; a post in any other state writes nothing.
    if (!m_enabled || dataSet.state() != DataSetState::Edit)
        return;
    // Throws when the server, the dataset or the user is missing, which stops the post.
    prepare();
    QStringList lines;
    const QList<Field *> &fields = dataSet.fields();
    for (int i = 0; i < fields.size(); ++i) {
        const Field &f = *fields.at(i);
        if (f.fieldKind() != FieldKind::Data)
            continue;
        // The snapshot is compared by field position, so the field list must be in the order it
        // had at before-edit.
        const RecordSnapshot::Comparison c = m_snapshot.compare(i, f);
        // Fields named in FieldsToReportOnEdit enter the text even when unchanged; they get a row
        // of their own only if changed.
        if (c.changed || FieldHasToBeReportOnEdit(f))
            lines.append(RecordSnapshot::editLine(f, c));
        // When several fields qualify, the last one sets the employee.
        if (isEmployee(f))
            m_empleado = f.asFloat();
    }
    EditRows edit = changedFields(joinLines(lines));
    if (carriesWithChange()) {
        // the rows and alerts go to the server with the record's change: kept with it, or not at all
        writeEditRows(edit);
        SetLastTimePosted();
        return;
    }
    m_pending = std::move(edit); // written once the server took the record
}

bool TBLogCampo::carriesWithChange() const
{
    return m_remoteServer && sharesServer(*m_cQuery, m_dataSet);
}

void TBLogCampo::watchedSaved()
{
    if (!m_pending)
        return;
    // Moved out and cleared before writing, so a throw from writeEditRows cannot leave the rows to
    // be written again by a later save.
    const EditRows edit = std::move(*m_pending);
    m_pending.reset();
    writeEditRows(edit);
    SetLastTimePosted();
}

void TBLogCampo::BeforeDeleteCallBack(brisel::DataSet &dataSet)
{
    m_chain.callKeptBeforeDelete(dataSet);
    if (!m_enabled)
        return;
    prepare();
    QStringList lines;
    // A non-data field gets no text line but is still checked as the employee field.
    for (const Field *f : dataSet.fields()) {
        if (f->fieldKind() == FieldKind::Data)
            lines.append(f->displayName() + QStringLiteral(" = ") + fieldText(*f));
        if (isEmployee(*f))
            m_empleado = f->asFloat();
    }
    CreateLog(QLatin1Char('D'), joinLines(lines));
    SetLastTimePosted();
}

void TBLogCampo::prepare()
{
    VerifyDatabase();
    // Worked out once per dataset; SetDataSet clears it when the dataset changes.
    if (m_tableName.isEmpty())
        VerifyTableName();
    VerifyUserName();
    VerifyDatMachine();
    // A record without an employee field writes 0, not the previous record's value.
    m_empleado = 0;
}

void TBLogCampo::VerifyDatabase()
{
    if (!m_remoteServer)
        throw Exception(QStringLiteral("La propiedad RemoteServer no ha sido asignada."));
    auto *watched = qobject_cast<SClientDataSet *>(m_dataSet.data());
    if (!watched)
        raiseNoProgramming(m_dataSet.data());
    if (!watched->remoteServer())
        throw Exception(QStringLiteral("El DataSet no tiene asignada la propiedad RemoteServer"));
    // Done on every operation, so a RemoteServer changed between operations takes effect on the
    // next one.
    for (SClientDataSet *ds : {m_cQuery, m_cQryca, m_cQryno, m_cQryUs}) {
        ds->setProviderName(kTemporal);
        ds->setRemoteServer(m_remoteServer);
    }
    // read once and kept while the component lives
    if (!m_cQryca->active())
        m_cQryca->open();
    if (!m_cQryUs->active())
        m_cQryUs->open();
}

void TBLogCampo::VerifyTableName()
{
    auto *watched = qobject_cast<SClientDataSet *>(m_dataSet.data());
    if (watched->readOnly())
        throw Exception(QStringLiteral("La consulta para las pistas de Auditoría debe ser modificable y de una sola tabla"));
    // the first table of the top-level FROM: a FROM inside a column name, a literal or a subquery of
    // the select list names no table of this dataset
    const brisel::sql::SqlStatement st(watched->commandText());
    const brisel::sql::TableRef t = st.firstTable();
    // An unparsable statement, or a subquery in first place, gives an empty name and the throw
    // below.
    const QString name = st.isValid() && !t.subquery ? t.name.trimmed().toUpper() : QString();
    if (name.isEmpty())
        throw Exception(QStringLiteral("No se encontró el nombre de la tabla"));
    m_tableName = name;
}

void TBLogCampo::VerifyUserName()
{
    if (m_usuario.isEmpty())
        throw Exception(QStringLiteral("No se ha asignado el campo usuario para las pistas de Auditoria"));
}

void TBLogCampo::VerifyDatMachine()
{
    // Read again on every operation.
    m_nmbMachine = brisel::machineName();
    m_dipMachine = brisel::localIPAddress().trimmed();
}

bool TBLogCampo::FieldHasToBeReportOnEdit(const Field &field) const
{
    // Plain substring match: with "CODIGO,NOMBRE", a field named COD also matches, because CODIGO
    // contains it.
    return !m_fieldsToReportOnEdit.isEmpty() && m_fieldsToReportOnEdit.toUpper().contains(field.fieldName().toUpper());
}

bool TBLogCampo::alertDue(const QString &field, bool forField) const
{
    // If the alert table was never opened, no alerts are raised.
    if (!m_cQryca->active())
        return false;
    // exact on every value: a row names one user, one program and one field
    if (!forField)
        return !m_cQryca->lookup(QStringLiteral("COD_USUA;COD_PROG"), QVariantList{m_usuario, m_programa}, QStringLiteral("COD_USUA")).isNull();
    return !m_cQryca
                ->lookup(QStringLiteral("COD_USUA;COD_PROG;COD_CAMP"), QVariantList{m_usuario, m_programa, field}, QStringLiteral("COD_USUA"))
                .isNull();
}

void TBLogCampo::CreateLog(QChar kind, const QString &text)
{
    if (!m_dataSet)
        raiseNoProgramming(nullptr);
    if (kind == QLatin1Char('E'))
        createEditRows(text);
    else
        createDeleteRow(text);
}

void TBLogCampo::writeLogRow(QChar kind, const QString &text, const QString &field, const QString &before, const QString &after, bool alert)
{
    SClientDataSet &log = *m_cQuery;
    // Reopening yields an empty dataset each time, so no earlier unsent row can ride along with
    // this one.
    log.close();
    log.open();
    try {
        log.append();
        setValue(log, "LOG_TIPO", QString(kind));
        setValue(log, "LOG_USUA", m_usuario);
        setValue(log, "LOG_FECH", brisel::now());
        setValue(log, "LOG_TABL", m_tableName);
        setValue(log, "LOG_REGI", text);
        setValue(log, "LOG_IPDI", m_dipMachine);
        setValue(log, "LOG_TERM", m_nmbMachine);
        setValue(log, "LOG_EMPL", m_empleado);
        // The alert flag is S when alert notes follow this row, N otherwise.
        setValue(log, "TIP_IMPA", alert ? QStringLiteral("S") : QStringLiteral("N"));
        setValue(log, "LOG_CAMP", field);
        setValue(log, "VAL_INIC", before);
        setValue(log, "VAL_FINA", after);
        // with the record's change when it can go with it; else the post applies it at once and
        // raises what the server refused
        if (!carryWithChange(log, m_dataSet))
            log.post();
    } catch (...) {
        // The unposted row is dropped before rethrowing, so the caller's operation stops with
        // nothing of it left behind.
        dropPending(log);
        throw;
    }
}

void TBLogCampo::setNoteValues(QChar kind, const QString &recipient, const QString &field, const QString &text)
{
    const bool edit = kind == QLatin1Char('E');
    // A single clock read, so the note's three time columns carry the same instant.
    const QDateTime clock = brisel::now();
    SClientDataSet &notes = *m_cQryno;
    // the form name: "Frm" and the program code from its second character
    setValue(notes, "FOR_NOTA", QStringLiteral("Frm") + m_programa.mid(1, 7));
    setValue(notes, "RMT_NOTA", 0); // the server numbers the note within its form
    setValue(notes, "CON_CAMP", edit ? QStringLiteral("Actualización") : QStringLiteral("Borrado"));
    setValue(notes, "ALE_NOTA", QStringLiteral("S"));
    setValue(notes, "TIP_ALER", QStringLiteral("U"));
    setValue(notes, "FEC_ALER", clock);
    setValue(notes, "CUM_ALER", QStringLiteral("N"));
    setValue(notes, "TEM_NOTA", edit ? QStringLiteral("Actualización de Registro") : QStringLiteral("Borrado de Registro"));
    setValue(notes, "PRI_ALER", QStringLiteral("1"));
    setValue(notes, "COR_ALER", QStringLiteral("N"));
    notes.fieldByName(QStringLiteral("USU_NOTA"))->setAsWholeString(recipient);
    notes.fieldByName(QStringLiteral("USU_ALTE"))->setAsWholeString(recipient);
    setValue(notes, "FEC_NOTA", clock);
    setValue(notes, "DES_NOT1", (edit ? QStringLiteral("Usuario que Actualiza ") : QStringLiteral("Usuario que borro ")) + m_usuario);
    setValue(notes, "DES_NOT2", edit ? QStringLiteral("Campo Actualizado ") + field : QString());
    setValue(notes, "DES_NOT3", QString());
    setValue(notes, "DES_NOT4", QString());
    setValue(notes, "DES_NOT5", QString());
    setValue(notes, "MOS_NOTA", QStringLiteral("S"));
    setValue(notes, "LIT_NOTA", text);
    notes.fieldByName(QStringLiteral("ACT_USUA"))->setAsWholeString(m_usuario);
    setValue(notes, "ACT_HORA", clock);
    setValue(notes, "ACT_ESTA", QStringLiteral("A"));
}

namespace {

QStringList recipientCodes(SClientDataSet &recipients)
{
    QStringList codes;
    // Earlier calls left the cursor at eof, so it must rewind before reading.
    recipients.first();
    while (!recipients.eof()) {
        codes.append(recipients.fieldByName(QStringLiteral("COD_USUA"))->asString());
        recipients.next();
    }
    return codes;
}

} // namespace

TBLogCampo::EditRows TBLogCampo::changedFields(const QString &text) const
{
    EditRows edit;
    edit.text = text;
    // The employee travels with the rows, because a later prepare resets m_empleado before a
    // pending edit is written.
    edit.employee = m_empleado;
    const QList<Field *> &fields = m_dataSet->fields();
    for (int i = 0; i < fields.size(); ++i) {
        const Field &f = *fields.at(i);
        if (f.fieldKind() != FieldKind::Data || isAuditColumn(f))
            continue;
        const RecordSnapshot::Comparison c = m_snapshot.compare(i, f);
        if (c.changed)
            edit.rows.append({f.fieldName(), c.before, c.current});
    }
    return edit;
}

void TBLogCampo::createEditRows(const QString &text)
{
    writeEditRows(changedFields(text));
}

void TBLogCampo::writeEditRows(const EditRows &edit)
{
    // Restores the employee worked out at post time, which writeLogRow puts in each row.
    m_empleado = edit.employee;
    const QString &text = edit.text;
    for (const EditRows::Row &row : edit.rows) {
        const QString &name = row.field;
        // Whether alerts go out is decided per changed field.
        const bool alert = alertDue(name, true);
        writeLogRow(QLatin1Char('E'), text, name, row.before, row.current, alert);
        if (!alert)
            continue;
        SClientDataSet &notes = *m_cQryno;
        // A fresh, empty notes dataset for each changed field that raises alerts.
        notes.close();
        notes.open();
        try {
            for (const QString &recipient : recipientCodes(*m_cQryUs)) {
                notes.append();
                setNoteValues(QLatin1Char('E'), recipient, name, text);
                if (!carryWithChange(notes, m_dataSet))
                    notes.post();
            }
        } catch (...) {
            // A refused note of an edit stops the whole operation. A deletion instead skips that
            // recipient.
            dropPending(notes);
            throw;
        }
        notes.close();
    }
}

void TBLogCampo::createDeleteRow(const QString &text)
{
    const QList<Field *> &fields = m_dataSet->fields();
    // The one delete row takes the first field's name and text as its before value and 0 as its
    // after value.
    const Field *first = fields.isEmpty() ? nullptr : fields.first();
    const bool alert = alertDue(QString(), false);
    // a refused row stops the deletion, as it stops an edit: a record must not go without its trace
    writeLogRow(QLatin1Char('D'), text, first ? first->fieldName() : QString(), first ? fieldText(*first) : QString(),
                QStringLiteral("0"), alert);
    // The log dataset is closed once the row has gone to it.
    m_cQuery->close();
    if (!alert)
        return;
    SClientDataSet &notes = *m_cQryno;
    notes.close();
    notes.open();
    // The try sits inside the loop, so one recipient's failure does not stop the others.
    for (const QString &recipient : recipientCodes(*m_cQryUs)) {
        try {
            notes.append();
            setNoteValues(QLatin1Char('D'), recipient, QString(), text);
            // with the deletion (a note the server refuses then refuses it, as the log row does)
            if (!carryWithChange(notes, m_dataSet))
                notes.post();
        } catch (const Exception &) {
            // this recipient goes without the note; the next one's is sent alone
            if (notes.inEditMode())
                notes.cancel();
            notes.cancelUpdates();
        }
    }
    notes.close();
}

void TBLogCampo::SetCloseTime(int ms)
{
    m_closeTime = ms;
    m_timer->setInterval(ms);
}

void TBLogCampo::SetLastTimePosted()
{
    m_lastTimePosted = brisel::now();
    // A running timer is not restarted; it keeps its phase, and the new time only delays when it
    // stops.
    if (!m_timer->isActive())
        m_timer->start();
}

void TBLogCampo::TimerOnTimer()
{
    // With a CloseTime of 60000 and the last row at 10:00:00, a tick at 10:00:30 finds 30000 ms
    // and keeps running; a tick at 10:01:30 finds 90000 ms and stops the timer.
    if (m_lastTimePosted.msecsTo(brisel::now()) > m_closeTime)
        m_timer->stop();
}
