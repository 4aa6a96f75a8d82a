/*
 * Each test, parameterised over the engine, gets a freshly created and seeded database. Helpers
 * build in-process servers on that database, log in through the ProgramLogin call and add a second
 * user. BRISEL_BOTH_ENGINES runs a suite once per engine; SetUp skips the PostgreSQL run when no
 * connection info is set, and TearDown drops what SetUp made.
 */
#pragma once
// A fresh stand-in server database per test, on SQLite (shared in-memory) or on PostgreSQL (a schema of
// its own in the cluster of BRISEL_PG_CONNINFO, dropped afterwards).
#include "lib/EmbeddedServer.h"

#include <QDateTime>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>

namespace brisel::test {

// The demo user's password, used both when seeding and by every helper that logs in.
inline const char *kDemoPassword = "clave-de-prueba";

class ServerTest : public ::testing::TestWithParam<server::Engine> {
protected:
    void SetUp() override
    {
        server::ServerDatabase::Options options;
        options.passwordIterations = 1000; // the tests log in often
        QString spec = QStringLiteral(":memory:");
        if (GetParam() == server::Engine::Postgres) {
            if (qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
                GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
            spec = QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO");
            // A schema named t_ plus 16 hex digits of a new UUID keeps tests that share one
            // cluster apart.
            options.pgSchema = QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
        }
        db = server::ServerDatabase::open(spec, options);
        db->createSchema();
        db->seed(QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword));
    }

    void TearDown() override
    {
        // db stays null when SetUp skipped before opening, because GTEST_SKIP returns from SetUp
        // and TearDown still runs.
        if (db)
            db->dropSchema();
    }

    static QVariantList loginInputs(const QString &user, const QString &password, int company = 1, const QString &program = QStringLiteral("NMPRUEBA"))
    {
        return {QStringLiteral("BRISEL"), user, password, QStringLiteral("C"), company, program, QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")};
    }

    /// Logs in on `srv`; returns the status and leaves the result and error in `result`/`error`.
    static int login(AppServer &srv, const QString &user, const QString &password, QVariantList *result = nullptr, QString *error = nullptr,
                     int company = 1, const QString &program = QStringLiteral("NMPRUEBA"))
    {
        // ProgramLogin fills args in place: slot 1 receives the result list and slot 2 the error
        // text, and both are read back below.
        QVariantList args{loginInputs(user, password, company, program), QVariantList(), QString()};
        const int status = srv.call(QStringLiteral("ProgramLogin"), args).toInt();
        if (result)
            *result = args.at(1).toList();
        if (error)
            *error = args.at(2).toString();
        return status;
    }

    /// A second user, OTRA (password "otra-clave"), with rights on everything of company 1.
    server::UserDef createOther()
    {
        server::UserDef other;
        other.code = QStringLiteral("OTRA");
        other.name = QStringLiteral("OTRA USUARIA");
        other.password = QStringLiteral("otra-clave");
        other.companies = {1};
        other.rights.insert(QStringLiteral("*"), QStringLiteral("SSSSSSSSS"));
        db->createUser(other);
        return other;
    }

    std::shared_ptr<server::EmbeddedServer> newServer() { return std::make_shared<server::EmbeddedServer>(db); }

    std::shared_ptr<server::EmbeddedServer> loggedIn()
    {
        auto srv = newServer();
        QString error;
        // EXPECT rather than ASSERT, so a failed log-in is recorded but the server is still
        // returned.
        const int status = login(*srv, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword), nullptr, &error);
        EXPECT_EQ(status, 0) << error.toStdString();
        return srv;
    }

    std::shared_ptr<server::ServerDatabase> db;
};

inline std::string engineName(const ::testing::TestParamInfo<server::Engine> &info)
{
    // These strings become the suffixes in the names of the instantiated tests.
    return info.param == server::Engine::Sqlite ? "Sqlite" : "Postgres";
}

#define BRISEL_BOTH_ENGINES(Suite) \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::Values(::brisel::server::Engine::Sqlite, ::brisel::server::Engine::Postgres), ::brisel::test::engineName)

} // namespace brisel::test
