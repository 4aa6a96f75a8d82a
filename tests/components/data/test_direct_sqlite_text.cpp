// A direct connection on SQLite speaks the same functions as the stand-in server (CHR among them); a
// packet survives its text form with every type, and a text that is not one is refused before it is
// decoded; the line-by-line text file.
#include "components/data/SDatabase.h"
#include "components/data/SQuery.h"
#include "platform/core/Exceptions.h"
#include "platform/core/TextFile.h"
#include "platform/data/Field.h"
#include "platform/data/PacketText.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brisel;

TEST(DirectSqlite, TheServersFunctionsAnswerOnADirectConnection)
{
    QTemporaryDir dir;
    SDatabase db;
    db.setDriverName(QStringLiteral("SQLite"));
    db.setDatabaseName(dir.filePath(QStringLiteral("d.db")));
    db.execSQL(QStringLiteral("CREATE TABLE T (A TEXT)"));
    db.execSQL(QStringLiteral("INSERT INTO T VALUES ('uno')"));
    // Builds "uno", a CR LF pair, "dos" and CHR(241) with the CHR function on a plain SQLite file.
    db.execSQL(QStringLiteral("UPDATE T SET A = A || CHR(13)||CHR(10) || 'dos' || CHR(241)"));
    SQuery q;
    q.setConnection(&db);
    q.sql()->setLines({QStringLiteral("SELECT A, UPPER(A) AS U, CHR(NULL) AS N FROM T")});
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("A"))->asString(), QStringLiteral("uno\r\ndosñ"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("U"))->asString(), QStringLiteral("UNO\r\nDOSÑ"));
    // UPPER also uppercases the non-ASCII letter, and CHR of NULL is NULL rather than an error.
    EXPECT_TRUE(q.fieldByName(QStringLiteral("N"))->isNull());
    q.close();
    // What PostgreSQL refuses is refused here too.
    EXPECT_THROW(db.execSQL(QStringLiteral("UPDATE T SET A = CHR(0)")), DatabaseError);
    // Code zero and this code are both refused with DatabaseError rather than stored.
    EXPECT_THROW(db.execSQL(QStringLiteral("UPDATE T SET A = CHR(55296)")), DatabaseError);
}

TEST(PacketTextForm, EveryTypeComesBackAndStrangersAreRefused)
{
    Packet p;
    // One field for each of six types, so a single row covers every conversion.
    for (auto [name, type] : {std::pair{"S", FieldType::SmallInt}, {"I", FieldType::Integer}, {"T", FieldType::String},
                              {"D", FieldType::Date}, {"F", FieldType::Float}, {"M", FieldType::Memo}}) {
        FieldMeta f;
        f.name = QLatin1String(name);
        f.type = type;
        p.fields << f;
    }
    // The SmallInt value is given as qint16 and the memo as null, so the round trip must keep both
    // the narrow type and the null.
    p.rows << QVariantList{QVariant::fromValue(qint16(3)), 70000, QStringLiteral("año"), QDate(2024, 2, 29), 2.5, QVariant()};
    const QString text = packetToText(p);
    // The text form contains no line break.
    EXPECT_FALSE(text.contains(u'\n'));
    const Packet back = packetFromText(text);
    EXPECT_EQ(back.fields, p.fields);
    ASSERT_EQ(back.rows.size(), 1);
    // The SmallInt comes back as Short, not widened to int.
    EXPECT_EQ(back.rows[0][0].metaType().id(), QMetaType::Short);
    EXPECT_EQ(back.rows[0], p.rows[0]);

    const QString invalid = QStringLiteral("Paquete de datos no válido: ");
    // An empty text, a text of symbols, a short text, the valid text with extra characters, and
    // its first half must all raise an Exception with the "invalid" prefix; reaching ADD_FAILURE
    // means one was accepted.
    for (const QString &bad : {QString(), QStringLiteral("%%%"), QStringLiteral("AAAA"), text + QStringLiteral("AAAA"), text.left(text.size() / 2)}) {
        try {
            packetFromText(bad);
            ADD_FAILURE() << bad.toStdString();
        } catch (const Exception &e) {
            EXPECT_TRUE(e.message().startsWith(invalid)) << e.message().toStdString();
        }
    }
    // The size is checked before anything is decoded.
    try {
        // The second argument is a size limit; 16 is below the text's length, so the text is
        // refused as too large before any decoding.
        packetFromText(text, 16);
        ADD_FAILURE() << "too large";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), invalid + QStringLiteral("demasiado grande"));
    }
}

TEST(TextFileLines, RewriteAppendAndTheClosedFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.txt"));
    TextFile f;
    // Writing before assign and rewrite throws IOError instead of writing anywhere.
    EXPECT_THROW(f.writeLine(QStringLiteral("x")), IOError); // never opened
    f.assign(path);
    f.rewrite();
    f.writeLine(QStringLiteral("uno ñ"));
    // write adds no line break, so "dos" is left open until append and writeLine() end it with
    // "\n".
    f.write(QStringLiteral("dos"));
    f.close();
    EXPECT_THROW(f.writeLine(QStringLiteral("x")), IOError); // closed
    f.append();
    f.writeLine();
    f.close();
    QFile r(path);
    ASSERT_TRUE(r.open(QIODevice::ReadOnly));
    // The file holds UTF-8 bytes with "\n" line ends.
    EXPECT_EQ(r.readAll(), QByteArray("uno \xc3\xb1\ndos\n"));
    r.close();
    // rewrite on an existing file empties it.
    f.rewrite();
    f.close();
    EXPECT_EQ(QFile(path).size(), 0);
    f.assign(dir.filePath(QStringLiteral("falta/t.txt")));
    // rewrite raises IOError when the file's directory does not exist.
    EXPECT_THROW(f.rewrite(), IOError);
}
