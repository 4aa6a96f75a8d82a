#pragma once
// Process-wide registry of the service interfaces and message types the proxies write: the namespace
// and SOAP action of each interface, the namespace and XML name of each type, and the external names
// of properties (array items). Registering the same things again changes nothing; registering a name
// with other values replaces them.
#include <QHash>
#include <QString>
#include <optional>

namespace brisel::soap {

struct InterfaceRegistration {
    QString name;
    QString namespaceUri;
    QString encoding = QStringLiteral("utf-8");
    QString soapActionTemplate; ///< may hold "%operationName%"
    bool document = true;
    bool literal = true;
    bool operator==(const InterfaceRegistration &) const = default;
};

struct TypeRegistration {
    QString className;
    QString namespaceUri;
    QString xmlName;
    bool literalParameter = false; ///< written as the operation's wrapper element
    QHash<QString, QString> externalNames; ///< property -> element name
    bool operator==(const TypeRegistration &) const = default;
};

class InvocationRegistry {
public:
    static InvocationRegistry &instance();

    void registerInterface(const InterfaceRegistration &info);
    std::optional<InterfaceRegistration> interfaceInfo(const QString &name) const;
    /// The SOAP action of an operation: the interface's template with the operation name put in.
    QString soapAction(const QString &interfaceName, const QString &operation) const;

    void registerType(const QString &className, const QString &namespaceUri, const QString &xmlName,
                      bool literalParameter = false);
    void registerExternalName(const QString &className, const QString &property, const QString &externalName);
    std::optional<TypeRegistration> typeInfo(const QString &className) const;
    /// The namespace a type was registered in ("" when unknown).
    QString typeNamespace(const QString &className) const;
    /// The element name of a property: its registered external name, else the property's own name.
    QString externalName(const QString &className, const QString &property) const;

    int interfaceCount() const { return int(m_interfaces.size()); }
    int typeCount() const { return int(m_types.size()); }

private:
    QHash<QString, InterfaceRegistration> m_interfaces;
    QHash<QString, TypeRegistration> m_types;
};

} // namespace brisel::soap
