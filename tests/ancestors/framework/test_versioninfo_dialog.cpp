// Version data of our packages and the linked-libraries dialog.
#include "ancestors/framework/dialogs/DlgDependInfo.h"
#include "ancestors/framework/dialogs/VersionInfo.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/ProductFolders.h"
#include "platform/core/VersionInfo.h"
#include "platform/core/test_versioninfo_elf.h"
#include "platform/data/ClientDataSet.h"
#include "support/Support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#ifndef BRISEL_TEST_PROJECT_VERSION
#error "BRISEL_TEST_PROJECT_VERSION must give the project's version"
#endif

using brisel::test::ElfImage;

namespace {

// Every built package must report this version, passed in at build time; the #error above stops
// the build without it.
const QString kVersion = QStringLiteral(BRISEL_TEST_PROJECT_VERSION);

// Reads the two-byte little-endian value at offset 18 of the running executable's ELF header, the
// machine field, so generated libraries match this host. A fixed value is returned when
// /proc/self/exe cannot be opened.
quint16 hostMachine()
{
    QFile self(QStringLiteral("/proc/self/exe"));
    if (!self.open(QIODevice::ReadOnly))
        return 62;
    const QByteArray h = self.read(20);
    return qFromLittleEndian<quint16>(h.constData() + 18);
}

// A library file for this machine with the given version entries (none: no note at all).
void writeLibrary(const QString &path, const QList<QPair<QByteArray, QByteArray>> &entries)
{
    // The image takes the host machine and a word size that follows the pointer size, so 64-bit
    // builds get 64-bit images.
    ElfImage img;
    img.machine = hostMachine();
    img.is64 = sizeof(void *) == 8;
    // Empty entries leave the note out entirely, which the version reader treats as having no
    // version information.
    if (!entries.isEmpty())
        img.notes = {img.versionNote(entries)};
    // ASSERT_TRUE in a void helper returns only from the helper; the calling test keeps running.
    ASSERT_TRUE(img.write(path));
}

// Opens the file read-write because QFileDevice::setFileTime works on an open file.
void setModified(const QString &path, const QDateTime &when)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

struct Row {
    QString name, folder, version, date;
};

// Walks the dataset from first to eof, leaving the cursor at the end. LIB_NOMB, LIB_FILE, LIB_VERS
// and LIB_FECH map to name, folder, version and date.
QList<Row> rowsOf(brisel::ClientDataSet &cds)
{
    QList<Row> rows;
    for (cds.first(); !cds.eof(); cds.next())
        rows.append({cds.fieldByName(QStringLiteral("LIB_NOMB"))->asString(),
                     cds.fieldByName(QStringLiteral("LIB_FILE"))->asString(),
                     cds.fieldByName(QStringLiteral("LIB_VERS"))->asString(),
                     cds.fieldByName(QStringLiteral("LIB_FECH"))->asString()});
    return rows;
}

} // namespace

TEST(VersionData, BuiltPackagesCarryTheProjectVersion)
{
    // Both packages are located with findLibrary as lib<package>.so. Each must carry the project
    // version as both file and product version, its own name as internal and original name, and
    // its own description.
    const struct { const char *package, *description; } packages[] = {
        {"BriselComponentsRt", "Paquete de componentes en tiempo de ejecución"},
        {"BriselGnNorma", "Ancestro maestro con empresa"},
    };
    for (const auto &[package, description] : packages) {
        SCOPED_TRACE(package);
        const QString file = QStringLiteral("lib%1.so").arg(QLatin1String(package));
        const QString path = brisel::findLibrary(file);
        ASSERT_FALSE(path.isEmpty());
        const TEXEVersionData data = GetEXEVersionData(path);
        EXPECT_EQ(data.FileVersion, kVersion);
        EXPECT_EQ(data.ProductVersion, kVersion);
        EXPECT_EQ(data.InternalName, QLatin1String(package));
        EXPECT_EQ(data.OriginalFileName, file);
        EXPECT_EQ(data.ProductName, QStringLiteral("BRISEL HCM"));
        EXPECT_EQ(data.FileDescription, QString::fromUtf8(description));
        // SpecialBuild stays empty for these packages, while the modification date must be filled.
        EXPECT_TRUE(data.SpecialBuild.isEmpty());
        EXPECT_FALSE(data.DateModified.isEmpty());
    }
}

TEST(VersionData, FailuresAndDates)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString noNote = dir.filePath(QStringLiteral("libSinNota.so"));
    const QString noTranslation = dir.filePath(QStringLiteral("libSinTraduccion.so"));
    const QString good = dir.filePath(QStringLiteral("libBueno.so"));
    // Three generated libraries: one with no note, one with a version entry but no Translation,
    // and a complete one with a Translation and two entries.
    writeLibrary(noNote, {});
    writeLibrary(noTranslation, {{"FileVersion", "1.2"}});
    writeLibrary(good, {{"Translation", "0c0a04b0"}, {"FileVersion", "3.1.4"}, {"CompanyName", "BRISEL"}});

    // No version information, no language block, no file: the operating-system error.
    for (const QString &path : {noNote, noTranslation, dir.filePath(QStringLiteral("libNoExiste.so"))}) {
        // A missing Translation fails just like a missing note or missing file, with an OSError
        // whose class name is EOSError and whose text starts with the system-error prefix.
        SCOPED_TRACE(qPrintable(path));
        try {
            GetEXEVersionData(path);
            ADD_FAILURE() << "no error raised";
        } catch (const brisel::OSError &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("System Error.  Code: ")));
            EXPECT_STREQ(e.className(), "EOSError");
        }
    }

    struct Case { QDateTime when; QString text; };
    // The date is written day/month/year. A time exactly at midnight drops the time part, while
    // one millisecond later shows hours, minutes, seconds and milliseconds joined by colons.
    const Case cases[] = {
        {QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9, 7)), QStringLiteral("07/03/2024 14:05:09:007")},
        {QDateTime(QDate(2023, 12, 31), QTime(0, 0)), QStringLiteral("31/12/2023")},     // midnight: the date only
        {QDateTime(QDate(2023, 12, 31), QTime(0, 0, 0, 1)), QStringLiteral("31/12/2023 00:00:00:001")},
    };
    // The guard restores the format settings when the test ends, so the changed separators do not
    // carry over.
    brisel::test::FormatSettingsGuard settings;
    brisel::formatSettings().dateSeparator = QLatin1Char('-'); // the user's separators do not matter
    brisel::formatSettings().timeSeparator = QLatin1Char('.');
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.text));
        // Each case rewrites the modification time of the same file before reading it again.
        setModified(good, c.when);
        const TEXEVersionData data = GetEXEVersionData(good);
        EXPECT_EQ(data.DateModified, c.text);
        EXPECT_EQ(data.FileVersion, QStringLiteral("3.1.4"));
        EXPECT_EQ(data.CompanyName, QStringLiteral("BRISEL"));
        // Only entries written into the note are filled, and FileDescription was not one of them.
        EXPECT_TRUE(data.FileDescription.isEmpty());
    }
}

TEST(DlgDependInfo, ListsOnlyTheLoadablePackagesInListOrder)
{
    brisel::test::TempProductFolder folder;
    const QString libs = folder.root() + QStringLiteral("/lib");
    ASSERT_TRUE(QDir().mkpath(libs));
    brisel::setLibraryFolder(libs);
    // The list mixes a versioned library, a missing one, a text file with a .so name, one with no
    // note, one named with a ../ path part and one without a Translation.
    folder.writeVersionFile(QStringLiteral("textos.ini"),
                            "[LIBRERIAS]\r\nPaquetes=BrConVersion,BrNoExiste,BrTexto,BrSinNota,../BrFuera,BrSinTraduccion\r\n");

    writeLibrary(libs + QStringLiteral("/libBrConVersion.so"), {{"Translation", "0c0a04b0"}, {"FileVersion", "7.8.9"}});
    setModified(libs + QStringLiteral("/libBrConVersion.so"), QDateTime(QDate(2022, 1, 2), QTime(0, 0)));
    writeLibrary(libs + QStringLiteral("/libBrSinNota.so"), {});
    writeLibrary(libs + QStringLiteral("/libBrSinTraduccion.so"), {{"FileVersion", "1.0"}});
    QFile text(libs + QStringLiteral("/libBrTexto.so"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a library");
    text.close();
    // Placed one level above the library folder, beside the folder rather than in it.
    writeLibrary(folder.root() + QStringLiteral("/libBrFuera.so"), {{"Translation", "0c0a04b0"}});

    const QStringList names = TDlgDependInfo::PackageNames();
    // From index 5 on, the list holds the ini's Paquetes entries exactly as written and in order,
    // even the one with a path part; index 0 is still BriselComponentsDsg.
    ASSERT_GE(names.size(), 5);
    EXPECT_EQ(names.first(), QStringLiteral("BriselComponentsDsg"));
    EXPECT_EQ(names.mid(5), QStringList({"BrConVersion", "BrNoExiste", "BrTexto", "BrSinNota", "../BrFuera", "BrSinTraduccion"}));

    QWidget owner;
    TDlgDependInfo dlg(&owner);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Librerías Vinculadas"));
    dlg.show(); // FormShow fills the list
    const QList<Row> rows = rowsOf(*dlg.cdsMain());
    dlg.close();

    // Rows follow the list order; our own packages are found where they were loaded from.
    QStringList listed;
    for (const Row &r : rows)
        listed << r.name;
    // The expected order is the package list, mapped to file names and filtered to the rows
    // present. This checks ordering without fixing which packages load.
    QStringList expectedOrder;
    for (const QString &n : names)
        if (listed.contains(TDlgDependInfo::PackageFileName(n)))
            expectedOrder << TDlgDependInfo::PackageFileName(n);
    EXPECT_EQ(listed, expectedOrder);
    for (const char *own : {"libBriselComponentsRt.so", "libBriselGnNorma.so"}) {
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const Row &r) { return r.name == QLatin1String(own); });
        ASSERT_NE(it, rows.end()) << own;
        EXPECT_EQ(it->version, kVersion);
        // The folder column ends with a slash, so folder plus name is the full path of the loaded
        // file.
        EXPECT_TRUE(it->folder.endsWith(QLatin1Char('/')));
        EXPECT_TRUE(QFileInfo::exists(it->folder + it->name));
    }

    // The siblings: loadable ones only; without version information the row has no version or date.
    QList<Row> siblings;
    // Names starting with libBr but not libBrisel pick out the libraries generated above.
    for (const Row &r : rows)
        if (r.name.startsWith(QStringLiteral("libBr")) && !r.name.startsWith(QStringLiteral("libBrisel")))
            siblings << r;
    // Three remain; the missing file and the plain-text file are not loadable and get no row.
    ASSERT_EQ(siblings.size(), 3);
    EXPECT_EQ(siblings[0].name, QStringLiteral("libBrConVersion.so"));
    EXPECT_EQ(siblings[0].folder, libs + QLatin1Char('/'));
    EXPECT_EQ(siblings[0].version, QStringLiteral("7.8.9"));
    // The midnight modification time shows as the date only.
    EXPECT_EQ(siblings[0].date, QStringLiteral("02/01/2022"));
    for (int i : {1, 2}) {
        EXPECT_EQ(siblings[i].folder, libs + QLatin1Char('/'));
        EXPECT_TRUE(siblings[i].version.isEmpty());
        EXPECT_TRUE(siblings[i].date.isEmpty());
    }
    EXPECT_EQ(siblings[1].name, QStringLiteral("libBrSinNota.so"));
    EXPECT_EQ(siblings[2].name, QStringLiteral("libBrSinTraduccion.so"));

    // Showing again lists the same rows, not twice as many.
    dlg.show();
    EXPECT_EQ(rowsOf(*dlg.cdsMain()).size(), rows.size());
    dlg.close();
}

TEST(DlgDependInfo, InstalledPackagesCarryOnlyVersionedNames)
{
    brisel::test::TempProductFolder folder;
    const QString libs = folder.root() + QStringLiteral("/lib");
    ASSERT_TRUE(QDir().mkpath(libs));
    const QString oldFolder = brisel::libraryFolder();
    brisel::setLibraryFolder(libs);
    folder.writeVersionFile(QStringLiteral("textos.ini"), "[LIBRERIAS]\r\nPaquetes=BrInstalado\r\n");
    // Only the versioned file libBrInstalado.so.1 exists, with no unversioned name beside it.
    writeLibrary(libs + QStringLiteral("/libBrInstalado.so.1"), {{"Translation", "0c0a04b0"}, {"FileVersion", "2.0.1"}});

    // Asked by the unversioned name, the lookup still finds the .so.1 file. It reports the name it
    // was asked for, the library folder and the version from the note.
    const TDependInfo info = TDlgDependInfo::getLibraryInfo(QStringLiteral("libBrInstalado.so"));
    EXPECT_EQ(info.FileName, QStringLiteral("libBrInstalado.so"));
    EXPECT_EQ(info.Ruta, libs + QLatin1Char('/'));
    EXPECT_EQ(info.Version, QStringLiteral("2.0.1"));

    // Our own packages, loaded by their sonames, are listed too.
    TDlgDependInfo dlg;
    dlg.show();
    QStringList listed;
    for (const Row &r : rowsOf(*dlg.cdsMain()))
        listed << r.name;
    dlg.close();
    EXPECT_TRUE(listed.contains(u"libBrInstalado.so")) << listed.join(u',').toStdString();
    EXPECT_TRUE(listed.contains(u"libBriselGnNorma.so")) << listed.join(u',').toStdString();
    // Puts the library folder back so later tests see the original one.
    brisel::setLibraryFolder(oldFolder);
}

TEST(DlgDependInfo, GridColumnsAndDefaultSiblings)
{
    brisel::test::TempProductFolder folder; // no textos.ini
    // Without textos.ini the list is just the seven built-in packages.
    const QStringList names = TDlgDependInfo::PackageNames();
    EXPECT_EQ(names, QStringList({"BriselComponentsDsg", "BriselComponentsRt", "BriselGnNorma", "BriselGnNrmse",
                                  "BriselGnProce", "BriselGnPse50", "BriselParaRep"}));
    // A package name becomes its file name as lib<name>.so.
    EXPECT_EQ(TDlgDependInfo::PackageFileName(QStringLiteral("BriselGnNorma")), QStringLiteral("libBriselGnNorma.so"));

    TDlgDependInfo dlg;
    QTableView *grid = dlg.DbgMain();
    ASSERT_NE(grid, nullptr);
    // The grid is read-only, with four columns whose labels and default pixel widths are fixed.
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    ASSERT_EQ(grid->model()->columnCount(), 4);
    const struct { const char *label; int width; } columns[] = {{"Nombre", 140}, {"Ruta", 205}, {"Versión", 78}, {"Fecha", 147}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(grid->model()->headerData(i, Qt::Horizontal).toString(), QString::fromUtf8(columns[i].label));
        EXPECT_EQ(grid->horizontalHeader()->sectionSize(i), columns[i].width);
    }
    // LIB_FILE, the folder column, is 1024 wide.
    EXPECT_EQ(dlg.cdsMain()->fieldByName(QStringLiteral("LIB_FILE"))->size(), 1024);
}

TEST(DlgDependInfo, InicCdsKeepsAPersistentDatasetInAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TDlgDependInfo dlg;
    brisel::ClientDataSet &cds = *dlg.cdsMain();

    // A missing file is written empty first, then read.
    const QString file = dir.filePath(QStringLiteral("lista.xml"));
    // InicCds takes the dataset, a persist flag and a file. With persist on and no file, the file
    // is created empty and then loaded, leaving an active dataset with no rows.
    dlg.InicCds(cds, true, file);
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(cds.active());
    EXPECT_EQ(cds.recordCount(), 0);

    // Rows of an existing file are loaded; with no persist flag the dataset starts empty again.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file's metadata declares only LIB_NOMB, yet rowsOf reads LIB_VERS as 1.0, and the UTF-8
    // accent in the second name must come through intact.
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
            "<FIELD attrname=\"LIB_NOMB\" fieldtype=\"string\" WIDTH=\"255\"/></FIELDS></METADATA><ROWDATA>"
            "<ROW LIB_NOMB=\"libUno.so\" LIB_VERS=\"1.0\"/><ROW LIB_NOMB=\"libDós.so\"/></ROWDATA></DATAPACKET>");
    f.close();
    dlg.InicCds(cds, true, file);
    const QList<Row> rows = rowsOf(cds);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].name, QStringLiteral("libUno.so"));
    EXPECT_EQ(rows[0].version, QStringLiteral("1.0"));
    EXPECT_EQ(rows[1].name, QStringLiteral("libDós.so"));
    // With persist off the dataset is emptied, even though the file still holds two rows.
    dlg.InicCds(cds, false, file);
    EXPECT_EQ(cds.recordCount(), 0);
}

TEST(DlgDependInfo, ALongLibraryNameShowsWhole)
{
    brisel::test::TempProductFolder folder;
    const QString libs = folder.root() + QStringLiteral("/lib");
    ASSERT_TRUE(QDir().mkpath(libs));
    const QString oldFolder = brisel::libraryFolder();
    brisel::setLibraryFolder(libs);
    // The name is long enough that its file name needs more than the 140-pixel default of the name
    // column.
    const QString name = QStringLiteral("BrLiquidacionDeNominaYPrestacionesSocialesDelPersonal");
    folder.writeVersionFile(QStringLiteral("textos.ini"), QStringLiteral("[LIBRERIAS]\r\nPaquetes=%1\r\n").arg(name).toLatin1());
    writeLibrary(libs + QLatin1Char('/') + TDlgDependInfo::PackageFileName(name), {{"Translation", "0c0a04b0"}, {"FileVersion", "1.0"}});

    TDlgDependInfo dlg;
    dlg.show();
    QTableView *grid = dlg.DbgMain();
    // Width is measured with the grid's own font. The name column must grow to at least this,
    // while the others keep their default widths.
    const int needed = grid->fontMetrics().horizontalAdvance(TDlgDependInfo::PackageFileName(name));
    EXPECT_GT(needed, 140);
    EXPECT_GE(grid->horizontalHeader()->sectionSize(0), needed);
    EXPECT_EQ(grid->horizontalHeader()->sectionSize(2), 78); // the others keep their widths
    dlg.close();
    brisel::setLibraryFolder(oldFolder);
}

TEST(DlgDependInfo, ALongFolderShowsWholeWithItsTooltip)
{
    brisel::test::TempProductFolder folder;
    // A deep folder with accented words, whose width exceeds the 205-pixel default of the folder
    // column.
    const QString libs = folder.root()
        + QStringLiteral("/Aplicaciones Corporativas/Recursos Humanos y Nómina/Librerías Compartidas del Sistema/Versión Vigente");
    ASSERT_TRUE(QDir().mkpath(libs));
    const QString oldFolder = brisel::libraryFolder();
    brisel::setLibraryFolder(libs);
    folder.writeVersionFile(QStringLiteral("textos.ini"), "[LIBRERIAS]\r\nPaquetes=BrLejano\r\n");
    writeLibrary(libs + QStringLiteral("/libBrLejano.so"), {{"Translation", "0c0a04b0"}, {"FileVersion", "1.0"}});

    TDlgDependInfo dlg;
    dlg.show();
    QTableView *grid = dlg.DbgMain();
    const QString ruta = TDlgDependInfo::getLibraryInfo(QStringLiteral("libBrLejano.so")).Ruta;
    ASSERT_FALSE(ruta.isEmpty());
    // Finds the row whose folder cell equals the library's folder; the last match wins, and -1
    // means none matched.
    int row = -1;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (grid->model()->index(r, 1).data().toString() == ruta)
            row = r;
    ASSERT_GE(row, 0);
    const int needed = grid->fontMetrics().horizontalAdvance(ruta);
    EXPECT_GT(needed, 205);
    EXPECT_GE(grid->horizontalHeader()->sectionSize(1), needed);
    // The cell's tooltip repeats the full folder.
    EXPECT_EQ(grid->model()->index(row, 1).data(Qt::ToolTipRole).toString(), ruta);
    // Wider than the window: the grid scrolls sideways to reach the version and the date.
    QCoreApplication::processEvents();
    EXPECT_GT(grid->horizontalScrollBar()->maximum(), 0);
    dlg.close();
    brisel::setLibraryFolder(oldFolder);
}
