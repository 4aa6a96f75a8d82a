/*
 * Checks the merge data file and the empty document writer by reading back what they leave on
 * disk. `MergeDataFile` collects lines and writes nothing to the target path until `commit`. The
 * tests compare the exact bytes written and check that an uncommitted writer leaves the old file
 * in place. They also check that no scratch file remains in the folder. The document test runs
 * python3 with the docx module on the result and compares the page size, the margins and the
 * paragraphs it reports.
 */
#include "platform/core/Exceptions.h"
#include "platform/office/DocxWriter.h"
#include "platform/office/MergeDataFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brisel::office;

namespace {

// A file that cannot be opened yields a marker instead of an empty array, so it never matches
// expected content by accident.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(MergeDataFile, HeaderAndLinesWithTabsAndCrLf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("datos.txt"));
    MergeDataFile f(path);
    f.writeLine({QStringLiteral("Nombre"), QStringLiteral("Valor")});
    f.writeLine({QStringLiteral("Ana"), QStringLiteral("1")});
    // The expected bytes show that a tab, CR or LF inside a field each becomes one space
    // ("Lu\tis\r\nÑ" gives "Lu is  Ñ"), and that an empty field still adds its tab.
    f.add(QStringLiteral("Lu\tis\r\nÑ"));
    f.add(QString());
    f.endLine();
    EXPECT_FALSE(QFile::exists(path)); // nothing there before the commit
    f.commit();
    // The output is UTF-8 with a leading byte order mark, and every field, the last one included,
    // is followed by a tab.
    EXPECT_EQ(contents(path), QByteArray("\xEF\xBB\xBFNombre\tValor\t\r\nAna\t1\t\r\nLu is  \xC3\x91\t\t\r\n"));
    // Hidden files are listed too, so a leftover scratch file beside the target would fail this
    // check.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"datos.txt"}));

    // characters beyond the basic plane, and a lone half of a pair
    MergeDataFile g(path);
    // The surrogate pair must come out as one 4-byte UTF-8 sequence, and the lone high surrogate
    // as EF BF BD, the replacement character.
    g.writeLine({QString::fromUtf8("\xF0\x9F\x98\x80"), QString(QChar(0xD800)) + QStringLiteral("x")});
    g.commit();
    EXPECT_EQ(contents(path), QByteArray("\xEF\xBB\xBF\xF0\x9F\x98\x80\t\xEF\xBF\xBDx\t\r\n"));
}

TEST(MergeDataFile, WithoutCommitTheOldFileStays)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("datos.txt"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("antes\r\n");
    }
    {
        MergeDataFile f(path);
        for (int i = 0; i < 100000; ++i) // past the first chunk
            f.writeLine({QStringLiteral("x")});
    }
    EXPECT_EQ(contents(path), QByteArray("antes\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // A missing folder is refused in the constructor, before any line is written.
    EXPECT_THROW(MergeDataFile(dir.filePath(QStringLiteral("no/existe.txt"))), brisel::Exception);
}

TEST(DocxWriter, EmptyLetterPageThatWordReadersOpen)
{
    QTemporaryDir dir;
    // The space and the non-ASCII letter in the file name exercise path handling.
    const QString path = dir.filePath(QStringLiteral("plantilla ñ.docx"));
    DocxWriter::writeEmpty(path);
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    QProcess py;
    py.setProcessChannelMode(QProcess::MergedChannels);
    // The check needs /usr/bin/python3 with the docx module; the file name is passed as
    // sys.argv[1].
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QStringLiteral("import sys, docx\n"
                                                   "d = docx.Document(sys.argv[1]); s = d.sections[0]\n"
                                                   "print(s.page_width.twips, s.page_height.twips, s.left_margin.twips, s.right_margin.twips,"
                                                   " s.top_margin.twips, s.bottom_margin.twips, len(d.paragraphs), repr(d.paragraphs[0].text))"),
              path});
    ASSERT_TRUE(py.waitForFinished(30000));
    // The default page is 12240 by 15840 twips, 8.5 by 11 inches at 1440 twips per inch, with one
    // empty paragraph.
    EXPECT_EQ(QString::fromUtf8(py.readAll()).trimmed(), QStringLiteral("12240 15840 1701 1701 1417 1417 1 ''"));

    // a second write replaces the first
    DocxWriter::writeEmpty(path, DocxWriter::Page{11906, 16838, 1000, 1000, 1000, 1000});
    // Zip archives, which is what a .docx is, begin with the bytes "PK".
    EXPECT_TRUE(contents(path).startsWith("PK"));
    EXPECT_THROW(DocxWriter::writeEmpty(dir.filePath(QStringLiteral("no/existe.docx"))), brisel::Exception);
}

} // namespace
