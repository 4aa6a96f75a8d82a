#pragma once
// One element of a SOAP message as read back: elements are found by local name, so a peer may qualify
// them with whatever prefixes and namespaces it likes.
#include <QList>
#include <QString>
#include <QVariant>

namespace brisel::soap {

class SoapNode {
public:
    QString name;          ///< local name
    QString namespaceUri;
    QString text;          ///< the element's own character data
    bool nil = false;      ///< xsi:nil="true"
    QString xsiType;       ///< local part of xsi:type ("int", "string"), empty when absent
    QList<QPair<QString, QString>> attributes; ///< (local name, value)
    QList<SoapNode> children;

    bool isNull() const { return name.isEmpty(); }
    /// The first child with this local name, or nullptr.
    const SoapNode *child(QStringView localName) const;
    /// Every child with this local name, in order.
    QList<const SoapNode *> childrenNamed(QStringView localName) const;
    /// The value of an attribute by local name ("" when absent).
    QString attribute(QStringView localName) const;

    /// Text of a child; a null string when the child is missing or nil.
    QString childText(QStringView localName) const;
    /// Integer value of a child; `def` when missing, nil or not a number.
    qint64 childInt(QStringView localName, qint64 def = 0) const;
    /// Decoded base64 content of a child (empty when missing or nil).
    QByteArray childBase64(QStringView localName) const;

    /// The value of an anyType item, typed after its xsi:type (a null QVariant when nil).
    QVariant anyTypeValue() const;
    /// The items of an array of anyType values (every child element, whatever its name).
    QVariantList anyTypeItems() const;
};

} // namespace brisel::soap
