#pragma once
// Decoding of base64Binary text as the SOAP reader holds it (UTF-16), without first making a Latin-1
// copy: a stored file travels as one long text, and every extra pass over it shows in the call's time.
#include <QByteArray>
#include <QStringView>
#include <optional>

namespace brisel::soap {

/// The bytes of a base64 text; blanks and line breaks are skipped, padding is optional at the end.
/// nullopt when a character is not base64 or the length cannot be one.
std::optional<QByteArray> decodeBase64Text(QStringView text);

} // namespace brisel::soap
