/*
 * Keeps one process-wide table of SOAP interfaces and one of type mappings, both keyed by name.
 * Lookups fall back to the name asked for when there is no entry, for an unknown interface or
 * property.
 */
#include "platform/soap/InvocationRegistry.h"

namespace brisel::soap {

InvocationRegistry &InvocationRegistry::instance()
{
    // Created on first use and shared by every caller.
    static InvocationRegistry registry;
    return registry;
}

void InvocationRegistry::registerInterface(const InterfaceRegistration &info)
{
    // Registering the same name again replaces the earlier entry.
    m_interfaces.insert(info.name, info);
}

std::optional<InterfaceRegistration> InvocationRegistry::interfaceInfo(const QString &name) const
{
    const auto it = m_interfaces.constFind(name);
    if (it == m_interfaces.constEnd())
        return std::nullopt;
    return *it;
}

QString InvocationRegistry::soapAction(const QString &interfaceName, const QString &operation) const
{
    const auto it = m_interfaces.constFind(interfaceName);
    if (it == m_interfaces.constEnd())
        return operation;
    // A set template wins. With the placeholder it is filled in, e.g. "urn:svc/%operationName%"
    // and Add give "urn:svc/Add". With no template the namespace is put in front, so "urn:svc#"
    // and Add give "urn:svc#Add".
    QString action = it->soapActionTemplate;
    if (action.contains(u"%operationName%"))
        return action.replace(QStringLiteral("%operationName%"), operation);
    return action.isEmpty() ? it->namespaceUri + operation : action;
}

void InvocationRegistry::registerType(const QString &className, const QString &namespaceUri, const QString &xmlName,
                                      bool literalParameter)
{
    // operator[] creates the entry when needed and keeps any external names added before, so
    // registerType and registerExternalName may be called in either order.
    TypeRegistration &t = m_types[className];
    t.className = className;
    t.namespaceUri = namespaceUri;
    t.xmlName = xmlName.isEmpty() ? className : xmlName;
    t.literalParameter = literalParameter;
}

void InvocationRegistry::registerExternalName(const QString &className, const QString &property,
                                              const QString &externalName)
{
    TypeRegistration &t = m_types[className];
    // An entry first made here gets the class name as its XML name and an empty namespace until
    // registerType fills them in.
    if (t.className.isEmpty()) {
        t.className = className;
        t.xmlName = className;
    }
    t.externalNames.insert(property, externalName);
}

std::optional<TypeRegistration> InvocationRegistry::typeInfo(const QString &className) const
{
    const auto it = m_types.constFind(className);
    if (it == m_types.constEnd())
        return std::nullopt;
    return *it;
}

QString InvocationRegistry::typeNamespace(const QString &className) const
{
    const auto it = m_types.constFind(className);
    return it == m_types.constEnd() ? QString() : it->namespaceUri;
}

QString InvocationRegistry::externalName(const QString &className, const QString &property) const
{
    const auto it = m_types.constFind(className);
    if (it == m_types.constEnd())
        return property;
    return it->externalNames.value(property, property);
}

} // namespace brisel::soap
