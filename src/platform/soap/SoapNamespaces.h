/*
 * Namespace URIs the writer binds its fixed prefixes to and the reader compares element and
 * attribute namespaces against.
 */
#pragma once
// Namespaces every SOAP 1.1 message uses.
namespace brisel::soap {

inline constexpr const char *kEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char *kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char *kXsdNamespace = "http://www.w3.org/2001/XMLSchema";
inline constexpr const char *kXopNamespace = "http://www.w3.org/2004/08/xop/include";

} // namespace brisel::soap
