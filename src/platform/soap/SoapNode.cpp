/*
 * Lookups and typed reads over a tree built by the message reader. Children and attributes are
 * matched by local name alone, first match winning, so a peer's prefixes and namespaces never
 * affect what is found. Missing or nil children give a default or empty value; anyTypeValue picks
 * a QVariant type from xsi:type and falls back to the text.
 */
#include "platform/soap/SoapNode.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <limits>

namespace brisel::soap {

// Returns a pointer into this node's children list, so it stays valid only while that list is not
// changed and the node is alive.
const SoapNode *SoapNode::child(QStringView localName) const
{
    for (const SoapNode &c : children) {
        if (c.name == localName)
            return &c;
    }
    return nullptr;
}

QList<const SoapNode *> SoapNode::childrenNamed(QStringView localName) const
{
    QList<const SoapNode *> out;
    for (const SoapNode &c : children) {
        if (c.name == localName)
            out.append(&c);
    }
    return out;
}

// Matches the local name only, ignoring the attribute's namespace; an absent attribute gives a
// null QString.
QString SoapNode::attribute(QStringView localName) const
{
    for (const auto &a : attributes) {
        if (a.first == localName)
            return a.second;
    }
    return {};
}

QString SoapNode::childText(QStringView localName) const
{
    const SoapNode *c = child(localName);
    if (!c || c->nil)
        return {};
    // A present, non-nil child with no text gives an empty but non-null string, so callers can
    // tell it apart from a missing or nil child, which gives a null one.
    return c->text.isNull() ? QString(QLatin1String("")) : c->text;
}

qint64 SoapNode::childInt(QStringView localName, qint64 def) const
{
    const SoapNode *c = child(localName);
    if (!c || c->nil)
        return def;
    bool ok = false;
    // Surrounding blanks are dropped before reading: " 42 " gives 42, while "4x" or an overflowing
    // number fails and gives def.
    const qint64 v = c->text.trimmed().toLongLong(&ok);
    return ok ? v : def;
}

QByteArray SoapNode::childBase64(QStringView localName) const
{
    const SoapNode *c = child(localName);
    if (!c || c->nil)
        return {};
    return QByteArray::fromBase64(c->text.toLatin1());
}

QVariant SoapNode::anyTypeValue() const
{
    if (nil)
        return {};
    const QString t = xsiType;
    const QString v = text.isNull() ? QString(QLatin1String("")) : text;
    bool ok = false;
    if (t == u"int") {
        const int i = v.trimmed().toInt(&ok);
        if (ok)
            return i;
    } else if (t == u"short") {
        const short s = v.trimmed().toShort(&ok);
        if (ok)
            return QVariant::fromValue<qint16>(s);
    } else if (t == u"long" || t == u"integer") {
        const qint64 l = v.trimmed().toLongLong(&ok);
        if (ok)
            return l;
    } else if (t == u"unsignedByte") {
        const ushort b = v.trimmed().toUShort(&ok);
        // toUShort accepts up to 65535, so the byte range is checked here: "300" reads but fails
        // the check and comes back as text.
        if (ok && b <= 255)
            return QVariant::fromValue<uchar>(uchar(b));
    } else if (t == u"byte") {
        const short b = v.trimmed().toShort(&ok);
        if (ok && b >= -128 && b <= 127)
            return QVariant::fromValue<signed char>(static_cast<signed char>(b));
    } else if (t == u"unsignedShort") {
        const ushort s = v.trimmed().toUShort(&ok);
        if (ok)
            return QVariant::fromValue<ushort>(s);
    } else if (t == u"unsignedInt") {
        const uint u = v.trimmed().toUInt(&ok);
        if (ok)
            return u;
    } else if (t == u"unsignedLong") {
        const qulonglong u = v.trimmed().toULongLong(&ok);
        if (ok)
            return u;
    } else if (t == u"double" || t == u"float" || t == u"decimal") {
        const QString s = v.trimmed();
        if (s == u"INF")
            return std::numeric_limits<double>::infinity();
        if (s == u"-INF")
            return -std::numeric_limits<double>::infinity();
        if (s == u"NaN")
            return std::numeric_limits<double>::quiet_NaN();
        const double d = s.toDouble(&ok);
        if (ok)
            return d;
    } else if (t == u"boolean") {
        const QString s = v.trimmed();
        if (s == u"true" || s == u"1")
            return true;
        if (s == u"false" || s == u"0")
            return false;
    } else if (t == u"dateTime") {
        const QDateTime dt = QDateTime::fromString(v.trimmed(), Qt::ISODateWithMs);
        if (dt.isValid())
            return dt;
    } else if (t == u"date") {
        // Only the first ten characters are read, which drops any time-zone suffix after the date.
        const QDate d = QDate::fromString(v.trimmed().left(10), Qt::ISODate);
        if (d.isValid())
            return d;
    } else if (t == u"time") {
        const QTime tm = QTime::fromString(v.trimmed(), Qt::ISODateWithMs);
        if (tm.isValid())
            return tm;
    } else if (t == u"base64Binary") {
        return QByteArray::fromBase64(v.toLatin1());
    }
    // Strings, unknown types and values that do not read as their type come back as text.
    return v;
}

QVariantList SoapNode::anyTypeItems() const
{
    QVariantList out;
    out.reserve(children.size());
    for (const SoapNode &c : children)
        out.append(c.anyTypeValue());
    return out;
}

} // namespace brisel::soap
