// The group update statement. The master query is read through the statement analysis, so a word in
// a literal, a comment or a subquery never counts as a clause, and the query's text keeps its case.
#include "ancestors/framework/group/GnUpdateStatement.h"
#include "ancestors/framework/group/GroupStatement_p.h"
#include "platform/core/Exceptions.h"
#include "platform/sql/SqlStatement.h"
#include "platform/sql/SqlText.h"

#include <QRegularExpression>

namespace brisel::gnupdate {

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

// Every refusal of a group update is thrown with this one Spanish prefix. Being noreturn lets
// analyse call it mid-check without an else branch.
[[noreturn]] void refuse(const QString &why)
{
    throw Exception(QStringLiteral("No se puede actualizar en grupo: %1").arg(why));
}

// Holds the analysis of the master query: the parsed statement, the main table in upper case,
// whether more than one table takes part, and the main table's own entry, whose alias the builder
// needs.
struct Shape {
    sql::SqlStatement st;
    QString mainTable;
    bool several = false;
    sql::TableRef main;
};

Shape analyse(const UpdateRequest &r)
{
    // The main table is trimmed and upper-cased here once. Later matching goes through sameTable.
    Shape s{sql::SqlStatement(r.sql.trimmed()), r.mainTable.trimmed().toUpper(), false, {}};
    if (!s.st.isValid())
        refuse(s.st.errorText());
    if (s.st.setOperation().isValid())
        refuse(QStringLiteral("la consulta maestra combina varias consultas."));
    // A blank main table falls back to the query's first table. That gives empty when the first
    // table is a subquery, and the check below then refuses it.
    if (s.mainTable.isEmpty())
        s.mainTable = mainTableOf(r.sql);
    // Joined tables count as items too, so "FROM A JOIN B" is several tables just as "FROM A, B"
    // is.
    QList<sql::TableRef> items = s.st.tables();
    for (const sql::JoinRef &j : s.st.joins())
        items.append(j.table);
    s.several = items.size() > 1;
    bool found = false;
    // The first real table with the main table's name wins. Derived tables are never matched, even
    // when named alike.
    for (const sql::TableRef &t : items) {
        if (!t.subquery && sameTable(t.name, s.mainTable)) {
            s.main = t;
            found = true;
            break;
        }
    }
    if (s.mainTable.isEmpty() || !found)
        refuse(QStringLiteral("la tabla principal %1 no está en la consulta maestra.").arg(s.mainTable));
    // Several tables can only be tied back to the main table's rows through its key, so an empty
    // key is refused. A single table needs none.
    if (s.several && r.keyFields.isEmpty())
        refuse(QStringLiteral("la tabla principal %1 no tiene campos llave.").arg(s.mainTable));
    return s;
}

} // namespace

// Examples: "+12", "3." and ".5" match; ".", "1e3" and "1,5" do not. No blank is allowed, and
// callers pass trimmed text.
bool isNumberLiteral(const QString &text)
{
    static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)$)"));
    return number.match(text).hasMatch();
}

QString mainTableOf(const QString &sqlText)
{
    const sql::SqlStatement st(sqlText.trimmed());
    if (!st.isValid() || st.tables().isEmpty() || st.firstTable().subquery)
        return QString();
    return st.firstTable().name.trimmed().toUpper();
}

// Runs the same analysis as the builder and discards the result. Only its exceptions matter, so
// both refuse exactly the same queries.
void checkUpdatable(const UpdateRequest &request) { analyse(request); }

QString buildUpdateStatement(const UpdateRequest &r)
{
    const Shape s = analyse(r);
    const QString text = s.st.text();
    const bool pg = isPostgres(r.engine);
    // With several tables outside PostgreSQL, SET targets carry kAlias, the alias the head gives
    // the main table. The PostgreSQL head uses AS and its SET takes bare column names.
    const QString prefix = (s.several && !pg) ? kAlias + QLatin1Char('.') : QString();

    QStringList sets;
    for (const Assignment &a : r.assignments) {
        const QString value = a.value.trimmed();
        const QString field = a.field.trimmed();
        // An empty value leaves the field out of the statement; it never writes an empty text.
        if (value.isEmpty())
            continue;
        if (!sql::isValidIdentifier(field))
            throw Exception(QStringLiteral("Nombre de campo no válido: %1").arg(field));
        // A type letter other than N, S or D is skipped without error. Example: PRECIO, "N",
        // "12.5" on one table gives "PRECIO = 12.5".
        if (a.type == QLatin1String("N")) {
            if (!isNumberLiteral(value))
                throw Exception(QStringLiteral("El valor del campo %1 no es un número válido: %2").arg(field, value));
            sets << prefix + field + QStringLiteral(" = ") + value;
        } else if (a.type == QLatin1String("S") || a.type == QLatin1String("D")) {
            sets << prefix + field + QStringLiteral(" = ") + sql::quoteLiteral(value);
        }
    }
    // The audit columns alone never make a statement. With nothing typed, no UPDATE is built.
    if (sets.isEmpty())
        return QString();
    // Each assignment goes on its own line. The audit columns follow as the statement's first
    // three parameters, ahead of the master query's own.
    QString setClause = QStringLiteral("SET ") + sets.join(QStringLiteral(", ") + kCrLf);
    setClause += QStringLiteral(", ") + kCrLf + prefix + QStringLiteral("ACT_USUA = :PST_COD_USUA,") + kCrLf + prefix
        + QStringLiteral("ACT_HORA = :PDT_ACT_HORA,") + kCrLf + prefix + QStringLiteral("ACT_ESTA = :PST_ACT_ESTA");

    QString head;
    QString condition;
    if (!s.several) {
        // With a company, the condition is enclosed so the company test appended below cannot be
        // swallowed by an OR of the query's own condition.
        condition = r.company ? enclosedWhere(s.st) : s.st.whereClause().of(text);
        head = QStringLiteral("UPDATE ") + s.mainTable;
        // PostgreSQL keeps the alias with AS. Other engines name the bare table, so the alias
        // qualifier is stripped from the condition, unless the condition holds a subquery, where
        // it is left as written.
        if (pg) {
            if (!s.main.alias.isEmpty())
                head += QStringLiteral(" AS ") + s.main.alias;
        } else if (!s.main.alias.isEmpty() && !mentionsSelect(condition)) {
            condition = withoutQualifier(condition, s.main.alias);
        }
        if (r.company)
            appendCondition(condition, companyCondition(QString(), *r.company));
    } else {
        // The query's own alias (or the table name) qualifies the key columns inside EXISTS, and
        // kAlias names the updated row outside it.
        const QString alias = s.main.aliasOrName();
        QStringList keys;
        // The key pairs bind the selection to the updated row: a condition with its own OR must not
        // swallow them.
        condition = enclosedWhere(s.st);
        for (const QString &k : r.keyFields) {
            const QString key = k.trimmed().toUpper();
            if (!sql::isValidIdentifier(key))
                throw Exception(QStringLiteral("Nombre de campo no válido: %1").arg(key));
            keys << alias + QLatin1Char('.') + key;
            // For key NUM and query alias P, the pair is kAlias.NUM = P.NUM, binding each selected
            // row to the row being updated.
            appendCondition(condition, kAlias + QLatin1Char('.') + key + QStringLiteral(" = ") + alias + QLatin1Char('.') + key);
        }
        if (r.company)
            appendCondition(condition, companyCondition(kAlias + QLatin1Char('.'), *r.company));
        condition = QStringLiteral("WHERE EXISTS(SELECT ") + keys.join(QLatin1Char(',')) + kCrLf + kIndent + QStringLiteral("FROM ")
            + s.st.from().of(text).trimmed() + kCrLf + kIndent + condition + QLatin1Char(')');
        // The head form depends on the engine. MSSQL updates the alias and declares it in a FROM
        // before the WHERE EXISTS; PostgreSQL uses "table AS alias"; the others use "table alias".
        if (isMssql(r.engine)) {
            head = QStringLiteral("UPDATE ") + kAlias;
            condition = QStringLiteral("FROM ") + s.mainTable + QLatin1Char(' ') + kAlias + kCrLf + condition;
        } else if (pg) {
            head = QStringLiteral("UPDATE ") + s.mainTable + QStringLiteral(" AS ") + kAlias;
        } else {
            head = QStringLiteral("UPDATE ") + s.mainTable + QLatin1Char(' ') + kAlias;
        }
    }
    // Order is head, SET, condition. A single-table query without WHERE gives an UPDATE without
    // condition, matching every row the query shows.
    return head + kCrLf + setClause + kCrLf + condition.trimmed();
}

} // namespace brisel::gnupdate
