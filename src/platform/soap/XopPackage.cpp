#include "platform/soap/XopPackage.h"

#include "platform/soap/SoapNamespaces.h"
#include "platform/soap/SoapSettings.h"

#include <QByteArrayList>
#include <QSet>
#include <QUrl>

namespace brisel::soap {

namespace {

// The value of a parameter of a header such as Content-Type ("boundary", "start").
QByteArray headerParameter(const QByteArray &header, const QByteArray &name)
{
    const QList<QByteArray> pieces = header.split(';');
    for (int i = 1; i < pieces.size(); ++i) {
        const QByteArray p = pieces.at(i).trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq < 0 || p.left(eq).trimmed().toLower() != name)
            continue;
        QByteArray v = p.mid(eq + 1).trimmed();
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        return v;
    }
    return {};
}

QString stripId(QByteArray id)
{
    id = id.trimmed();
    if (id.startsWith('<') && id.endsWith('>'))
        id = id.mid(1, id.size() - 2);
    return QString::fromLatin1(id);
}

} // namespace

bool XopPackage::isMultipart(const QByteArray &contentType)
{
    return contentType.trimmed().toLower().startsWith("multipart/");
}

std::optional<XopPackage> XopPackage::parse(const QByteArray &contentType, const QByteArray &body, QString *error)
{
    const QByteArray boundary = headerParameter(contentType, "boundary");
    if (boundary.isEmpty()) {
        if (error)
            *error = QStringLiteral("paquete multiparte sin separador");
        return std::nullopt;
    }
    const QString start = stripId(headerParameter(contentType, "start"));
    const QByteArray delimiter = "--" + boundary;

    XopPackage pkg;
    QSet<QString> ids;
    bool haveRoot = false;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        qsizetype partStart = pos + delimiter.size();
        if (body.mid(partStart, 2) == "--")
            break; // closing delimiter
        // The delimiter line ends with CRLF (transport padding tolerated).
        const qsizetype eol = body.indexOf('\n', partStart);
        if (eol < 0)
            break;
        partStart = eol + 1;
        const qsizetype next = body.indexOf("\r\n" + delimiter, partStart);
        if (next < 0)
            break;
        const QByteArray part = body.mid(partStart, next - partStart);
        const qsizetype headerEnd = part.indexOf("\r\n\r\n");
        const QByteArray headers = headerEnd >= 0 ? part.left(headerEnd) : QByteArray();
        const QByteArray content = headerEnd >= 0 ? part.mid(headerEnd + 4) : part;
        QString id;
        for (const QByteArray &line : headers.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-id")
                id = stripId(line.mid(colon + 1));
        }
        // One identifier, one part: with two, which of them an include means is a guess.
        if (!id.isEmpty() && ids.contains(id)) {
            if (error)
                *error = QStringLiteral("el paquete multiparte repite la parte \"%1\"").arg(id.left(80));
            return std::nullopt;
        }
        if (!id.isEmpty())
            ids.insert(id);
        const bool isRoot = start.isEmpty() ? !haveRoot : id == start;
        if (isRoot && !haveRoot) {
            pkg.root = content;
            haveRoot = true;
        } else if (!id.isEmpty()) {
            // Parts cost as elements do: a reply of many tiny parts is bounded like one of many elements.
            if (pkg.parts.size() >= kMaxReplyElements) {
                if (error)
                    *error = QStringLiteral("el paquete multiparte tiene más de %1 partes").arg(kMaxReplyElements);
                return std::nullopt;
            }
            pkg.parts.insert(id, content);
        }
        pos = next + 2;
    }
    if (!haveRoot) {
        if (error)
            *error = QStringLiteral("paquete multiparte sin parte raíz");
        return std::nullopt;
    }
    return pkg;
}

namespace {

// Replaces the includes under `node`, counting the bytes they bring in: a part named many times must
// not multiply a reply past the size it was read within.
// The children kept are gathered anew, so an element with many includes costs one pass.
bool resolveIncludes(const XopPackage &pkg, SoapNode &node, qint64 &budget, QString *error)
{
    QList<SoapNode> kept;
    bool removed = false;
    for (qsizetype i = 0; i < node.children.size(); ++i) {
        SoapNode &c = node.children[i];
        if (c.name == u"Include" && c.namespaceUri == QLatin1String(kXopNamespace)) {
            QString href = c.attribute(u"href").trimmed();
            if (href.startsWith(u"cid:", Qt::CaseInsensitive))
                href = QUrl::fromPercentEncoding(href.mid(4).toLatin1());
            const auto it = pkg.parts.constFind(href);
            if (it == pkg.parts.constEnd()) {
                if (error)
                    *error = QStringLiteral("falta la parte \"%1\" del paquete multiparte").arg(href);
                return false;
            }
            budget -= it->size();
            if (budget < 0) {
                if (error)
                    *error = QStringLiteral("el paquete multiparte hace referencia a más datos de los que trae");
                return false;
            }
            node.text = QString::fromLatin1(it->toBase64());
            if (!removed) {
                kept.reserve(node.children.size());
                for (qsizetype k = 0; k < i; ++k)
                    kept.append(std::move(node.children[k]));
                removed = true;
            }
            continue;
        }
        if (!resolveIncludes(pkg, c, budget, error))
            return false;
        if (removed)
            kept.append(std::move(c));
    }
    if (removed)
        node.children = std::move(kept);
    return true;
}

} // namespace

bool XopPackage::resolve(SoapNode &node, QString *error) const
{
    // Every part may be brought in once, as a package that names each of its parts once does.
    qint64 budget = 0;
    for (const QByteArray &part : parts)
        budget += part.size();
    return resolveIncludes(*this, node, budget, error);
}

} // namespace brisel::soap
