#pragma once
// Masking of secrets in a text that may reach the user or a log: a server's error that echoes a
// connection string ("...;Password=abc;...") or a value the caller sent. The masked value reads "****".
#include <QString>
#include <QStringList>

namespace brisel {

/// `text` with the value of every "key=value" or "key: value" whose key names a secret (password,
/// pwd, pass, clave, contraseña, token, secret) masked, a quoted value up to its quote and any other
/// up to the next blank, ";", "&", ",", "<", ">" or quote; and every occurrence of one of `secrets` (of
/// three characters or more: a shorter one would mask ordinary words) masked as well. Linear in the
/// text.
QString maskSecrets(QString text, const QStringList &secrets = {});

} // namespace brisel
