#pragma once
// Shared by the document-service tests: XML compared as a namespace-aware infoset (prefixes, namespace
// declarations, blank text between elements and empty-versus-self-closed forms do not matter), and the
// root part of a request that may be an MTOM package.
#include "platform/soap/SoapMessage.h"
#include "platform/soap/XopPackage.h"
#include "platform/soap/testing/HttpStandIn.h"

#include <QByteArray>
#include <QString>
#include <algorithm>

namespace doctest {

inline QString infoset(const brisel::soap::SoapNode &n, int depth = 0)
{
    const QString pad(depth * 2, QLatin1Char(' '));
    QString out = pad + QLatin1Char('{') + n.namespaceUri + QLatin1Char('}') + n.name;
    auto attrs = n.attributes;
    std::sort(attrs.begin(), attrs.end());
    for (const auto &a : attrs)
        out += QStringLiteral(" @%1=%2").arg(a.first, a.second);
    const QString text = n.children.isEmpty() ? n.text : n.text.trimmed();
    if (!text.isEmpty())
        out += QStringLiteral(" \"%1\"").arg(text.size() > 200 ? text.left(200) + QStringLiteral("...") : text);
    out += QLatin1Char('\n');
    for (const auto &c : n.children)
        out += infoset(c, depth + 1);
    return out;
}

inline QString infoset(const QByteArray &xml)
{
    QString err;
    const auto doc = brisel::soap::SoapMessage::parseDocument(xml, &err);
    return doc ? infoset(*doc) : QStringLiteral("unreadable: ") + err;
}

/// The envelope of a request: the body, or the root part of its MTOM package.
inline QByteArray envelopeOf(const brisel::StandInRequest &r, brisel::soap::XopPackage *package = nullptr)
{
    const QByteArray type = r.header("content-type");
    if (!brisel::soap::XopPackage::isMultipart(type))
        return r.body;
    const auto p = brisel::soap::XopPackage::parse(type, r.body);
    if (!p)
        return {};
    if (package)
        *package = *p;
    return p->root;
}

} // namespace doctest
