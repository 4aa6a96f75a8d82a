#pragma once
// The query-by-example field descriptor: one searchable field of a data screen. The selection button
// keeps an ordered list of them; the dialog shows one criteria row per descriptor and the builder
// writes the typed criterion back so that it shows again the next time.
#include "platform/core/FieldType.h"

#include <QList>
#include <QString>

struct TArCampos {
    QString lStNombCampo; ///< field reference used in SQL: column, ALIAS.COLUMN or a select-list item
    QString lStDescCampo; ///< display label shown as the row's description
    QString lStTipoCampo; ///< type letter: "S", "D", "M" or "I" (see qbeTypeLetter)
    QString lStValoCampo; ///< the criterion last typed for this field
    bool operator==(const TArCampos &) const = default;
};

/// The descriptor list, in grid order (grid row i, 1-based, belongs to element i-1). Held by value:
/// the owner rebuilds it and the builder writes each element's lStValoCampo.
using TListaArCampos = QList<TArCampos>;
/// Kept for code written against the pointer name.
using PtrCampos = TArCampos *;

/// The builder's type letter for a field type: "S" for the text types (ftString, ftFixedChar,
/// ftWideString, ftFixedWideChar), "D" for ftDate and ftDateTime, "M" for ftMemo, ftWideMemo and
/// ftOraClob, "I" for every other type.
QString qbeTypeLetter(brisel::FieldType type);
