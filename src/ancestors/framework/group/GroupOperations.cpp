// The group operations of the master forms. The delete statement is read off the master query with
// the same statement analysis as the group update, so it selects exactly the rows the query shows:
// clauses keep their case (a literal 'juan' stays 'juan'), words inside literals, comments and
// subqueries never count as clauses, and the table keeps its whole name.
#include "ancestors/framework/group/GroupOperations.h"
#include "ancestors/framework/group/GroupStatement_p.h"

#include "components/data/SClientDataSet.h"
#include "platform/core/Exceptions.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/ReconcileError.h"
#include "platform/data/RemoteConnection.h"
#include "platform/sql/SqlStatement.h"
#include "platform/sql/SqlText.h"

#include <QRegularExpression>

namespace brisel::groupops {

namespace {

using groupsql::appendCondition;
using groupsql::companyCondition;
using groupsql::enclosedWhere;
using groupsql::isMssql;
using groupsql::isPostgres;
using groupsql::kAlias;
using groupsql::kCrLf;
using groupsql::kIndent;
using groupsql::mentionsSelect;
using groupsql::sameTable;
using groupsql::withoutQualifier;

// Every refusal of a group delete is thrown with this one prefix.
[[noreturn]] void refuse(const QString &why)
{
    throw Exception(QStringLiteral("No se puede borrar en grupo: %1").arg(why));
}

// A copy buffer that is not a list reads as empty, so a paste from it writes only the stamped
// fields.
QVariantList listOf(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

} // namespace

// ---- the delete statement ---------------------------------------------------------------------------

QStringList GenerarSqlBorrado(const DeleteRequest &r)
{
    // Unlike the update, a blank main table is never filled from the query's first table.
    const QString mainTable = r.mainTable.trimmed().toUpper();
    if (mainTable.isEmpty())
        throw Exception(QStringLiteral("No se ha asignado la tabla principal en la consulta del programa."));
    const sql::SqlStatement st(r.sql.trimmed());
    if (!st.isValid())
        refuse(st.errorText());
    if (st.setOperation().isValid())
        refuse(QStringLiteral("la consulta maestra combina varias consultas."));
    QList<sql::TableRef> items = st.tables();
    for (const sql::JoinRef &j : st.joins())
        items.append(j.table);
    const bool several = items.size() > 1;
    // Checked before the main table is looked for, so the single-table message wins over every
    // later refusal.
    if (several && r.singleTableOnly)
        throw Exception(QStringLiteral("La consulta principal debe ser de una única tabla."));
    sql::TableRef main;
    bool found = false;
    for (const sql::TableRef &t : std::as_const(items)) {
        if (!t.subquery && sameTable(t.name, mainTable)) {
            main = t;
            found = true;
            break;
        }
    }
    if (!found)
        refuse(QStringLiteral("la tabla principal %1 no está en la consulta maestra.").arg(mainTable));
    if (several && r.keyFields.isEmpty())
        refuse(QStringLiteral("la tabla principal %1 no tiene campos llave.").arg(mainTable));

    const QString text = st.text();
    const bool pg = isPostgres(r.engine);
    QStringList lines;
    if (!several) {
        // With a company, the condition is enclosed so the appended company test holds whatever OR
        // the query's condition has.
        QString condition = r.company ? enclosedWhere(st) : st.whereClause().of(text);
        lines << QStringLiteral("DELETE");
        QString target = mainTable;
        if (pg) {
            // PostgreSQL and SQLite take neither "DELETE <table>" nor a bare alias after the table.
            target = QStringLiteral("FROM ") + mainTable;
            if (!main.alias.isEmpty())
                target += QStringLiteral(" AS ") + main.alias;
        } else if (!main.alias.isEmpty() && !mentionsSelect(condition)) {
            condition = withoutQualifier(condition, main.alias);
        }
        if (r.company)
            appendCondition(condition, companyCondition(QString(), *r.company));
        // Example on PostgreSQL: "SELECT * FROM CLI C WHERE C.ZONA = 'n'" gives the lines "DELETE"
        // and "FROM CLI AS C WHERE C.ZONA = 'n'". Without a condition, the second line is the
        // target alone.
        lines << (condition.isEmpty() ? target : target + QLatin1Char(' ') + condition);
        return lines;
    }

    // MSSQL names the alias to delete from, because its FROM line follows. Other engines take
    // "DELETE" and then "FROM table alias".
    lines << (isMssql(r.engine) ? QStringLiteral("DELETE ") + kAlias : QStringLiteral("DELETE"));
    const QString alias = main.aliasOrName();
    QStringList keys;
    // The key pairs tie the selection to the deleted row: an OR of the condition must not swallow them.
    QString condition = enclosedWhere(st);
    for (const QString &k : r.keyFields) {
        const QString key = k.trimmed().toUpper();
        if (!sql::isValidIdentifier(key))
            throw Exception(QStringLiteral("Nombre de campo no válido: %1").arg(key));
        keys << alias + QLatin1Char('.') + key;
        appendCondition(condition, kAlias + QLatin1Char('.') + key + QStringLiteral(" = ") + alias + QLatin1Char('.') + key);
    }
    if (r.company)
        appendCondition(condition, companyCondition(kAlias + QLatin1Char('.'), *r.company));
    // The second line declares the main table under kAlias and keeps each row whose key has a
    // match among the rows the query's FROM and condition select.
    lines << QStringLiteral("FROM ") + mainTable + (pg ? QStringLiteral(" AS ") : QStringLiteral(" ")) + kAlias + kCrLf
            + QStringLiteral("WHERE EXISTS(SELECT ") + keys.join(QLatin1Char(',')) + kCrLf + kIndent + QStringLiteral("FROM ")
            + st.from().of(text).trimmed() + kCrLf + QString(12, QLatin1Char(' ')) + QLatin1Char(' ') + condition + QLatin1Char(')');
    return lines;
}

QString joinStatement(const QStringList &lines) { return lines.join(kCrLf).trimmed(); }

MainTableKey mainTableKey(const ClientDataSet &query, const QString &mainTable)
{
    const QString table = mainTable.trimmed().toUpper();
    // A blank or malformed table name gets the same message as an unassigned main table, before
    // any server call.
    if (!sql::isValidQualifiedIdentifier(table))
        throw Exception(QStringLiteral("No se ha asignado la tabla principal en la consulta del programa."));
    // The table's own columns, not the query's: a key column the screen leaves out of its select
    // list still identifies the rows.
    SClientDataSet structure;
    structure.setObjectName(QStringLiteral("CdsTemporal"));
    structure.setRemoteServerFrom(query);
    structure.setProviderName(QStringLiteral("DtsPTemporal"));
    // The "1=0" condition brings the table's columns and key flags without reading a row.
    structure.setCommandText(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE 1=0"));
    structure.open();
    MainTableKey key;
    for (const Field *f : structure.fields()) {
        const QString name = f->fieldName().toUpper();
        // Key columns are collected in field order, and every key column is taken, not only those
        // the screen shows.
        if (f->inKey())
            key.keyFields << name;
        if (name == QLatin1String("COD_EMPR"))
            key.hasCompany = true;
    }
    structure.close();
    return key;
}

// A null pointer counts as no selection.
bool liveSelection(const DataSet *query) { return query && query->active() && !query->isEmpty(); }

// ---- the log row ------------------------------------------------------------------------------------

QString logTableText(const QString &statement, const QString &kind)
{
    // Example: "DELETE\r\nFROM CLI WHERE ZONA = 1" with kind "D" is cut to "DELETE\r\nFROM CLI ",
    // loses both words and trims to "CLI". "UPDATE CLI\r\nSET ..." likewise gives "CLI".
    QString q = statement.toUpper();
    const bool del = kind == QLatin1String("D");
    const int cut = q.indexOf(del ? QLatin1String("WHERE") : QLatin1String("SET"));
    if (cut >= 0)
        q.truncate(cut);
    q.remove(del ? QLatin1String("DELETE") : QLatin1String("UPDATE"), Qt::CaseInsensitive);
    q.remove(QLatin1String("FROM"), Qt::CaseInsensitive);
    return q.trimmed();
}

QString logCommandText()
{
    // The "1 = 0" condition opens GN_LOGBO without rows, only to append the new one.
    return QStringLiteral("SELECT LOG_TIPO,LOG_USUA,LOG_FECH,LOG_TABL,\r\nLOG_REGI,LOG_IPDI,LOG_TERM\r\nFROM GN_LOGBO\r\nWHERE 1 = 0");
}

QDateTime serverDateTime(RemoteConnection *connection)
{
    if (!connection)
        throw Exception(QStringLiteral("No hay conexión con el servidor de aplicaciones."));
    QVariantList args;
    const QVariant v = connection->appServer()->call(QStringLiteral("BuscarFechaServidor"), args);
    // A date-only answer becomes the start of that day, so LOG_FECH always receives a date and
    // time.
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate().startOfDay();
    return v.toDateTime();
}

void GenerarLog(SClientDataSet *temporal, const QString &statement, const QString &kind, const LogContext &who)
{
    if (!temporal)
        return;
    // The statement already ran on the server: a log row that cannot be written must not turn that
    // success into a reported failure.
    try {
        // Closing and clearing the parameters first keeps the previous command's parameters out of
        // the log command.
        temporal->close();
        temporal->params().clear();
        temporal->setCommandText(logCommandText());
        temporal->open();
        temporal->append();
        temporal->fieldByName(QStringLiteral("LOG_TIPO"))->setValue(kind);
        temporal->fieldByName(QStringLiteral("LOG_USUA"))->setValue(who.user);
        temporal->fieldByName(QStringLiteral("LOG_FECH"))->setValue(serverDateTime(temporal->remoteServer()));
        temporal->fieldByName(QStringLiteral("LOG_TABL"))->setValue(logTableText(statement, kind));
        temporal->fieldByName(QStringLiteral("LOG_REGI"))->setValue(statement);
        temporal->fieldByName(QStringLiteral("LOG_IPDI"))->setValue(who.ip);
        temporal->fieldByName(QStringLiteral("LOG_TERM"))->setValue(who.machine);
        temporal->post();
        // Applied only when the post left a pending change. The -1 passes no limit on errors.
        if (temporal->changeCount() > 0)
            temporal->applyUpdates(-1);
    } catch (const std::exception &) {
    }
    // Runs after success or failure alike. It leaves temporal closed, with no open edit and no
    // pending change, whatever the first block did.
    try {
        if (temporal->inEditMode())
            temporal->cancel();
        temporal->cancelUpdates();
        temporal->close();
    } catch (const std::exception &) {
    }
}

// ---- EjecutarSQL ------------------------------------------------------------------------------------

QVariant convertToTipDato(const TBParams &param)
{
    const QVariant &v = param.VAL_PARA;
    // Invalid and null values are returned untouched, so a missing parameter stays empty rather
    // than becoming zero or blank.
    if (!v.isValid() || v.isNull())
        return v;
    // Each listed code picks one conversion, and any other code returns the value as it is. Code 7
    // always yields a date and time, with a date-only value becoming its start of day.
    switch (param.TIP_DATO) {
    case 256: return v.toString();
    case 2: return QVariant::fromValue(qint16(v.toInt()));
    case 3: return QVariant::fromValue(qint32(v.toInt()));
    case 11: return v.toBool();
    case 5: return v.toDouble();
    case 7:
        if (v.metaType().id() == QMetaType::QDate)
            return v.toDate().startOfDay();
        return v.toDateTime();
    default: return v;
    }
}

QVariantList ejecutarSqlInputs(const QString &statement, const QVariantList &leading, const TBDiccParams *params)
{
    QVariantList inputs{statement};
    inputs << leading;
    // One value per distinct name in order of first appearance, as the server binds them; the
    // names the leading values stand for come first in the statement.
    QStringList distinct;
    // Example: :PST_COD_USUA, :PDT_ACT_HORA, :PST_ACT_ESTA, :ZONA, :zona gives four distinct
    // names. With three leading values, only ZONA is looked up.
    for (const QString &name : sql::parameterNames(statement)) {
        bool seen = false;
        // An empty name is never treated as seen, so each empty name keeps its own slot.
        if (!name.isEmpty()) {
            for (const QString &d : std::as_const(distinct))
                seen = seen || d.compare(name, Qt::CaseInsensitive) == 0;
        }
        if (!seen)
            distinct << name;
    }
    // The leading values stand for the first distinct names, so the lookup starts right after
    // them.
    for (qsizetype i = leading.size(); i < distinct.size(); ++i) {
        QVariant value;
        const QString &name = distinct.at(i);
        if (params && !name.isEmpty()) {
            for (auto it = params->cbegin(); it != params->cend(); ++it) {
                if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
                    value = convertToTipDato(it.value());
                    break;
                }
            }
        }
        // A name the dictionary lacks still takes its slot as an invalid value, so later values
        // keep their positions.
        inputs << value;
    }
    if (params && !params->isEmpty())
        inputs << QVariant();
    return inputs;
}

int EjecutarSQL(RemoteConnection *connection, const QVariantList &inputs, QString &error)
{
    if (!connection)
        throw Exception(QStringLiteral("No hay conexión con el servidor de aplicaciones."));
    // The call fills the third argument with the server's error text, which is read back from args
    // after it returns. The second argument goes out as an empty list.
    QVariantList args{QVariant(inputs), QVariant(QVariantList()), QVariant(QString())};
    const int result = connection->appServer()->call(QStringLiteral("EjecutarSQL"), args).toInt();
    error = args.value(2).toString();
    return result;
}

// ---- record-by-record walks -------------------------------------------------------------------------

void deleteAllRecords(DataSet &dataSet)
{
    // deleteRecord removes the current record, so the loop needs no move. It ends when the dataset
    // empties or closes.
    while (dataSet.active() && !dataSet.isEmpty())
        dataSet.deleteRecord();
}

WalkResult updateAllRecords(DataSet &dataSet, const QList<std::pair<QString, QString>> &changes)
{
    WalkResult result;
    if (changes.isEmpty())
        return result;
    // The walk listens to the refusals for its length: the dataset's own handler still asks the user,
    // and the walk learns the answer instead of posting the record again at the next move.
    auto *cds = qobject_cast<ClientDataSet *>(&dataSet);
    struct Answer {
        bool given = false;
        ReconcileAction action = ReconcileAction::Skip;
    } answer;
    ReconcileErrorEvent kept;
    if (cds) {
        kept = cds->onReconcileError();
        // The wrapper runs the kept handler first, so the user is still asked, then records the
        // answer. The answer's address tags the wrapper as this walk's own.
        cds->onReconcileError().set(
            [&answer, kept](DataSet &ds, ReconcileError &e, UpdateKind kind, ReconcileAction &action) {
                kept.call(ds, e, kind, action);
                answer.given = true;
                answer.action = action;
            },
            &answer);
    }
    // Declared after kept, so it is destroyed first. It restores the kept handler on every exit,
    // but only while this walk's wrapper is still installed, so a handler set meanwhile is not
    // overwritten.
    struct GiveBack {
        ClientDataSet *cds;
        const ReconcileErrorEvent &kept;
        const void *tag;
        ~GiveBack()
        {
            if (cds && cds->onReconcileError().isOwnedBy(tag))
                cds->onReconcileError() = kept;
        }
    } giveBack{cds, kept, &answer};

    dataSet.first();
    while (!dataSet.eof()) {
        // Reset for each record, so an answer given for one record never counts for the next.
        answer = Answer();
        // Taken before the edit, so the pending change of a refused record can be reverted by its
        // id.
        const quint32 id = dataSet.bookmark().id;
        dataSet.edit();
        try {
            for (const auto &[field, value] : changes)
                dataSet.fieldByName(field.trimmed())->setAsString(value);
            dataSet.post();
        } catch (...) {
            // A failed record stops the walk where it is: its edit is not carried to the next one (its
            // audit row went, or not, with its change).
            if (dataSet.inEditMode())
                dataSet.cancel();
            throw;
        }
        // A refusal is either an answer from the handler or a record still in edit after the post.
        if (answer.given || dataSet.inEditMode()) {
            // The record keeps what the server holds: leaving it must not post it again.
            if (dataSet.inEditMode())
                dataSet.cancel();
            if (cds && answer.given && cds->hasPendingChange(id))
                cds->revertPendingChange(id);
            ++result.refused;
            // The refusal is counted before the stop, so a stopped walk reports the record it
            // stopped on.
            if (answer.action == ReconcileAction::Cancel || answer.action == ReconcileAction::Abort) {
                result.stopped = true;
                break;
            }
        } else {
            ++result.applied;
        }
        dataSet.next();
    }
    return result;
}

GroupWalkScope::GroupWalkScope(DataSet &dataSet, bool *flag, bool closeAtEnd) : m_dataSet(dataSet), m_flag(flag), m_close(closeAtEnd)
{
    // Bound controls stay off for the whole walk and are switched on again only by the destructor.
    m_dataSet.disableControls();
}

GroupWalkScope::~GroupWalkScope()
{
    // The flag is cleared first, and close failures are swallowed, so enableControls runs on every
    // exit.
    if (m_flag)
        *m_flag = false;
    try {
        if (m_close) {
            if (m_dataSet.inEditMode())
                m_dataSet.cancel();
            m_dataSet.close();
        }
    } catch (...) {
    }
    m_dataSet.enableControls();
}

// ---- copy, paste and cut ----------------------------------------------------------------------------

QVariant initialCopyBuffer() { return QVariant(QVariantList(2)); }

QVariant copyRecord(const DataSet &dataSet)
{
    QVariantList items;
    for (const Field *f : dataSet.fields())
        items << f->value();
    // The extra empty item makes the upper bound equal the field count: five fields give six
    // items, indices 0 to 5.
    items << QVariant();
    return QVariant(items);
}

QStringList pasteRecord(DataSet &dataSet, const QVariant &copy, const PasteStamps &stamps)
{
    const QVariantList items = listOf(copy);
    QStringList skipped;
    const QList<Field *> fields = dataSet.fields();
    for (int i = 0; i < fields.size(); ++i) {
        Field *f = fields.at(i);
        const QString name = f->fieldName().toUpper();
        QVariant value;
        // The stamps win by name over anything copied. COD_EMPR is stamped only when a company is
        // given, and otherwise copied like any field.
        if (name == QLatin1String("ACT_USUA"))
            value = stamps.user;
        else if (name == QLatin1String("ACT_HORA"))
            value = stamps.serverTime;
        else if (name == QLatin1String("ACT_ESTA"))
            value = QStringLiteral("A");
        else if (name == QLatin1String("COD_EMPR") && stamps.company.isValid())
            value = stamps.company;
        else if (i < items.size())
            value = items.at(i);
        else
            continue;
        try {
            f->setValue(value);
        } catch (const std::exception &) {
            if (stamps.stopOnRefusal)
                throw;
            skipped << f->fieldName();
        }
    }
    return skipped;
}

QVariant cutRecord(DataSet &dataSet)
{
    // The record goes into edit before its values are read and cleared. The buffer is filled
    // completely before any field is set to null.
    dataSet.edit();
    QVariantList items;
    for (const Field *f : dataSet.fields())
        items << f->value();
    items << QVariant();
    for (Field *f : dataSet.fields()) {
        try {
            // A field that refuses null keeps its value, and the remaining fields are still
            // cleared.
            f->setValue(QVariant());
        } catch (const std::exception &) {
        }
    }
    return QVariant(items);
}

} // namespace brisel::groupops
