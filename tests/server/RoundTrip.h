/*
 * Creates table T_TIPOS with one column per field type, then drives it through the given
 * AppServer's fetch and apply calls, always with DtsPTemporal and one select filtered on ID. An
 * empty fetch checks the column metadata, then a fully filled row and an all-null row are
 * inserted, three columns are edited, and the row is deleted. After each step the rows are fetched
 * again and compared through expectSameValue, which checks QVariant type ids as well as values.
 */
#pragma once
// A fetch / insert / edit / delete round trip through DtsPTemporal over a table with every column type,
// run on any AppServer (in-process or over TCP): every value must come back with its type.
#include "lib/Dialect.h"
#include "lib/Schema.h"
#include "lib/ServerDatabase.h"
#include "platform/appserver/AppServer.h"

#include <QDateTime>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace brisel::test {

// Wraps the value as qint16 so its type id matches what a SmallInt column comes back as; a plain
// int would fail the type check in expectSameValue.
inline QVariant short16(int v) { return QVariant::fromValue(qint16(v)); }

inline void expectSameValue(const QVariant &got, const QVariant &want, const QString &field)
{
    // An invalid want stands for SQL NULL: only the validity of got is checked, since a null has
    // no type to compare.
    if (!want.isValid()) {
        EXPECT_FALSE(got.isValid()) << field.toStdString() << " should be null";
        return;
    }
    // The type is checked apart from the value so that a value that comes back with another type
    // is reported even when the two compare equal.
    EXPECT_EQ(got.metaType().id(), want.metaType().id()) << field.toStdString() << ": " << got.typeName() << " vs " << want.typeName();
    EXPECT_EQ(got, want) << field.toStdString() << ": " << got.toString().toStdString() << " vs " << want.toString().toStdString();
}

/// Runs one statement as the server's owner (tables are created by the owner, never by a client).
inline void adminExec(server::ServerDatabase &db, const QString &sql)
{
    QSqlDatabase c = db.openConnection();
    {
        // The query lives in its own block so it is destroyed before the connection is closed.
        QSqlQuery q(c);
        server::runStatement(q, sql);
    }
    server::ServerDatabase::closeConnection(c);
}

inline void typeRoundTrip(AppServer &srv, server::ServerDatabase &db)
{
    const QString blob = db.dialect().blobType;
    // Only the blob column's type name comes from the dialect; every other column type is written
    // the same for both engines.
    adminExec(db, QStringLiteral("CREATE TABLE T_TIPOS (ID SMALLINT NOT NULL, ENTERO INTEGER, GRANDE BIGINT, MONTO NUMERIC(15,2), "
                                 "NOMBRE VARCHAR(40), FIJO CHAR(5), NOTA TEXT, FECHA DATE, HORA TIME, MOMENTO TIMESTAMP, DATOS %1, "
                                 "PRIMARY KEY (ID))").arg(blob));
    const QString select = QStringLiteral("SELECT * FROM T_TIPOS WHERE ID = :PSM_ID");
    const Params byId1{{QStringLiteral("PSM_ID"), FieldType::SmallInt, short16(1)}};
    Packet empty = srv.fetch(QStringLiteral("DtsPTemporal"), select, byId1);
    // With no rows, the packet still carries the 11 column descriptions that are checked below.
    ASSERT_EQ(empty.fields.size(), 11);
    EXPECT_TRUE(empty.rows.isEmpty());

    struct Meta {
        const char *name;
        FieldType type;
        int size;
        bool key;
    };
    // Expected metadata in the order of the CREATE TABLE columns: a size only for the two
    // character columns (40 and 5), and ID as the only key.
    const Meta metas[] = {{"ID", FieldType::SmallInt, 0, true}, {"ENTERO", FieldType::Integer, 0, false}, {"GRANDE", FieldType::LargeInt, 0, false},
                          {"MONTO", FieldType::Float, 0, false}, {"NOMBRE", FieldType::String, 40, false}, {"FIJO", FieldType::FixedChar, 5, false},
                          {"NOTA", FieldType::Memo, 0, false}, {"FECHA", FieldType::Date, 0, false}, {"HORA", FieldType::Time, 0, false},
                          {"MOMENTO", FieldType::DateTime, 0, false}, {"DATOS", FieldType::Blob, 0, false}};
    for (int i = 0; i < 11; ++i) {
        const FieldMeta &f = empty.fields.at(i);
        EXPECT_EQ(f.name, QString::fromLatin1(metas[i].name));
        EXPECT_EQ(f.type, metas[i].type) << metas[i].name;
        EXPECT_EQ(f.size, metas[i].size) << metas[i].name;
        EXPECT_EQ(f.key, metas[i].key) << metas[i].name;
        EXPECT_FALSE(f.readOnly) << metas[i].name;
        EXPECT_EQ(f.origin, QStringLiteral("T_TIPOS.") + QString::fromLatin1(metas[i].name));
    }
    // Index 3 is MONTO, declared NUMERIC(15,2), so its precision is 15 and its scale is 2.
    EXPECT_EQ(empty.fields.at(3).precision, 15);
    EXPECT_EQ(empty.fields.at(3).scale, 2);
    // ID is NOT NULL as the primary key, so it must be marked required.
    EXPECT_TRUE(empty.fields.at(0).required);

    // The explicit length of 10 keeps every byte, zero bytes included; built from the literal
    // alone, the array would end at its first zero byte.
    const QByteArray bytes("\x00\x01\xff\x7f zero", 10);
    // Row 1 probes edge values: an integer beyond 32 bits, text with an apostrophe and non-ASCII
    // letters, an empty but not null NOTA, a leap day, and times with milliseconds.
    const QVariantList full{short16(1), QVariant(123456), QVariant(qlonglong(9000000000LL)), QVariant(1234.56), QVariant(QStringLiteral("ñandú 'x'")),
                            QVariant(QStringLiteral("ABCDE")), QVariant(QString(QLatin1String(""))), QVariant(QDate(2024, 2, 29)),
                            QVariant(QTime(10, 20, 30, 123)), QVariant(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58, 456))), QVariant(bytes)};
    // Row 2 has only its key; the other ten columns are null.
    const QVariantList nulls{short16(2), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()};

    Delta insert;
    insert.fields = empty.fields;
    for (const QVariantList &row : {full, nulls}) {
        RowChange c;
        c.kind = UpdateKind::Insert;
        c.current = row;
        // All 11 columns are marked changed, so each value is written, nulls included.
        c.changed = QBitArray(11, true);
        insert.changes.append(c);
    }
    ApplyResult r = srv.apply(QStringLiteral("DtsPTemporal"), select, insert, -1);
    // The streamed message is only evaluated when the assertion fails, so first() is never reached
    // on an empty error list.
    ASSERT_TRUE(r.errors.isEmpty()) << r.errors.first().message.toStdString();

    Packet one = srv.fetch(QStringLiteral("DtsPTemporal"), select, byId1);
    ASSERT_EQ(one.rows.size(), 1);
    for (int i = 0; i < 11; ++i)
        expectSameValue(one.rows.at(0).at(i), full.at(i), one.fields.at(i).name);
    Packet two = srv.fetch(QStringLiteral("DtsPTemporal"), select, {{QStringLiteral("PSM_ID"), FieldType::SmallInt, short16(2)}});
    ASSERT_EQ(two.rows.size(), 1);
    // Column 0 holds the key 2, so the null check starts at column 1.
    for (int i = 1; i < 11; ++i)
        expectSameValue(two.rows.at(0).at(i), QVariant(), two.fields.at(i).name);

    // Edit: a time stamp and the blob, matched on the key and the original values.
    RowChange edit;
    // The original row goes along for matching; only columns 6, 9 and 10 are marked changed, and
    // NOTA goes from an empty string to null.
    edit.kind = UpdateKind::Modify;
    edit.original = one.rows.at(0);
    edit.current = one.rows.at(0);
    edit.current[9] = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6));
    edit.current[10] = QByteArray("nuevo");
    edit.current[6] = QVariant();
    edit.changed = QBitArray(11);
    edit.changed.setBit(9);
    edit.changed.setBit(10);
    edit.changed.setBit(6);
    // Built from the fetched field list, followed by the single change.
    Delta modify{one.fields, {edit}};
    r = srv.apply(QStringLiteral("DtsPTemporal"), select, modify, -1);
    ASSERT_TRUE(r.errors.isEmpty()) << r.errors.first().message.toStdString();
    one = srv.fetch(QStringLiteral("DtsPTemporal"), select, byId1);
    ASSERT_EQ(one.rows.size(), 1);
    for (int i = 0; i < 11; ++i)
        expectSameValue(one.rows.at(0).at(i), edit.current.at(i), one.fields.at(i).name);

    RowChange del;
    // A delete carries only the original row, which identifies the row to remove.
    del.kind = UpdateKind::Delete;
    del.original = one.rows.at(0);
    r = srv.apply(QStringLiteral("DtsPTemporal"), select, Delta{one.fields, {del}}, -1);
    ASSERT_TRUE(r.errors.isEmpty()) << r.errors.first().message.toStdString();
    EXPECT_TRUE(srv.fetch(QStringLiteral("DtsPTemporal"), select, byId1).rows.isEmpty());
}

} // namespace brisel::test
