#pragma once
// The query-by-example condition builder: turns the criteria rows the user typed into one piece of
// SQL text (parenthesised conditions opened by " where " or " and ", then an optional " order by ").
//
// A criterion is parsed, not pasted. Plain values become quoted literals; the forms in which the user
// types an operator accept comparisons with literals, IN with a list of literals, [NOT] BETWEEN,
// IS [NOT] NULL, LIKE, and further conditions joined by AND/OR that start with the row's own field
// reference; expr(...) accepts the descriptors' columns, literals, operators, parentheses and a few
// functions. Anything else is refused with a QbeCriterionError naming the row, and nothing is built.
// Before any of that, a criterion longer or more deeply nested than the limits allow is refused.
//
// Two rows contribute nothing, as the suite's screens have always done: a text criterion holding a
// doubled quote ('') outside an expression, and a long-text criterion starting with "IN ".
#include "components/controls/ArCampos.h"
#include "platform/core/Exceptions.h"

#include <QList>
#include <QString>
#include <QStringList>

class QAbstractItemModel;

/// One row of the criteria grid (columns "DESCRIPCION", "EXPRESION QBE", "TIPO", "CAMPO").
struct QbeCriteriaRow {
    QString description;    ///< column 0
    QString criterion;      ///< column 1, as typed
    QString typeLetter;     ///< column 2
    QString fieldReference; ///< column 3
    bool operator==(const QbeCriteriaRow &) const = default;
};

/// The criteria rows of a grid model: rows firstRow.. (the grid's row 0 is its header), columns 0-3
/// read with the display role.
QList<QbeCriteriaRow> qbeRowsFromModel(const QAbstractItemModel &model, int firstRow = 1);

/// A criterion the builder refuses. row() is the grid row (1-based); the message names it.
class QbeCriterionError : public brisel::Exception {
public:
    QbeCriterionError(int row, const QString &description, const QString &reason);
    /// A value of the contract or personal-data filter grid: "Filtro no válido en la fila ...".
    static QbeCriterionError filter(int row, const QString &caption, const QString &reason);
    int row() const { return m_row; }
    QString reason() const { return m_reason; }
    const char *className() const noexcept override { return "EQbeCriterionError"; }
    [[noreturn]] void raise() const override { throw *this; }

private:
    QbeCriterionError(const QString &message, int row, const QString &reason);
    int m_row;
    QString m_reason;
};

/// Builds the condition text and appends it to `condicion`.
/// - `grid`: the criteria rows; grid[i] is grid row i+1 and belongs to campos[i].
/// - `cantCampos`: the number of descriptors (rows beyond the grid or the list are ignored).
/// - `clausulaWhere`: 1 opens the text with " where "; any other value with " and ".
/// - `tabla`: the first table or its alias; qualifies bare field references when it is a plain name
///   (a trailing "." is allowed), holds no "," and some descriptor names COD_EMPL.
/// - `formatoFecha`: the working date format ("dd/mm/yyyy"); shown as the placeholder of date rows.
/// - `orden`: ordering items, each a field reference followed by " - ASC" or " - DESC".
/// Every row's criterion is first stored into its descriptor's lStValoCampo. Throws QbeCriterionError
/// for a refused row or ordering item, leaving `condicion` unchanged.
void AsignarSQL(const QList<QbeCriteriaRow> &grid, TListaArCampos &campos, qint16 cantCampos,
                qint16 clausulaWhere, const QString &tabla, const QString &formatoFecha,
                const QStringList &orden, QString &condicion);

/// One condition from a value of the contract (NM_CONTR) or personal-data (BI_EMPLE) filter grid:
/// `reference` is the table (or its alias) and the column, "NM_CONTR.COD_CCOS". Text columns compare
/// as a case-insensitive LIKE of the quoted value; the others take the criteria grammar of an "I" row
/// (FEC_INGR and FEC_NACI of a "D" row in `dateFormat`). Returns an empty text for a blank value.
/// Throws QbeCriterionError::filter naming `row` and `caption` for a value the grammar refuses or
/// that is past the limits of a criterion.
QString qbeFilterCondition(const QString &reference, const QString &value, const QString &dateFormat, int row,
                           const QString &caption);

/// Why `criterion` is past the limits every criterion is held to (its length, its parenthesis
/// nesting, a NUL character; see platform/sql/CriteriaLimits.h); empty when it is within them.
QString qbeCriterionLimitError(const QString &criterion);

/// `text` is a date (optionally followed by a time hh:mm[:ss]) written in the Delphi-style format
/// `format` ("dd/mm/yyyy", "yyyy-mmm-dd", "yyyymmdd", ...); one-digit days and months are accepted
/// where the format has separators.
bool qbeIsDateInFormat(const QString &text, const QString &format);
/// `criterion` is a plain value for a row of type `typeLetter`: the builder writes it as a literal of
/// its own, rather than taking an operator, IS [NOT] NULL or an expr(...) the user typed.
bool qbeIsPlainValue(const QString &typeLetter, const QString &criterion);
/// `text` still holds part of the date placeholder of `format` (12/mm/yyyy, 2024MMDD).
bool qbeHoldsDatePlaceholder(const QString &text, const QString &format);
