// Reading the version note of a library file without loading it.
#include "platform/core/ProductFolders.h"
#include "platform/core/VersionInfo.h"
#include "platform/core/test_versioninfo_elf.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cerrno>

using brisel::test::ElfImage;

namespace {

const QList<QPair<QByteArray, QByteArray>> kEntries = {
    {"Translation", "0c0a04b0"}, {"CompanyName", "BRISEL"}, {"FileVersion", "2.3.4"},
    {"ProductName", "BRISEL HCM"}, {"Comments", ""}, {"FileDescription", "Librer\xc3\xad" "a"},
};

ElfImage imageWithNote()
{
    ElfImage img;
    img.notes = {img.versionNote(kEntries)};
    return img;
}

quint16 hostMachine()
{
    QFile self(QStringLiteral("/proc/self/exe"));
    if (!self.open(QIODevice::ReadOnly))
        return 62;
    const QByteArray h = self.read(20);
    return qFromLittleEndian<quint16>(h.constData() + 18);
}

void expectFullNote(const brisel::VersionNote &note)
{
    ASSERT_TRUE(note.found);
    ASSERT_EQ(note.entries.size(), kEntries.size());
    for (qsizetype i = 0; i < kEntries.size(); ++i) {
        EXPECT_EQ(note.entries[i].first, QString::fromUtf8(kEntries[i].first));
        EXPECT_EQ(note.entries[i].second, QString::fromUtf8(kEntries[i].second));
    }
    EXPECT_EQ(note.value(QStringLiteral("FileDescription")), QStringLiteral("Librería"));
    EXPECT_TRUE(note.contains(QStringLiteral("Comments")));
    EXPECT_FALSE(note.contains(QStringLiteral("SpecialBuild")));
}

} // namespace

TEST(VersionNote, ReadFromEveryElfLayout)
{
    struct Case { const char *name; bool is64, big, sections, segments; };
    const Case cases[] = {
        {"64-bit little-endian", true, false, true, true},
        {"32-bit big-endian", false, true, true, true},
        {"sections only", true, false, true, false},
        {"segments only (section headers stripped)", false, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ElfImage img;
        img.is64 = c.is64;
        img.bigEndian = c.big;
        img.withSections = c.sections;
        img.withSegments = c.segments;
        img.notes = {img.versionNote(kEntries)};
        expectFullNote(brisel::parseVersionNote(img.build()));
    }
}

TEST(VersionNote, OnlyTheFirstNoteOfOursCounts)
{
    ElfImage img;
    img.notes = {
        img.note("GNU", 3, QByteArray(20, '\x11')),                 // build id
        img.note("Brisel", 2, "FileVersion=wrong type"),
        img.note("Briselx", 1, "FileVersion=wrong owner"),
        img.versionNote(kEntries),
        img.versionNote({{"FileVersion", "second"}}),
    };
    expectFullNote(brisel::parseVersionNote(img.build()));

    // A note without the "=" in an entry, or with an empty name, keeps the rest.
    ElfImage odd;
    odd.notes = {odd.note("Brisel", 1, QByteArray("garbage\0=nameless\0FileVersion=1.0\0", 34))};
    const auto note = brisel::parseVersionNote(odd.build());
    ASSERT_TRUE(note.found);
    ASSERT_EQ(note.entries.size(), 1);
    EXPECT_EQ(note.value(QStringLiteral("FileVersion")), QStringLiteral("1.0"));
}

TEST(VersionNote, TruncatedImagesGiveNothingOrTheWholeNote)
{
    for (bool sections : {true, false}) {
        ElfImage img = imageWithNote();
        img.withSections = sections;
        const QByteArray full = img.build();
        for (qsizetype n = 0; n < full.size(); ++n) {
            SCOPED_TRACE(n);
            const auto note = brisel::parseVersionNote(QByteArrayView(full.constData(), n));
            if (note.found)
                expectFullNote(note);
            else
                EXPECT_TRUE(note.entries.isEmpty());
        }
    }
}

TEST(VersionNote, ForeignAndCorruptImagesGiveEmptyFields)
{
    // A little-endian 64-bit image whose note only the section table reaches.
    ElfImage sectionsOnly = imageWithNote();
    sectionsOnly.withSegments = false;
    const QByteArray valid = sectionsOnly.build();
    ASSERT_TRUE(brisel::parseVersionNote(valid).found);
    const auto patch = [&](qsizetype at, quint64 value, int width) {
        QByteArray b = valid;
        for (int i = 0; i < width; ++i)
            b[at + i] = char((value >> (8 * i)) & 0xff);
        return b;
    };
    const qsizetype noteAt = 64;
    QByteArray noise(4096, '\0');
    QRandomGenerator rng(7);
    for (char &c : noise)
        c = char(rng.bounded(256));
    noise.replace(0, 4, "\x7f" "ELF");

    struct Case { const char *name; QByteArray image; int error; };
    const Case cases[] = {
        {"empty", QByteArray(), ENOEXEC},
        {"a PE file", QByteArray("MZ\x90\0", 4) + QByteArray(200, '\0'), ENOEXEC},
        {"text", QByteArray("FileVersion=1.0\n"), ENOEXEC},
        {"bad class", patch(4, 9, 1), ENOEXEC},
        {"ELF without notes", ElfImage().build(), ENODATA},
        {"section table past the end", patch(40, quint64(1) << 62, 8), 0},
        {"section count huge", patch(60, 0xffff, 2), 0},
        {"section entry too small", patch(58, 8, 2), 0},
        {"note name size huge", patch(noteAt, 0xfffffff0u, 4), 0},
        {"note description size huge", patch(noteAt + 4, 0xfffffffcu, 4), 0},
        {"random bytes after the magic", noise, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto note = brisel::parseVersionNote(c.image);
        EXPECT_FALSE(note.found);
        EXPECT_TRUE(note.entries.isEmpty());
        EXPECT_TRUE(note.value(QStringLiteral("FileVersion")).isEmpty());
        if (c.error)
            EXPECT_EQ(note.error, c.error);
        else
            EXPECT_NE(note.error, 0);
    }
}

TEST(VersionNote, ReadsFilesAndRefusesWhatIsNotAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString lib = dir.filePath(QStringLiteral("libUno.so"));
    ASSERT_TRUE(imageWithNote().write(lib));
    expectFullNote(brisel::readVersionNote(lib));

    EXPECT_EQ(brisel::readVersionNote(dir.filePath(QStringLiteral("missing.so"))).error, ENOENT);
    EXPECT_EQ(brisel::readVersionNote(dir.path()).error, EISDIR);
    const auto devNull = brisel::readVersionNote(QStringLiteral("/dev/null"));
    EXPECT_FALSE(devNull.found);
    EXPECT_NE(devNull.error, 0);

    EXPECT_THROW(brisel::raiseOSError(ENOENT), brisel::OSError);
    try {
        brisel::raiseOSError(ENOENT);
    } catch (const brisel::Exception &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("System Error.  Code: %1.\n").arg(ENOENT)));
    }
}

TEST(VersionNote, LoadableLibraryFilesAndTheirSearch)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const quint16 machine = hostMachine();
    struct Case { const char *file; quint16 type; quint16 machine; bool is64; bool loadable; };
    const Case cases[] = {
        {"libBueno.so", 3, machine, sizeof(void *) == 8, true},
        {"libPrograma.so", 2, machine, sizeof(void *) == 8, false},          // an executable
        {"libOtraMaquina.so", 3, quint16(machine + 1), sizeof(void *) == 8, false},
        {"libOtraClase.so", 3, machine, sizeof(void *) != 8, false},
    };
    for (const Case &c : cases) {
        ElfImage img = imageWithNote();
        img.type = c.type;
        img.machine = c.machine;
        img.is64 = c.is64;
        ASSERT_TRUE(img.write(dir.filePath(QString::fromLatin1(c.file))));
    }
    QFile text(dir.filePath(QStringLiteral("libTexto.so")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a library");
    text.close();

    const QString oldFolder = brisel::libraryFolder();
    brisel::setLibraryFolder(dir.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        EXPECT_EQ(brisel::isLoadableLibraryFile(path), c.loadable);
        EXPECT_EQ(brisel::findLibrary(QString::fromLatin1(c.file)), c.loadable ? path : QString());
    }
    EXPECT_FALSE(brisel::isLoadableLibraryFile(text.fileName()));
    EXPECT_TRUE(brisel::findLibrary(QStringLiteral("libTexto.so")).isEmpty());
    EXPECT_TRUE(brisel::findLibrary(QStringLiteral("libNoExiste.so")).isEmpty());

    // Only plain file names are looked up.
    for (const char *name : {"", "../libBueno.so", "/etc/passwd", "sub/libBueno.so", ".libBueno.so", "lib\nBueno.so"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(brisel::findLibrary(QString::fromLatin1(name)).isEmpty());
    }
    brisel::setLibraryFolder(oldFolder);

    // A library this process has loaded is found where it was loaded from.
    const QString libc = brisel::findLibrary(QStringLiteral("libc.so.6"));
    ASSERT_FALSE(libc.isEmpty());
    EXPECT_TRUE(QFileInfo(libc).isAbsolute());
    EXPECT_TRUE(QFileInfo::exists(libc));
}

TEST(VersionNote, VersionedNamesOfInstalledPackages)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An installed package has only its versioned names; the highest version is taken.
    for (const char *name : {"libVersionado.so.1", "libVersionado.so.1.9", "libVersionado.so.1.10.0", "libVersionado.so.bak",
                             "libVersionado.so.2x", "libSoloCopia.so.old"})
        ASSERT_TRUE(imageWithNote().write(dir.filePath(QString::fromLatin1(name))));
    QFile text(dir.filePath(QStringLiteral("libVersionado.so.7")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a library");
    text.close();

    const QString oldFolder = brisel::libraryFolder();
    brisel::setLibraryFolder(dir.path());
    EXPECT_EQ(brisel::findLibrary(QStringLiteral("libVersionado.so")), dir.filePath(QStringLiteral("libVersionado.so.1.10.0")));
    EXPECT_TRUE(brisel::findLibrary(QStringLiteral("libSoloCopia.so")).isEmpty());
    // The bare name, when there is one, is what the loader would take.
    ASSERT_TRUE(imageWithNote().write(dir.filePath(QStringLiteral("libVersionado.so"))));
    EXPECT_EQ(brisel::findLibrary(QStringLiteral("libVersionado.so")), dir.filePath(QStringLiteral("libVersionado.so")));
    brisel::setLibraryFolder(oldFolder);

    // A library this process loaded by its versioned name is found by the bare one.
    const QString cxx = brisel::findLibrary(QStringLiteral("libstdc++.so"));
    ASSERT_FALSE(cxx.isEmpty());
    EXPECT_TRUE(QFileInfo(cxx).fileName().startsWith(u"libstdc++.so.")) << cxx.toStdString();
    EXPECT_TRUE(QFileInfo::exists(cxx));
}
