#pragma once
// The suite's scramblers and cipher helpers, plain functions without state.
//
// The digit scrambler keeps the per-company FTP password of the attachment storage: every character
// becomes its three-digit code reversed, every digit its complement to 9, and the whole string is
// reversed. Stored rows depend on these exact steps and on the constant 9 (the one single digit whose
// complement undoes itself without being the identity); never change them.
//
// AESEncrypt/AESDecrypt are offered to module programs: the key is the first 16 bytes of SHA-256
// over the password's UTF-16LE bytes, AES-128-CBC with a zero initialisation vector and PKCS#7
// padding over the text's UTF-16LE bytes, the result in Base64 on one line. They interoperate with
// texts encrypted by earlier versions of the suite, which is why the IV is fixed.
#include "platform/core/TextLength.h"

#include <QString>

/// The text with its characters in reverse order.
QString invertir(const QString &pStTexto);
/// Three digits per character: its code with leading zeros (a longer code keeps its first three
/// digits), reversed.
QString cadenaAscii(const QString &pStTexto);
/// The text back from cadenaAscii's digits (a last group of one digit is ignored). Throws
/// brisel::ConvertError on a character that is not a decimal digit.
QString asciiCadena(const QString &pStDigitos);
/// Every decimal digit replaced by its complement to 9. Throws brisel::ConvertError on a character
/// that is not a decimal digit.
QString cadena9(const QString &pStDigitos);
/// The scrambled digit form. Throws brisel::ConvertError, naming the character, when a character's
/// code has more than three digits (it could not be read back).
QString encripta(const QString &pStTexto);
/// The text back from encripta. Throws brisel::ConvertError on a character that is not a digit.
QString desencripta(const QString &pStDigitos);
/// Base64 of the encrypted text; empty when the text or the password is blank. Throws
/// brisel::crypto::OSError when the cipher fails.
QString AESEncrypt(const QString &pStTexto, const QString &pStClave);
/// The text back; empty when the text or the password is blank. Line breaks in the Base64 text are
/// ignored. Throws brisel::crypto::OSError when the text does not decrypt with that password.
QString AESDecrypt(const QString &pStTexto, const QString &pStClave);
