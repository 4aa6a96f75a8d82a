// The master forms' own rewrites of the master query: hyperlink filter, saved selections and the
// audit-date filter, and their merge with the base text.
#include "ancestors/framework/master/MasterSelection.h"
#include "components/controls/ArCampos.h"
#include "components/controls/BQBELogic.h"
#include "components/controls/QbeCriteria.h"
#include "platform/core/Exceptions.h"
#include "platform/sql/SqlStatement.h"
#include "platform/sql/SqlText.h"
#include "platform/sql/SqlTokenizer.h"

#include <QDate>
#include <QRegularExpression>

namespace brisel::selection {

namespace {

using sql::Token;
using sql::TokenKind;

// Compares only the text after the last dot with each field name, ignoring case. For example,
// "c.nom_clie" matches the field "NOM_CLIE". The result points into `fields`, so it is valid only
// while that list lives. It is null when nothing matches.
const SelectionField *fieldOf(const QString &reference, const QList<SelectionField> &fields)
{
    const QString name = reference.section(QLatin1Char('.'), -1).trimmed();
    for (const SelectionField &f : fields) {
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    }
    return nullptr;
}

// Returns the field names in list order. These feed the identifier checks and the hyperlink
// parser.
QStringList namesOf(const QList<SelectionField> &fields)
{
    QStringList names;
    for (const SelectionField &f : fields)
        names << f.name;
    return names;
}

/// The top-level conditions of a WHERE condition: split at AND outside parentheses, an AND that
/// closes a BETWEEN staying inside its condition. A condition with a top-level OR is one piece.
QList<sql::Span> conjuncts(const sql::SqlStatement &st)
{
    const QString &text = st.text();
    const sql::Span where = st.where();
    if (!where.isValid())
        return {};
    if (st.whereHasTopLevelOr())
        return {where};
    QList<sql::Span> out;
    int start = where.begin;
    // The depth of the first token inside the WHERE span is taken as the top level. Tokens deeper
    // than that, inside parentheses, only move `last`, so an AND inside parentheses never splits a
    // piece.
    int depth = -1;
    bool between = false;
    int last = -1;
    for (const Token &t : st.tokens().tokens) {
        if (t.begin < where.begin || t.end > where.end)
            continue;
        if (depth < 0)
            depth = t.depth;
        if (t.depth != depth) {
            last = t.end;
            continue;
        }
        // After a BETWEEN, the next top-level AND belongs to it. For example, "A = 1 AND B BETWEEN
        // 2 AND 3 AND C = 4" splits into three pieces, not four.
        if (t.isKeyword(text, QLatin1String("BETWEEN")))
            between = true;
        if (t.isKeyword(text, QLatin1String("AND"))) {
            if (between) {
                between = false;
            } else {
                // The piece ends at the end of the token before the AND, so the AND itself is in
                // no piece. The next piece starts right after it.
                out.append({start, last});
                start = t.end;
                continue;
            }
        }
        last = t.end;
    }
    // The last piece runs to the end of the WHERE span. Only leading blanks are trimmed below,
    // because every other piece already ends at a token's end.
    out.append({start, where.end});
    for (sql::Span &s : out) {
        while (s.begin < s.end && text.at(s.begin).isSpace())
            ++s.begin;
    }
    return out;
}

/// The piece is [qualifier.]COD_EMPR = company.
bool isCompanyCondition(const QString &text, sql::Span piece, int company)
{
    // Tokens are taken from the piece's own text, so their positions are read against `p`, not the
    // whole statement. Five tokens that start with a word and a dot are a qualified reference, and
    // the qualifier is dropped. The number must equal the company's decimal text: with company 7,
    // "C.COD_EMPR = 7" matches but "COD_EMPR = 07" does not.
    const sql::Tokens t = sql::tokenize(piece.of(text));
    const QString p = piece.of(text);
    QList<Token> k = t.tokens;
    if (k.size() == 5 && k.at(0).kind == TokenKind::Word && k.at(1).kind == TokenKind::Dot)
        k = k.mid(2);
    return k.size() == 3 && k.at(0).isKeyword(p, QLatin1String("COD_EMPR")) && k.at(1).isOperator(p, u"=")
        && k.at(2).kind == TokenKind::Number && k.at(2).text(p).toString() == QString::number(company);
}

bool isNeverTrue(const QString &text, sql::Span piece)
{
    // All whitespace is ignored, so "1 = 0" and "1=0" both match, but "1=00" does not.
    return piece.of(text).simplified().remove(QLatin1Char(' ')) == QLatin1String("1=0");
}

// Only an OR at depth 0 counts: "(A OR B)" gives false and "A OR B" gives true. The callers use
// this to decide whether to add parentheses.
bool hasTopLevelOr(const QString &text)
{
    const sql::Tokens t = sql::tokenize(text);
    for (const Token &k : t.tokens) {
        if (k.depth == 0 && k.isKeyword(text, QLatin1String("OR")))
            return true;
    }
    return false;
}

} // namespace

QList<HyperlinkCondition> parseHyperlinkFilter(const QString &filter, const QList<SelectionField> &fields, const QString &dateFormat)
{
    // The field names are checked by the shared hyperlink reader using its equality syntax.
    return hyperlink::parse(filter, namesOf(fields), hyperlink::Syntax::Equality, dateFormat);
}

// Every condition carries its own leading " AND ", so the text is meant to follow an existing
// condition. An empty list gives an empty string.
QString hyperlinkConditions(const QList<HyperlinkCondition> &conditions, const QString &prefix)
{
    QString out;
    for (const HyperlinkCondition &c : conditions)
        out += QStringLiteral(" AND ") + hyperlink::conditionText(c, prefix);
    return out;
}

QString savedConditions(const QList<SavedEntry> &entries, const QString &alias, int company, const QList<SelectionField> &fields,
                        const QString &dateFormat, const QString &dataSetName)
{
    // The alias is upper-cased and dotted, for example "c" becomes "C.". With no alias, references
    // stay unqualified.
    const QString qualifier = alias.trimmed().isEmpty() ? QString() : alias.trimmed().toUpper() + QLatin1Char('.');
    // The company condition always comes first, even when `entries` is empty.
    QStringList out{qualifier + QStringLiteral("COD_EMPR = ") + QString::number(company)};
    for (const SavedEntry &e : entries) {
        const QString key = e.key.trimmed();
        const QString value = e.value.trimmed();
        // Any value that looks like a date mask (it holds "yyyy", "/yy" or "yy/") is an unfilled
        // placeholder and selects nothing.
        if (value == QLatin1String("yyyy/mm/dd") || value.contains(QLatin1String("yyyy")) || value.contains(QLatin1String("/yy"))
            || value.contains(QLatin1String("yy/")))
            continue;
        const SelectionField *field = sql::isKnownIdentifier(key, namesOf(fields)) ? fieldOf(key, fields) : nullptr;
        if (!field)
            throw DatabaseError(QStringLiteral("%1: Field '%2' not found").arg(dataSetName, key));
        // The grammar of the selection dialog must take the value for this field before any of it is
        // written; what it builds is the condition the dialog ran when the selection was saved.
        const QString letter = qbeTypeLetter(field->type);
        // The first entry describes the key itself. Every field then follows with the qualifier,
        // so the grammar can resolve both forms.
        TListaArCampos campos{{key, key, letter, QString()}};
        for (const SelectionField &f : fields)
            campos.append({qualifier + f.name, f.name, qbeTypeLetter(f.type), QString()});
        QString dialogCondition;
        // This runs the dialog's grammar, which can throw for a value its field's type refuses.
        // Its result is used only as the written condition of the last branch below, and to decide
        // whether to skip the entry.
        AsignarSQL({{key, value, letter, key}}, campos, 1, 1, QString(), dateFormat, {}, dialogCondition);
        dialogCondition = dialogCondition.trimmed();
        if (dialogCondition.startsWith(QLatin1String("where "), Qt::CaseInsensitive))
            dialogCondition = dialogCondition.mid(6).trimmed();
        // What the dialog leaves out (a date placeholder, a text holding a doubled quote) selects
        // nothing here either.
        if (dialogCondition.isEmpty())
            continue;

        const QString upper = value.toUpper();
        const bool isDate = field->type == FieldType::Date || field->type == FieldType::DateTime || field->type == FieldType::TimeStamp;
        QString condition;
        if (qbeIsPlainValue(letter, value)) {
            // A plain value: only ever a quoted literal or a number.
            if (isDate) {
                condition = key + QLatin1Char('=') + sql::quoteLiteral(value);
            } else if (isStringType(field->type)) {
                // For example, "AB%" gives "key like 'AB%'", while "AB" gives "C.NOM='AB'". Text
                // equality uses the qualified, upper-cased field name, not the saved key.
                condition = value.contains(QLatin1Char('%')) ? key + QStringLiteral(" like ") + sql::quoteLiteral(value)
                                                             : qualifier + field->name.toUpper() + QLatin1Char('=') + sql::quoteLiteral(value);
            } else {
                // Values such as "12", "-3.5" and ".5" are written bare. Anything else, such as
                // "12a", becomes a quoted literal.
                static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)$)"));
                condition = key + QLatin1Char('=') + (number.match(value).hasMatch() ? value : sql::quoteLiteral(value));
            }
        } else if (value.startsWith(QLatin1Char('<')) || value.startsWith(QLatin1Char('>'))) {
            // The saved operator is written right after the key: "<5" becomes "key<5".
            condition = key + value;
        } else if (upper.startsWith(QLatin1String("BETWEEN")) || upper.startsWith(QLatin1String("NOT BETWEEN"))) {
            // For example, "BETWEEN 1 AND 5" becomes "key BETWEEN 1 AND 5".
            condition = key + QLatin1Char(' ') + value;
        } else {
            // IN, =, <>, IS [NOT] NULL, LIKE, expr(...): as the dialog writes them, never as a quoted text.
            condition = dialogCondition;
        }
        // A condition with its own OR must not loosen the company condition.
        if (hasTopLevelOr(condition))
            condition = QLatin1Char('(') + condition + QLatin1Char(')');
        out << condition;
    }
    // Entries are joined in the order they were saved, after the company condition.
    return out.join(QStringLiteral(" AND "));
}

QString savedOrder(const QStringList &orderValues, const QList<SelectionField> &fields, const QString &dataSetName)
{
    QStringList items;
    for (const QString &v : orderValues) {
        const QString item = v.trimmed();
        // Whatever `orderField` cannot read, and any name not in `fields`, throws with the
        // offending text. Names are written unqualified.
        const QString field = QbeLogic::orderField(item);
        if (field.isEmpty() || !sql::isKnownIdentifier(field, namesOf(fields)))
            throw DatabaseError(QStringLiteral("%1: Field '%2' not found").arg(dataSetName, field.isEmpty() ? item : field));
        // Only a trailing "DESC" gives descending order. For example, ["NOM - DESC", "COD - ASC"]
        // becomes "ORDER BY NOM DESC,COD ASC".
        items << field + (item.endsWith(QLatin1String("DESC")) ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    }
    return items.isEmpty() ? QString() : QStringLiteral("ORDER BY ") + items.join(QLatin1Char(','));
}

QString auditConditions(const QString &alias)
{
    // Unlike savedConditions, the alias keeps its case here. The three named parameters must be
    // bound by the caller before the query runs.
    const QString q = alias.trimmed().isEmpty() ? QString() : alias.trimmed() + QLatin1Char('.');
    return q + QStringLiteral("COD_EMPR = :P_COD_EMPR AND ") + q + QStringLiteral("ACT_HORA >= :PDT_ACT_HORA_INIC AND ") + q
        + QStringLiteral("ACT_HORA < :PDT_ACT_HORA_FINA");
}

QString auditOrder(const QString &alias)
{
    return QStringLiteral("ORDER BY ") + (alias.trimmed().isEmpty() ? QString() : alias.trimmed() + QLatin1Char('.')) + QStringLiteral("ACT_HORA");
}

QString mergeSelection(const QString &base, int company, const QString &conditions, const QString &order)
{
    // The base is trimmed before analysis. All span positions below refer to `st.text()`.
    const sql::SqlStatement st(base.trimmed());
    if (!st.isValid())
        throw Exception(st.errorText());
    const QString &text = st.text();
    QString head;
    QStringList kept;
    if (!st.whereClause().isValid()) {
        // Text after the insertion point is not copied, so the result always ends with the new
        // conditions and `order`.
        head = text.left(st.conditionInsertPosition());
    } else {
        // Everything from WHERE onward is rebuilt, so any clause of the base after its WHERE is
        // dropped and only `order` follows.
        head = text.left(st.whereClause().begin);
        const QList<sql::Span> pieces = conjuncts(st);
        int companyAt = -1;
        // Only the first company condition counts. It and every later piece are replaced by
        // `conditions`.
        for (int k = 0; k < pieces.size() && companyAt < 0; ++k) {
            if (isCompanyCondition(text, pieces.at(k), company))
                companyAt = k;
        }
        for (int k = 0; k < (companyAt < 0 ? pieces.size() : companyAt); ++k) {
            // This applies only when the base has no company condition: then every piece is kept
            // except the "1=0" the company change added.
            if (companyAt < 0 && isNeverTrue(text, pieces.at(k)))
                continue;
            QString piece = pieces.at(k).of(text).trimmed();
            // A piece with a top-level OR gets parentheses once it is joined to anything else, so
            // it cannot widen the other conditions.
            if (pieces.size() > 1 || !conditions.trimmed().isEmpty())
                piece = hasTopLevelOr(piece) ? QLatin1Char('(') + piece + QLatin1Char(')') : piece;
            kept << piece;
        }
    }
    QStringList all = kept;
    // Example: the base "SELECT * FROM T C WHERE C.X = 1 AND C.COD_EMPR = 7 AND C.Y = 2" with
    // company 7 and conditions "C.Z = 3" gives "SELECT * FROM T C WHERE C.X = 1 AND C.Z = 3".
    if (!conditions.trimmed().isEmpty())
        all << conditions.trimmed();
    QString out = head.trimmed();
    // WHERE is written only when at least one condition remains.
    if (!all.isEmpty())
        out += QStringLiteral(" WHERE ") + all.join(QStringLiteral(" AND "));
    if (!order.trimmed().isEmpty())
        out += QLatin1Char(' ') + order.trimmed();
    return out;
}

QString tableAlias(const QString &sqlText, const QString &mainTable)
{
    const sql::SqlStatement st(sqlText);
    const QString main = mainTable.trimmed().toUpper();
    // Joined tables are checked after the FROM tables, so a FROM table wins when both match.
    QList<sql::TableRef> items = st.tables();
    for (const sql::JoinRef &j : st.joins())
        items.append(j.table);
    for (const sql::TableRef &t : items) {
        const QString name = t.name.toUpper();
        // Subqueries are skipped. A schema-qualified name also matches on its last part, so
        // "DB.CLIENTES C" with `mainTable` "clientes" returns "C", with the alias in the case it
        // was written.
        if (!t.subquery && (name == main || name.section(QLatin1Char('.'), -1) == main))
            return t.alias.compare(QLatin1String("AS"), Qt::CaseInsensitive) == 0 ? QString() : t.alias;
    }
    return QString();
}

} // namespace brisel::selection
