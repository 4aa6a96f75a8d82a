#pragma once
// A peer's text (a service's fault, an FTP or mail server's reply) in a message: the user sees a
// screen's worth, the error log keeps it whole. A peer may send megabytes; no message box lays
// them out.
#include <QLoggingCategory>
#include <QString>

namespace brisel {

/// The error log of peers' texts (Qt category "brisel.error").
Q_DECLARE_LOGGING_CATEGORY(lcPeerText)

/// How many characters of a peer's text a message shows.
inline constexpr qsizetype kScreenTextChars = 400;

/// `text` when it fits in `limit` characters; otherwise cut at the end of a word (at a character
/// when a word is longer than half the room) and followed by "…", `limit` characters in all.
QString screenText(const QString &text, qsizetype limit = kScreenTextChars);

/// Masks the credentials in `text` (maskSecrets, by key), writes the whole of it to the error log
/// when it does not fit on a screen, and returns its screenText.
QString peerTextForScreen(const QString &text);

} // namespace brisel
