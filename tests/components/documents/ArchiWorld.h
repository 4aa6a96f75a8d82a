/*
 * Gives each employee-file test a fresh attachment server for one engine. SQLite runs in memory;
 * Postgres runs in its own random schema and is skipped when BRISEL_PG_CONNINFO is unset. SetUp
 * seeds the catalogue, creates user ADJ with rights on NMPROG, points the work folder into a
 * temporary directory and stores company 1's parameters in shared-folder mode. It then wraps a
 * logged-in embedded server in a FixedConnection. run and rows open a database connection per
 * statement, and the mode setters replace the single GN_PAQAM row. HookedServer and
 * FixedConnection let a test choose which server a form receives.
 */
#pragma once
// A stand-in server with the attachment tables for the employee-file tests: one company (1) whose
// files go to a shared folder or to a real FTP server, a user with rights on the test programs, and
// logged-in servers to hand to the forms. SQLite always; PostgreSQL when BRISEL_PG_CONNINFO is set.
#include "components/documents/GWEncripta.h"
#include "components/documents/WorkFolders.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/data/RemoteConnection.h"
#include "platform/net/FtpTestServer.h"
#include "support/Support.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>

namespace brisel::test {

/// A connection that hands out a given server.
class FixedConnection : public RemoteConnection {
public:
    // Hands out the same server on every request and always reports itself connected, so forms
    // never try to log in on their own.
    explicit FixedConnection(AppServerPtr server) : m_server(std::move(server)) {}
    AppServerPtr appServer() override { return m_server; }
    bool isConnected() const override { return true; }

private:
    AppServerPtr m_server;
};

/// A server that runs `beforeApply` once, just before its next apply (to interleave two clients).
class HookedServer : public AppServer {
public:
    // Passes every call to the inner server unchanged; only apply can run the one-shot hook first.
    explicit HookedServer(AppServerPtr inner) : m_inner(std::move(inner)) {}
    Packet fetch(const QString &p, const QString &c, const Params &params) override { return m_inner->fetch(p, c, params); }
    ApplyResult apply(const QString &p, const QString &c, const Delta &delta, int maxErrors) override
    {
        if (beforeApply) {
            // The hook is moved out and cleared before it runs, so it fires only once. A hook that
            // itself applies through this server also does not re-enter itself.
            auto hook = std::move(beforeApply);
            beforeApply = nullptr;
            hook();
        }
        return m_inner->apply(p, c, delta, maxErrors);
    }
    qint64 execute(const QString &p, const QString &c, const Params &params) override { return m_inner->execute(p, c, params); }
    QVariant call(const QString &method, QVariantList &args) override { return m_inner->call(method, args); }
    std::function<void()> beforeApply;

private:
    AppServerPtr m_inner;
};

// The user code created in SetUp with password "clave" and used again by the ProgramLogin in
// newServer.
inline constexpr const char *kUser = "ADJ";
inline constexpr const char *kProgram = "NmProg";

// Parameterized on the database engine; the instantiations pass the engine and name it through
// archiEngineName.
class ArchiWorld : public ::testing::TestWithParam<server::Engine> {
protected:
    void SetUp() override
    {
        server::ServerDatabase::Options options;
        options.passwordIterations = 1000;
        QString spec = QStringLiteral(":memory:");
        if (GetParam() == server::Engine::Postgres) {
            if (qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
                GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
            spec = QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO");
            // Each Postgres test gets its own schema, "adj_" plus 12 characters of a fresh UUID,
            // so runs do not see each other's tables. TearDown drops it.
            options.pgSchema = QStringLiteral("adj_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        }
        db = server::ServerDatabase::open(spec, options);
        db->createSchema();
        db->seed(QStringLiteral("DEMO"), QStringLiteral("demo-clave"));
        server::UserDef user;
        user.code = QString::fromLatin1(kUser);
        user.password = QStringLiteral("clave");
        user.companies = {1};
        // Nine 'S' flags grant every right the string holds on NMPROG, the program the login in
        // newServer names.
        user.rights.insert(QStringLiteral("NMPROG"), QStringLiteral("SSSSSSSSS"));
        db->createUser(user);
        // The work folder and the shared folder are both derived from temp, so it must exist
        // before they are set.
        ASSERT_TRUE(temp.isValid());
        setProductWorkFolder(QDir(temp.path()).filePath(QStringLiteral("brisel")));
        sharedFolder = QDir(temp.path()).filePath(QStringLiteral("compartida/empleados"));
        // Starts in shared-folder mode with PES_ARCH 500. Tests switch modes by calling another
        // setter, which replaces the row.
        setFolderMode(500);
        // Created last because newServer logs in as the user created above.
        connection = std::make_unique<FixedConnection>(newServer());
    }

    void TearDown() override
    {
        // The connection, and with it the logged-in server, is released before the schema it uses
        // is dropped.
        connection.reset();
        setProductWorkFolder({});
        if (db)
            db->dropSchema();
    }

    void run(const QString &sql, const QVariantList &values = {})
    {
        // Each call opens its own connection. The query lives in an inner block so it is destroyed
        // before the connection is closed.
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, sql, values);
        }
        server::ServerDatabase::closeConnection(c);
    }

    // Returns each row as its column values in select order, and an empty list when nothing
    // matches. Callers using .at(0) rely on at least one row.
    QList<QVariantList> rows(const QString &sql, const QVariantList &values = {})
    {
        QList<QVariantList> out;
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, sql, values);
            while (q.next()) {
                QVariantList row;
                for (int i = 0; i < q.record().count(); ++i)
                    row << q.value(i);
                out << row;
            }
        }
        server::ServerDatabase::closeConnection(c);
        return out;
    }

    void setFolderMode(int pesArch)
    {
        run(QStringLiteral("DELETE FROM GN_PAQAM"));
        // USA_RFTP 'N' selects the folder; ARC_PHAT is the shared folder under the temporary
        // directory.
        run(QStringLiteral("INSERT INTO GN_PAQAM (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, USA_RFTP, ARC_PHAT, PES_ARCH) VALUES ('ADMIN', ?, 'A', 1, 'N', ?, ?)"),
            {QDateTime::currentDateTime(), sharedFolder, pesArch});
    }

    void setFtpMode(const FtpTestServer &ftp, const QString &password = QString::fromLatin1(FtpTestServer::kPassword))
    {
        run(QStringLiteral("DELETE FROM GN_PAQAM"));
        run(QStringLiteral("INSERT INTO GN_PAQAM (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, USA_RFTP, FTP_RUTA, FTP_USUA, FTP_PASS, PES_ARCH, FTP_PUER, FTP_HOST) "
                           "VALUES ('ADMIN', ?, 'A', 1, 'S', 'hojas/empleados', ?, ?, 0, ?, '127.0.0.1')"),
            {QDateTime::currentDateTime(), QString::fromLatin1(FtpTestServer::kUser), encripta(password), ftp.port()});
    }

    std::shared_ptr<server::EmbeddedServer> newServer()
    {
        auto srv = std::make_shared<server::EmbeddedServer>(db);
        // The first argument is the list of login fields (company 1, program NMPROG). The other
        // two are slots the call may fill, since args is passed by reference.
        QVariantList args{QVariantList{QStringLiteral("BRISEL"), QString::fromLatin1(kUser), QStringLiteral("clave"), QStringLiteral("C"), 1,
                                       QStringLiteral("NMPROG"), QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        const int status = srv->call(QStringLiteral("ProgramLogin"), args).toInt();
        // On a failed login the third argument is printed as the reason. EXPECT does not stop the
        // test, so the server is returned either way.
        EXPECT_EQ(status, 0) << args.at(2).toString().toStdString();
        return srv;
    }

public:
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        // Returns "<missing>" when the file cannot be opened, so a missing download fails a
        // comparison instead of matching empty content.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

protected:
    /// A local file with `content`.
    QString localFile(const QString &name, const QByteArray &content)
    {
        // Files go under temp/local; an existing file of the same name is truncated and
        // overwritten.
        const QString dir = QDir(temp.path()).filePath(QStringLiteral("local"));
        QDir().mkpath(dir);
        const QString path = QDir(dir).filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        return path;
    }

    // Shared with every embedded server this fixture creates, so rows written through run() are
    // seen by the forms.
    std::shared_ptr<server::ServerDatabase> db;
    QTemporaryDir temp;
    QString sharedFolder;
    std::unique_ptr<FixedConnection> connection;
    // Scripted answers for the modal dialogs and message boxes the forms open, plus a record of
    // what was shown.
    ScriptedDialogs dialogs;
};

inline std::string archiEngineName(const ::testing::TestParamInfo<server::Engine> &info)
{
    // Names each instantiated case "Sqlite" or "Postgres".
    return info.param == server::Engine::Sqlite ? "Sqlite" : "Postgres";
}

} // namespace brisel::test
