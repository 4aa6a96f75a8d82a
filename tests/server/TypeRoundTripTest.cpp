// Every field type at its edges through both roads (in-process and TCP) on both engines: what a
// client stores comes back exactly, with its type, in the packet and in a client dataset opened on it.
#include "RoundTrip.h"
#include "ServerFixture.h"

#include "lib/Catalog.h"
#include "lib/TcpServer.h"
#include "platform/appserver/TcpAppServer.h"
#include "platform/data/ClientDataSet.h"

#include <functional>
#include <limits>

using namespace brisel;
using namespace brisel::test;

namespace {

enum Column { Id, Corto, Entero, Grande, Real, Monto, Nombre, Fijo, Nota, Fecha, Hora, Momento, Datos, Logico, ColumnCount };

QVariant i64(qint64 v) { return QVariant::fromValue(qlonglong(v)); }

// A character of every plane that holds assigned or private-use code points: basic, supplementary
// multilingual, ideographic (two), special purpose and both private-use planes.
QString everyPlane()
{
    const char32_t points[] = {U'a', U'ñ', U'€', U'中', U'\U0001F600', U'\U00020BB7', U'\U00030000', U'\U000E0041', U'\U000F0000', U'\U0010FFFD'};
    return QString::fromUcs4(points, int(std::size(points)));
}

// The rows of the table, one edge case each (ID first).
QList<QVariantList> edgeRows()
{
    constexpr qint64 i64min = std::numeric_limits<qint64>::min();
    constexpr qint64 i64max = std::numeric_limits<qint64>::max();
    QByteArray allBytes(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        allBytes[i] = char(i);
    const QVariant empty = QVariant(QString(QLatin1String("")));
    return {
        // nulls everywhere but the key
        {short16(1), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}},
        // lower edges, empty texts, a blob of zero bytes, dates before 1900
        {short16(2), short16(-32768), QVariant(std::numeric_limits<qint32>::min()), i64(i64min), QVariant(-1.7976931348623157e308),
         QVariant(-9999999999999.99), empty, QVariant(QStringLiteral("A    ")), empty, QVariant(QDate(1600, 2, 29)), QVariant(QTime(0, 0, 0, 0)),
         QVariant(QDateTime(QDate(1899, 12, 30), QTime(0, 0, 0, 1))), QVariant(QByteArray(3, '\0')), QVariant(false)},
        // upper edges, dates after 2038, times with milliseconds, every byte value
        {short16(3), short16(32767), QVariant(std::numeric_limits<qint32>::max()), i64(i64max), QVariant(1.7976931348623157e308),
         QVariant(9999999999999.99), QVariant(QStringLiteral("x")), QVariant(QStringLiteral("ZZZZZ")), QVariant(QStringLiteral("línea 1\r\nlínea 2\t'\"\\")),
         QVariant(QDate(9999, 12, 31)), QVariant(QTime(23, 59, 59, 999)), QVariant(QDateTime(QDate(2038, 1, 19), QTime(3, 14, 8, 1))),
         QVariant(allBytes), QVariant(true)},
        // the values next to zero, text of every Unicode plane
        {short16(4), short16(0), QVariant(-1), i64(-1), QVariant(2.2250738585072014e-308), QVariant(-0.01), QVariant(everyPlane()),
         QVariant(QStringLiteral("ñ€ab€")), QVariant(everyPlane().repeated(50)), QVariant(QDate(2100, 2, 28)), QVariant(QTime(12, 0, 0, 1)),
         QVariant(QDateTime(QDate(2262, 4, 11), QTime(23, 47, 16, 854))), QVariant(QByteArray("\x00zero\x00", 6)), QVariant(false)},
    };
}

class TypeRoundTripTest : public ServerTest {
protected:
    // Runs `work` with DEMO logged in to this database over TCP on loopback.
    void overTcp(const std::function<void(const AppServerPtr &)> &work)
    {
        server::registerEmbeddedServer(db);
        struct Unregister {
            ~Unregister() { server::unregisterEmbeddedServer(); }
        } unregister;
        server::TcpServerThread listener;
        ASSERT_TRUE(listener.isListening()) << listener.errorString().toStdString();
        AppServerPtr srv = AppServerRegistry::connect(QStringLiteral("127.0.0.1:%1").arg(listener.port()), server::kServerClassId);
        QString error;
        ASSERT_EQ(login(*srv, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword), nullptr, &error), 0) << error.toStdString();
        work(srv);
    }

    void createTable()
    {
        adminExec(*db, QStringLiteral("CREATE TABLE T_BORDES (ID SMALLINT NOT NULL, CORTO SMALLINT, ENTERO INTEGER, GRANDE BIGINT, "
                                      "REAL_D DOUBLE PRECISION, MONTO NUMERIC(15,2), NOMBRE VARCHAR(800), FIJO CHAR(5), NOTA TEXT, FECHA DATE, "
                                      "HORA TIME, MOMENTO TIMESTAMP, DATOS %1, LOGICO BOOLEAN, PRIMARY KEY (ID))")
                                .arg(db->dialect().blobType));
    }

    // Stores the edge rows through `srv` (the edit road) and reads them back through the fetch road,
    // in a packet and in a client dataset.
    void roundTrip(const AppServerPtr &srv)
    {
        createTable();
        const QString select = QStringLiteral("SELECT * FROM T_BORDES ORDER BY ID");
        const Packet layout = srv->fetch(QStringLiteral("DtsPTemporal"), select, {});
        ASSERT_EQ(layout.fields.size(), ColumnCount);
        const QList<QVariantList> rows = edgeRows();
        Delta insert{layout.fields, {}};
        for (const QVariantList &row : rows) {
            RowChange c;
            c.kind = UpdateKind::Insert;
            c.current = row;
            c.changed = QBitArray(ColumnCount, true);
            insert.changes.append(c);
        }
        const ApplyResult r = srv->apply(QStringLiteral("DtsPTemporal"), select, insert, 0);
        ASSERT_TRUE(r.errors.isEmpty()) << r.errors.first().message.toStdString();

        const Packet back = srv->fetch(QStringLiteral("DtsPTemporal"), select, {});
        ASSERT_EQ(back.rows.size(), rows.size());
        for (int row = 0; row < rows.size(); ++row)
            for (int col = 0; col < ColumnCount; ++col)
                expectSameValue(back.rows.at(row).at(col), rows.at(row).at(col),
                                QStringLiteral("row %1 %2").arg(row + 1).arg(back.fields.at(col).name));

        ClientDataSet ds;
        ds.setProviderName(QStringLiteral("DtsPTemporal"));
        ds.setCommandText(select);
        ds.setAppServer(srv);
        ds.open();
        const Packet held = ds.data();
        ASSERT_EQ(held.rows.size(), rows.size());
        for (int row = 0; row < rows.size(); ++row)
            for (int col = 0; col < ColumnCount; ++col)
                expectSameValue(held.rows.at(row).at(col), rows.at(row).at(col),
                                QStringLiteral("dataset row %1 %2").arg(row + 1).arg(held.fields.at(col).name));

        // Edge values as parameters find their rows.
        struct ByParam {
            const char *column;
            FieldType type;
            QVariant value;
            int id;
        };
        const ByParam params[] = {{"GRANDE", FieldType::LargeInt, i64(std::numeric_limits<qint64>::min()), 2},
                                  {"GRANDE", FieldType::LargeInt, i64(std::numeric_limits<qint64>::max()), 3},
                                  {"ENTERO", FieldType::Integer, QVariant(std::numeric_limits<qint32>::min()), 2},
                                  {"CORTO", FieldType::SmallInt, short16(32767), 3},
                                  {"FECHA", FieldType::Date, QVariant(QDate(1600, 2, 29)), 2},
                                  {"NOMBRE", FieldType::String, QVariant(everyPlane()), 4},
                                  {"NOMBRE", FieldType::String, QVariant(QString(QLatin1String(""))), 2}};
        for (const ByParam &p : params) {
            const QString sql = QStringLiteral("SELECT ID FROM T_BORDES WHERE %1 = :V").arg(QLatin1String(p.column));
            const Packet found = srv->fetch(QStringLiteral("DtsPTemporal"), sql, {{QStringLiteral("V"), p.type, p.value}});
            ASSERT_EQ(found.rows.size(), 1) << p.column << " " << p.value.toString().toStdString();
            EXPECT_EQ(found.rows.at(0).at(0).toInt(), p.id) << p.column;
        }
    }
};
BRISEL_BOTH_ENGINES(TypeRoundTripTest);

TEST_P(TypeRoundTripTest, InProcess)
{
    roundTrip(loggedIn());
}

TEST_P(TypeRoundTripTest, OverTcp)
{
    overTcp([&](const AppServerPtr &srv) { roundTrip(srv); });
}

// SQLite keeps a value in the class it came in, whatever its column declares (a text in an integer
// column, an impossible date, a number in a text column, bytes that are no UTF-8): over TCP each reads
// as it reads in the same process.
TEST_P(TypeRoundTripTest, ValuesStoredApartFromTheirColumnsTypeReadOverTcpAsInProcess)
{
    if (GetParam() != server::Engine::Sqlite)
        GTEST_SKIP() << "PostgreSQL keeps every value in its column's type";
    createTable();
    adminExec(*db, QStringLiteral("INSERT INTO T_BORDES (ID, CORTO, ENTERO, GRANDE, REAL_D, NOMBRE, FIJO, NOTA, FECHA, LOGICO) VALUES "
                                  "(1, 'diez', 2.5, 'x', 'no es un número', 42, 3.5, CAST(X'C3A9FF41' AS TEXT), '2021-02-30', 'sí'), "
                                  "(2, 70000, 3000000000, 7, 1, '', 'ñandú', 'abc', '0000-01-01', 2), "
                                  "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, '2024-2-29', NULL), "
                                  "(4, -1, -1, -1, -1.5, 'texto', 'ABCDE', 'x', '2024-02-29', 0)"));
    const QString select = QStringLiteral("SELECT ID, CORTO, ENTERO, GRANDE, REAL_D, NOMBRE, FIJO, NOTA, FECHA, LOGICO FROM T_BORDES ORDER BY ID");
    const Packet here = loggedIn()->fetch(QStringLiteral("DtsPTemporal"), select, {});
    Packet there;
    overTcp([&](const AppServerPtr &srv) { there = srv->fetch(QStringLiteral("DtsPTemporal"), select, {}); });
    ASSERT_EQ(there.rows.size(), here.rows.size());
    EXPECT_EQ(there.fields, here.fields);
    for (int row = 0; row < here.rows.size(); ++row)
        for (int col = 0; col < here.fields.size(); ++col)
            expectSameValue(there.rows.at(row).at(col), here.rows.at(row).at(col), QStringLiteral("row %1 %2").arg(row + 1).arg(here.fields.at(col).name));
}

} // namespace

// Time stamps as the engines write them, read by position: 0 to 6 fraction digits (milliseconds
// kept), with and without a zone; any other text is no stamp.
TEST(TimeStampLayouts, EveryIsoLayoutIsRead)
{
    const QDate day(2024, 2, 29);
    struct Case {
        const char *text;
        QDateTime expected;
    };
    const Case cases[] = {
        {"2024-02-29", day.startOfDay()},
        {"2024-02-29 13:45:07", QDateTime(day, QTime(13, 45, 7))},
        {"2024-02-29T13:45:07", QDateTime(day, QTime(13, 45, 7))},
        {"2024-02-29 13:45:07.1", QDateTime(day, QTime(13, 45, 7, 100))},
        {"2024-02-29 13:45:07.12", QDateTime(day, QTime(13, 45, 7, 120))},
        {"2024-02-29 13:45:07.123", QDateTime(day, QTime(13, 45, 7, 123))},
        {"2024-02-29 13:45:07.1234", QDateTime(day, QTime(13, 45, 7, 123))},
        {"2024-02-29 13:45:07.123456", QDateTime(day, QTime(13, 45, 7, 123))},
        {"2024-02-29 13:45:07.999999", QDateTime(day, QTime(13, 45, 7, 999))},
        {"2024-02-29 13:45:07+00", QDateTime(day, QTime(13, 45, 7), Qt::OffsetFromUTC, 0)},
        {"2024-02-29 13:45:07.5-05", QDateTime(day, QTime(13, 45, 7, 500), Qt::OffsetFromUTC, -5 * 3600)},
        {"2024-02-29 13:45:07.123456+05:30", QDateTime(day, QTime(13, 45, 7, 123), Qt::OffsetFromUTC, 5 * 3600 + 1800)},
        {"1890-02-28 13:45:07-04:56:16", QDateTime(QDate(1890, 2, 28), QTime(13, 45, 7), Qt::OffsetFromUTC, -(4 * 3600 + 56 * 60 + 16))},
        {"2024-02-29 13:45:07Z", QDateTime(day, QTime(13, 45, 7), Qt::UTC)},
        {"2024-02-30 13:45:07", {}},
        {"2024-02-29 25:45:07", {}},
        {"2024-02-29 13:45:07.", {}},
        {"2024-02-29 13:45:07.1234567", {}},
        {"2024-02-29 13:45:07 BC", {}},
        {"infinity", {}},
        {"2024-02-29 13:45", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QDateTime got = server::isoTimeStampAt(c.text, int(qstrlen(c.text)));
        EXPECT_EQ(got.isValid(), c.expected.isValid());
        if (c.expected.isValid()) {
            EXPECT_EQ(got, c.expected);
            EXPECT_EQ(got.date(), c.expected.date());
            EXPECT_EQ(got.time(), c.expected.time());
            EXPECT_EQ(got.offsetFromUtc(), c.expected.offsetFromUtc());
        }
    }
    EXPECT_EQ(server::isoClockAt("07:08:09.123456", 15), QTime(7, 8, 9, 123));
    EXPECT_EQ(server::isoClockAt("07:08:09", 8), QTime(7, 8, 9));
    EXPECT_FALSE(server::isoClockAt("07:08:09+02", 11).isValid());
}

// PostgreSQL's own stamps through a fetch: the date and clock as written (microseconds to
// milliseconds), a stamp with a zone at its offset, every row its own stamp.
TEST_P(TypeRoundTripTest, PostgresStampsKeepTheirClock)
{
    if (GetParam() != server::Engine::Postgres)
        GTEST_SKIP() << "SQLite keeps stamps as the server writes them";
    auto srv = loggedIn();
    const Packet p = srv->fetch(QStringLiteral("DtsPTemporal"),
                                QStringLiteral("SELECT G, TIMESTAMP '2024-02-29 13:45:07' + G * INTERVAL '1.000123 seconds' AS S, "
                                               "TIMESTAMP '2024-02-29 13:45:07' AS S0, TIMESTAMPTZ '2024-02-29 13:45:07.25+00' AS Z, "
                                               "TIME '07:08:09.654321' AS H FROM generate_series(1, 3) G ORDER BY G"),
                                {});
    ASSERT_EQ(p.rows.size(), 3);
    EXPECT_EQ(p.fields.at(1).type, FieldType::DateTime);
    for (int i = 0; i < 3; ++i) {
        const QDateTime s = p.rows.at(i).at(1).toDateTime();
        EXPECT_EQ(s.date(), QDate(2024, 2, 29));
        EXPECT_EQ(s.time(), QTime(13, 45, 8 + i, 0));
        EXPECT_EQ(p.rows.at(i).at(2).toDateTime(), QDateTime(QDate(2024, 2, 29), QTime(13, 45, 7)));
        EXPECT_EQ(p.rows.at(i).at(4).toTime(), QTime(7, 8, 9, 654));
    }
    // The zone is the cluster's: whatever it is, the moment is the one written.
    const QDateTime z = p.rows.at(0).at(3).toDateTime();
    EXPECT_TRUE(z.isValid());
    EXPECT_EQ(z.toMSecsSinceEpoch(), QDateTime(QDate(2024, 2, 29), QTime(13, 45, 7, 250), Qt::UTC).toMSecsSinceEpoch());
}
