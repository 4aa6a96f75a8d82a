/*
 * Builds a TreeWorld, seeds two employees with contracts, then registers the tree's application
 * server under a fresh program id and keeps a connection to it in `first`. Each further client
 * gets its own EmbeddedServer over the same database, logs in through ProgramLogin, and is
 * registered the same way, with its connection owned by m_others. The insert helpers write notes,
 * note files and note employees straight through tree.run. `count` reads a query's first cell back
 * through the DtsPTemporal provider. The destructor unregisters every id that connect registered.
 */
#pragma once
// A stand-in server for the notes: SQLite in memory or a schema of its own on the cluster of
// BRISEL_PG_CONNINFO, reached through an SDCOMConnection as the forms reach it, with helpers that
// write notes, files and employees directly.
#include "components/controls/test_arbol_world.h"
#include "components/data/SDCOMConnection.h"
#include "platform/appserver/AppServer.h"

#include <QUuid>
#include <memory>

namespace brisel::test {

class NotasWorld {
public:
    // The employee rows are written before the first connection is registered, so they are already
    // in the database when that connection is first used.
    explicit NotasWorld(bool postgres) : tree(postgres)
    {
        seedEmployees();
        first = connect(tree.appServer);
    }
    // Only the registrations are undone here; the connections in m_others and `first` are then
    // destroyed as members.
    ~NotasWorld()
    {
        for (const QUuid &id : m_classes)
            AppServerRegistry::unregisterServer(id);
    }

    /// Another logged-in client of the same database, with its own connection.
    SDCOMConnection *otherClient()
    {
        // A separate EmbeddedServer over the same tree.db gives a separate session that sees the
        // same rows.
        auto srv = std::make_shared<server::EmbeddedServer>(tree.db);
        QVariantList args{QVariantList{QString(), QStringLiteral("ARBOL"), QStringLiteral("clave"), QString(), 0,
                                       QStringLiteral("NMPRUEBA"), QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        // A result of 1 is a failed login, and the message is taken from the third argument, which
        // goes in as an empty string.
        if (srv->call(QStringLiteral("ProgramLogin"), args).toInt() == 1)
            throw Exception(args.at(2).toString());
        m_others.push_back(connect(srv));
        return m_others.back().get();
    }

    /// A client of the same database logged in as `user` (created with `password` when needed).
    SDCOMConnection *clientAs(const QString &user, const QString &password)
    {
        // createUser runs on every call, with the code and password given here.
        server::UserDef def;
        def.code = user;
        def.password = password;
        tree.db->createUser(def);
        auto srv = std::make_shared<server::EmbeddedServer>(tree.db);
        QVariantList args{QVariantList{QString(), user, password, QString(), 0, QStringLiteral("NMPRUEBA"), QStringLiteral("127.0.0.1"),
                                       QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        if (srv->call(QStringLiteral("ProgramLogin"), args).toInt() == 1)
            throw Exception(args.at(2).toString());
        m_others.push_back(connect(srv));
        return m_others.back().get();
    }

    // A null `value` is written as SQL NULL, just as a null `field` is.
    struct Nota {
        const char *form;
        int number;
        const char *user;
        const char *field; ///< nullptr: form level
        const char *value;
        const char *tipo;  ///< "G" or "U"
        const char *tema;
    };
    // USU_NOTA and USU_ALTE both receive `user`, and the four trailing flags are fixed as 'N',
    // 'N', 'N', 'S'. Only `tema` is decoded as UTF-8; the other strings are decoded as Latin-1.
    void nota(const Nota &n)
    {
        tree.run(QStringLiteral("INSERT INTO GN_NOTAS (FOR_NOTA, RMT_NOTA, USU_NOTA, USU_ALTE, CAM_NOTA, CON_CAMP, TIP_ALER, TEM_NOTA, "
                                "ALE_NOTA, CUM_ALER, COR_ALER, MOS_NOTA) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'N', 'N', 'N', 'S')"),
                 {QString::fromLatin1(n.form), n.number, QString::fromLatin1(n.user), QString::fromLatin1(n.user),
                  n.field ? QVariant(QString::fromLatin1(n.field)) : QVariant(), n.value ? QVariant(QString::fromLatin1(n.value)) : QVariant(),
                  QString::fromLatin1(n.tipo), QString::fromUtf8(n.tema)});
    }
    void archivo(const char *form, int number, const QString &path)
    {
        // Each file row is active ('A') and has the fixed description 'archivo'.
        tree.run(QStringLiteral("INSERT INTO GN_NFILE (FOR_NOTA, RMT_NOTA, RUT_FILE, DES_FILE, ACT_ESTA) VALUES (?, ?, ?, 'archivo', 'A')"),
                 {QString::fromLatin1(form), number, path});
    }
    void empleadoDeNota(const char *form, int number, int empl)
    {
        // The company code is fixed at 1, which matches employee 1001 from seedEmployees.
        tree.run(QStringLiteral("INSERT INTO GN_CONOT (FOR_NOTA, RMT_NOTA, COD_EMPR, COD_EMPL, ACT_ESTA) VALUES (?, ?, 1, ?, 'A')"),
                 {QString::fromLatin1(form), number, empl});
    }
    int count(const QString &sql)
    {
        const Packet p = tree.appServer->fetch(QStringLiteral("DtsPTemporal"), sql, {});
        // Returns -1 when the query yields no rows, so an empty result can be told apart from a
        // count of zero.
        return p.rows.isEmpty() ? -1 : p.rows.first().first().toInt();
    }

    TreeWorld tree;
    std::unique_ptr<SDCOMConnection> first;

private:
    void seedEmployees()
    {
        // The trailing spaces in 'ANA ' and 'PEREZ ' are part of the stored names.
        tree.run("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL) VALUES (1, 1001, 'ANA ', 'PEREZ ')");
        tree.run("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL) VALUES (2, 1002, 'LUIS', 'ROJAS')");
        // Employee 1001 gets a contract marked 'A' and employee 1002 one marked 'R'.
        tree.run("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, IND_ACTI) VALUES (1, 1001, 1, 'A')");
        tree.run("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, IND_ACTI) VALUES (2, 1002, 1, 'R')");
    }

    std::unique_ptr<SDCOMConnection> connect(AppServerPtr server)
    {
        const QUuid id = QUuid::createUuid();
        // Id128 renders the uuid as 32 hex digits with no braces or dashes, so the program id is
        // "BriselNotas." followed by the first eight of them, for example "BriselNotas.1a2b3c4d".
        const QString progId = QStringLiteral("BriselNotas.") + id.toString(QUuid::Id128).left(8);
        // The factory lambda holds a copy of the shared pointer, which keeps the server alive for
        // as long as it stays registered.
        AppServerRegistry::registerServer(id, progId, [server] { return server; });
        m_classes.append(id);
        auto c = std::make_unique<SDCOMConnection>();
        // The connection reaches its server only through the registered program id.
        c->setServerName(progId);
        c->setConnected(true);
        return c;
    }

    QList<QUuid> m_classes;
    // Owns every connection handed out by otherClient and clientAs; the raw pointers returned stay
    // valid for the world's lifetime.
    std::vector<std::unique_ptr<SDCOMConnection>> m_others;
};

} // namespace brisel::test
