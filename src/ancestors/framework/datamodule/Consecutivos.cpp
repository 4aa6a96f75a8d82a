#include "ancestors/framework/datamodule/Consecutivos.h"
#include "ancestors/framework/base/CliAncestro.h"
#include "components/data/SDCOMConnection.h"

#include <QPointer>

namespace brisel {

namespace {

// The server's answer when another session holds the sequence.
constexpr int kBusy = 2;

} // namespace

DocumentNumbering::DocumentNumbering(RemoteCall call, DebugLog log) : m_call(std::move(call)), m_log(std::move(log)) {}

DocumentNumbering::RemoteCall DocumentNumbering::over(SDCOMConnection *connection)
{
    QPointer<SDCOMConnection> watched(connection);
    return [watched](const QString &function, const QVariant &in, QVariant &out, QString &error) {
        return TFrmCliAncestro::ExecRemoteFunctionTS(watched.data(), function, in, out, error);
    };
}

DocumentNumbering::RemoteCall DocumentNumbering::over(RemoteConnection *connection)
{
    return [connection](const QString &function, const QVariant &in, QVariant &out, QString &error) {
        return TFrmCliAncestro::ExecRemoteFunctionTS(connection, function, in, out, error);
    };
}

QVariant DocumentNumbering::call(const char *function, quint16 company, quint16 document, const QDateTime &date)
{
    m_inUseMessage.clear();
    const QString name = QString::fromLatin1(function);
    const auto failed = [&](const QString &text) {
        if (m_log)
            m_log(name + QStringLiteral(": ") + text);
        return QVariant();
    };
    if (!m_call)
        return failed(QStringLiteral("No hay conexión con el servidor de aplicaciones."));
    if (!date.isValid())
        return failed(QStringLiteral("La fecha del documento no es válida."));
    const QVariantList in{int(company), int(document), date};
    QVariant out;
    QString error;
    int status = 1;
    try {
        status = m_call(name, in, out, error);
    } catch (const std::exception &e) {
        return failed(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return failed(QStringLiteral("Error al llamar la función remota."));
    }
    if (status == kBusy) {
        m_inUseMessage = error.trimmed().isEmpty() ? QStringLiteral("El consecutivo del documento está en uso por otro usuario.") : error.trimmed();
        return failed(m_inUseMessage);
    }
    if (status != 0)
        return failed(error.trimmed().isEmpty() ? QStringLiteral("Error %1 del servidor de aplicaciones.").arg(status) : error);
    const QVariantList results = out.toList();
    if (results.isEmpty() || !results.at(0).isValid())
        return failed(QStringLiteral("El servidor no devolvió un resultado."));
    return results.at(0);
}

qint32 DocumentNumbering::Leer_Consecutivo(quint16 Empresa, quint16 Documento, const QDateTime &Fecha)
{
    const QVariant r = call("Leer_Consecutivo", Empresa, Documento, Fecha);
    if (inUse())
        return kInUse;
    bool ok = false;
    const qint32 n = r.toInt(&ok);
    return r.isValid() && ok ? n : -1;
}

bool DocumentNumbering::Actualizar_Consecutivo(quint16 Empresa, quint16 Documento, const QDateTime &Fecha)
{
    const QVariant r = call("Actualizar_Consecutivo", Empresa, Documento, Fecha);
    return r.isValid() && r.toBool();
}

} // namespace brisel
