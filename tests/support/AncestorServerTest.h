#pragma once
// The set-up the ancestor forms' tests share: per test, the stand-in server's database on SQLite (in
// memory) or on PostgreSQL (a schema of its own in the cluster of BRISEL_PG_CONNINFO, dropped
// afterwards) by the test's parameter, the application servers registered under the class identities
// the launch values name, the application's end requests caught, and the format settings, product
// folders and dialogs of the test. A test's fixture derives from it, seeds its rows and sets its
// form's launch values in its own SetUp, and calls closeServer() from its TearDown.
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/appserver/AppServer.h"
#include "platform/core/ApplicationEnd.h"
#include "support/Support.h"

#include <QList>
#include <QSqlQuery>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>

namespace brisel::test {

class AncestorServerTest : public ::testing::TestWithParam<server::Engine> {
protected:
    /// Opens, creates and seeds a fresh database; false when PostgreSQL is asked for without a cluster
    /// (BRISEL_OPEN_ANCESTOR_SERVER skips the test then). `schemaPrefix` starts the name of the PostgreSQL schema.
    bool openServer(const QString &schemaPrefix)
    {
        server::ServerDatabase::Options options;
        options.passwordIterations = 1000; // the tests log in often
        QString where = QStringLiteral(":memory:");
        if (GetParam() == server::Engine::Postgres) {
            if (qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
                return false;
            where = QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO");
            options.pgSchema = schemaPrefix + QUuid::createUuid().toString(QUuid::Id128).left(12);
        }
        db = server::ServerDatabase::open(where, options);
        db->createSchema();
        db->seed();
        return true;
    }

    /// A user of `companies` with every right on every program.
    void createUser(const QString &code, const QString &name, const QString &password, const QList<qint16> &companies)
    {
        server::UserDef user;
        user.code = code;
        user.name = name;
        user.password = password;
        user.companies = companies;
        user.rights.insert(QStringLiteral("*"), QStringLiteral("SSSSSSSSS"));
        db->createUser(user);
    }

    /// Registers an application server until closeServer().
    void registerServer(const QUuid &classId, const QString &progId, AppServerRegistry::Factory factory)
    {
        AppServerRegistry::registerServer(classId, progId, std::move(factory));
        m_registered << classId;
    }

    /// The application's end requests go to endRequests until closeServer().
    void catchEnds()
    {
        if (m_endsCaught)
            return;
        m_previousEnd = setApplicationEndHandler([this](int code) { endRequests << code; });
        m_endsCaught = true;
    }

    /// Undoes registerServer() and catchEnds() and drops the database's schema.
    void closeServer()
    {
        for (const QUuid &classId : std::as_const(m_registered))
            AppServerRegistry::unregisterServer(classId);
        m_registered.clear();
        if (m_endsCaught)
            setApplicationEndHandler(std::move(m_previousEnd));
        m_endsCaught = false;
        if (db)
            db->dropSchema();
    }

    /// Runs one statement on the database directly, its values bound.
    void run(const QString &sql, const QVariantList &values = {})
    {
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, sql, values);
        }
        server::ServerDatabase::closeConnection(c);
    }

    test::FormatSettingsGuard format;
    test::TempProductFolder folders;
    test::ScriptedDialogs dialogs;
    std::shared_ptr<server::ServerDatabase> db;
    QList<int> endRequests;

private:
    QList<QUuid> m_registered;
    ApplicationEndHandler m_previousEnd;
    bool m_endsCaught = false;
};

} // namespace brisel::test

/// In a fixture's SetUp: opens the server or skips the test.
#define BRISEL_OPEN_ANCESTOR_SERVER(schemaPrefix)                                   \
    do {                                                                            \
        if (!openServer(schemaPrefix))                                              \
            GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";                        \
    } while (false)
