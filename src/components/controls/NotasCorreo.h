#pragma once
// The alert mail of a saved note: the note goes to its alternate user's mailbox from the mailbox of
// the user working on the notes form, over the SMTP server of the default company, with the note's
// files. Runs on the notes' own datasets; every failure is shown to the user and none reaches the
// notes (the note is already on the server when the mail goes out).
//
// Only files of rows the sender stamped are attached, and only regular files: anyone may edit a
// general note, and a file row another user added must not mail the sender's files to a recipient
// that user chose. Every row still lists its "Archivo: " block.
#include <QList>
#include <QString>
#include <QVariant>

class NotasData;
namespace brisel {
class DataSet;
}

/// What the body of the alert mail is made of (null values are left out as the mail leaves them out).
struct CuerpoCorreo {
    QVariant fecha;     ///< FEC_ALER as text, or null
    QString prioridad;  ///< "Alta", "Media", "Baja", or empty when no priority is shown
    QVariant lineas[5]; ///< DES_NOT1 .. DES_NOT5, each text or null
    QVariant texto;     ///< LIT_NOTA, text or null
    struct Archivo {
        QString nombre;      ///< the file name without its folder
        QString descripcion; ///< DES_FILE
    };
    QList<Archivo> archivos;
};

/// The body of the alert mail, lines joined by a single CR.
QString CuerpoCorreoAlerta(const CuerpoCorreo &cuerpo);

/// The mailboxes of a cell ("a@b.c; Luis <d@e.f>,\"Pérez, Ana\" <g@h.i>"), split at "," and ";"
/// outside quoted names and angle brackets, trimmed, empty ones dropped. Each is checked when sent.
QStringList DireccionesCorreo(const QString &celda);

class NotasCorreo {
public:
    explicit NotasCorreo(NotasData &datos);

    /// Mails the current note of `notas` (just saved). Shows every failure; never throws.
    void EnviarMail(brisel::DataSet &notas);
    /// The name, mailbox and password of user `pCodigo` (a packed password is unpacked through the
    /// general-functions library); true when the mailbox or the password is not empty.
    bool DatosUsuario(const QString &pCodigo, QString &pNombre, QString &pBuzon, QString &pClave);

private:
    NotasData &m_datos;
};
