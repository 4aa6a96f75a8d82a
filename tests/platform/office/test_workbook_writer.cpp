// The workbook writer and the scratch file of the exports.
#include "platform/office/PendingFile.h"
#include "platform/office/WorkbookWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brisel;
using namespace brisel::office;

// Columns are lettered from 1 with no zero digit: 26 is Z, 27 is AA, 702 is ZZ, 703 is AAA, and
// 16384 is XFD.
TEST(WorkbookColumns, LettersOfColumns)
{
    const std::pair<int, const char *> cases[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
    for (const auto &[n, letters] : cases)
        EXPECT_EQ(columnName(n), QString::fromLatin1(letters)) << n;
}

// From 1900-03-01 on, a serial is the day count from 1899-12-30, with the time of day as the
// fraction (2020-01-01 at noon gives 43831.5). Serial 60 belongs to the non-existent 1900-02-29,
// so 1900-02-28 gives 59 and 1900-03-01 gives 61.
TEST(WorkbookDates, SerialsCountThePhantomLeapDay)
{
    EXPECT_DOUBLE_EQ(dateSerial(QDateTime(QDate(1899, 12, 30), QTime(6, 0))), 0.25);
    EXPECT_DOUBLE_EQ(dateSerial(QDate(1900, 1, 1).startOfDay()), 1);
    EXPECT_DOUBLE_EQ(dateSerial(QDate(1900, 2, 28).startOfDay()), 59);
    EXPECT_DOUBLE_EQ(dateSerial(QDate(1900, 3, 1).startOfDay()), 61);
    EXPECT_DOUBLE_EQ(dateSerial(QDateTime(QDate(2020, 1, 1), QTime(12, 0))), 43831.5);
}

TEST(XlsxWriter, WritesAZipFileAndRefusesBadSheetNames)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("libro.xlsx");
    {
        auto w = createXlsxWriter(name);
        try {
            w->addSheet("Hoja:1");
            FAIL() << "a sheet name with ':' was taken";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QStringLiteral("El nombre de la hoja contiene caracteres no válidos ([ ] : * ? / \\)."));
        }
        try {
            // 31 characters is the longest name taken, so 32 is the first length refused.
            w->addSheet(QString(32, u'x'));
            FAIL() << "a sheet name of 32 characters was taken";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QStringLiteral("El nombre de la hoja supera los 31 caracteres."));
        }
        w->addSheet("Datos");
        // A width of 256 is refused while 40 is taken.
        EXPECT_THROW(w->setColumnWidth(1, 256), Exception);
        w->setColumnWidth(1, 40);
        const int f = w->numberFormat("#,##0.00");
        // Asking again for the same format code gives back the same index instead of a new one.
        EXPECT_EQ(w->numberFormat("#,##0.00"), f);
        // The block is used as 2 rows by 3 columns; cells never assigned, such as (1, 1), are left
        // as they are.
        CellBlock b(2, 3);
        b.at(0, 0).value = 1.5;
        b.at(0, 0).format = f;
        // Text past the cell limit is cut, not refused; characters outside ASCII count once.
        b.at(0, 1).value = QString(40000, QChar(0x00F1));
        b.at(0, 2).value = QDateTime(QDate(2020, 1, 1), QTime(10, 0));
        b.at(1, 0).value = true;
        b.at(1, 2).value = QDate(1800, 1, 1); // before the format's first day: written as text
        w->writeBlock(1, 1, b);
        // Only close produces the finished file; the next test shows that a writer dropped without
        // it leaves nothing.
        w->close();
    }
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The finished workbook is a zip archive, so it starts with "PK".
    EXPECT_EQ(f.read(2), QByteArray("PK"));
}

TEST(XlsxWriter, AWriterNeverClosedLeavesNoFile)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("nada.xlsx");
    {
        auto w = createXlsxWriter(name);
        w->addSheet("Datos");
    }
    // A writer that is destroyed after addSheet but never closed must not create the target path.
    EXPECT_FALSE(QFile::exists(name));
}

// `PendingFile` hands out a scratch path through path(); commit puts that file in place of the
// target, and destruction without commit removes it and keeps the target.
TEST(PendingFile, ReplacesTheTargetOnlyOnCommit)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("destino.db");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("anterior");
    }
    {
        PendingFile p(target);
        QFile f(p.path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a medias");
        // Not committed: the old file stays and the scratch file goes.
    }
    QDir d(dir.path());
    // Hidden files are listed, so this proves the uncommitted scratch file was deleted and not
    // just hidden.
    EXPECT_EQ(d.entryList(QDir::Files | QDir::Hidden), QStringList{"destino.db"});
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("anterior"));
    }
    {
        PendingFile p(target);
        QFile f(p.path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("nuevo");
        // The scratch file is closed before commit so that all its data is written before it
        // replaces the target.
        f.close();
        p.commit();
    }
    EXPECT_EQ(d.entryList(QDir::Files | QDir::Hidden), QStringList{"destino.db"});
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("nuevo"));
}

TEST(PendingFile, AFolderThatDoesNotExistIsRefusedAtOnce)
{
    QTemporaryDir dir;
    // The folder is checked in the constructor, so the error comes before any data is written.
    EXPECT_THROW(PendingFile(dir.filePath("no/existe/x.db")), Exception);
}
