#include "platform/soap/SoapMessage.h"

#include "platform/soap/SoapNamespaces.h"
#include "platform/soap/SoapSettings.h"
#include "platform/soap/XmlShape.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QXmlStreamReader>
#include <array>

namespace brisel::soap {

namespace {

// Deeper documents are refused rather than read by unbounded recursion.
constexpr int kMaxDepth = 200;

// The time a reading may take, looked at every few thousand tokens.
struct ReadClock {
    QElapsedTimer started;
    int tokens = 0;
    bool expired()
    {
        if (++tokens % 4096 != 0)
            return false;
        return started.elapsed() > kMaxReplyReadMs;
    }
};

// Reads the element the reader stands on (a StartElement) with everything inside it.
SoapNode readElement(QXmlStreamReader &xml, int depth, ReadClock &clock)
{
    SoapNode node;
    node.name = xml.name().toString();
    node.namespaceUri = xml.namespaceUri().toString();
    const QXmlStreamAttributes attrs = xml.attributes();
    for (const QXmlStreamAttribute &a : attrs) {
        if (a.namespaceUri() == QLatin1String(kXsiNamespace)) {
            if (a.name() == u"nil") {
                const QStringView v = a.value().trimmed();
                node.nil = v == u"true" || v == u"1";
            } else if (a.name() == u"type") {
                const QStringView v = a.value().trimmed();
                const qsizetype colon = v.indexOf(u':');
                node.xsiType = (colon >= 0 ? v.mid(colon + 1) : v).toString();
            }
        }
        node.attributes.append({a.name().toString(), a.value().toString()});
    }
    while (!xml.atEnd()) {
        if (clock.expired()) {
            xml.raiseError(QStringLiteral("la lectura pasó de %1 segundos").arg(kMaxReplyReadMs / 1000));
            return node;
        }
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (depth >= kMaxDepth) {
                xml.raiseError(QStringLiteral("anidamiento excesivo"));
                return node;
            }
            node.children.append(readElement(xml, depth + 1, clock));
            break;
        case QXmlStreamReader::Characters:
            node.text += xml.text();
            break;
        case QXmlStreamReader::EntityReference:
            // Only declared entities are reported this way, and declarations are refused above.
            xml.raiseError(QStringLiteral("referencia a una entidad no admitida: %1").arg(xml.name()));
            return node;
        case QXmlStreamReader::DTD:
            xml.raiseError(QStringLiteral("el documento trae una declaración de tipo de documento (DTD), que no se admite"));
            return node;
        case QXmlStreamReader::EndElement:
            return node;
        default:
            break;
        }
    }
    return node;
}

// Long base64 texts (a file in a message) are lifted out before the reader sees the document and put
// back into their elements afterwards: the stream reader works character by character and would make
// a large file cost several times its transfer. A run between a '>' and the next '<' made only of
// base64 characters and blanks can only be an element's character data (a quote, '-', ']', '?' or '&'
// would show it is something else), so the tree read is the same.
constexpr qsizetype kLiftFrom = 8192;

struct LiftedRuns {
    QString nonce;
    QList<QByteArrayView> runs; ///< views into the document, which outlives the reading
    QString marker(qsizetype k) const { return QStringLiteral("lifted%1x%2").arg(k).arg(nonce); }
};

const std::array<bool, 256> &base64Chars()
{
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> t{};
        for (int c = 'A'; c <= 'Z'; ++c)
            t[c] = true;
        for (int c = 'a'; c <= 'z'; ++c)
            t[c] = true;
        for (int c = '0'; c <= '9'; ++c)
            t[c] = true;
        for (char c : {'+', '/', '=', ' ', '\t', '\r', '\n'})
            t[uchar(c)] = true;
        return t;
    }();
    return table;
}

QByteArray liftRuns(const QByteArray &xml, LiftedRuns &lifted)
{
    const auto &ok = base64Chars();
    const char *d = xml.constData();
    QByteArray out;
    qsizetype copied = 0;
    for (qsizetype gt = xml.indexOf('>'); gt >= 0;) {
        const qsizetype lt = xml.indexOf('<', gt + 1);
        if (lt < 0)
            break;
        const qsizetype len = lt - gt - 1;
        bool run = len >= kLiftFrom;
        for (qsizetype i = gt + 1; run && i < lt; ++i)
            run = ok[uchar(d[i])];
        if (run) {
            if (lifted.nonce.isEmpty())
                lifted.nonce = QString::number(QRandomGenerator::global()->generate64(), 36);
            out.append(d + copied, gt + 1 - copied);
            out.append(lifted.marker(lifted.runs.size()).toLatin1());
            lifted.runs.append(QByteArrayView(d + gt + 1, len));
            copied = lt;
        }
        gt = xml.indexOf('>', lt);
    }
    if (lifted.runs.isEmpty())
        return xml;
    out.append(d + copied, xml.size() - copied);
    return out;
}

// Each marker names its run by number, so a text is put back in one pass over it.
void restoreRuns(SoapNode &node, const LiftedRuns &lifted)
{
    if (node.text.contains(lifted.nonce)) {
        static const QString head = QStringLiteral("lifted");
        QString out;
        qsizetype from = 0;
        for (qsizetype at = node.text.indexOf(head); at >= 0; at = node.text.indexOf(head, at + 1)) {
            qsizetype k = at + head.size();
            qsizetype number = 0;
            bool digits = false;
            while (k < node.text.size() && node.text.at(k).isDigit() && number < lifted.runs.size()) {
                number = number * 10 + node.text.at(k).digitValue();
                digits = true;
                ++k;
            }
            if (!digits || number >= lifted.runs.size() || k >= node.text.size() || node.text.at(k) != QLatin1Char('x')
                || QStringView(node.text).mid(k + 1, lifted.nonce.size()) != lifted.nonce)
                continue;
            out += QStringView(node.text).mid(from, at - from);
            out += QString::fromLatin1(lifted.runs.at(number));
            from = k + 1 + lifted.nonce.size();
            at = from - 1;
        }
        out += QStringView(node.text).mid(from);
        node.text = std::move(out);
    }
    for (SoapNode &c : node.children)
        restoreRuns(c, lifted);
}

QString allText(const SoapNode &n)
{
    QString s = n.text;
    for (const SoapNode &c : n.children)
        s += allText(c);
    return s;
}

} // namespace

QString SoapFault::text() const
{
    const QString s = faultString.trimmed();
    return s.isEmpty() ? faultCode.trimmed() : s;
}

std::optional<SoapNode> SoapMessage::parseDocument(const QByteArray &document, QString *error)
{
    const QString shape = xmlShapeError(QByteArrayView(document), XmlLimits{kMaxReplyElements, kMaxReplyAttributes});
    if (!shape.isEmpty()) {
        if (error)
            *error = shape;
        return std::nullopt;
    }
    ReadClock clock;
    clock.started.start();
    LiftedRuns lifted;
    const QByteArray xml = liftRuns(document, lifted);
    QXmlStreamReader reader(xml);
    std::optional<SoapNode> root;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (root) // a second root element is not XML
                break;
            root = readElement(reader, 1, clock);
        } else if (token == QXmlStreamReader::DTD) {
            // SOAP forbids a document type declaration; its entities could make a small reply expand
            // without bound, so the reply is refused before any of them is used.
            reader.raiseError(QStringLiteral("el documento trae una declaración de tipo de documento (DTD), que no se admite"));
        }
    }
    if (reader.hasError() || !root) {
        if (error) {
            *error = reader.hasError()
                ? QStringLiteral("%1 (línea %2, columna %3)").arg(reader.errorString()).arg(reader.lineNumber()).arg(reader.columnNumber())
                : QStringLiteral("documento vacío");
        }
        return std::nullopt;
    }
    if (!lifted.runs.isEmpty())
        restoreRuns(*root, lifted);
    return root;
}

std::optional<SoapMessage> SoapMessage::parse(const QByteArray &xml, QString *error)
{
    QString err;
    const std::optional<SoapNode> root = parseDocument(xml, &err);
    if (!root) {
        if (error)
            *error = err;
        return std::nullopt;
    }
    if (root->name != u"Envelope" || root->namespaceUri != QLatin1String(kEnvelopeNamespace)) {
        if (error)
            *error = QStringLiteral("no es un sobre SOAP 1.1 (elemento raíz %1)").arg(root->name);
        return std::nullopt;
    }
    SoapMessage msg;
    const SoapNode *body = nullptr;
    for (const SoapNode &c : root->children) {
        if (c.namespaceUri != QLatin1String(kEnvelopeNamespace))
            continue;
        if (c.name == u"Header" && msg.header.isNull())
            msg.header = c;
        else if (c.name == u"Body" && !body)
            body = &c;
    }
    if (!body) {
        if (error)
            *error = QStringLiteral("el sobre SOAP no tiene cuerpo");
        return std::nullopt;
    }
    if (!body->children.isEmpty())
        msg.body = body->children.first();
    if (msg.body.name == u"Fault" && msg.body.namespaceUri == QLatin1String(kEnvelopeNamespace)) {
        SoapFault f;
        // Fault children are unqualified in SOAP 1.1; read them by local name.
        f.faultCode = msg.body.childText(u"faultcode").trimmed();
        f.faultString = msg.body.childText(u"faultstring");
        f.faultActor = msg.body.childText(u"faultactor");
        if (const SoapNode *d = msg.body.child(u"detail"))
            f.detail = allText(*d).trimmed();
        msg.fault = f;
    }
    return msg;
}

} // namespace brisel::soap
