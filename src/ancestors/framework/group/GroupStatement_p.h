#pragma once
// Pieces the group delete and the group update statements build alike: the line break and indent of
// their text, the alias the multi-table forms give the main table, the engine tests, and the reading
// of a condition's qualifiers through the tokenizer (never substring search). Internal to the two.
#include "platform/sql/SqlStatement.h"
#include "platform/sql/SqlText.h"

#include <QList>
#include <QString>
#include <utility>

namespace brisel::groupsql {

inline const QString kCrLf = QStringLiteral("\r\n");
inline const QString kIndent = QString(13, QLatin1Char(' '));
inline const QString kAlias = QStringLiteral("MNTB");

inline bool isPostgres(const QString &engine)
{
    const QString e = engine.trimmed().toUpper();
    return e == QLatin1String("PG") || e == QLatin1String("POSTGRESQL");
}

inline bool isMssql(const QString &engine) { return engine.trimmed().toUpper() == QLatin1String("MSSQL"); }

/// Whether a table as written in the FROM list (maybe schema-qualified) is the main table.
inline bool sameTable(const QString &written, const QString &mainTable)
{
    const QString name = written.trimmed().toUpper();
    return name == mainTable || name.section(QLatin1Char('.'), -1) == mainTable;
}

/// The condition without the qualifier `alias.` (a single-table statement has no alias on these
/// engines); only real qualifiers go, never text inside literals.
inline QString withoutQualifier(const QString &condition, const QString &alias)
{
    const sql::Tokens t = sql::tokenize(condition);
    QList<std::pair<sql::Span, QString>> cuts;
    for (int i = 0; i + 1 < t.tokens.size(); ++i) {
        const sql::Token &w = t.tokens.at(i);
        const sql::Token &dot = t.tokens.at(i + 1);
        if (w.kind == sql::TokenKind::Word && dot.kind == sql::TokenKind::Dot && w.end == dot.begin
            && w.text(condition).compare(alias, Qt::CaseInsensitive) == 0
            && (i == 0 || t.tokens.at(i - 1).kind != sql::TokenKind::Dot))
            cuts.append({sql::Span{w.begin, dot.end}, QString()});
    }
    return sql::replaceSpans(condition, cuts);
}

/// Whether the text holds a SELECT keyword (a subquery), outside literals and comments.
inline bool mentionsSelect(const QString &text)
{
    const sql::Tokens t = sql::tokenize(text);
    for (const sql::Token &k : t.tokens) {
        if (k.isKeyword(text, QLatin1String("SELECT")))
            return true;
    }
    return false;
}

/// The statement's WHERE clause as written ("WHERE ..."; empty without one), its condition enclosed
/// in parentheses when it holds a top-level OR: conditions appended after it must bind to all of it,
/// not to its last branch.
inline QString enclosedWhere(const sql::SqlStatement &st)
{
    const QString &text = st.text();
    QString clause = st.whereClause().of(text);
    if (!clause.isEmpty() && st.whereHasTopLevelOr())
        clause = text.mid(st.whereClause().begin, st.where().begin - st.whereClause().begin) + QLatin1Char('(') + st.where().of(text)
            + QLatin1Char(')');
    return clause;
}

/// Appends "AND <condition>" on a line of its own (the first condition opens the WHERE clause).
inline void appendCondition(QString &clause, const QString &condition)
{
    clause += clause.isEmpty() ? QStringLiteral("WHERE ") + condition : QStringLiteral("\r\rAND ") + condition;
}

/// The working company's condition on the company column (`qualifier` is "" or "ALIAS."). The
/// company is the session's own number, never typed text.
inline QString companyCondition(const QString &qualifier, qint64 company)
{
    return qualifier + QStringLiteral("COD_EMPR = ") + QString::number(company);
}

} // namespace brisel::groupsql
