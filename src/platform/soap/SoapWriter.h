#pragma once
// Writes one SOAP 1.1 document/literal envelope. The envelope element declares the prefixes "soap",
// "xsi" and "xsd" and every namespace the caller names, so the body stays free of repeated declarations.
// A header field is written as its own element directly under the header.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QXmlStreamWriter>

namespace brisel::soap {

class SoapWriter {
public:
    /// Starts the envelope; `namespaces` are (prefix, URI) pairs declared on it in order.
    explicit SoapWriter(const QList<QPair<QString, QString>> &namespaces = {});
    SoapWriter(const SoapWriter &) = delete;
    SoapWriter &operator=(const SoapWriter &) = delete;

    void beginHeader();
    void endHeader();
    void beginBody();
    void endBody();

    void startElement(const QString &ns, const QString &name);
    void endElement();
    /// An attribute of the element just started (before anything is written inside it).
    void writeAttribute(const QString &ns, const QString &name, const QString &value);

    /// A text element; a null string is written as nil.
    void writeString(const QString &ns, const QString &name, const QString &value);
    void writeNil(const QString &ns, const QString &name);
    void writeInt(const QString &ns, const QString &name, qint64 value);
    void writeBool(const QString &ns, const QString &name, bool value);
    void writeDouble(const QString &ns, const QString &name, double value);
    void writeDateTime(const QString &ns, const QString &name, const QDateTime &value);
    void writeBase64(const QString &ns, const QString &name, const QByteArray &value);
    /// An element of type anyType: the value with its `xsi:type` ("xsd:int", "xsd:string"...), nil when null.
    void writeAnyType(const QString &ns, const QString &name, const QVariant &value);
    /// An array of anyType items: element `name` holding one `itemName` element (in `itemNs`) per value.
    void writeAnyTypeArray(const QString &ns, const QString &name, const QString &itemNs, const QString &itemName,
                           const QVariantList &items);

    /// Closes whatever is still open and returns the document (UTF-8).
    QByteArray finish();

    /// The `xsi:type` local name and the lexical form of a value ("int", "3"); a null value gives "".
    static QPair<QString, QString> lexical(const QVariant &value);

private:
    QByteArray m_buffer;
    QXmlStreamWriter m_xml;
    /// Long base64 texts, put in at their offsets by finish(): they need no escaping, and the stream
    /// writer's per-character work would make a large file cost several times its transfer.
    QList<QPair<qsizetype, QByteArray>> m_splices;
    int m_depth = 0;
    bool m_finished = false;
};

} // namespace brisel::soap
