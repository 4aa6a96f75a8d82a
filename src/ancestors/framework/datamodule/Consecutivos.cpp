/*
 * Asks the server for document numbers. Every request goes through call, which packs company,
 * document, date and an optional named number into a list and runs the injected RemoteCall. call
 * turns an exception, a nonzero status or an empty answer into an invalid result, with its text
 * sent to the debug log. Status 2 is recorded as "in use" in m_inUseMessage, which each call
 * clears first. Leer_Consecutivo retries an in-use read with growing pauses and remembers a
 * positive number in m_read. Actualizar_Consecutivo sends that number back when company, document,
 * year and month match.
 */
#include "ancestors/framework/datamodule/Consecutivos.h"
#include "ancestors/framework/base/CliAncestro.h"
#include "components/data/SDCOMConnection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>

#include <optional>

namespace brisel {

namespace {

// The server's answer when another session holds the sequence.
constexpr int kBusy = 2;

// The wait cursor, where there is a screen to show it on.
class WaitCursor {
public:
    // Only a GUI application has a cursor to change; under a core application this object does
    // nothing.
    WaitCursor() : m_shown(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
    {
        if (m_shown)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (m_shown)
            QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    bool m_shown;
};

} // namespace

DocumentNumbering::DocumentNumbering(RemoteCall call, DebugLog log) : m_call(std::move(call)), m_log(std::move(log)) {}

DocumentNumbering::RemoteCall DocumentNumbering::over(SDCOMConnection *connection)
{
    // The QPointer makes a call after the connection was freed pass null rather than the old
    // address.
    QPointer<SDCOMConnection> watched(connection);
    return [watched](const QString &function, const QVariant &in, QVariant &out, QString &error) {
        return TFrmCliAncestro::ExecRemoteFunctionTS(watched.data(), function, in, out, error);
    };
}

DocumentNumbering::RemoteCall DocumentNumbering::over(RemoteConnection *connection)
{
    // This overload keeps the raw pointer, so the connection must outlive the returned call.
    return [connection](const QString &function, const QVariant &in, QVariant &out, QString &error) {
        return TFrmCliAncestro::ExecRemoteFunctionTS(connection, function, in, out, error);
    };
}

QVariant DocumentNumbering::call(const char *function, quint16 company, quint16 document, const QDateTime &date, const QVariant &named,
                                 bool *answered)
{
    // Both are reset first, so every failure path leaves answered false and inUse reflects only
    // this call.
    if (answered)
        *answered = false;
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
    // The named number is appended only when valid, so a confirm without a matching read sends
    // three items.
    QVariantList in{int(company), int(document), date};
    if (named.isValid())
        in.append(named);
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
        // The fallback text keeps inUse() true even when the server sends no text, because inUse
        // tests this message for emptiness.
        m_inUseMessage = error.trimmed().isEmpty() ? QStringLiteral("El consecutivo del documento está en uso por otro usuario.") : error.trimmed();
        return failed(m_inUseMessage);
    }
    // For example, status 5 with no text logs "Error 5 del servidor de aplicaciones.".
    if (status != 0)
        return failed(error.trimmed().isEmpty() ? QStringLiteral("Error %1 del servidor de aplicaciones.").arg(status) : error);
    const QVariantList results = out.toList();
    // A missing or invalid first result is a failure, so answered stays false.
    if (results.isEmpty() || !results.at(0).isValid())
        return failed(QStringLiteral("El servidor no devolvió un resultado."));
    if (answered)
        *answered = true;
    return results.at(0);
}

qint32 DocumentNumbering::Leer_Consecutivo(quint16 Empresa, quint16 Documento, const QDateTime &Fecha)
{
    QVariant r = call("Leer_Consecutivo", Empresa, Documento, Fecha);
    // With a wait of 0 the loop is skipped and an in-use read answers kInUse at once.
    if (inUse() && m_inUseWaitMs > 0) {
        // The holder is most likely another screen that confirms within moments: ask again, the
        // window painted and the user's input held back meanwhile.
        const QDeadlineTimer deadline(m_inUseWaitMs);
        // The cursor appears only once a retry starts, and it is restored when the optional leaves
        // scope after the loop.
        std::optional<WaitCursor> cursor;
        int pause = 5;
        while (inUse() && !deadline.hasExpired()) {
            if (!cursor)
                cursor.emplace();
            // Each pause is cut to the time left but lasts at least 1 ms. Pauses grow 5, 10, 20,
            // 40, 80 ms, then stay at 100 ms.
            const QDeadlineTimer step(qMin<qint64>(pause, qMax<qint64>(1, deadline.remainingTime())));
            do {
                // User input is held back while the window still repaints. Short sleeps of at most
                // 2 ms keep the step from spinning the processor.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, int(qMax<qint64>(1, step.remainingTime())));
                if (!step.hasExpired())
                    QThread::msleep(quint64(qMin<qint64>(2, qMax<qint64>(1, step.remainingTime()))));
            } while (!step.hasExpired());
            pause = qMin(pause * 2, 100);
            r = call("Leer_Consecutivo", Empresa, Documento, Fecha);
        }
    }
    // A read still held after the wait leaves m_read as it was.
    if (inUse())
        return kInUse;
    bool ok = false;
    const qint32 n = r.toInt(&ok);
    if (!r.isValid() || !ok)
        return -1;
    // Only positive numbers are remembered. Answers of 0, -2 or -3 keep any earlier unconfirmed
    // read.
    if (n > 0)
        m_read = ReadNumber{Empresa, Documento, Fecha.date().year(), Fecha.date().month(), n};
    return n;
}

bool DocumentNumbering::Actualizar_Consecutivo(quint16 Empresa, quint16 Documento, const QDateTime &Fecha)
{
    // Only the year and month of the date are compared, so a read and a confirm on different days
    // of the same month still match.
    const bool readHere = m_read && m_read->company == Empresa && m_read->document == Documento && Fecha.isValid()
        && m_read->year == Fecha.date().year() && m_read->month == Fecha.date().month();
    bool answered = false;
    const QVariant r = call("Actualizar_Consecutivo", Empresa, Documento, Fecha, readHere ? QVariant(m_read->number) : QVariant(), &answered);
    // A confirm the server answered is done with the number; one that failed (its answer may have
    // been lost with the connection) is sent again naming it.
    if (answered)
        m_read.reset();
    // The answer counts as success only when it is valid and converts to true.
    return r.isValid() && r.toBool();
}

} // namespace brisel
