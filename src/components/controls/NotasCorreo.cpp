/*
 * Sends the alert mail of a just-saved note over SMTP. It takes the mail server settings from the
 * default company, the sender's identity from a server function and the recipient's mailbox from
 * the users table, all through the notes' temporary dataset. EnviarMail runs its steps in order:
 * company settings, sender, SMTP client, body from the note's fields, files from the note's file
 * list, recipient, send. Any step that throws ends the send and shows its message.
 * CuerpoCorreoAlerta and DireccionesCorreo are the plain pieces it builds the body and the address
 * list with.
 */
#include "components/controls/NotasCorreo.h"

#include "components/controls/NotasData.h"
#include "platform/appserver/SiblingLibraries.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataValues.h"
#include "platform/data/Field.h"
#include "platform/net/SmtpClient.h"

#include <QFileInfo>

using brisel::DataSet;
using brisel::Field;

namespace {

const QString kCR = QStringLiteral("\r");

const QString kSqlEmpresa = QStringLiteral("SELECT SER_CORR,PUE_RTOC,USA_ESSL,\r\nUSA_EXCH,USA_ETLS,USA_GMAI,VER_TLSS\r\nFROM GN_EMPRE\r\nWHERE EMP_DEFA = 'S'");
// The sender's row holds her mailbox password, which no client statement may read: the server hands
// a session its own user's name, mailbox and password through this remote function.
const QString kFuncionUsuario = QStringLiteral("DatosCorreoUsuario");
const QString kSqlDestino = QStringLiteral(" select usu_mbox  from gn_usuar  where (cod_usua = :P_COD_USUA) ");

// Drops trailing spaces only, not tabs or other blanks.
QString sinBlancosFinales(QString s)
{
    while (s.endsWith(QLatin1Char(' ')))
        s.chop(1);
    return s;
}

void abrir(SClientDataSet &ds, const QString &sql, const QString &usuario)
{
    ds.close();
    ds.setCommandText(QString());
    ds.setCommandText(sql);
    ds.params().clear();
    // A null user means the statement takes no parameter; the company query passes QString() for
    // that reason.
    if (!usuario.isNull())
        ds.params().add(QStringLiteral("P_COD_USUA"), brisel::FieldType::String, sinBlancosFinales(usuario));
    ds.open();
}

QString texto(const DataSet &ds, const char *name, bool recortar = true)
{
    const Field *f = ds.findField(QString::fromLatin1(name));
    if (!f || f->isNull())
        return {};
    // Description texts pass recortar = false so they keep their leading and trailing blanks.
    return recortar ? f->asString().trimmed() : f->asString();
}

// Keeps null apart from an empty text, so CuerpoCorreoAlerta can leave out the line of a null
// field.
QVariant textoONulo(const DataSet &ds, const QString &name)
{
    const Field *f = ds.findField(name);
    if (!f || f->isNull())
        return {};
    return f->asString();
}

QString prioridad(const DataSet &ds)
{
    static const QStringList nombres{QStringLiteral("Alta"), QStringLiteral("Media"), QStringLiteral("Baja")};
    bool ok = false;
    const int i = texto(ds, "PRI_ALER").toInt(&ok);
    // PRI_ALER holds an index: "0" gives Alta, "1" Media and "2" Baja; any other value, or no
    // number at all, gives no Prioridad line.
    return ok && i >= 0 && i < nombres.size() ? nombres.at(i) : QString();
}

} // namespace

QString CuerpoCorreoAlerta(const CuerpoCorreo &c)
{
    QString cuerpo;
    if (!c.fecha.isNull())
        cuerpo += kCR + QStringLiteral("Fecha: ") + c.fecha.toString();
    if (!c.prioridad.isEmpty())
        cuerpo += kCR + QStringLiteral("Prioridad: ") + c.prioridad;
    cuerpo += kCR;
    // Only non-null lines appear, each numbered by its place: a note with DES_NOT1 and DES_NOT3
    // shows lines "1: " and "3: ".
    for (int i = 0; i < 5; ++i) {
        if (!c.lineas[i].isNull())
            cuerpo += kCR + QString::number(i + 1) + QStringLiteral(": ") + c.lineas[i].toString();
    }
    if (!c.texto.isNull())
        cuerpo += kCR + QStringLiteral("Texto: ") + kCR + c.texto.toString();
    QString archivos;
    for (const CuerpoCorreo::Archivo &a : c.archivos)
        archivos += kCR + QStringLiteral("Archivo: ") + a.nombre + kCR + a.descripcion;
    // This CR, together with the CR that starts each file block, leaves one empty line before the
    // first "Archivo: ".
    return cuerpo + kCR + archivos;
}

QStringList DireccionesCorreo(const QString &celda)
{
    return brisel::net::splitMailAddresses(celda);
}

NotasCorreo::NotasCorreo(NotasData &datos) : m_datos(datos) {}

bool NotasCorreo::DatosUsuario(const QString &pCodigo, QString &pNombre, QString &pBuzon, QString &pClave)
{
    brisel::AppServerPtr server = m_datos.QryTemporal()->appServer();
    if (!server)
        throw brisel::Exception(QStringLiteral("No hay conexión con el servidor de aplicaciones."));
    // The first inner list carries the function name and the user code; the second is the output
    // list, read back from args after the call.
    QVariantList args{QVariantList{kFuncionUsuario, sinBlancosFinales(pCodigo)}, QVariantList()};
    const int estado = server->call(QStringLiteral("Generic"), args).toInt();
    const QVariantList salida = args.value(1).toList();
    // A non-zero status carries its message as the first output value.
    if (estado != 0)
        throw brisel::Exception(salida.value(0).toString());
    const auto valor = [&](int i, bool recortar) {
        const QVariant v = salida.value(i);
        if (brisel::isNullValue(v))
            return QString();
        return recortar ? v.toString().trimmed() : v.toString();
    };
    // Outputs 1 to 3 are the name, the mailbox and the password; the password is not trimmed,
    // since its blanks belong to it.
    pNombre = valor(1, true);
    pBuzon = valor(2, true);
    pClave = valor(3, false);
    // A password that starts with a backtick is stored packed and is unpacked before use.
    if (pClave.startsWith(QLatin1Char('`')))
        pClave = QString::fromLatin1(brisel::SiblingLibraries::unpackPassword(pClave.toLatin1()));
    // False makes EnviarMail end without sending and without any message.
    return !pBuzon.isEmpty() || !pClave.isEmpty();
}

void NotasCorreo::EnviarMail(DataSet &notas)
{
    const QString titulo = m_datos.FTituloForma;
    QString servidor;
    try {
        // 1. the default company's mail settings
        SClientDataSet &q = *m_datos.QryTemporal();
        abrir(q, kSqlEmpresa, QString());
        if (q.isEmpty())
            throw brisel::Exception(QStringLiteral("No se encontró información para envío de correos en el Maestro de Empresas"));
        if (!q.findField(QStringLiteral("SER_CORR")))
            throw brisel::Exception(QStringLiteral("No se encontró campo con parametrización de servidor de correo."));
        servidor = texto(q, "SER_CORR");
        if (servidor.isEmpty())
            throw brisel::Exception(QStringLiteral("No se encontró el Servidor de Correos, Verificar Maestro Empresas"));
        const Field *puerto = q.findField(QStringLiteral("PUE_RTOC"));
        // A missing or null port is passed to the client as 0.
        const int port = puerto && !puerto->isNull() ? puerto->asInteger() : 0;
        const bool etls = texto(q, "USA_ETLS") == QLatin1String("S");
        const bool sinLogin = texto(q, "USA_GMAI") == QLatin1String("S");
        q.close();

        // 3. the sender
        QString nombre, buzon, clave;
        if (!DatosUsuario(m_datos.FUsuario, nombre, buzon, clave))
            return;
        // The sender's cell may be written as a recipient's ("Ana <ana@x.co>"): its address is the
        // mailbox and the log-in name.
        if (buzon.contains(QLatin1Char('<'))) {
            const QStringList partes = brisel::net::splitMailAddresses(buzon);
            if (partes.size() == 1)
                buzon = brisel::net::parseMailAddress(partes.first()).address;
        }

        // 4-5. the client
        brisel::net::SmtpClient smtp;
        smtp.setHost(servidor);
        smtp.setPort(port);
        // Without USA_ETLS the client logs in with Login; with it, USA_GMAI = "S" means no log-in
        // and any other value means SASL.
        smtp.setAuth(!etls ? brisel::net::SmtpAuth::Login : sinLogin ? brisel::net::SmtpAuth::None : brisel::net::SmtpAuth::Sasl);
        smtp.setUsername(buzon);
        smtp.setPassword(clave);

        // 7. the message
        brisel::net::MailMessage m;
        m.subject = texto(notas, "TEM_NOTA");
        m.fromAddress = buzon;
        m.fromName = nombre;
        CuerpoCorreo cuerpo;
        cuerpo.fecha = textoONulo(notas, QStringLiteral("FEC_ALER"));
        cuerpo.prioridad = prioridad(notas);
        for (int i = 0; i < 5; ++i)
            cuerpo.lineas[i] = textoONulo(notas, QStringLiteral("DES_NOT%1").arg(i + 1));
        cuerpo.texto = textoONulo(notas, QStringLiteral("LIT_NOTA"));

        // 8. the files, in the list's order
        SClientDataSet &files = *m_datos.QryGnNfile();
        if (files.active()) {
            // Both sides are compared in upper case and without trailing blanks, so a row stamped
            // "ana " still counts as the sender's when the user is "ANA".
            const QString usuario = sinBlancosFinales(m_datos.FUsuario).toUpper();
            files.first();
            while (!files.eof()) {
                const QString ruta = texto(files, "RUT_FILE");
                const QFileInfo info(ruta);
                // Every row lists its file name and description in the body, whether or not the
                // file is attached.
                cuerpo.archivos.append({info.fileName(), texto(files, "DES_FILE", false)});
                if (texto(files, "ACT_USUA").toUpper() == usuario && !ruta.isEmpty()) {
                    // A file that fails any of these checks stops the whole mail instead of the
                    // mail going out without it.
                    if (!info.isAbsolute() || info.isSymLink() || !info.isFile() || !info.isReadable())
                        throw brisel::Exception(QStringLiteral("No se pudo adjuntar el archivo \"%1\".").arg(ruta));
                    m.attachments << ruta;
                }
                files.next();
            }
            // Leaves the file list back on its first row.
            files.first();
        }
        m.body = CuerpoCorreoAlerta(cuerpo);

        // 9. the recipients
        abrir(q, kSqlDestino, texto(notas, "USU_ALTE"));
        // The recipient is the note's alternate user, and that user's mailbox cell may hold
        // several addresses.
        m.to = DireccionesCorreo(texto(q, "USU_MBOX"));
        q.close();

        // 6 and 10. connect, log in, send
        try {
            smtp.send(m);
        } catch (const brisel::net::SmtpError &e) {
            // Only a connection failure becomes an Exception, which the handler below shows; other
            // SMTP errors are shown here under the form title and end the send.
            if (e.kind() == brisel::net::SmtpError::Kind::Connect)
                throw brisel::Exception(QStringLiteral("Imposible conectar con el servidor \"%1\"\r%2").arg(servidor, e.reply()));
            brisel::dialogs().messageBox(QStringLiteral("Error enviando correo electrónico. \r\n") + QString::fromLatin1(e.className()) + QStringLiteral(": ")
                                             + e.message(),
                                         titulo, brisel::MB_OK | brisel::MB_ICONERROR);
        }
    } catch (const brisel::Abort &) {
    } catch (const brisel::Exception &e) {
        brisel::dialogs().showMessage(e.message());
    } catch (const std::exception &e) {
        brisel::dialogs().showMessage(QString::fromUtf8(e.what()));
    }
}
