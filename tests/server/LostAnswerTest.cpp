// A commit whose answer the database's connection lost on the way back: the server cannot tell whether
// it went through, and says the database was not reached. The call sent again must not do the work a
// second time: a confirm names the number it confirms, an apply carries its identity.
#include "ServerFixture.h"

#include "platform/core/Exceptions.h"

#include <QDate>
#include <QRegularExpression>
#include <QSqlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace brisel;
using namespace brisel::test;

namespace {

// A loopback proxy in front of PostgreSQL. Armed, it lets the next COMMIT reach the database and
// then cuts that connection before the database's answer ("CommandComplete COMMIT") gets through.
class CommitAnswerDropper {
public:
    // Binds a listening socket on loopback, lets the kernel pick the port and starts the accept
    // thread. If bind or listen fails, the constructor returns early: m_port stays 0 and no thread
    // starts, which the fixture's ASSERT_NE on port() catches.
    explicit CommitAnswerDropper(quint16 target) : m_target(target)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_listen, 64) != 0)
            return;
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    // The order matters. Shutting down and closing the listening socket makes the blocked accept()
    // fail, so the acceptor can be joined before m_pumps is read. Shutting down every open socket
    // makes each pump's recv() return, so the pumps can be joined. Descriptors are closed only
    // after that, so no pump is still using a number the system may hand out again.
    ~CommitAnswerDropper()
    {
        m_stopping = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        if (m_acceptor.joinable())
            m_acceptor.join();
        {
            std::lock_guard lock(m_mutex);
            for (int fd : m_open)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread &t : m_pumps)
            t.join();
        for (int fd : m_open)
            ::close(fd);
    }
    quint16 port() const { return m_port; }
    void armForNextCommit() { m_armed = true; }
    int dropped() const { return m_dropped; }

private:
    // For each accepted client, opens a fresh connection to the database port on loopback and
    // starts two pump threads for the pair, one per direction.
    void acceptLoop()
    {
        while (!m_stopping) {
            const int client = ::accept(m_listen, nullptr, nullptr);
            // accept() fails once the destructor shuts the listening socket, which ends this
            // thread.
            if (client < 0)
                return;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(m_target);
            // If the database cannot be reached, the client is dropped at once and the loop waits
            // for the next one.
            if (::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            // one message at a time must not wait for the peer's acknowledgement of the last
            int yes = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            // m_mutex guards m_open against the destructor's shutdown loop.
            std::lock_guard lock(m_mutex);
            m_open.push_back(client);
            m_open.push_back(server);
            m_pumps.emplace_back([=] { pump(client, server, false); });
            m_pumps.emplace_back([=] { pump(server, client, true); });
        }
    }
    // From the database, whole messages (type, length, body) are passed on one at a time, so that the
    // answer to a COMMIT can be held back.
    void pump(int from, int to, bool fromDatabase)
    {
        std::vector<char> buffer;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(from, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            if (!fromDatabase) {
                if (!sendAll(to, chunk, size_t(n)))
                    break;
                continue;
            }
            buffer.insert(buffer.end(), chunk, chunk + n);
            size_t at = 0;
            bool cut = false;
            // Five bytes are needed before the type and length can be read.
            while (buffer.size() - at >= 5) {
                quint32 length = 0;
                std::memcpy(&length, buffer.data() + at + 1, 4);
                length = ntohl(length);
                // The message is not complete yet; the partial bytes stay buffered until the next
                // recv().
                if (buffer.size() - at < 1 + size_t(length))
                    break;
                const char *body = buffer.data() + at + 5;
                // exchange(false) lets only one message consume each arming, even if several
                // connections see a COMMIT at once. The database has already committed, but
                // neither this message nor anything buffered after it is passed on.
                if (m_armed && buffer[at] == 'C' && length >= 4 + 6 && std::memcmp(body, "COMMIT", 6) == 0 && m_armed.exchange(false)) {
                    ++m_dropped;
                    cut = true;
                    break;
                }
                if (!sendAll(to, buffer.data() + at, 1 + size_t(length))) {
                    cut = true;
                    break;
                }
                at += 1 + size_t(length);
            }
            if (cut)
                break;
            // Drops only the forwarded prefix; an incomplete trailing message stays for the next
            // recv().
            buffer.erase(buffer.begin(), buffer.begin() + qsizetype(at));
        }
        ::shutdown(from, SHUT_RDWR);
        ::shutdown(to, SHUT_RDWR);
    }
    // Repeats send() until everything is written, since one call may write only part. MSG_NOSIGNAL
    // makes writing to a closed peer return an error instead of raising SIGPIPE.
    static bool sendAll(int fd, const char *data, size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }

    // Database port on loopback that each accepted connection is forwarded to.
    quint16 m_target;
    // Stays 0 until the listening socket is bound.
    quint16 m_port = 0;
    int m_listen = -1;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_armed{false};
    std::atomic<int> m_dropped{0};
    std::mutex m_mutex;
    // Both descriptors of every proxied pair; closed only in the destructor.
    std::vector<int> m_open;
    std::vector<std::thread> m_pumps;
    std::thread m_acceptor;
};

// Calls the server's "Generic" entry. The call fills the second element of args, and its integer
// return becomes *status, where 0 means success.
QVariantList generic(AppServer &srv, const QVariantList &inputs, int *status)
{
    QVariantList args{inputs, QVariant()};
    *status = srv.call(QStringLiteral("Generic"), args).toInt();
    return args.at(1).toList(); // error text, then the results
}

// Needs a real PostgreSQL reached through BRISEL_PG_CONNINFO, and skips without one.
class LostAnswerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString conninfo = qEnvironmentVariable("BRISEL_PG_CONNINFO");
        if (conninfo.isEmpty())
            GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
        const QRegularExpressionMatch port = QRegularExpression(QStringLiteral("\\bport=(\\d+)")).match(conninfo);
        ASSERT_TRUE(port.hasMatch()) << "no port in BRISEL_PG_CONNINFO";
        proxy = std::make_unique<CommitAnswerDropper>(quint16(port.captured(1).toUInt()));
        ASSERT_NE(proxy->port(), 0);
        server::ServerDatabase::Options options;
        options.passwordIterations = 1000;
        // A schema of "t_" plus 16 characters of a random UUID keeps each test's tables apart;
        // TearDown drops it.
        options.pgSchema = QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
        // later keywords win: every connection of the server goes through the proxy, in plain
        db = server::ServerDatabase::open(QStringLiteral("postgres:%1 port=%2 sslmode=disable gssencmode=disable").arg(conninfo).arg(proxy->port()), options);
        db->createSchema();
        db->seed(QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword));
        srv = std::make_shared<server::EmbeddedServer>(db);
        // The arguments are an input list, an output list and an error string. Status 0 means
        // logged in; otherwise the error text is in the third element.
        QVariantList args{QVariantList{QStringLiteral("BRISEL"), QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword), QStringLiteral("C"), 1,
                                       QStringLiteral("NMPRUEBA"), QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        ASSERT_EQ(srv->call(QStringLiteral("ProgramLogin"), args).toInt(), 0) << args.at(2).toString().toStdString();
    }
    // The proxy is reset last because dropSchema() still talks to the database through it.
    void TearDown() override
    {
        srv.reset();
        if (db)
            db->dropSchema();
        db.reset();
        proxy.reset();
    }
    // Returns the first column of the first row, or an invalid QVariant when no row comes back.
    QVariant scalar(const QString &sql)
    {
        const Packet p = srv->fetch(QStringLiteral("DtsPTemporal"), sql, {});
        return p.rows.isEmpty() ? QVariant() : p.rows.at(0).at(0);
    }

    std::unique_ptr<CommitAnswerDropper> proxy;
    std::shared_ptr<server::ServerDatabase> db;
    std::shared_ptr<server::EmbeddedServer> srv;
};

} // namespace

// Document 7 uses sequence 7, which starts at 1. Each of 8 rounds reads the next number and
// confirms it. In rounds 3 and 6 the commit's answer is dropped, the confirm must report failure,
// and the same confirm is sent again. If a resend advanced the sequence again, round 4 would read
// 5 instead of 4, and NUM_CONS would end at 11 instead of 9.
TEST_F(LostAnswerTest, AConfirmSentAgainAfterItsAnswerWasLostIssuesNoNumberTwice)
{
    {
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, QStringLiteral("INSERT INTO GN_DOCUM (COD_EMPR, COD_DOCU, CON_LINE, COD_CONS) VALUES (1, 7, 'S', 7)"));
            server::runStatement(q, QStringLiteral("INSERT INTO GN_CONSE (COD_EMPR, COD_CONS, PER_CONS, NUM_CONS) VALUES (1, 7, 'P', 1)"));
        }
        server::ServerDatabase::closeConnection(c);
    }
    const QDate date(2026, 3, 14);
    QList<int> issued;
    for (int round = 1; round <= 8; ++round) {
        int status = -1;
        const QVariantList read = generic(*srv, {QStringLiteral("Leer_Consecutivo"), 1, 7, date}, &status);
        ASSERT_EQ(status, 0) << read.value(0).toString().toStdString();
        const int number = read.value(1).toInt();
        issued << number;
        if (round == 3 || round == 6)
            proxy->armForNextCommit();
        QVariantList confirm;
        // A lost answer may come back as an Exception rather than a nonzero status; both count as
        // failure here.
        try {
            confirm = generic(*srv, {QStringLiteral("Actualizar_Consecutivo"), 1, 7, date, number}, &status);
        } catch (const Exception &e) {
            status = -1;
            confirm = {e.message()};
        }
        if (round == 3 || round == 6) {
            EXPECT_NE(status, 0) << "round " << round << ": the lost answer was reported as a success";
            // sent again, as the client does, naming the same number
            confirm = generic(*srv, {QStringLiteral("Actualizar_Consecutivo"), 1, 7, date, number}, &status);
        }
        ASSERT_EQ(status, 0) << confirm.value(0).toString().toStdString();
        EXPECT_TRUE(confirm.value(1).toBool()) << "round " << round;
    }
    EXPECT_EQ(proxy->dropped(), 2);
    EXPECT_EQ(issued, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT NUM_CONS FROM GN_CONSE WHERE COD_EMPR = 1 AND COD_CONS = 7")).toInt(), 9);

    // a confirm naming a number it never read, behind the sequence, changes nothing either; one naming
    // the current number advances as before
    int status = -1;
    // NUM_CONS is 9 at this point, so 9 is the current number and the confirm advances it to 10.
    QVariantList confirm = generic(*srv, {QStringLiteral("Actualizar_Consecutivo"), 1, 7, date, 9}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(confirm.value(1).toBool());
    EXPECT_EQ(scalar(QStringLiteral("SELECT NUM_CONS FROM GN_CONSE WHERE COD_EMPR = 1 AND COD_CONS = 7")).toInt(), 10);
}

// An insert whose commit answer was lost must, when resent with the same identity, return the
// number first assigned without storing a second row.
TEST_F(LostAnswerTest, AnApplySentAgainAfterItsAnswerWasLostIsStoredOnceAndAnsweredAsFirst)
{
    // The WHERE 1 = 0 query returns no rows but gives the table's field list, which shapes the
    // Delta.
    const Packet shape = srv->fetch(QStringLiteral("DtsPGnRadju"), QStringLiteral("SELECT * FROM GN_RADJU WHERE 1 = 0"), {});
    ASSERT_FALSE(shape.fields.isEmpty());
    const auto insertOf = [&](const QString &description) {
        Delta d;
        d.fields = shape.fields;
        RowChange c;
        c.kind = UpdateKind::Insert;
        // Only fields given a value are marked changed; the others are left to the server.
        c.changed = QBitArray(int(shape.fields.size()));
        for (int i = 0; i < shape.fields.size(); ++i) {
            const QString name = shape.fields.at(i).name.toUpper();
            QVariant v;
            if (name == QLatin1String("COD_EMPR"))
                v = 1;
            else if (name == QLatin1String("RAD_CONT"))
                v = 0; // numbered by the server
            else if (name == QLatin1String("RAD_LLAV"))
                v = description;
            c.current.append(v);
            c.changed.setBit(i, v.isValid());
        }
        d.changes.append(c);
        // Every call to insertOf gives a new identity, so only reusing the same Delta counts as a
        // resend.
        d.identity = QUuid::createUuid().toString(QUuid::WithoutBraces);
        return d;
    };

    const ApplyResult before = srv->apply(QStringLiteral("DtsPGnRadju"), {}, insertOf(QStringLiteral("PRIMERA")), -1);
    ASSERT_TRUE(before.errors.isEmpty()) << before.errors.value(0).message.toStdString();
    ASSERT_EQ(before.assigned.size(), 1);
    // Each assigned entry pairs a change with the values the server filled in; RAD_CONT is the
    // number it gave.
    const int first = before.assigned.at(0).second.value(QStringLiteral("RAD_CONT")).toInt();
    const QString mine = QStringLiteral("SELECT COUNT(*) FROM GN_RADJU WHERE RAD_LLAV IN ('PRIMERA', 'SEGUNDA', 'TERCERA')");

    const Delta lost = insertOf(QStringLiteral("SEGUNDA"));
    proxy->armForNextCommit();
    EXPECT_THROW(srv->apply(QStringLiteral("DtsPGnRadju"), {}, lost, -1), Exception);
    EXPECT_EQ(proxy->dropped(), 1);
    // The same Delta, with the same identity, is sent again; the server answers with first + 1,
    // the number the lost answer carried.
    const ApplyResult again = srv->apply(QStringLiteral("DtsPGnRadju"), {}, lost, -1);
    EXPECT_TRUE(again.errors.isEmpty()) << again.errors.value(0).message.toStdString();
    ASSERT_EQ(again.assigned.size(), 1);
    EXPECT_EQ(again.assigned.at(0).second.value(QStringLiteral("RAD_CONT")).toInt(), first + 1); // what the lost answer said

    // PRIMERA and SEGUNDA are each stored once.
    EXPECT_EQ(scalar(mine).toInt(), 2);
    // the next apply is a new one
    const ApplyResult after = srv->apply(QStringLiteral("DtsPGnRadju"), {}, insertOf(QStringLiteral("TERCERA")), -1);
    ASSERT_EQ(after.assigned.size(), 1);
    EXPECT_EQ(after.assigned.at(0).second.value(QStringLiteral("RAD_CONT")).toInt(), first + 2);
    EXPECT_EQ(scalar(mine).toInt(), 3);
}
