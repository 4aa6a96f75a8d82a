#pragma once
// What the FTP and SMTP clients share on libcurl: the process-wide set-up, the check for control
// characters in what goes into a command, and running one transfer while the window stays painted.
#include <QString>

#include <curl/curl.h>

namespace brisel::net::curl {

/// libcurl's global state, set up once for the process before any handle exists.
void globalInit();
/// Whether `s` holds a control character (it would end or split a protocol command).
bool hasControl(const QString &s);
/// Runs `easy` on `multi` until it ends. On the application's thread the event loop keeps running
/// (user input held back), so the window stays painted; elsewhere it only waits. The handle is taken
/// off `multi` again before returning.
CURLcode performPainted(CURLM *multi, CURL *easy);
/// The system's Spanish for the transport failures a user meets most (time-out, certificate, refused
/// or missing TLS, refused connection, unknown host); empty for the others.
QString causeOf(CURLcode code);
/// "cause (library's text)", or the library's text alone when the failure has no Spanish cause.
QString explained(CURLcode code, const QString &libraryText);

} // namespace brisel::net::curl
