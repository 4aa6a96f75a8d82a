// A numbering client in a process of its own, on an SQLite database file another process created.
//   numbering_child FILE work CLIENT ROUNDS GIVEUPEVERY DOCUMENT USER PASSWORD [BUSYWAITMS]
//       runs the rounds and prints "CONFIRMED <n> GAVEUP <n> FAILURES <n>" (failures on stderr);
//       BUSYWAITMS 0: a read answered "in use" after the numbering's own wait counts as a failure
//   numbering_child FILE hold DOCUMENT USER PASSWORD
//       reads one number, prints "READ <n>" and waits to be killed (at most 60 s)
// FILE may also be "postgres:<conninfo>", with the schema in BRISEL_NUMBERING_SCHEMA, or, for work,
// "tcp:<host>:<port>": the application server there.
#include "helpers/NumberingWorker.h"
#include "lib/ServerDatabase.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 3)
        return 2;
    brisel::server::ServerDatabase::Options options;
    options.passwordIterations = 1000;
    options.pgSchema = qEnvironmentVariable("BRISEL_NUMBERING_SCHEMA");
    try {
        if (a.at(2) == QLatin1String("work") && a.size() >= 9) {
            const int busyWaitMs = a.size() >= 10 ? a.at(9).toInt() : 30000;
            brisel::AppServerPtr srv;
            if (a.at(1).startsWith(QLatin1String("tcp:")))
                srv = brisel::AppServerRegistry::connect(a.at(1).mid(4), brisel::server::kServerClassId);
            else
                srv = std::make_shared<brisel::server::EmbeddedServer>(brisel::server::ServerDatabase::open(a.at(1), options));
            const auto t = brisel::test::runNumberingClient(srv, a.at(3).toInt(), a.at(4).toInt(), a.at(5).toInt(), a.at(6).toInt(), a.at(7),
                                                            a.at(8), busyWaitMs);
            for (const QString &f : t.failures)
                std::fprintf(stderr, "%s\n", qPrintable(f));
            std::printf("CONFIRMED %d GAVEUP %d FAILURES %d\n", t.confirmed, t.gaveUp, int(t.failures.size()));
            std::fflush(stdout);
            return t.failures.isEmpty() ? 0 : 1;
        }
        if (a.at(2) == QLatin1String("hold") && a.size() >= 6) {
            auto db = brisel::server::ServerDatabase::open(a.at(1), options);
            auto srv = std::make_shared<brisel::server::EmbeddedServer>(db);
            if (brisel::test::logIn(*srv, a.at(4), a.at(5)) != 0)
                return 3;
            brisel::test::FixedServerConnection connection(srv);
            brisel::DocumentNumbering numbering(brisel::DocumentNumbering::over(&connection));
            const qint32 n = numbering.Leer_Consecutivo(1, quint16(a.at(3).toInt()), QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
            std::printf("READ %d\n", n);
            std::fflush(stdout);
            QThread::sleep(60);
            return 0;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 4;
    }
    return 2;
}
