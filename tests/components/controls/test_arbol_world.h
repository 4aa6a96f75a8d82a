/*
 * Provides a throwaway server database for the tree-picker tests, either SQLite in memory or a
 * freshly named PostgreSQL schema that is dropped again on destruction. TreeWorld builds the
 * schema, creates one user, wraps the database in an in-process server and logs that user in,
 * throwing if the login call returns 1. run and runMany send SQL straight to the database on a
 * connection of their own, and seedOrganisation uses them to fill GN_ARBOL, GN_ANIVE and GN_NIVEL.
 * CountingServer forwards every call to an inner server and counts only the fetches. messages
 * drops entries of kind "modal" from the scripted dialogs, leaving the message texts for
 * comparison.
 */
#pragma once
// A stand-in server database for the tree pickers and the organisation-tree module: SQLite in memory
// or a schema of its own on the cluster of BRISEL_PG_CONNINFO, a logged-in in-process server, and a
// server wrapper that counts the fetches it forwards.
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/core/Exceptions.h"
#include "support/Support.h"

#include <QAtomicInt>
#include <QSqlQuery>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>

// Readable failures for texts.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
// Lists are printed joined by " | " inside brackets, so a failed comparison shows each text.
inline void PrintTo(const QStringList &l, std::ostream *os) { *os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']'; }

namespace brisel::test {

/// The messages shown (dialogs shown modally left out).
inline QStringList messages(const ScriptedDialogs &d)
{
    QStringList out;
    for (const ShownDialog &s : d.shown) {
        if (s.kind != QStringLiteral("modal"))
            out << s.text;
    }
    return out;
}

class TreeWorld {
public:
    explicit TreeWorld(bool postgres)
    {
        server::ServerDatabase::Options options;
        options.passwordIterations = 1000;
        QString spec = QStringLiteral(":memory:");
        if (postgres) {
            // "arb_" plus the first 12 hex digits of a new UUID, so each world gets a schema of
            // its own that the destructor can drop.
            options.pgSchema = QStringLiteral("arb_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
            spec = QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO");
        }
        db = server::ServerDatabase::open(spec, options);
        db->createSchema();
        server::UserDef user;
        user.code = QStringLiteral("ARBOL");
        user.password = QStringLiteral("clave");
        db->createUser(user);
        appServer = std::make_shared<server::EmbeddedServer>(db);
        // The call takes args by reference; on failure element 2 holds the text the constructor
        // throws.
        QVariantList args{QVariantList{QString(), user.code, user.password, QString(), 0, QStringLiteral("NMPRUEBA"),
                                       QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        if (appServer->call(QStringLiteral("ProgramLogin"), args).toInt() == 1)
            throw Exception(args.at(2).toString());
    }

    ~TreeWorld()
    {
        // The server is released first, so it is gone before the schema under it is dropped.
        appServer.reset();
        if (db)
            db->dropSchema();
    }

    void run(const QString &sql, const QVariantList &values = {})
    {
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, sql, values);
        }
        server::ServerDatabase::closeConnection(c);
    }

    /// Many rows in one transaction (the benchmark's trees).
    void runMany(const QString &sql, const QList<QVariantList> &rows)
    {
        QSqlDatabase c = db->openConnection();
        // All rows share one transaction and are committed together once the last has run.
        c.transaction();
        {
            QSqlQuery q(c);
            for (const QVariantList &values : rows)
                server::runStatement(q, sql, values);
        }
        c.commit();
        server::ServerDatabase::closeConnection(c);
    }

    std::shared_ptr<server::ServerDatabase> db;
    std::shared_ptr<server::EmbeddedServer> appServer;
};

/// Forwards to a server and counts the fetches.
class CountingServer : public AppServer {
public:
    explicit CountingServer(AppServerPtr inner) : m_inner(std::move(inner)) {}
    Packet fetch(const QString &provider, const QString &commandText, const Params &params) override
    {
        // Atomic increment; apply, execute and call are forwarded without being counted.
        fetches.ref();
        return m_inner->fetch(provider, commandText, params);
    }
    ApplyResult apply(const QString &provider, const QString &commandText, const Delta &delta, int maxErrors) override
    {
        return m_inner->apply(provider, commandText, delta, maxErrors);
    }
    qint64 execute(const QString &provider, const QString &commandText, const Params &params) override
    {
        return m_inner->execute(provider, commandText, params);
    }
    QVariant call(const QString &method, QVariantList &args) override { return m_inner->call(method, args); }

    QAtomicInt fetches;

private:
    AppServerPtr m_inner;
};

/// Company 1, tree 1 of kind "NO" with eight levels. Level codes along 100-200-300-400-500-600-700
/// are 1, 5, 12, 3, 4, 7, 250; 301 is inactive, 302 not movable, 401 sits under the inactive 301,
/// 800 is the eighth level. Company 2 has a tree of the same kind with one position.
inline void seedOrganisation(TreeWorld &w)
{
    w.run("INSERT INTO GN_ARBOL (COD_EMPR, COD_ARBO, IDE_ARBO, NOM_ARBO, CAN_NIVE, CAP_FIJA) VALUES (1, 1, 'NO', 'NOMINA', 8, 'S')");
    w.run("INSERT INTO GN_ARBOL (COD_EMPR, COD_ARBO, IDE_ARBO, NOM_ARBO, CAN_NIVE, CAP_FIJA) VALUES (1, 2, 'NO', 'COSTOS', 3, 'S')");
    w.run("INSERT INTO GN_ARBOL (COD_EMPR, COD_ARBO, IDE_ARBO, NOM_ARBO, CAN_NIVE, CAP_FIJA) VALUES (1, 3, 'NO', 'OCULTO', 3, 'N')");
    w.run("INSERT INTO GN_ARBOL (COD_EMPR, COD_ARBO, IDE_ARBO, NOM_ARBO, CAN_NIVE, CAP_FIJA) VALUES (2, 1, 'NO', 'OTRA', 3, 'S')");
    // movi fills PER_MOVI and acti fills EST_ACTI; a null acti is stored as NULL.
    struct Row { int empr, arbo, rmt, ante, nivel, cod; const char *movi, *acti, *nombre; };
    const Row rows[] = {
        {1, 1, 100, 0, 1, 1, "S", nullptr, "GERENCIA"},
        {1, 1, 200, 100, 2, 5, "S", "N", "FINANZAS"},
        {1, 1, 201, 100, 2, 6, "S", " ", "VENTAS"},
        {1, 1, 300, 200, 3, 12, "S", "N", "CONTABILIDAD"},
        {1, 1, 301, 200, 3, 13, "S", "S", "INACTIVA"},
        {1, 1, 302, 200, 3, 14, "N", "N", "FIJA"},
        {1, 1, 400, 300, 4, 3, "S", "N", "NOMINA"},
        {1, 1, 401, 301, 4, 8, "S", "N", "OCULTA"},
        {1, 1, 500, 400, 5, 4, "S", "N", "SECCION"},
        {1, 1, 600, 500, 6, 7, "S", "N", "GRUPO"},
        {1, 1, 700, 600, 7, 250, "S", "N", "EQUIPO"},
        {1, 1, 800, 700, 8, 9, "S", "N", "CELULA"},
        {1, 2, 900, 0, 1, 1, "S", "N", "COSTO UNO"},
        {2, 1, 100, 0, 1, 1, "S", "N", "OTRA GERENCIA"},
    };
    for (const Row &r : rows) {
        // IDE_ARBO 'NO' and IDE_NIVE 1 are the same for every row; only the values from the row
        // change.
        w.run("INSERT INTO GN_ANIVE (COD_EMPR, COD_ARBO, IDE_ARBO, RMT_ANIV, RMT_ANTE, NUM_NIVE, COD_NIVE, IDE_NIVE, PER_MOVI, EST_ACTI) "
              "VALUES (?, ?, 'NO', ?, ?, ?, ?, 1, ?, ?)",
              {r.empr, r.arbo, r.rmt, r.ante, r.nivel, r.cod, QString::fromLatin1(r.movi), r.acti ? QVariant(QString::fromLatin1(r.acti)) : QVariant()});
        // The name is stored apart from the position, keyed by company, tree, level number and
        // code.
        w.run("INSERT INTO GN_NIVEL (COD_EMPR, COD_ARBO, IDE_ARBO, NUM_NIVE, COD_NIVE, IDE_NIVE, NOM_NIVE) VALUES (?, ?, 'NO', ?, ?, 1, ?)",
              {r.empr, r.arbo, r.nivel, r.cod, QString::fromLatin1(r.nombre)});
    }
}

// Unset and empty both count as no PostgreSQL.
inline bool pgAvailable() { return !qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"); }

// Gives the suffix used in the names of the parameterised tests.
inline std::string engineOf(const ::testing::TestParamInfo<bool> &info) { return info.param ? "Postgres" : "Sqlite"; }

} // namespace brisel::test
