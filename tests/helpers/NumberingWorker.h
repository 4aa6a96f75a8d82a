#pragma once
// One client of the numbering runs: its own connection and session, rounds of read, insert a row keyed
// by the number, confirm; every `giveUpEvery`-th round reads and then gives up by logging in again
// (which ends the session that held the number). Used by the framework tests in threads and by the
// child program in separate processes.
#include "ancestors/framework/datamodule/Consecutivos.h"
#include "lib/EmbeddedServer.h"
#include "platform/data/RemoteConnection.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QThread>
#include <QStringList>

namespace brisel::test {

/// The table the runs insert into: a second client with the same number is refused by the key.
inline const char *kNumberedTableDdl = "CREATE TABLE PRUEBA_NUMER (COD_EMPR SMALLINT NOT NULL, NUM_DOCU INTEGER NOT NULL, "
                                       "ID_CLIE INTEGER, PRIMARY KEY (COD_EMPR, NUM_DOCU))";

class FixedServerConnection : public RemoteConnection {
public:
    explicit FixedServerConnection(AppServerPtr server) : m_server(std::move(server)) {}
    AppServerPtr appServer() override { return m_server; }
    bool isConnected() const override { return true; }

private:
    AppServerPtr m_server;
};

struct NumberingTally {
    int confirmed = 0;
    int gaveUp = 0;
    QStringList failures;
};

inline int logIn(AppServer &srv, const QString &user, const QString &password)
{
    QVariantList args{QVariantList{QStringLiteral("BRISEL"), user, password, QStringLiteral("C"), 1, QStringLiteral("NMPRUEBA"),
                                   QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                      QVariantList(), QString()};
    return srv.call(QStringLiteral("ProgramLogin"), args).toInt();
}

/// Runs in the calling thread (the server object belongs to it), on `srv` not logged in yet.
/// `busyWaitMs`: how long this client asks again, on top of the numbering's own wait, while another
/// holds the number (0: a read answered "in use" is a failure).
inline NumberingTally runNumberingClient(const AppServerPtr &srv, int client, int rounds, int giveUpEvery, int document, const QString &user,
                                         const QString &password, int busyWaitMs = 30000)
{
    NumberingTally tally;
    if (logIn(*srv, user, password) != 0) {
        tally.failures.append(QStringLiteral("log-in"));
        return tally;
    }
    FixedServerConnection connection(srv);
    QString lastError;
    DocumentNumbering numbering(DocumentNumbering::over(&connection), [&](const QString &text) { lastError = text; });
    const QDateTime date(QDate(2026, 3, 14), QTime(10, 0));
    for (int round = 0; round < rounds; ++round) {
        // A number held by another client is answered at once: this client asks again, as a user would.
        qint32 n = numbering.Leer_Consecutivo(1, quint16(document), date);
        for (QDeadlineTimer deadline(busyWaitMs); busyWaitMs > 0 && n == DocumentNumbering::kInUse && !deadline.hasExpired();) {
            QThread::msleep(2);
            n = numbering.Leer_Consecutivo(1, quint16(document), date);
        }
        if (n <= 0) {
            tally.failures.append(QStringLiteral("read %1: %2").arg(n).arg(lastError));
            continue;
        }
        if (giveUpEvery > 0 && round % giveUpEvery == giveUpEvery - 1) {
            ++tally.gaveUp;
            if (logIn(*srv, user, password) != 0)
                tally.failures.append(QStringLiteral("log-in again"));
            continue;
        }
        QVariantList args{QVariantList{QStringLiteral("INSERT INTO PRUEBA_NUMER (COD_EMPR, NUM_DOCU, ID_CLIE) VALUES (1, :NUM, :CLI)"), n, client},
                          QVariantList(), QString()};
        if (srv->call(QStringLiteral("EjecutarSQL"), args).toInt() != 0) {
            tally.failures.append(QStringLiteral("insert %1: %2").arg(n).arg(args.at(2).toString()));
            continue;
        }
        if (!numbering.Actualizar_Consecutivo(1, quint16(document), date)) {
            tally.failures.append(QStringLiteral("confirm %1: %2").arg(n).arg(lastError));
            continue;
        }
        ++tally.confirmed;
    }
    return tally;
}

inline NumberingTally runNumberingClient(const std::shared_ptr<server::ServerDatabase> &db, int client, int rounds, int giveUpEvery,
                                         int document, const QString &user, const QString &password, int busyWaitMs = 30000)
{
    return runNumberingClient(std::make_shared<server::EmbeddedServer>(db), client, rounds, giveUpEvery, document, user, password, busyWaitMs);
}

} // namespace brisel::test
