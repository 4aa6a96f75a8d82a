#pragma once
// The filter another program hands a screen when it opens it through a link: a text such as
// "AND COD_EMPL = 25 AND UPPER(NOM_EMPL) = UPPER('ana')". It comes from outside, so it is read with
// the SQL tokenizer (never cut at the letters AND) into (field, operator, value) conditions and
// reaches the statement only rebuilt from them: each field one of the screen's dataset, each value a
// quoted text, a number, a date in the session's format, or bare words inside UPPER( ), written
// again through the one quoting helper. Anything else refuses the whole filter. One reader for every
// ancestor; the two syntaxes differ only in what the master forms need to pre-fill a new record.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace brisel::hyperlink {

/// Longest filter read (a host out of step or hostile); checked before the text is tokenized.
inline constexpr int kMaxFilterLength = 4000;

/// What a caller accepts beyond field = value.
enum class Syntax {
    /// The master forms: every condition opens with AND and compares with "=" (its value pre-fills
    /// the new record when nothing matches).
    Equality,
    /// The process form: the first AND may be left out and each condition compares with one of
    /// = <> < > <= >=.
    Comparison,
};

/// One condition: field op value.
struct Condition {
    enum class Kind { Text, Number, Date };
    QString field;           ///< as written (case kept, optionally qualified)
    bool upperField = false; ///< written as UPPER(field)
    QString op = QStringLiteral("=");
    Kind kind = Kind::Text;
    QString text;            ///< the value as written (quotes removed, blanks kept)
    bool upperValue = false; ///< the value was written inside UPPER( )
    /// The value a new record takes: the text, a double, or a QDate.
    QVariant value;
};

/// The conditions of `filter`. Each field must be one of `knownFields` (optionally qualified); a date
/// is read in `dateFormat` (the suite's letters; none are read when it is blank). Throws
/// brisel::Exception "Filtro de hipervínculo no válido: ..." naming what is wrong; nothing is taken
/// from a filter that does not parse, nor from one without conditions.
QList<Condition> parse(const QString &filter, const QStringList &knownFields, Syntax syntax, const QString &dateFormat);

/// One condition written again: [UPPER(]prefix+field[)] op value, the value re-quoted. `prefix`
/// ("C." or empty) qualifies a field written without qualifier.
QString conditionText(const Condition &condition, const QString &prefix = {});

/// The process form's reading: the conditions joined by " AND " (Comparison syntax), or a null string
/// when the filter is empty or does not parse.
QString filterCondition(const QString &filter, const QStringList &knownFields, const QString &dateFormat = {});

} // namespace brisel::hyperlink
