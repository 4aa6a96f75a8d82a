/*
 * Writes the records of a dataset to a file in one of two forms: tab-separated lines of text, or
 * an XML data packet with a field list and one ROW per record. Both walk the dataset from its
 * first record under WalkGuard. The guard shows the wait cursor and disables the dataset's
 * controls, then on leaving returns to the bookmarked record, even when an exception ends the
 * walk. admitsField picks the columns for both forms. The text form gathers every line in memory
 * and writes them at the end; the packet form streams into a save file that is committed only at
 * the end.
 */
#include "ancestors/framework/DataSetExport.h"

#include "platform/core/Exceptions.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"

#include <QApplication>
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace brisel::exporting {

namespace {

// Puts the dataset and the cursor back whatever happens during a walk.
class WalkGuard {
public:
    // The destructor undoes these steps in reverse: it goes back to the bookmark while the
    // controls are still disabled, then enables them and restores the cursor.
    explicit WalkGuard(DataSet &ds) : m_ds(ds)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_ds.disableControls();
        m_mark = m_ds.bookmark();
    }
    ~WalkGuard()
    {
        // Errors while returning to the bookmark are swallowed so that a destructor running during
        // unwinding never throws, and so the controls and the cursor are still restored.
        try {
            if (!m_mark.isNull() && m_ds.bookmarkValid(m_mark))
                m_ds.gotoBookmark(m_mark);
        } catch (...) {
        }
        m_ds.enableControls();
        QApplication::restoreOverrideCursor();
    }
    WalkGuard(const WalkGuard &) = delete;
    WalkGuard &operator=(const WalkGuard &) = delete;

private:
    DataSet &m_ds;
    Bookmark m_mark;
};

// Keeps the dataset's field order, so the cells of each text line and the FIELD entries of the
// packet come out in the same order.
QList<Field *> admittedFields(const DataSet &ds, bool auditor)
{
    QList<Field *> out;
    for (Field *f : ds.fields())
        if (admitsField(*f, auditor))
            out << f;
    return out;
}

// A null value gives an empty cell. Tabs and line breaks become spaces, so one record stays one
// line with one cell per field; a two-line value is written as one line with a space where the
// break was.
QString flatValue(const Field &f)
{
    QString v = f.isNull() ? QString() : f.asString();
    for (QChar &c : v)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return v;
}

// Currency, memo and binary types also write into *subtype, so subtype must not be null. Any type
// not listed becomes string.
QString packetType(const Field &f, QString *subtype)
{
    switch (f.dataType()) {
    case FieldType::SmallInt:
    case FieldType::ShortInt:
    case FieldType::Byte:
        return QStringLiteral("i2");
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc:
    case FieldType::LongWord:
        return QStringLiteral("i4");
    case FieldType::LargeInt:
        return QStringLiteral("i8");
    case FieldType::Boolean:
        return QStringLiteral("boolean");
    case FieldType::Float:
    case FieldType::Single:
    case FieldType::Extended:
        return QStringLiteral("r8");
    case FieldType::Currency:
        *subtype = QStringLiteral("Money");
        return QStringLiteral("r8");
    case FieldType::BCD:
    case FieldType::FMTBcd:
        return QStringLiteral("fixed");
    case FieldType::Date:
        return QStringLiteral("date");
    case FieldType::Time:
        return QStringLiteral("time");
    case FieldType::DateTime:
    case FieldType::TimeStamp:
        return QStringLiteral("dateTime");
    case FieldType::Memo:
    case FieldType::WideMemo:
    case FieldType::FmtMemo:
    case FieldType::OraClob:
        *subtype = QStringLiteral("Text");
        return QStringLiteral("bin.hex");
    case FieldType::Blob:
    case FieldType::Graphic:
    case FieldType::Bytes:
    case FieldType::VarBytes:
    case FieldType::OraBlob:
        *subtype = QStringLiteral("Binary");
        return QStringLiteral("bin.hex");
    default:
        return QStringLiteral("string");
    }
}

// Numbers use 17 significant digits so that a double reads back unchanged. Times use HH:mm:sszzz,
// so the milliseconds follow the seconds with no separator. Binary values are written as Base64.
QString packetValue(const Field &f)
{
    const QVariant v = f.value();
    switch (f.dataType()) {
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case FieldType::Float:
    case FieldType::Single:
    case FieldType::Extended:
    case FieldType::Currency:
    case FieldType::BCD:
    case FieldType::FMTBcd:
        return QString::number(f.asFloat(), 'g', 17);
    case FieldType::Date:
        return f.asDate().toString(QStringLiteral("yyyyMMdd"));
    case FieldType::Time:
        return f.asDateTime().time().toString(QStringLiteral("HH:mm:sszzz"));
    case FieldType::DateTime:
    case FieldType::TimeStamp:
        return f.asDateTime().toString(QStringLiteral("yyyyMMdd'T'HH:mm:sszzz"));
    case FieldType::Blob:
    case FieldType::Graphic:
    case FieldType::Bytes:
    case FieldType::VarBytes:
    case FieldType::OraBlob:
        return QString::fromLatin1(v.toByteArray().toBase64());
    default:
        return f.asString();
    }
}

} // namespace

// The comparison ignores case, so act_usua counts as ACT_USUA.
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

// If the walk fails, the lines gathered so far are still written and the walk's own error is then
// rethrown; an error from that save is dropped. Lines end in CRLF and are encoded as UTF-8.
void exportText(DataSet &dataSet, const QString &fileName, bool auditor)
{
    QStringList lines;
    const auto save = [&] {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Exception(QStringLiteral("No fue posible crear el archivo ") + fileName + QStringLiteral(": ") + file.errorString());
        for (const QString &line : std::as_const(lines))
            file.write((line + QStringLiteral("\r\n")).toUtf8());
        if (!file.flush())
            throw Exception(QStringLiteral("No fue posible escribir el archivo ") + fileName + QStringLiteral(": ") + file.errorString());
    };
    // The guard outlives save() on both paths, so the record and the cursor are put back only
    // after the file is written.
    WalkGuard guard(dataSet);
    try {
        const QList<Field *> fields = admittedFields(dataSet, auditor);
        dataSet.first();
        while (!dataSet.eof()) {
            QStringList values;
            values.reserve(fields.size());
            for (const Field *f : fields)
                values << flatValue(*f);
            lines << values.join(QLatin1Char('\t'));
            dataSet.next();
        }
    } catch (...) {
        try {
            save();
        } catch (...) {
        }
        throw;
    }
    save();
}

void exportXmlPacket(DataSet &dataSet, const QString &fileName, bool auditor)
{
    WalkGuard guard(dataSet);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
    // part-way leaves any earlier file untouched.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("No fue posible crear el archivo ") + fileName + QStringLiteral(": ") + file.errorString());
    const QList<Field *> fields = admittedFields(dataSet, auditor);
    QXmlStreamWriter xml(&file);
    xml.writeStartDocument(QStringLiteral("1.0"), true);
    xml.writeStartElement(QStringLiteral("DATAPACKET"));
    xml.writeAttribute(QStringLiteral("Version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("METADATA"));
    xml.writeStartElement(QStringLiteral("FIELDS"));
    for (const Field *f : fields) {
        QString subtype;
        const QString type = packetType(*f, &subtype);
        xml.writeEmptyElement(QStringLiteral("FIELD"));
        xml.writeAttribute(QStringLiteral("attrname"), f->fieldName());
        xml.writeAttribute(QStringLiteral("fieldtype"), type);
        if (!subtype.isEmpty())
            xml.writeAttribute(QStringLiteral("SUBTYPE"), subtype);
        // WIDTH is written only for string fields with a positive size.
        if (type == QLatin1String("string") && f->size() > 0)
            xml.writeAttribute(QStringLiteral("WIDTH"), QString::number(f->size()));
    }
    xml.writeEndElement(); // FIELDS
    xml.writeEmptyElement(QStringLiteral("PARAMS"));
    xml.writeEndElement(); // METADATA
    xml.writeStartElement(QStringLiteral("ROWDATA"));
    dataSet.first();
    while (!dataSet.eof()) {
        xml.writeEmptyElement(QStringLiteral("ROW"));
        // A null field gets no attribute, so a missing attribute stands for null.
        for (const Field *f : fields)
            if (!f->isNull())
                xml.writeAttribute(f->fieldName(), packetValue(*f));
        dataSet.next();
    }
    xml.writeEndElement(); // ROWDATA
    xml.writeEndElement(); // DATAPACKET
    xml.writeEndDocument();
    // A writer error and a failed commit both throw; without a commit, QSaveFile discards the
    // temporary file.
    if (xml.hasError() || !file.commit())
        throw Exception(QStringLiteral("No fue posible escribir el archivo ") + fileName + QStringLiteral(": ") + file.errorString());
}

} // namespace brisel::exporting
