/*
 * Writes a dataset to an XML data-packet file and reads such a file back into a client dataset.
 * saveToFile writes metadata for the admitted data fields, then one ROW element per record with
 * each non-null value as a text attribute. The output goes through QSaveFile, so the target file
 * changes only if the commit succeeds. loadFromFile parses the document with
 * packetfile::readDocument and maps its rows onto the dataset's own data fields, or onto the
 * file's fields when it has none. It then reopens the dataset on the result through setData.
 */
#include "platform/data/DataPacketFile.h"
#include "platform/data/DataPacketReader.h"

#include "platform/core/Exceptions.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSetWalk.h"
#include "platform/data/DataValues.h"
#include "platform/data/Field.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace brisel {

namespace {

// Values of these types are written as base64 text rather than as their string form.
bool isBinary(FieldType t)
{
    switch (t) {
    case FieldType::Blob: case FieldType::Graphic: case FieldType::OraBlob: case FieldType::Bytes: case FieldType::VarBytes:
        return true;
    default:
        return false;
    }
}

const QString kDateFormat = QStringLiteral("yyyyMMdd");
const QString kTimeFormat = QStringLiteral("HH:mm:sszzz");
const QString kDateTimeFormat = QStringLiteral("yyyyMMdd'T'HH:mm:sszzz");

// Floats are written with 17 significant digits so a double reads back unchanged, booleans as TRUE
// or FALSE, and dates and times in fixed formats, a Date as yyyyMMdd for instance. Float, boolean
// and date values are read from the field itself, which holds the same record as `v`.
QString textOf(const Field &f, const QVariant &v)
{
    const FieldType t = f.dataType();
    if (isBinary(t))
        return QString::fromLatin1(v.toByteArray().toBase64());
    if (isIntegerType(t))
        return QString::number(v.toLongLong());
    if (isFloatType(t))
        return QString::number(f.asFloat(), 'g', 17);
    switch (t) {
    case FieldType::Boolean:
        return f.asBoolean() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case FieldType::Date:
        return f.asDate().toString(kDateFormat);
    case FieldType::Time:
        return f.asDateTime().time().toString(kTimeFormat);
    case FieldType::DateTime: case FieldType::TimeStamp:
        return f.asDateTime().toString(kDateTimeFormat);
    default:
        return v.toString();
    }
}

} // namespace

// Only Data fields are written, narrowed further by `admit` when one is given; an empty `admit`
// keeps every data field.
void saveToFile(DataSet &dataSet, const QString &fileName, const PacketFieldFilter &admit)
{
    QList<Field *> fields;
    for (Field *f : dataSet.fields())
        if (f->fieldKind() == FieldKind::Data && (!admit || admit(*f)))
            fields << f;

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("No fue posible crear el archivo ") + fileName + QStringLiteral(": ") + file.errorString());
    QXmlStreamWriter xml(&file);
    xml.writeStartDocument(QStringLiteral("1.0"), true);
    xml.writeStartElement(QStringLiteral("DATAPACKET"));
    xml.writeAttribute(QStringLiteral("Version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("METADATA"));
    xml.writeStartElement(QStringLiteral("FIELDS"));
    for (const Field *f : std::as_const(fields)) {
        QString subtype;
        const QString fieldType = packetfile::typeName(f->dataType(), &subtype);
        xml.writeEmptyElement(QStringLiteral("FIELD"));
        xml.writeAttribute(QStringLiteral("attrname"), f->fieldName());
        xml.writeAttribute(QStringLiteral("fieldtype"), fieldType);
        if (!subtype.isEmpty())
            xml.writeAttribute(QStringLiteral("SUBTYPE"), subtype);
        // WIDTH is written only for positive sizes, and DECIMALS and PRECISION only for the two
        // BCD types.
        if (f->size() > 0)
            xml.writeAttribute(QStringLiteral("WIDTH"), QString::number(f->size()));
        if (f->dataType() == FieldType::BCD || f->dataType() == FieldType::FMTBcd) {
            xml.writeAttribute(QStringLiteral("DECIMALS"), QString::number(f->scale()));
            if (f->precision() > 0)
                xml.writeAttribute(QStringLiteral("PRECISION"), QString::number(f->precision()));
        }
        if (f->required())
            xml.writeAttribute(QStringLiteral("required"), QStringLiteral("true"));
    }
    xml.writeEndElement(); // FIELDS
    xml.writeEmptyElement(QStringLiteral("PARAMS"));
    xml.writeEndElement(); // METADATA
    xml.writeStartElement(QStringLiteral("ROWDATA"));
    // An inactive dataset still yields a valid file, with its metadata and an empty ROWDATA.
    // Otherwise the loop walks the cursor over every record.
    if (dataSet.active()) {
        DataSetWalk walk(dataSet);
        for (dataSet.first(); !dataSet.eof(); dataSet.next()) {
            xml.writeEmptyElement(QStringLiteral("ROW"));
            for (const Field *f : std::as_const(fields)) {
                const QVariant v = f->value();
                // A null value writes no attribute, so an absent attribute reads back as null.
                if (!isNullValue(v))
                    xml.writeAttribute(f->fieldName(), textOf(*f, v));
            }
        }
    }
    xml.writeEndElement(); // ROWDATA
    xml.writeEndElement(); // DATAPACKET
    xml.writeEndDocument();
    // A writer error or a failed commit throws, and the existing file is left in place.
    if (xml.hasError() || !file.commit())
        throw Exception(QStringLiteral("No fue posible escribir el archivo ") + fileName + QStringLiteral(": ") + file.errorString());
}

void loadFromFile(ClientDataSet &cds, const QString &fileName)
{
    const auto fail = [&](const QString &reason) -> void {
        throw DatabaseError(fileName + QStringLiteral(": ") + reason);
    };
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw IOError(QStringLiteral("No fue posible abrir el archivo ") + fileName + QStringLiteral(": ") + file.errorString());
    // The size limit is checked before any parsing, so an oversized file never reaches the XML
    // reader.
    if (file.size() > kMaxPacketFileBytes)
        fail(QStringLiteral("el archivo supera el tamaño admitido"));

    const packetfile::Content content = packetfile::readDocument(file, fileName);
    const QList<FieldMeta> &fileFields = content.fields;
    const QList<QHash<QString, QString>> &fileRows = content.rows;

    // A dataset with fields of its own keeps them; the file's columns fill those of the same name.
    QList<FieldMeta> own;
    // Only Data fields of the dataset are described, with their type, size, precision, scale, key
    // and required flags.
    for (const Field *f : cds.fields()) {
        if (f->fieldKind() != FieldKind::Data)
            continue;
        FieldMeta m;
        m.name = f->fieldName();
        m.type = f->dataType();
        m.size = f->size();
        m.precision = f->precision();
        m.scale = f->scale();
        m.key = f->inKey();
        m.required = f->required();
        own << m;
    }
    Packet packet;
    // Own fields win: file columns with no field of the same name are dropped. When the dataset
    // has no data fields, the file's field list is used as is.
    const QList<FieldMeta> &columns = own.isEmpty() ? fileFields : own;
    packet.fields = columns;
    QStringList keys;
    // Row cells are looked up by the upper-cased column name. A column missing from a row is left
    // as a null QVariant.
    for (const FieldMeta &m : columns)
        keys << m.name.toUpper();
    packet.rows.reserve(fileRows.size());
    for (const QHash<QString, QString> &r : std::as_const(fileRows)) {
        QVariantList row(columns.size());
        for (int i = 0; i < columns.size(); ++i) {
            const auto it = r.constFind(keys[i]);
            if (it != r.constEnd())
                row[i] = packetfile::valueOf(columns[i].type, *it, fileName, columns[i].name);
        }
        packet.rows << row;
    }
    // The dataset is closed first so that setData opens it afresh on the new packet.
    cds.close();
    cds.setData(packet);
}

} // namespace brisel
