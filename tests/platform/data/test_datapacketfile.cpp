// A dataset kept in a data-packet file: every field type read back as written, nulls apart from empty
// texts, the field filter, a dataset with fields of its own, and documents that are refused.
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataPacketFile.h"
#include "platform/data/Field.h"
#include "platform/core/Exceptions.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brisel;

namespace {

// One column of the round trip: the field's name, type and size as handed to addField, and the
// value the first row gets; the size is 0 for the numeric, date, memo and most blob types here.
struct Column {
    const char *name;
    FieldType type;
    int size;
    QVariant value;
};

// Values sit at awkward edges so that a lossy write shows: the smallest SmallInt and Integer, Word
// and LongWord at their maximums, a LargeInt of 2^53 + 1 that a double cannot hold exactly, 0.1 +
// 0.2 for Float, a leap day, and text with quotes, angle brackets, an ampersand, a tab and CRLF.
QList<Column> everyType()
{
    // The smallest Integer is written as -2147483647 - 1 because the literal 2147483648 does not
    // fit an int before negation. The blob and Bytes values pass an explicit length, so a zero
    // byte stays in the array instead of ending the C string.
    return {
        {"C_STR", FieldType::String, 20, QStringLiteral("Ñandú \"y\" <&> \ttab")},
        {"C_FIX", FieldType::FixedChar, 3, QStringLiteral("ABC")},
        {"C_WID", FieldType::WideString, 10, QStringLiteral("日本")},
        {"C_FWC", FieldType::FixedWideChar, 2, QStringLiteral("xy")},
        {"C_GUI", FieldType::Guid, 38, QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")},
        {"C_SMA", FieldType::SmallInt, 0, QVariant::fromValue(qint16(-32768))},
        {"C_SHO", FieldType::ShortInt, 0, QVariant::fromValue(qint16(-5))},
        {"C_BYT", FieldType::Byte, 0, QVariant::fromValue(quint16(255))},
        {"C_WOR", FieldType::Word, 0, QVariant::fromValue(quint16(65535))},
        {"C_INT", FieldType::Integer, 0, QVariant::fromValue(qint32(-2147483647 - 1))},
        {"C_AUT", FieldType::AutoInc, 0, QVariant::fromValue(qint32(7))},
        {"C_LWO", FieldType::LongWord, 0, QVariant::fromValue(quint32(4294967295u))},
        {"C_LAR", FieldType::LargeInt, 0, QVariant::fromValue(qint64(9007199254740993LL))},
        {"C_BOO", FieldType::Boolean, 0, true},
        {"C_FLO", FieldType::Float, 0, 0.1 + 0.2},
        {"C_SIN", FieldType::Single, 0, 1.5},
        {"C_EXT", FieldType::Extended, 0, -1e300},
        {"C_CUR", FieldType::Currency, 0, 1234.5678},
        {"C_BCD", FieldType::BCD, 0, 12.34},
        {"C_FMT", FieldType::FMTBcd, 0, -0.001},
        {"C_DAT", FieldType::Date, 0, QDate(1899, 12, 30)},
        {"C_TIM", FieldType::Time, 0, QTime(23, 59, 58, 999)},
        {"C_DTM", FieldType::DateTime, 0, QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15, 16))},
        {"C_TST", FieldType::TimeStamp, 0, QDateTime(QDate(2000, 1, 1), QTime(0, 0))},
        {"C_MEM", FieldType::Memo, 0, QStringLiteral("línea 1\r\nlínea 2")},
        {"C_WME", FieldType::WideMemo, 0, QStringLiteral("ü\n")},
        {"C_FME", FieldType::FmtMemo, 0, QStringLiteral("{\\rtf1}")},
        {"C_CLO", FieldType::OraClob, 0, QStringLiteral("clob")},
        {"C_BLO", FieldType::Blob, 0, QByteArray("\x00\x01\xff<>", 5)},
        {"C_GRA", FieldType::Graphic, 0, QByteArray("GIF89a")},
        {"C_OBL", FieldType::OraBlob, 0, QByteArray("\x7f", 1)},
        {"C_BYS", FieldType::Bytes, 4, QByteArray("\x01\x02\x03\x04", 4)},
        {"C_VBY", FieldType::VarBytes, 8, QByteArray("ab")},
    };
}

// Fields are added in list order and the dataset is created only after all of them. The read-back
// check looks fields up by name, so it does not depend on that order.
void makeFields(ClientDataSet &ds, const QList<Column> &columns)
{
    for (const Column &c : columns)
        ds.addField(QString::fromLatin1(c.name), c.type, c.size);
    ds.createDataSet();
}

// Each test gets its own temporary directory, which QTemporaryDir removes when the fixture is
// destroyed, so file names can repeat across tests.
class DataPacketFile : public ::testing::Test {
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    void write(const QString &file, const QByteArray &text) const
    {
        QFile f(file);
        // An ASSERT inside a void helper returns only from the helper. A failed open records a
        // failure, but the calling test goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QTemporaryDir dir;
};

TEST_F(DataPacketFile, EveryTypeReadsBackAsWritten)
{
    const QList<Column> columns = everyType();
    ClientDataSet source;
    makeFields(source, columns);
    source.append();
    // The first row gets every column's value. Nothing is set on the second row except C_STR
    // below.
    for (const Column &c : columns)
        source.fieldByName(QString::fromLatin1(c.name))->setValue(c.value);
    source.post();
    // a second row: nulls everywhere but an empty text, which is not a null
    source.append();
    source.fieldByName(QStringLiteral("C_STR"))->setValue(QString(""));
    source.post();
    // The cursor is moved to row 1 so that the check after saving can tell whether saveToFile
    // moved it.
    source.first();
    saveToFile(source, path("todo.xml"));
    EXPECT_EQ(source.recNo(), 1); // back where it was

    ClientDataSet read; // no fields: the file's columns are taken
    loadFromFile(read, path("todo.xml"));
    ASSERT_EQ(read.recordCount(), 2);
    ASSERT_EQ(read.fieldCount(), columns.size());
    read.first();
    for (const Column &c : columns) {
        SCOPED_TRACE(c.name);
        const Field *f = read.fieldByName(QString::fromLatin1(c.name));
        EXPECT_EQ(f->dataType(), c.type);
        // The expected value is read back from the source field rather than from c.value, so the
        // comparison holds whatever conversion setValue applied on the way in.
        EXPECT_EQ(f->value(), source.fieldByName(QString::fromLatin1(c.name))->value());
    }
    // Loading is expected to leave no pending changes, even though every row arrived from the
    // file.
    EXPECT_EQ(read.changeCount(), 0);
    read.next();
    // C_STR was given "" on this row, so it must not be null. Its text still compares equal to
    // QString(), because Qt treats empty and null strings as equal.
    EXPECT_FALSE(read.fieldByName(QStringLiteral("C_STR"))->isNull());
    EXPECT_EQ(read.fieldByName(QStringLiteral("C_STR"))->asString(), QString());
    // These fields were never set on row 2, so they come back null, including a blob.
    EXPECT_TRUE(read.fieldByName(QStringLiteral("C_INT"))->isNull());
    EXPECT_TRUE(read.fieldByName(QStringLiteral("C_BLO"))->isNull());
}

TEST_F(DataPacketFile, FilterCalculatedFieldsAndOwnFields)
{
    ClientDataSet source;
    source.addField(QStringLiteral("COD"), FieldType::Integer);
    source.addField(QStringLiteral("act_usua"), FieldType::String, 8);
    source.addField(QStringLiteral("CALC"), FieldType::String, 5, FieldKind::Calculated);
    source.createDataSet();
    // appendRecord fills COD and act_usua in field order; the calculated CALC gets no value here.
    source.appendRecord({1, QStringLiteral("ANA")});
    source.appendRecord({2, QStringLiteral("LUIS")});
    // The filter keeps a field when it returns true, so only act_usua is dropped. CALC is not
    // filtered out, yet the test below expects it to be absent as well.
    saveToFile(source, path("f.xml"), [](const Field &f) { return f.fieldName() != QLatin1String("act_usua"); });
    // The lambda is invoked immediately, reading the whole saved file into text.
    const QByteArray text = [&] {
        QFile f(path("f.xml"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // These are plain substring checks, so neither name may appear anywhere in the file, whether
    // as an attribute or as a value.
    EXPECT_FALSE(text.contains("act_usua"));
    EXPECT_FALSE(text.contains("CALC"));

    // A dataset with fields of its own keeps them: a column of the file fills the field of the same name
    // in any case, the others stay null, and the values take the field's type.
    ClientDataSet own;
    // The lower-case "cod" still takes the file's COD column, converted to text. For example, row
    // 2's integer 2 becomes "2". NOMBRE has no column in the file, so it stays null.
    own.addField(QStringLiteral("cod"), FieldType::String, 5);
    own.addField(QStringLiteral("NOMBRE"), FieldType::String, 10);
    loadFromFile(own, path("f.xml"));
    ASSERT_EQ(own.recordCount(), 2);
    own.last();
    EXPECT_EQ(own.fieldByName(QStringLiteral("cod"))->value(), QVariant(QStringLiteral("2")));
    EXPECT_TRUE(own.fieldByName(QStringLiteral("NOMBRE"))->isNull());
    // Only the dataset's own two fields exist; the file's columns are not added.
    EXPECT_EQ(own.fieldCount(), 2);
}

TEST_F(DataPacketFile, RefusedDocumentsLeaveTheDatasetClosed)
{
    // Each case pairs a document with a piece of the expected message. An empty reason accepts any
    // message, since contains("") is always true.
    const struct {
        const char *label;
        QByteArray text;
        const char *reason;
    } cases[] = {
        {"other root", "<?xml version=\"1.0\"?><OTRO/>", "no es un paquete de datos"},
        {"broken", "<DATAPACKET><METADATA>", ""},
        {"bad integer",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"N\" fieldtype=\"i4\"/></FIELDS></METADATA>"
         "<ROWDATA><ROW N=\"doce\"/></ROWDATA></DATAPACKET>",
         "'doce' no es un valor válido para el campo 'N'"},
        {"small integer out of range",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"N\" fieldtype=\"i2\"/></FIELDS></METADATA>"
         "<ROWDATA><ROW N=\"40000\"/></ROWDATA></DATAPACKET>",
         "'40000'"},
        {"bad base64",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"B\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"/></FIELDS></METADATA>"
         "<ROWDATA><ROW B=\"!!\"/></ROWDATA></DATAPACKET>",
         "'!!'"},
        {"too deep", "<DATAPACKET><a><b><c><d><e><f><g><h/></g></f></e></d></c></b></a></DATAPACKET>", "demasiados niveles"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The same file is overwritten for every case.
        write(path("mal.xml"), c.text);
        ClientDataSet ds;
        try {
            loadFromFile(ds, path("mal.xml"));
            // If loading does not throw, the failure is non-fatal, so the remaining cases still
            // run.
            ADD_FAILURE() << "accepted";
        } catch (const DatabaseError &e) {
            // Every refusal message must begin with the file path followed by ": ".
            EXPECT_TRUE(e.message().startsWith(path("mal.xml") + QStringLiteral(": "))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason))) << e.message().toStdString();
        }
        // A refused document must leave the dataset inactive, not half loaded.
        EXPECT_FALSE(ds.active());
    }
    ClientDataSet ds;
    // A missing file raises IOError, a different exception type from the DatabaseError used for
    // refused contents.
    EXPECT_THROW(loadFromFile(ds, path("no-existe.xml")), IOError);
}

} // namespace
