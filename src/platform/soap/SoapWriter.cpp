/*
 * Builds a SOAP envelope in memory through a QXmlStreamWriter that writes into m_buffer. The
 * constructor opens the Envelope and counts it in m_depth; begin/end pairs and
 * startElement/endElement raise and lower that count, while the other write methods emit whole
 * elements and leave it alone. Large base64 values bypass the stream writer, either appended to
 * the buffer directly or recorded as splices. finish() closes every open element, merges any
 * splices and returns the bytes.
 */
#include "platform/soap/SoapWriter.h"

#include "platform/soap/SoapNamespaces.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <cmath>

namespace brisel::soap {

namespace {

// Gives XML Schema's lexical forms for the special values and otherwise the shortest text that
// reads back to the same double, so 0.1 is written as "0.1".
QString doubleText(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

} // namespace

SoapWriter::SoapWriter(const QList<QPair<QString, QString>> &namespaces)
    : m_xml(&m_buffer)
{
    m_xml.setAutoFormatting(false);
    m_xml.writeStartDocument(QStringLiteral("1.0"));
    m_xml.writeNamespace(QString::fromLatin1(kEnvelopeNamespace), QStringLiteral("soap"));
    m_xml.writeNamespace(QString::fromLatin1(kXsiNamespace), QStringLiteral("xsi"));
    m_xml.writeNamespace(QString::fromLatin1(kXsdNamespace), QStringLiteral("xsd"));
    // Declarations written before the first start element land on it.
    for (const auto &ns : namespaces)
        m_xml.writeNamespace(ns.second, ns.first);
    m_xml.writeStartElement(QString::fromLatin1(kEnvelopeNamespace), QStringLiteral("Envelope"));
    // Counting the envelope lets endElement refuse to close it and finish close it last.
    ++m_depth;
}

void SoapWriter::beginHeader()
{
    startElement(QString::fromLatin1(kEnvelopeNamespace), QStringLiteral("Header"));
}

void SoapWriter::endHeader()
{
    endElement();
}

void SoapWriter::beginBody()
{
    startElement(QString::fromLatin1(kEnvelopeNamespace), QStringLiteral("Body"));
}

void SoapWriter::endBody()
{
    endElement();
}

void SoapWriter::startElement(const QString &ns, const QString &name)
{
    m_xml.writeStartElement(ns, name);
    ++m_depth;
}

void SoapWriter::endElement()
{
    if (m_depth <= 1)
        return; // the envelope is closed by finish()
    m_xml.writeEndElement();
    --m_depth;
}

void SoapWriter::writeAttribute(const QString &ns, const QString &name, const QString &value)
{
    if (ns.isEmpty())
        m_xml.writeAttribute(name, value);
    else
        m_xml.writeAttribute(ns, name, value);
}

void SoapWriter::writeString(const QString &ns, const QString &name, const QString &value)
{
    // Null and empty differ: a null QString becomes xsi:nil, an empty one an empty element.
    if (value.isNull()) {
        writeNil(ns, name);
        return;
    }
    m_xml.writeTextElement(ns, name, value);
}

void SoapWriter::writeNil(const QString &ns, const QString &name)
{
    m_xml.writeStartElement(ns, name);
    m_xml.writeAttribute(QString::fromLatin1(kXsiNamespace), QStringLiteral("nil"), QStringLiteral("true"));
    m_xml.writeEndElement();
}

void SoapWriter::writeInt(const QString &ns, const QString &name, qint64 value)
{
    m_xml.writeTextElement(ns, name, QString::number(value));
}

void SoapWriter::writeBool(const QString &ns, const QString &name, bool value)
{
    m_xml.writeTextElement(ns, name, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void SoapWriter::writeDouble(const QString &ns, const QString &name, double value)
{
    m_xml.writeTextElement(ns, name, doubleText(value));
}

void SoapWriter::writeDateTime(const QString &ns, const QString &name, const QDateTime &value)
{
    // An invalid date-time is written as nil; a valid one takes the same ISO form with
    // milliseconds that lexical gives anyType values.
    if (!value.isValid()) {
        writeNil(ns, name);
        return;
    }
    m_xml.writeTextElement(ns, name, lexical(value).second);
}

void SoapWriter::writeBase64(const QString &ns, const QString &name, const QByteArray &value)
{
    constexpr qsizetype kSpliceFrom = 4096;
    // Values under 4096 bytes go through the stream writer, whose per-character cost is small at
    // that size.
    if (value.size() < kSpliceFrom) {
        m_xml.writeTextElement(ns, name, QString::fromLatin1(value.toBase64()));
        return;
    }
    m_xml.writeStartElement(ns, name);
    // Empty characters close the start tag, so the text's place is the end of what is written so far.
    m_xml.writeCharacters(QString());
    // If the device's position is not the buffer's end, appending now would put the text in the
    // wrong place, so its offset is kept for finish to splice it in.
    if (QIODevice *device = m_xml.device(); device && device->pos() == m_buffer.size()) {
        // The writer writes through at once: the text goes straight in and the writer goes on after it.
        m_buffer.append(value.toBase64());
        device->seek(m_buffer.size());
    } else {
        m_splices.append({m_buffer.size(), value.toBase64()});
    }
    m_xml.writeEndElement();
}

QPair<QString, QString> SoapWriter::lexical(const QVariant &value)
{
    // Null or invalid values give an empty pair, which writeAnyType turns into xsi:nil.
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return {QStringLiteral("boolean"), value.toBool() ? QStringLiteral("true") : QStringLiteral("false")};
    case QMetaType::Char:
    case QMetaType::SChar:
        return {QStringLiteral("byte"), QString::number(value.toInt())};
    case QMetaType::UChar:
        return {QStringLiteral("unsignedByte"), QString::number(value.toUInt())};
    case QMetaType::Short:
        return {QStringLiteral("short"), QString::number(value.toInt())};
    case QMetaType::UShort:
        return {QStringLiteral("unsignedShort"), QString::number(value.toUInt())};
    case QMetaType::Int:
        return {QStringLiteral("int"), QString::number(value.toInt())};
    case QMetaType::UInt:
        return {QStringLiteral("unsignedInt"), QString::number(value.toUInt())};
    // Long and LongLong share xsd:long, as their unsigned pairs share unsignedLong; any type not
    // listed falls back to string through toString.
    case QMetaType::Long:
    case QMetaType::LongLong:
        return {QStringLiteral("long"), QString::number(value.toLongLong())};
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return {QStringLiteral("unsignedLong"), QString::number(value.toULongLong())};
    case QMetaType::Float:
        return {QStringLiteral("float"), doubleText(value.toFloat())};
    case QMetaType::Double:
        return {QStringLiteral("double"), doubleText(value.toDouble())};
    case QMetaType::QDate:
        return {QStringLiteral("date"), value.toDate().toString(Qt::ISODate)};
    case QMetaType::QTime:
        return {QStringLiteral("time"), value.toTime().toString(Qt::ISODateWithMs)};
    case QMetaType::QDateTime:
        return {QStringLiteral("dateTime"), value.toDateTime().toString(Qt::ISODateWithMs)};
    case QMetaType::QByteArray:
        return {QStringLiteral("base64Binary"), QString::fromLatin1(value.toByteArray().toBase64())};
    default:
        return {QStringLiteral("string"), value.toString()};
    }
}

void SoapWriter::writeAnyType(const QString &ns, const QString &name, const QVariant &value)
{
    const auto [type, text] = lexical(value);
    // An empty type name occurs only for a null or invalid value, so this is the nil case.
    if (type.isEmpty()) {
        writeNil(ns, name);
        return;
    }
    m_xml.writeStartElement(ns, name);
    m_xml.writeAttribute(QString::fromLatin1(kXsiNamespace), QStringLiteral("type"), QStringLiteral("xsd:") + type);
    m_xml.writeCharacters(text);
    m_xml.writeEndElement();
}

void SoapWriter::writeAnyTypeArray(const QString &ns, const QString &name, const QString &itemNs,
                                   const QString &itemName, const QVariantList &items)
{
    m_xml.writeStartElement(ns, name);
    for (const QVariant &item : items)
        writeAnyType(itemNs, itemName, item);
    m_xml.writeEndElement();
}

QByteArray SoapWriter::finish()
{
    // The guard makes repeated calls return the same document without closing or splicing again.
    if (!m_finished) {
        while (m_depth > 0) {
            m_xml.writeEndElement();
            --m_depth;
        }
        m_xml.writeEndDocument();
        m_finished = true;
        // Splices were recorded in writing order, so their offsets never decrease and one forward
        // pass rebuilds the document: a 100-byte buffer with a 10-byte splice at offset 40 yields
        // its first 40 bytes, the 10 spliced, then the remaining 60.
        if (!m_splices.isEmpty()) {
            qsizetype total = m_buffer.size();
            for (const auto &sp : m_splices)
                total += sp.second.size();
            QByteArray out;
            out.reserve(total);
            qsizetype from = 0;
            for (const auto &sp : m_splices) {
                out.append(m_buffer.constData() + from, sp.first - from);
                out.append(sp.second);
                from = sp.first;
            }
            out.append(m_buffer.constData() + from, m_buffer.size() - from);
            m_buffer = std::move(out);
            m_splices.clear();
        }
    }
    return m_buffer;
}

} // namespace brisel::soap
