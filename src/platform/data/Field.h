#pragma once
// A field of a dataset: one column, read and written through the dataset's current record.
// Fields are owned by their dataset. Texts (asString, displayText, editText) go through the
// process-wide format settings at each call, so a change of the short date format shows at once.
#include "platform/core/FieldType.h"
#include "platform/data/DataSetEvent.h"

#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QTime>
#include <QVariant>

namespace brisel {

class DataSet;

enum class FieldKind { Data, Calculated, Lookup };

class Field {
public:
    /// Creates a field owned by `dataSet` (appended to its field list). Use DataSet::addField.
    Field(DataSet *dataSet, const QString &name, FieldType type, int size = 0, FieldKind kind = FieldKind::Data);
    ~Field();
    Q_DISABLE_COPY(Field)

    DataSet *dataSet() const { return m_dataSet; }

    // Definition
    QString fieldName() const { return m_name; }
    FieldType dataType() const { return m_type; }
    int size() const { return m_size; }
    void setSize(int size) { m_size = size; }
    int precision() const { return m_precision; }
    void setPrecision(int p) { m_precision = p; }
    int scale() const { return m_scale; }
    void setScale(int s) { m_scale = s; }
    FieldKind fieldKind() const { return m_kind; }
    bool isCalculated() const { return m_kind == FieldKind::Calculated; }
    bool isLookup() const { return m_kind == FieldKind::Lookup; }
    bool isBlob() const { return isBlobType(m_type); }
    /// Position in the dataset's field list (0-based).
    int index() const;
    /// "TABLE.COLUMN" where the provider knows it.
    QString origin() const { return m_origin; }
    void setOrigin(const QString &o) { m_origin = o; }

    /// The label shown in grids and messages; the field name when none was set.
    QString displayLabel() const { return m_displayLabel.isEmpty() ? m_name : m_displayLabel; }
    void setDisplayLabel(const QString &label) { m_displayLabel = label; }
    /// Same as displayLabel() (the platform's DisplayName).
    QString displayName() const { return displayLabel(); }
    QString displayFormat() const { return m_displayFormat; }
    void setDisplayFormat(const QString &f) { m_displayFormat = f; }
    QString editFormat() const { return m_editFormat; }
    void setEditFormat(const QString &f) { m_editFormat = f; }
    int displayWidth() const;
    void setDisplayWidth(int w) { m_displayWidth = w; }
    Qt::Alignment alignment() const;
    void setAlignment(Qt::Alignment a) { m_alignment = a; m_alignmentSet = true; }

    /// Part of the key the provider matches rows on (the platform's pfInKey provider flag).
    bool inKey() const { return m_inKey; }
    void setInKey(bool on) { m_inKey = on; }
    bool required() const { return m_required; }
    void setRequired(bool on) { m_required = on; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool on) { m_readOnly = on; }
    bool visible() const { return m_visible; }
    void setVisible(bool on) { m_visible = on; }
    int tag() const { return m_tag; }
    void setTag(int t) { m_tag = t; }
    /// The value is an amount of money (the platform's Currency flag of float fields); a Currency
    /// field has it from the start. Exports format such fields with the currency symbol.
    bool currency() const { return m_currency; }
    void setCurrency(bool on) { m_currency = on; }
    /// The field's component name within its form (the platform's Name); empty when it has none.
    QString componentName() const { return m_componentName; }
    void setComponentName(const QString &name) { m_componentName = name; }

    /// Lookup definition: the value is `lookupResultField` of the record of `lookupDataSet` whose
    /// `lookupKeyFields` equal this dataset's `keyFields` ("A;B" lists).
    void setLookup(DataSet *lookupDataSet, const QString &keyFields, const QString &lookupKeyFields,
                   const QString &lookupResultField);
    /// The lookup dataset; nullptr when none or when it was destroyed.
    DataSet *lookupDataSet() const;
    QString keyFields() const { return m_keyFields; }
    QString lookupKeyFields() const { return m_lookupKeyFields; }
    QString lookupResultField() const { return m_lookupResultField; }

    // Value of the current record. Null is an invalid QVariant; an empty string is not null.
    QVariant value() const;
    /// Stores a value converted to the field's type (see canonicalValue). Needs the dataset in edit
    /// or insert state (calculated fields: while calculating). Runs OnValidate before storing (a throw
    /// leaves the old value) and OnChange after. Throws DatabaseError / ConvertError.
    void setValue(const QVariant &value);
    void clear() { setValue(QVariant()); }
    bool isNull() const { return value().isNull(); }
    /// The value before the current edit, or as last fetched/applied where the dataset keeps a change log.
    QVariant oldValue() const;

    QString asString() const;
    void setAsString(const QString &text);
    /// Stores a text that must arrive whole (a user code, a key): where setValue would cut it to the
    /// field's size, throws DatabaseError "El valor '<text>' no cabe en el campo <name> (<size>
    /// caracteres)." and leaves the old value.
    void setAsWholeString(const QString &text);
    qint32 asInteger() const;
    void setAsInteger(qint32 v) { setValue(v); }
    qint64 asLargeInt() const;
    void setAsLargeInt(qint64 v) { setValue(v); }
    double asFloat() const;
    void setAsFloat(double v) { setValue(v); }
    double asCurrency() const { return asFloat(); }
    void setAsCurrency(double v) { setValue(v); }
    bool asBoolean() const;
    void setAsBoolean(bool v) { setValue(v); }
    /// Date, time and date-time values as a date-time (a date at midnight; a time on 30/12/1899).
    QDateTime asDateTime() const;
    void setAsDateTime(const QDateTime &v) { setValue(v); }
    QDate asDate() const { return asDateTime().date(); }
    QVariant asVariant() const { return value(); }
    void setAsVariant(const QVariant &v) { setValue(v); }

    /// Text for display (display format, "(MEMO)" for memos) and for editing (edit format, short date).
    QString displayText() const;
    QString editText() const;
    /// Display text in browse state, edit text while editing (the platform's Text).
    QString text() const;
    /// Parses `text` in the current format settings and stores it; empty text stores null (for
    /// string fields, the empty string). Throws ConvertError on bad input.
    void setText(const QString &text);

    /// Text of any value of this field (used by grids and exports for records other than the current).
    QString textOf(const QVariant &value, bool forDisplay) const;
    /// `value` converted to the field's storage type: strings QString, SmallInt/ShortInt qint16,
    /// Word/Byte quint16, Integer/AutoInc qint32, LongWord quint32, LargeInt qint64, float kinds
    /// double, Boolean bool, Date QDate, Time QTime, DateTime/TimeStamp QDateTime, blobs QByteArray,
    /// memos QString. Throws ConvertError or DatabaseError (out of range).
    QVariant canonicalValue(const QVariant &value) const;

    FieldEvent &onValidate() { return m_onValidate; }
    FieldEvent &onChange() { return m_onChange; }

private:
    friend class DataSet;
    DataSet *m_dataSet;
    QString m_name;
    FieldType m_type;
    int m_size = 0;
    int m_precision = 0;
    int m_scale = 0;
    FieldKind m_kind;
    QString m_origin;
    QString m_displayLabel;
    QString m_displayFormat;
    QString m_editFormat;
    int m_displayWidth = -1;
    Qt::Alignment m_alignment;
    bool m_alignmentSet = false;
    bool m_inKey = false;
    bool m_required = false;
    bool m_readOnly = false;
    bool m_visible = true;
    int m_tag = 0;
    bool m_currency = false;
    QString m_componentName;
    QPointer<QObject> m_lookupDataSet; ///< watched: the lookup dataset may go first
    QString m_keyFields, m_lookupKeyFields, m_lookupResultField;
    FieldEvent m_onValidate;
    FieldEvent m_onChange;
    int m_column = -1;     ///< column in the record store (data fields), or in the calculated buffer
    bool m_dynamic = false; ///< made by open from the provider's metadata; freed at close
};

} // namespace brisel
