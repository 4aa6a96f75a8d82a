#pragma once
// Top-level analysis of one SELECT statement: the select list with its aliases, the FROM clause (first
// table, its alias, joins), WHERE, GROUP BY, HAVING, the set operation that follows (UNION, INTERSECT,
// EXCEPT) and ORDER BY, each as a span of the original text. Only depth-0 tokens of the first branch are
// looked at, so words inside strings, quoted identifiers, comments and subqueries never count.
#include "platform/sql/SqlTokenizer.h"

#include <QList>
#include <QString>

namespace brisel::sql {

/// One item of the select list.
struct SelectItem {
    Span span;          ///< the whole item, alias included
    Span expression;    ///< the item without its alias
    QString alias;      ///< as written after AS or after the expression (quotes removed); empty when none
    /// The name the item is known by: its alias, else the column it names (last part of "A.COD_EMPL"),
    /// else empty (an expression without alias, or "*").
    QString name;
};

/// A table of the FROM clause.
struct TableRef {
    Span span;          ///< the table (or subquery) and its alias
    QString name;       ///< as written ("BI_EMPLE", "public.BI_EMPLE"); empty for a subquery
    QString alias;      ///< empty when none
    bool subquery = false;
    /// The alias, or the name when the table has none.
    QString aliasOrName() const { return alias.isEmpty() ? name : alias; }
};

/// A JOIN of the FROM clause.
struct JoinRef {
    Span span;          ///< from the first join keyword to the end of its condition
    QString kind;       ///< the join keywords upper-cased and single-spaced: "JOIN", "LEFT OUTER JOIN", ...
    TableRef table;
    Span condition;     ///< the ON condition (or the USING list); empty for CROSS/NATURAL joins
};

class SqlStatement {
public:
    /// Analyses `sql`. Never throws: check isValid().
    explicit SqlStatement(const QString &sql);

    /// True when the text tokenizes cleanly and is one SELECT (optionally opened by WITH; a trailing
    /// ";" is allowed) whose clauses come in their order and are not empty.
    bool isValid() const { return m_error.isEmpty(); }
    /// Why the statement is not valid (in the suite's language); empty when valid.
    QString errorText() const { return m_error; }

    const QString &text() const { return m_text; }
    const Tokens &tokens() const { return m_tokens; }

    bool distinct() const { return m_distinct; }
    Span selectList() const { return m_selectList; }
    const QList<SelectItem> &selectItems() const { return m_selectItems; }

    /// The FROM clause without its keyword, up to its last token (invalid when there is none).
    Span from() const { return m_from; }
    /// The comma-separated tables of FROM, in order (joined tables are in joins()).
    const QList<TableRef> &tables() const { return m_tables; }
    const QList<JoinRef> &joins() const { return m_joins; }
    /// The first table of FROM (an invalid span when there is none).
    TableRef firstTable() const { return m_tables.isEmpty() ? TableRef{} : m_tables.first(); }
    /// FROM lists several tables or has joins.
    bool hasSeveralTables() const { return m_tables.size() > 1 || !m_joins.isEmpty(); }

    /// Each clause's content without its keywords, up to its last token (invalid when absent).
    Span where() const { return m_where; }
    Span groupBy() const { return m_groupBy; }
    Span having() const { return m_having; }
    Span orderBy() const { return m_orderBy; }
    /// The clauses with their keywords.
    Span whereClause() const { return m_whereClause; }
    Span groupByClause() const { return m_groupByClause; }
    Span havingClause() const { return m_havingClause; }
    Span orderByClause() const { return m_orderByClause; }
    /// From the first top-level UNION / INTERSECT / EXCEPT to the end of the last branch (before ORDER BY).
    Span setOperation() const { return m_setOperation; }
    /// LIMIT / OFFSET / FETCH / FOR UPDATE and a trailing ";" after everything else (invalid when absent).
    Span tail() const { return m_tail; }

    /// The WHERE condition has an OR at its own level (so ANDing to it needs parentheses).
    bool whereHasTopLevelOr() const;
    /// Where a new condition goes: just after the WHERE condition, or where a WHERE clause would go
    /// (after the last token of FROM), before GROUP BY, HAVING, a set operation and ORDER BY.
    int conditionInsertPosition() const { return m_conditionInsert; }
    /// Where a new ORDER BY goes when there is none: after the last token before the tail.
    int orderByInsertPosition() const { return m_orderByInsert; }

private:
    void analyse();

    QString m_text;
    Tokens m_tokens;
    QString m_error;
    bool m_distinct = false;
    Span m_selectList, m_from, m_where, m_groupBy, m_having, m_orderBy;
    Span m_whereClause, m_groupByClause, m_havingClause, m_orderByClause, m_setOperation, m_tail;
    QList<SelectItem> m_selectItems;
    QList<TableRef> m_tables;
    QList<JoinRef> m_joins;
    int m_conditionInsert = -1;
    int m_orderByInsert = -1;
};

} // namespace brisel::sql
