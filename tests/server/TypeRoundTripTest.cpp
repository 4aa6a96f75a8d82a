// Every field type at its edges through both roads (in-process and TCP) on both engines: what a
// client stores comes back exactly, with its type, in the packet and in a client dataset opened on it.
#include "RoundTrip.h"
#include "ServerFixture.h"

#include "lib/TcpServer.h"
#include "platform/appserver/TcpAppServer.h"
#include "platform/data/ClientDataSet.h"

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
    server::registerEmbeddedServer(db);
    struct Unregister {
        ~Unregister() { server::unregisterEmbeddedServer(); }
    } unregister;
    {
        server::TcpServerThread listener;
        ASSERT_TRUE(listener.isListening()) << listener.errorString().toStdString();
        AppServerPtr srv = AppServerRegistry::connect(QStringLiteral("127.0.0.1:%1").arg(listener.port()), server::kServerClassId);
        QString error;
        ASSERT_EQ(login(*srv, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword), nullptr, &error), 0) << error.toStdString();
        roundTrip(srv);
    }
}

} // namespace
