#pragma once
// Masking of secrets in a text that may reach the user or a log: a server's error that echoes a
// connection string ("...;Password=abc;...") or a value the caller sent. The masked value reads "****".
#include <QString>
#include <QStringList>

namespace brisel {

/// `text` with every secret it spells masked, in one pass linear in the text:
/// - the value of a key naming a secret (password, pwd, pass, clave, contraseña, token, secret,
///   authorization), in any case, the key bare or quoted (JSON), with "=" or ":" and blanks around
///   it; a quoted value up to its quote, any other up to ";", "&", ",", "<", ">", a quote or the
///   line's end (blanks inside it included);
/// - the text of an element naming a secret (<Password>...</Password>);
/// - the password of a URL's user-info (scheme://user:****@host);
/// - a Basic or Bearer credential ("Authorization: Basic ****");
/// - every occurrence of one of `secrets` (of three characters or more: a shorter one would mask
///   ordinary words).
QString maskSecrets(QString text, const QStringList &secrets = {});

} // namespace brisel
