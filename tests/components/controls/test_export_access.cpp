// The desktop-database export: the table statement, the copied values read back, the chooser, and
// the dataset given back after a failure.
#include "components/controls/BAccessExport.h"
#include "components/controls/FrmEspera.h"
#include "platform/data/ClientDataSet.h"
#include "support/Support.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brisel;
using brisel::test::FormatSettingsGuard;
using brisel::test::ScriptedDialogs;

namespace {

// Builds the dataset these tests share. It has twelve stored fields, one for each field type the
// table statement maps, and an optional calculated field. It holds three records: the second has
// NULLs in most columns, and the third has zero-like values and the base day.
std::unique_ptr<ClientDataSet> employees(bool withCalculated = false)
{
    auto ds = std::make_unique<ClientDataSet>();
    ds->setObjectName("QryEmpleados");
    // Only the first test asks for the calculated field, to show that naming it in the chosen list
    // still makes no column.
    if (withCalculated)
        ds->addField("DtfNombre", FieldType::String, 20, FieldKind::Calculated);
    ds->fieldDefs().add("COD_EMPR", FieldType::Integer);
    ds->fieldDefs().add("NOM_EMPL", FieldType::String, 40);
    // This field holds digit strings with leading zeros ("00123", "007"), so the copy test can
    // check that they come back as text and not as numbers.
    ds->fieldDefs().add("COD_DOCU", FieldType::WideString, 10);
    ds->fieldDefs().add("SAL_BASI", FieldType::Float);
    ds->fieldDefs().add("FEC_INGR", FieldType::Date);
    ds->fieldDefs().add("FEC_MODI", FieldType::DateTime);
    ds->fieldDefs().add("VAL_BCD", FieldType::BCD);
    ds->fieldDefs().add("VAL_MONE", FieldType::Currency);
    ds->fieldDefs().add("NUM_GRAN", FieldType::LargeInt);
    ds->fieldDefs().add("IND_ACTI", FieldType::Boolean);
    ds->fieldDefs().add("HOR_ENTR", FieldType::Time);
    ds->fieldDefs().add("OBS_EMPL", FieldType::Memo);
    ds->createDataSet();
    // Values follow the stored fields in order; the calculated field takes none. 9000000000 is
    // past the 32-bit range, so NUM_GRAN checks a 64-bit column.
    ds->appendRecord({1, "ANA", "00123", 1500.5, QDate(2020, 1, 31), QDateTime(QDate(2020, 1, 31), QTime(10, 15)), 12.5, 99.99,
                      qint64(9000000000LL), true, QTime(8, 30), "nota"});
    // Every column but the boolean is NULL, so the copy test can check that NULLs are written as
    // NULL and not as 0 or as a date.
    ds->appendRecord({2, "LUIS", "007", QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), false, QVariant(), QVariant()});
    // Both date fields hold the base day, which the copy test expects to read back as NULL. The
    // float 1.0 still reads back as a real value.
    ds->appendRecord({3, "MARTA", "1", 1.0, QDate(1899, 12, 30), QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 1, 1, 1, false, QTime(0, 0), ""});
    // The export starts from the first record, and the copy test expects recNo to be 1 again once
    // it ends.
    ds->first();
    return ds;
}

// One row of the exported table, by column name.
QList<QVariantMap> readTable(const QString &file, const QString &table, QStringList *types = nullptr)
{
    QList<QVariantMap> rows;
    {
        // The named connection keeps this reader off the default connection. The inner block ends
        // db and both queries before removeDatabase runs, because Qt keeps a connection that is
        // still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "lectura");
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        // Ordering by rowid gives back the insertion order, which is the dataset's record order
        // that the tests index by.
        EXPECT_TRUE(q.exec("SELECT * FROM " + table + " ORDER BY rowid"));
        while (q.next()) {
            QVariantMap m;
            // Each row maps a column name to its value. A NULL cell gives a null QVariant, which
            // the tests check with isNull.
            for (int i = 0; i < q.record().count(); ++i)
                m[q.record().fieldName(i)] = q.value(i);
            rows << m;
        }
        // When the caller asks for types, a second query records SQLite's storage class for three
        // columns of each row, such as "text,real,text". This shows how values were stored
        // whatever the declared column type.
        if (types) {
            QSqlQuery t(db);
            EXPECT_TRUE(t.exec("SELECT typeof(COD_DOCU), typeof(SAL_BASI), typeof(FEC_INGR) FROM " + table + " ORDER BY rowid"));
            while (t.next())
                *types << t.value(0).toString() + "," + t.value(1).toString() + "," + t.value(2).toString();
        }
    }
    // This runs after the block so that no QSqlDatabase handle on "lectura" is left, and the next
    // call can add the name again.
    QSqlDatabase::removeDatabase("lectura");
    return rows;
}

} // namespace

// The statement lists columns in the order given to setCampos, not in dataset order. It quotes the
// table name and the column names, and string columns carry their size.
TEST(AccessExport, TheTableStatementFollowsTheChosenOrder)
{
    auto ds = employees(true);
    ASSERT_NE(ds->findField("DtfNombre"), nullptr);
    TBAccessExport e;
    e.setDataset(ds.get());
    e.setCampos({"NOM_EMPL", "COD_EMPR"});
    EXPECT_EQ(e.createTableStatement(), R"(CREATE TABLE "QryEmpleados" ("NOM_EMPL" VARCHAR (40),"COD_EMPR" INTEGER))");
    // Calculated fields and names the dataset does not have make no column.
    e.setCampos({"COD_EMPR", "DtfNombre", "NO_EXISTE", "COD_DOCU", "VAL_BCD", "VAL_MONE", "NUM_GRAN", "IND_ACTI", "HOR_ENTR", "OBS_EMPL"});
    // Of the ten names, DtfNombre (calculated) and NO_EXISTE (unknown) are dropped, which leaves
    // eight columns. The expected text also shows the SQL type for each field type, for example
    // BCD as DECIMAL and Boolean as BIT.
    EXPECT_EQ(e.createTableStatement(), R"(CREATE TABLE "QryEmpleados" ("COD_EMPR" INTEGER,"COD_DOCU" VARCHAR (10),"VAL_BCD" DECIMAL,)"
                                        R"("VAL_MONE" CURRENCY,"NUM_GRAN" BIGINT,"IND_ACTI" BIT,"HOR_ENTR" TIME,"OBS_EMPL" TEXT))");
}

TEST(AccessExport, CopiesEveryRecordKeepingTextsNullsAndDates)
{
    FormatSettingsGuard settings;
    QTemporaryDir dir;
    auto ds = employees();
    // A calculation handler is set so the test can check that the export leaves it assigned.
    ds->onCalcFields().set([](DataSet &) {});
    const QString file = dir.filePath("empleados.sqlite");
    TBAccessExport e;
    e.setDataset(ds.get());
    // Every field of the dataset is exported, in dataset order.
    e.setCampos(ds->fieldNames());
    e.exportTo(file);
    EXPECT_TRUE(ds->onCalcFields().isAssigned());
    EXPECT_EQ(ds->recNo(), 1); // back on the first record
    QStringList types;
    const QList<QVariantMap> rows = readTable(file, "QryEmpleados", &types);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]["COD_DOCU"], "00123");
    // Dates come back as ISO text: a date alone, a date-time with seconds, and a time with
    // seconds.
    EXPECT_EQ(rows[0]["FEC_INGR"], "2020-01-31");
    EXPECT_EQ(rows[0]["FEC_MODI"], "2020-01-31 10:15:00");
    EXPECT_EQ(rows[0]["HOR_ENTR"], "08:30:00");
    EXPECT_EQ(rows[0]["NUM_GRAN"].toLongLong(), 9000000000LL);
    EXPECT_EQ(rows[0]["IND_ACTI"].toInt(), 1);
    EXPECT_EQ(rows[0]["OBS_EMPL"], "nota");
    EXPECT_TRUE(rows[1]["SAL_BASI"].isNull()); // a NULL float stays NULL, not 0
    EXPECT_TRUE(rows[1]["FEC_INGR"].isNull());
    EXPECT_TRUE(rows[2]["FEC_INGR"].isNull()); // the base day is no date
    EXPECT_TRUE(rows[2]["FEC_MODI"].isNull());
    // For each row: COD_DOCU is stored as text even when it holds digits. SAL_BASI is real, or
    // null where the value was NULL. FEC_INGR is text for a real date, and null for a NULL or for
    // the base day.
    EXPECT_EQ(types, QStringList({"text,real,text", "text,null,null", "text,real,null"}));
    // The listing includes hidden files, so the export must leave nothing beside the target file.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden) == QStringList{"empleados.sqlite"});
}

TEST(AccessExport, AFailedExportGivesTheDataSetBack)
{
    QTemporaryDir dir;
    auto ds = employees();
    int scrolls = 0;
    // The scroll and calculation handlers are set so the test can check that each one is still
    // assigned after the failed export.
    ds->beforeScroll().set([&](DataSet &) { ++scrolls; });
    ds->afterScroll().set([&](DataSet &) {});
    ds->onCalcFields().set([](DataSet &) {});
    TBAccessExport e;
    e.setDataset(ds.get());
    e.setCampos({"NOM_EMPL"});
    // The parent folders do not exist, so the export cannot create the file and has to throw
    // Exception.
    EXPECT_THROW(e.exportTo(dir.filePath("no/existe/x.sqlite")), Exception);
    EXPECT_TRUE(ds->beforeScroll().isAssigned());
    EXPECT_TRUE(ds->afterScroll().isAssigned());
    EXPECT_TRUE(ds->onCalcFields().isAssigned());
    // After the failure the controls are enabled again and no wait window is left, since FrmEspera
    // is null.
    EXPECT_FALSE(ds->controlsDisabled());
    EXPECT_EQ(FrmEspera, nullptr);

    // A failure while writing (the table exists already in no file; a name the engine refuses) keeps
    // the old file and leaves no scratch file either.
    const QString file = dir.filePath("viejo.sqlite");
    {
        // Puts plain bytes at the target path before the second export.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("viejo");
    }
    // This table name is one the SQLite engine refuses, so the failure happens while the table is
    // written and not when the file is opened.
    ds->setObjectName("sqlite_master");
    EXPECT_THROW(e.exportTo(file), Exception);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The old bytes are intact, so the export did not write over the target file when it failed.
    EXPECT_EQ(f.readAll(), QByteArray("viejo"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"viejo.sqlite"});
    EXPECT_TRUE(ds->beforeScroll().isAssigned());
    EXPECT_FALSE(ds->controlsDisabled());
}

TEST(AccessExport, TheChooserDecidesWhereAndCancelDoesNothing)
{
    QTemporaryDir dir;
    auto ds = employees();
    TBAccessExport e;
    e.setDataset(ds.get());
    // An empty field list is refused before any dialog is shown, and the catch below checks the
    // message.
    e.setCampos({});
    try {
        e.ExportarDataSet();
        // This is reached only if ExportarDataSet returns without throwing.
        FAIL();
    } catch (const Exception &ex) {
        EXPECT_EQ(ex.message(), "Los campos a Exportar no han sido asignados.");
    }
    e.setCampos({"COD_EMPR", "NOM_EMPL"});
    ScriptedDialogs dialogs;
    // Handlers are used in order, one for each modal dialog. The first ExportarDataSet call gets
    // Rejected, and the second gets the chooser handler below.
    dialogs.modalHandlers.push_back([](QDialog *) { return int(QDialog::Rejected); });
    const QString chosen = dir.filePath("elegido");
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *fd = qobject_cast<QFileDialog *>(d);
        EXPECT_NE(fd, nullptr);
        EXPECT_EQ(fd->nameFilters(), QStringList({"Base de Datos SQLite (*.sqlite)", "Base de Datos SQLite (*.db)"}));
        // The chosen name has no extension. The read below opens chosen + ".sqlite", so the export
        // adds the extension.
        fd->selectFile(chosen);
        return int(QDialog::Accepted);
    });
    e.ExportarDataSet();
    // Cancelling the chooser leaves the folder empty.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    e.ExportarDataSet();
    EXPECT_EQ(readTable(chosen + ".sqlite", "QryEmpleados").size(), 3);
    EXPECT_EQ(dialogs.shown.size(), 2); // the chooser twice, no closing message
}

TEST(AccessExport, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo)
{
    QTemporaryDir dir;
    auto ds = employees();
    TBAccessExport e;
    e.setDataset(ds.get());
    e.setCampos({"COD_EMPR", "NOM_EMPL"});
    const QString file = dir.filePath("mio.sqlite");
    // The content is not a database, so reading the file back shows whether it was replaced.
    const QByteArray mine("datos del usuario que no son una base de datos\n");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(mine);
    }
    ScriptedDialogs dialogs;
    // Accepting the chooser with the path of an existing file makes the export ask before
    // replacing it.
    const auto choose = [&](QDialog *d) {
        qobject_cast<QFileDialog *>(d)->selectFile(file);
        return int(QDialog::Accepted);
    };
    // The question quotes the path with native separators.
    const QString question = "Ya existe un Archivo con el nombre \"" + QDir::toNativeSeparators(file)
        + "\". ¿Desea reemplazar el archivo existente?";
    // No: asked, and the file keeps every byte.
    dialogs.modalHandlers.push_back(choose);
    // Message-box answers are queued apart from the modal handlers. This No answers the replace
    // question.
    dialogs.answers.push_back(DialogResult::No);
    e.ExportarDataSet();
    ASSERT_EQ(dialogs.shown.size(), 2); // the chooser, then the question
    // Index 1 is the question, after the chooser at index 0.
    EXPECT_EQ(dialogs.texts().at(1), question);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), mine);
    // Closing f leaves no open handle on the file that the next export replaces.
    f.close();
    // Saying No also leaves no scratch file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"mio.sqlite"});
    // Yes: replaced by the export.
    dialogs.modalHandlers.push_back(choose);
    dialogs.answers.push_back(DialogResult::Yes);
    e.ExportarDataSet();
    // Three rows show that the export ran and that the file now holds the table.
    EXPECT_EQ(readTable(file, "QryEmpleados").size(), 3);
}

TEST(AccessExport, AnyFieldNameMakesAColumn)
{
    QTemporaryDir dir;
    ClientDataSet ds;
    // The table name and the field names include SQL keywords, a name with quote marks, and one
    // with spaces. The statements only run if the export quotes each identifier.
    ds.setObjectName("ORDER");
    const QStringList names{"INDEX", "ORDER", "GROUP", "\"SELECT\"", "nombre con espacios"};
    for (const QString &n : names)
        ds.fieldDefs().add(n, FieldType::String, 20);
    ds.createDataSet();
    ds.appendRecord({"i", "o", "g", "s", "e"});
    // The ORDER value of the second record is NULL, and it is read back as the "<null>" marker.
    ds.appendRecord({"i2", QVariant(), "g2", "s2", "e2"});
    TBAccessExport e;
    e.setDataset(&ds);
    e.setCampos(names);
    const QString file = dir.filePath("claves.sqlite");
    ASSERT_NO_THROW(e.exportTo(file));
    // Each column is there under the field's own name, values in place.
    QList<QStringList> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "claves");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Each name is quoted in the same way here. """SELECT""" names the column whose name
        // includes the quote marks.
        ASSERT_TRUE(q.exec(R"(SELECT "INDEX", "ORDER", "GROUP", """SELECT""", "nombre con espacios" FROM "ORDER" ORDER BY rowid)"))
            << q.lastError().text().toStdString();
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < 5; ++i)
                row << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
            rows << row;
        }
    }
    // This runs after the block has released the connection, as in readTable.
    QSqlDatabase::removeDatabase("claves");
    EXPECT_EQ(rows, (QList<QStringList>{{"i", "o", "g", "s", "e"}, {"i2", "<null>", "g2", "s2", "e2"}}));
}
