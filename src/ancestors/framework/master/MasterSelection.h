#pragma once
// What the master forms do to their master query's text outside the selection dialog: the filter a
// screen receives from another program through a hyperlink, the saved selections (".vqd" files) and
// the audit-date filter. Widget-free, so both master forms share it. Every value that reaches the
// text is parsed first and written back through the one quoting helper; field names are checked
// against the master query's fields; the base text is split by the statement analysis.
#include "ancestors/framework/session/HyperlinkFilter.h"
#include "platform/core/FieldType.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace brisel::selection {

/// A field of the master query (its name as the dataset knows it, and its type).
struct SelectionField {
    QString name;
    FieldType type = FieldType::Unknown;
};

/// One condition of a hyperlink filter (the one reader is HyperlinkFilter.h).
using HyperlinkCondition = hyperlink::Condition;

/// Longest hyperlink filter read (a host out of step or hostile).
inline constexpr int kMaxHyperlinkFilterLength = hyperlink::kMaxFilterLength;

/// Parses "AND [UPPER(]field[)] = value ..." where each field is one of `fields` (optionally
/// qualified) and each value a quoted text, a number, a date in `dateFormat` or a bare text inside
/// UPPER( ). Throws brisel::Exception naming what is wrong; nothing is taken from a filter that
/// does not parse.
QList<HyperlinkCondition> parseHyperlinkFilter(const QString &filter, const QList<SelectionField> &fields, const QString &dateFormat);

/// The conditions written again, each as " AND " + condition; `prefix` ("C." or empty) qualifies
/// an unqualified field.
QString hyperlinkConditions(const QList<HyperlinkCondition> &conditions, const QString &prefix);

/// One [SQL] entry of a saved selection: key = field reference, value = criterion.
struct SavedEntry {
    QString key;
    QString value;
};

/// The conditions of a saved selection, without the WHERE keyword: the company condition
/// ([alias.]COD_EMPR = company) and one condition per entry, joined by " AND ". Every entry passes
/// the selection dialog's grammar for its field and selects the rows the dialog selected: a
/// comparison (<, >) or [NOT] BETWEEN is written after the field as saved; IN, =, <>, IS [NOT] NULL,
/// LIKE and expr(...) as the dialog writes them; a plain value as a quoted literal (LIKE for a text
/// holding "%", else equality) or a number. Entries holding a date placeholder, and those the
/// dialog leaves out, are skipped. A key that names no field of `fields` throws DatabaseError
/// "<dataSetName>: Field '<key>' not found"; a value the criteria grammar refuses for its field's
/// type throws its QbeCriterionError.
QString savedConditions(const QList<SavedEntry> &entries, const QString &alias, int company, const QList<SelectionField> &fields,
                        const QString &dateFormat, const QString &dataSetName);

/// "ORDER BY field ASC,field DESC" from [ORDER] values ("FIELD - ASC"); empty when there are none.
/// A value that is no ordering item, or names no field, throws as savedConditions does.
QString savedOrder(const QStringList &orderValues, const QList<SelectionField> &fields, const QString &dataSetName);

/// The audit-date conditions (without WHERE) and their order.
QString auditConditions(const QString &alias);
QString auditOrder(const QString &alias);

/// `base` (the master query after the last company change) with `conditions` (no WHERE keyword)
/// and `order` ("ORDER BY ..." or empty). The base keeps its own top-level conditions that come
/// before its company condition ([alias.]COD_EMPR = `company`); that condition and everything after
/// it give way to `conditions`. A base without a company condition keeps all its conditions but the
/// "1=0" the company change adds. Throws brisel::Exception when `base` is not one valid SELECT.
QString mergeSelection(const QString &base, int company, const QString &conditions, const QString &order);

/// The table alias of the master query: the alias of `mainTable` among its FROM tables and joins
/// ("AS" is no alias); empty when it has none or is not there.
QString tableAlias(const QString &sql, const QString &mainTable);

} // namespace brisel::selection
