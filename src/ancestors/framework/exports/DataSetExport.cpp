#include "ancestors/framework/exports/DataSetExport.h"

#include "platform/core/Exceptions.h"
#include "platform/data/DataPacketFile.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSetWalk.h"
#include "platform/data/DataValues.h"
#include "platform/data/Field.h"
#include "platform/core/WaitCursor.h"

#include <QApplication>
#include <QFile>
#include <QStringEncoder>
#include <algorithm>
#include <charconv>

namespace brisel::exporting {

namespace {

QList<Field *> admittedFields(const DataSet &ds, bool auditor)
{
    QList<Field *> out;
    for (Field *f : ds.fields())
        if (admitsField(*f, auditor))
            out << f;
    return out;
}

bool isSeparator(QChar c)
{
    return c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// Appends one field's value to the UTF-8 line buffer, straight into its room: texts and integers are
// their own text (as Field::asString gives them, without reading the value twice); dates, numbers with
// decimals, booleans and bytes go through the field's formatting. A TAB, CR or LF in a value becomes a
// blank, so that a value never splits its line.
void appendText(QByteArray &buffer, QStringEncoder &utf8, QStringView v)
{
    const qsizetype at = buffer.size();
    buffer.resize(at + utf8.requiredSpace(v.size()));
    char *end = utf8.appendToBuffer(buffer.data() + at, v);
    buffer.resize(end - buffer.constData());
}

void appendInteger(QByteArray &buffer, qint64 value)
{
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    buffer.append(digits, r.ptr - digits);
}

void appendValue(QByteArray &buffer, QStringEncoder &utf8, const Field &f)
{
    // Texts and integers of a plain field straight from the stored record.
    const FieldType t = f.dataType();
    if (!isDateTimeType(t) && !isFloatType(t) && t != FieldType::Boolean) {
        qint64 integer = 0;
        const QString *text = nullptr;
        switch (f.dataSet()->currentPlain(f, integer, text)) {
        case Record::Plain::Null: return;
        case Record::Plain::Integer: appendInteger(buffer, integer); return;
        case Record::Plain::Text:
            if (std::none_of(text->cbegin(), text->cend(), isSeparator)) {
                appendText(buffer, utf8, *text);
                return;
            }
            break;
        case Record::Plain::Other: break;
        }
    }
    const QVariant value = f.value();
    if (isNullValue(value))
        return;
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        if (!isFloatType(t) && t != FieldType::Boolean && !isDateTimeType(t)) {
            if (value.metaType().id() == QMetaType::ULongLong) {
                char digits[24];
                const auto r = std::to_chars(digits, digits + sizeof digits, value.toULongLong());
                buffer.append(digits, r.ptr - digits);
            } else {
                appendInteger(buffer, value.toLongLong());
            }
            return;
        }
        break;
    default:
        break;
    }
    const bool plain = !isDateTimeType(t) && !isFloatType(t) && t != FieldType::Boolean && value.metaType().id() != QMetaType::QByteArray;
    QString v = plain ? value.toString() : f.asString();
    if (std::any_of(v.cbegin(), v.cend(), isSeparator))
        std::replace_if(v.begin(), v.end(), isSeparator, QLatin1Char(' '));
    appendText(buffer, utf8, v);
}

} // namespace

bool isAuditColumn(const QString &fieldName)
{
    const QString n = fieldName.toUpper();
    return n == QLatin1String("ACT_USUA") || n == QLatin1String("ACT_HORA") || n == QLatin1String("ACT_ESTA");
}

bool admitsField(const Field &field, bool auditor)
{
    if (field.isCalculated() || field.isLookup())
        return false;
    return auditor || !isAuditColumn(field.fieldName());
}

void exportText(DataSet &dataSet, const QString &fileName, bool auditor)
{
    // The lines go out as they are made, a buffer at a time: a failure while walking leaves the lines
    // gathered so far in the file.
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("No fue posible crear el archivo ") + fileName + QStringLiteral(": ") + file.errorString());
    constexpr qsizetype kBufferBytes = 1 << 20;
    QByteArray buffer;
    buffer.reserve(kBufferBytes + 4096);
    const auto flush = [&] {
        if (!buffer.isEmpty() && file.write(buffer) != buffer.size())
            throw Exception(QStringLiteral("No fue posible escribir el archivo ") + fileName + QStringLiteral(": ") + file.errorString());
        buffer.resize(0); // keeps its room
    };
    const WaitCursor waiting;
    DataSetWalk walk(dataSet);
    try {
        const QList<Field *> fields = admittedFields(dataSet, auditor);
        QStringEncoder utf8(QStringEncoder::Utf8);
        dataSet.first();
        while (!dataSet.eof()) {
            for (qsizetype i = 0; i < fields.size(); ++i) {
                if (i)
                    buffer += '\t';
                appendValue(buffer, utf8, *fields[i]);
            }
            buffer += "\r\n";
            if (buffer.size() >= kBufferBytes)
                flush();
            dataSet.next();
        }
    } catch (...) {
        try {
            flush();
        } catch (...) {
        }
        throw;
    }
    flush();
    if (!file.flush())
        throw Exception(QStringLiteral("No fue posible escribir el archivo ") + fileName + QStringLiteral(": ") + file.errorString());
}

void exportXmlPacket(DataSet &dataSet, const QString &fileName, bool auditor)
{
    const WaitCursor waiting;
    saveToFile(dataSet, fileName, [auditor](const Field &f) { return admitsField(f, auditor); });
}

} // namespace brisel::exporting
