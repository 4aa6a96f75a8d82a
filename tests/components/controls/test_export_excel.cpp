// The workbook export: refusals, limits, formats, blocks, the typed file read back by a spreadsheet
// reader, and the text route with its file chooser.
#include "components/controls/FrmEspera.h"
#include "components/controls/ScExcelExport.h"
#include "platform/core/Clock.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/RegistryStore.h"
#include "platform/core/Shell.h"
#include "platform/data/ClientDataSet.h"
#include "platform/office/WorkbookWriter.h"
#include "support/Support.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QLabel>
#include <QTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brisel;
using brisel::test::FormatSettingsGuard;
using brisel::test::ScriptedDialogs;
using brisel::test::TempProductFolder;

namespace {

// Answers whether the desktop has a spreadsheet program, and records what it was asked to open.
class FakeShell : public ShellService {
public:
    // This is what hasProgramFor answers. False sends the export down the text route.
    bool program = true;
    QStringList opened;
    // Counts hasProgramFor calls. The refusal test uses it to show that the checks ran before the
    // desktop was asked.
    int asked = 0;
    bool openDocument(const QString &path) override
    {
        opened << path;
        return true;
    }
    bool startProgram(const QString &, const QStringList &, const QString &) override { return false; }
    bool hasProgramFor(const QString &mime) override
    {
        ++asked;
        EXPECT_EQ(mime, TscExcelExport::xlsxMimeType());
        return program;
    }
};

// What the typed route handed to the writer.
struct Recording {
    QString sheet;
    QStringList formats;
    // Maps a column to its width, only for columns the exporter sized.
    QMap<int, double> widths;
    // Each written block as an A1-style range, for example "A2:C21".
    QStringList ranges;
    QList<QVariantList> rows;     ///< values of every written row, in order
    QList<QList<int>> rowFormats; ///< format ids of every written row
    bool closed = false;
};

class RecordingWriter : public office::WorkbookWriter {
public:
    explicit RecordingWriter(Recording &r) : m_r(r) {}
    void addSheet(const QString &name) override { m_r.sheet = name; }
    // Each distinct format gets the index where it first appeared. The same text always maps to
    // the same id, and formats[id] gives the text back.
    int numberFormat(const QString &format) override
    {
        if (!m_r.formats.contains(format))
            m_r.formats << format;
        return int(m_r.formats.indexOf(format));
    }
    void setColumnWidth(int column, double width) override
    {
        // Throwing past kMaxColumnWidth makes an over-wide column fail the export instead of being
        // recorded.
        if (width > office::kMaxColumnWidth)
            throw Exception("ancho");
        m_r.widths[column] = width;
    }
    void writeBlock(int top, int left, const office::CellBlock &b) override
    {
        // Builds the range from the top-left corner to the bottom-right. With left 1 and top 2, a
        // block of 20 rows and 3 columns gives "A2:C21".
        m_r.ranges << office::columnName(left) + QString::number(top) + u':' + office::columnName(left + b.columns() - 1)
                + QString::number(top + b.rows() - 1);
        for (int r = 0; r < b.rows(); ++r) {
            QVariantList values;
            QList<int> formats;
            for (int c = 0; c < b.columns(); ++c) {
                values << b.at(r, c).value;
                formats << b.at(r, c).format;
            }
            m_r.rows << values;
            m_r.rowFormats << formats;
        }
    }
    void close() override { m_r.closed = true; }

private:
    Recording &m_r;
};

// A test that holds one of these gets the fake shell and the recording writer installed, and both
// are reverted when it is destroyed.
struct ExportFixture {
    FormatSettingsGuard settings;
    TempProductFolder product;
    std::shared_ptr<FakeShell> fakeShell = std::make_shared<FakeShell>();
    std::shared_ptr<ShellService> previousShell;
    Recording recording;
    QTemporaryDir dir;

    ExportFixture()
    {
        previousShell = setShellService(fakeShell);
        // Every writer the exporter makes records into this fixture's Recording; the path argument
        // is ignored.
        TscExcelExport::setWriterFactory([this](const QString &) { return std::make_unique<RecordingWriter>(recording); });
    }
    ~ExportFixture()
    {
        TscExcelExport::setWriterFactory({});
        setShellService(previousShell);
    }
    // Clearing the factory lets the exporter use its own writer, so a real file is written.
    void useRealWriter() { TscExcelExport::setWriterFactory({}); }
};

// A dataset of `records` rows with the fields given as (name, type, size).
std::unique_ptr<ClientDataSet> makeDataSet(const QList<std::tuple<QString, FieldType, int>> &fields, int records,
                                           const std::function<QVariantList(int)> &row)
{
    auto ds = std::make_unique<ClientDataSet>();
    ds->setObjectName("QryEmpleados");
    for (const auto &[name, type, size] : fields)
        ds->fieldDefs().add(name, type, size);
    ds->createDataSet();
    // Records are numbered from 1, and that number is passed to row.
    for (int i = 1; i <= records; ++i)
        ds->appendRecord(row(i));
    ds->first();
    return ds;
}

// Row i holds COD_EMPL i, NOM_EMPL "E" followed by i, and SAL_BASI 100·i, so row 21 is {21, "E21",
// 2100.0}.
std::unique_ptr<ClientDataSet> threeFields(int records)
{
    return makeDataSet({{"COD_EMPL", FieldType::Integer, 0}, {"NOM_EMPL", FieldType::String, 20}, {"SAL_BASI", FieldType::Float, 0}},
                       records, [](int i) { return QVariantList{i, QStringLiteral("E%1").arg(i), 100.0 * i}; });
}

// Returns the message of the Exception thrown, or an empty string when the export finishes. Every
// call passes 100 and "$".
QString exportError(TscExcelExport &e)
{
    try {
        e.ExportDataSet(100, "$");
    } catch (const Exception &ex) {
        return ex.message();
    }
    return {};
}

} // namespace

TEST(ExcelExportRefusals, AreRaisedInOrderBeforeAnythingShows)
{
    ExportFixture fx;
    TscExcelExport e;
    // The checks run in this order: dataset, field list, records, binary fields. Each step fixes
    // the refusal before it.
    EXPECT_EQ(exportError(e), "Propiedad Dataset no ha sido asignada.");
    auto empty = threeFields(0);
    e.setDataset(empty.get());
    EXPECT_EQ(exportError(e), "Los campos a Exportar no han sido asignados.");
    e.setCampos({"COD_EMPL"});
    EXPECT_EQ(exportError(e), "La consulta no contiene registros para exportar.");

    // Each binary type is refused even though its value is NULL.
    const FieldType binaries[] = {FieldType::Blob, FieldType::Graphic, FieldType::Bytes};
    for (FieldType t : binaries) {
        auto ds = makeDataSet({{"COD_EMPL", FieldType::Integer, 0}, {"FOT_EMPL", t, 10}}, 1,
                              [](int i) { return QVariantList{i, QVariant()}; });
        e.setDataset(ds.get());
        e.setCampos({"COD_EMPL", "FOT_EMPL"});
        EXPECT_EQ(exportError(e), "La consulta tiene campos Binarios los cuales no pueden ser exportados a MS Excel.\rValide por favor.")
            << fieldTypeName(t).toStdString();
    }
    // A memo passes the refusal.
    auto memo = makeDataSet({{"OBS_EMPL", FieldType::Memo, 0}}, 1, [](int) { return QVariantList{QStringLiteral("nota")}; });
    e.setDataset(memo.get());
    e.setCampos({"OBS_EMPL"});
    // The memo export finishes, so there is no message.
    EXPECT_EQ(exportError(e), QString());
    // The single question came from the memo export. None of the refusals before it asked
    // anything.
    EXPECT_EQ(fx.fakeShell->asked, 1); // the refusals asked nothing of the desktop
    EXPECT_EQ(FrmEspera, nullptr);
}

TEST(ExcelExportTyped, WritesBlocksOfTwentyRowsAndGivesTheDataSetBack)
{
    ExportFixture fx;
    auto ds = threeFields(21);
    int beforeScrolls = 0;
    // Counts before-scroll calls. Zero is expected: the export walks the dataset without firing
    // this handler.
    ds->beforeScroll().set([&](DataSet &) { ++beforeScrolls; });
    TscExcelExport e;
    e.setDataset(ds.get());
    e.setCampos({"COD_EMPL", "NOM_EMPL", "SAL_BASI"});
    e.setFileName(fx.dir.filePath("bloques.xlsx"));
    e.setShowExcelAfterExport(false);
    e.ExportDataSet();
    // 21 records give a title block, then a block of 20 records (rows 2 to 21), then 1 record (row
    // 22).
    EXPECT_EQ(fx.recording.ranges, QStringList({"A1:C1", "A2:C21", "A22:C22"}));
    EXPECT_EQ(fx.recording.sheet, "Brisel - QryEmpleados");
    EXPECT_TRUE(fx.recording.closed);
    // Index 21 is the last record, because index 0 is the title row.
    EXPECT_EQ(fx.recording.rows.value(21), QVariantList({21, "E21", 2100.0}));
    EXPECT_EQ(beforeScrolls, 0);
    EXPECT_TRUE(ds->beforeScroll().isAssigned());
    EXPECT_FALSE(ds->controlsDisabled());
    // The walk ends at eof, and the cursor is not moved back.
    EXPECT_TRUE(ds->eof());
    EXPECT_TRUE(fx.fakeShell->opened.isEmpty());
    EXPECT_EQ(FrmEspera, nullptr);
}

TEST(ExcelExportTyped, ABlankFileNameWritesAPrivateFileAndShowsIt)
{
    ExportFixture fx;
    fx.useRealWriter();
    auto ds = threeFields(2);
    TscExcelExport e;
    e.setDataset(ds.get());
    e.setCampos({"NOM_EMPL"});
    e.setShowExcelAfterExport(false); // a blank name shows the workbook all the same
    e.ExportDataSet();
    ASSERT_EQ(fx.fakeShell->opened.size(), 1);
    EXPECT_TRUE(fx.fakeShell->opened[0].endsWith(".xlsx"));
    EXPECT_TRUE(QFile::exists(fx.fakeShell->opened[0]));
    // The private file's path is not stored in FileName.
    EXPECT_TRUE(e.FileName().isEmpty());
}

TEST(ExcelExportLimits, VersionsFromTheRegistryStore)
{
    ExportFixture fx;
    // With no version key in the registry store, the answer is 99.
    EXPECT_EQ(TscExcelExport::ExcelVersion(), 99);
    RegistryStore::currentUser().writeString("Software\\Microsoft\\Office\\9.0\\Excel", "x", "1");
    EXPECT_EQ(TscExcelExport::ExcelVersion(), 9);
    RegistryStore::currentUser().writeString("Software\\Microsoft\\Office\\11.0\\Excel", "x", "1");
    // With both 9.0 and 11.0 present, the higher one, 11, is returned.
    EXPECT_EQ(TscExcelExport::ExcelVersion(), 11);
    struct Case {
        int version, rows, cols, text;
    };
    // Each case gives a version, its row limit, its column limit and its text length limit.
    // Versions 12 and 99 share the larger grid.
    const Case cases[] = {{8, 65536, 256, 910}, {9, 65536, 256, 99999}, {11, 65536, 256, 910}, {12, 1048576, 16384, 99999}, {99, 1048576, 16384, 99999}};
    for (const Case &c : cases) {
        const RecRestriccionesExcel r = TscExcelExport::restrictionsFor(c.version);
        EXPECT_EQ(r.MaxNumRows, c.rows) << c.version;
        EXPECT_EQ(r.MaxNumCols, c.cols) << c.version;
        EXPECT_EQ(r.MaxStringLength, c.text) << c.version;
    }
    TscExcelExport e;
    e.setRestrictions(TscExcelExport::restrictionsFor(11));
    // Column numbers start at 1 and map to letters in base 26 with no zero: 27 is "AA" and 256 is
    // "IV". 257 is past the 256 columns of version 11, so it throws.
    EXPECT_EQ(e.ColumnLetters(1), "A");
    EXPECT_EQ(e.ColumnLetters(27), "AA");
    EXPECT_EQ(e.ColumnLetters(256), "IV");
    EXPECT_THROW(e.ColumnLetters(257), EMaxColumnsReached);
    e.setRestrictions(TscExcelExport::restrictionsFor(99));
    EXPECT_EQ(e.ColumnLetters(702), "ZZ");
    // Under version 99, 702 is the last two-letter name and 703 moves to three letters.
    EXPECT_EQ(e.ColumnLetters(703), "AAA");
}

TEST(ExcelExportLimits, Column257UnderVersion11FailsWrappedAndLeavesNoFile)
{
    ExportFixture fx;
    fx.useRealWriter();
    // With version 11 in the registry store, the 256-column limit applies to these 257 fields.
    RegistryStore::currentUser().writeString("Software\\Microsoft\\Office\\11.0\\Excel", "x", "1");
    QList<std::tuple<QString, FieldType, int>> fields;
    QStringList names;
    for (int i = 1; i <= 257; ++i) {
        fields << std::make_tuple(QStringLiteral("C%1").arg(i), FieldType::Integer, 0);
        names << QStringLiteral("C%1").arg(i);
    }
    auto ds = makeDataSet(fields, 1, [](int) { return QVariantList(); });
    ds->beforeScroll().set([](DataSet &) {});
    TscExcelExport e;
    e.setDataset(ds.get());
    e.setCampos(names);
    e.setFileName(fx.dir.filePath("anchas.xlsx"));
    // The limit error is wrapped in the general export message, and no partial file is left in the
    // folder.
    EXPECT_EQ(exportError(e), "Se produjo un error durante la exportación: El número máximo de columnas (256) ha sido alcanzado.");
    EXPECT_TRUE(QDir(fx.dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(ds->beforeScroll().isAssigned());
    EXPECT_FALSE(ds->controlsDisabled());
    EXPECT_EQ(FrmEspera, nullptr);
}

TEST(ExcelExportLimits, TheTitleRowCountsAgainstTheRowLimit)
{
    ExportFixture fx;
    auto ds = threeFields(3);
    ds->afterScroll().set([](DataSet &) {});
    TscExcelExport e;
    e.setDataset(ds.get());
    e.setCampos({"COD_EMPL"});
    e.setFileName(fx.dir.filePath("filas.xlsx"));
    e.setShowExcelAfterExport(false);
    // A sheet of 3 rows holds the title and 2 records.
    TscExcelExport::setWriterFactory([&](const QString &) {
        e.setRestrictions({3, 256, 910});
        return std::make_unique<RecordingWriter>(fx.recording);
    });
    RegistryStore::currentUser().writeString("Software\\Microsoft\\Office\\16.0\\Excel", "x", "1");
    // Three records plus the title need four rows, one more than the limit of three.
    EXPECT_EQ(exportError(e), "Se produjo un error durante la exportación: Se ha sobrepasado la cantidad de registros permitidos para la versión de Excel.");
    EXPECT_TRUE(ds->afterScroll().isAssigned());
    EXPECT_FALSE(ds->controlsDisabled());
}

TEST(ExcelExportFormats, NumberSeparatorsAndCurrencySymbols)
{
    FormatSettings comma = FormatSettings::invariant();
    // Comma decimals with dot thousands, to show the separators being swapped in the format text.
    comma.decimalSeparator = u',';
    comma.thousandSeparator = u'.';
    const FormatSettings plain = FormatSettings::invariant(); // "$", "." decimals
    struct Case {
        const char *format, *symbol;
        bool commaLocale;
        const char *expected;
    };
    // Each case gives the format, the currency symbol, which locale to use, and the expected
    // result. A leading "$" becomes the symbol in [$...] brackets, and a bracketed symbol already
    // in the format is kept.
    const Case cases[] = {
        {"#,##0.00", "$", true, "#.##0,00"},
        {"#,##0.00", "$", false, "#,##0.00"},
        {"$ #,##0.00", "US$", false, "[$US$] #,##0.00"},
        {"$ #,##0.00", "US$", true, "[$US$] #.##0,00"}, // the swap reaches the end of the longer text
        {"$ #,##0.00", "$", false, "[$$] #,##0.00"},
        {"$ #,##0.00", "", false, "[$$] #,##0.00"},     // a blank symbol is the locale's
        {"[$EUR] #,##0.00", "US$", false, "[$EUR] #,##0.00"},
        {"0", "US$", false, "0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TscExcelExport::SetNumberSeparator(c.format, c.symbol, c.commaLocale ? comma : plain), QString::fromUtf8(c.expected))
            << c.format << " / " << c.symbol;
}

TEST(ExcelExportFormats, DateCodesAreReplacedInOnePass)
{
    const FormatSettings fs = FormatSettings::invariant();
    ExcelDateCodes german;
    german.hour = "h";
    german.minute = "m";
    german.second = "s";
    german.year = "J";
    german.month = "M";
    german.day = "T";
    german.dateSeparator = ".";
    struct Case {
        const char *format;
        bool localised;
        const char *expected;
    };
    // nn becomes mm for minutes, AMPM and am/pm become AM/PM, and zzz becomes 000. With the German
    // codes, only day, month, year and the separator change, and single-quoted literals become
    // double-quoted.
    const Case cases[] = {
        {"dd/mm/yyyy", false, "dd/mm/yyyy"},
        {"dd/mm/yyyy hh:nn:ss", false, "dd/mm/yyyy hh:mm:ss"},
        {"hh:nn AMPM", false, "hh:mm AM/PM"},
        {"h:nn am/pm", false, "h:mm AM/PM"},
        {"hh:nn:ss.zzz", false, "hh:mm:ss.000"},
        {"dd/mm/yyyy hh:nn", true, "TT.MM.JJJJ hh:mm"}, // minutes stay minutes, never months
        {"hh:mm", true, "hh:mm"},                       // "mm" after the hour is the minutes
        {"d 'de' mmmm", true, "T \"de\" MMMM"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TscExcelExport::GetDateTimeFormat(QString::fromUtf8(c.format), c.localised ? german : ExcelDateCodes{}, fs),
                  QString::fromUtf8(c.expected))
            << c.format;
}

TEST(ExcelExportFormats, ColumnFormatsByFieldKind)
{
    ExportFixture fx;
    auto ds = makeDataSet({{"COD_EMPL", FieldType::Float, 0},
                           {"SAL_BASI", FieldType::Currency, 0},
                           {"VAL_HORA", FieldType::Float, 0},
                           {"VAL_DIAS", FieldType::Float, 0},
                           {"NUM_DOCU", FieldType::Float, 0},
                           {"NUM_HIJO", FieldType::Integer, 0},
                           {"NOM_EMPL", FieldType::String, 40},
                           {"FEC_INGR", FieldType::Date, 0},
                           {"HOR_ENTR", FieldType::Time, 0},
                           {"FEC_MODI", FieldType::DateTime, 0},
                           {"IND_ACTI", FieldType::Boolean, 0}},
                          2, [](int i) {
                              // Row 1's FEC_MODI has a time of day, and row 2's is midnight.
                              // NOM_EMPL is padded with spaces to show trimming.
                              return QVariantList{12345678.0, 1500.5, 10.25, 3.0, 99.0, 2, QStringLiteral("  ANA  "), QDate(2020, 1, i),
                                                  QTime(8, 30), i == 1 ? QDateTime(QDate(2020, 1, 1), QTime(10, 15)) : QDate(2020, 1, 2).startOfDay(), true};
                          });
    ds->fieldByName("VAL_HORA")->setDisplayFormat("#,##0.000");
    ds->fieldByName("NUM_DOCU")->setDisplayLabel("Identificación");
    TscExcelExport e;
    e.setDataset(ds.get());
    e.setCampos(ds->fieldNames());
    e.setFileName(fx.dir.filePath("formatos.xlsx"));
    e.setShowExcelAfterExport(false);
    e.ExportDataSet(2, "US$");
    // Gives the format text of a written cell by row and column, or an empty string when no format
    // id is found.
    const auto formatOf = [&](int row, int col) {
        const int id = fx.recording.rowFormats.value(row).value(col, -1);
        return id < 0 ? QString() : fx.recording.formats.value(id);
    };
    // Expected formats in field order. A display format wins over the default, the currency gets
    // its bracketed symbol, the string gets "@", and the boolean gets no format text.
    const QStringList expected = {"0", "[$US$] #,##0.00", "#,##0.000", "#,##0.00", "0", "0", "@", "dd/mm/yyyy", "hh:mm:ss", "dd/mm/yyyy hh:mm:ss", ""};
    for (int c = 0; c < expected.size(); ++c)
        EXPECT_EQ(formatOf(1, c), expected[c]) << ds->field(c)->fieldName().toStdString();
    // A date-time column without a format of its own decides per cell.
    EXPECT_EQ(formatOf(2, 9), "dd/mm/yyyy");
    // A process locale without a currency (C) still writes the company's symbol.
    formatSettings().currencyString.clear();
    // The recording is emptied so the second export's rows start again at index 0.
    fx.recording = {};
    e.ExportDataSet(2, "US$");
    EXPECT_EQ(formatOf(1, 1), "[$US$] #,##0.00");
    formatSettings().currencyString = "$";
    // The header row uses NUM_DOCU's display label.
    EXPECT_EQ(fx.recording.rows[0][4], "Identificación");
    // The padded string is written trimmed.
    EXPECT_EQ(fx.recording.rows[1][6], "ANA");
    EXPECT_EQ(fx.recording.rows[1][10], true);
    // Only column 7 is sized. That is NOM_EMPL counted from 1, and it takes its field size of 40.
    EXPECT_EQ(fx.recording.widths, (QMap<int, double>{{7, 40.0}}));
}

// ---------------------------------------------------------------- read back by a spreadsheet reader

namespace {

// Opens the workbook named by the first argument and walks the first sheet's non-empty cells. It
// prints JSON with the sheet names and, for each cell, its reference, value, full string length,
// data type and number format. Dates are printed as ISO text and strings are cut to 40 characters.
// The column widths that are set are printed too.
const char *kReader = R"PY(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
cells = []
for row in ws.iter_rows():
    for c in row:
        if c.value is None:
            continue
        v = c.value.isoformat() if hasattr(c.value, 'isoformat') else c.value
        cells.append({'ref': c.coordinate, 'value': v if not isinstance(v, str) else v[:40], 'len': len(v) if isinstance(v, str) else 0,
                      'type': c.data_type, 'format': c.number_format})
widths = {k: v.width for k, v in ws.column_dimensions.items() if v.width}
print(json.dumps({'sheets': wb.sheetnames, 'cells': cells, 'widths': widths}))
)PY";

// The interpreter that has the spreadsheet reader (the system's, where another one comes first on
// the path); empty when none has it.
QString readerPython()
{
    // The search runs once, and the static keeps its result, including an empty one.
    static const QString found = [] {
        for (const QString &candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            QProcess p;
            p.start(candidate, {"-c", "import openpyxl"});
            // A candidate counts only if importing openpyxl ends normally with exit code 0 within
            // 30 seconds.
            if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
                return candidate;
        }
        return QString();
    }();
    return found;
}

bool readerAvailable()
{
    return !readerPython().isEmpty();
}

// The workbook as the reader sees it.
QJsonObject readBack(const QString &file)
{
    QProcess p;
    p.start(readerPython(), {"-c", QString::fromUtf8(kReader), file});
    // A timeout or a non-zero exit records a failure and returns an empty object, so every later
    // lookup finds nothing.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "reader failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Indexes cells by reference such as "B2". A reference missing from the map was an empty cell in
// the sheet.
QMap<QString, QJsonObject> cellsByRef(const QJsonObject &book)
{
    QMap<QString, QJsonObject> m;
    for (const QJsonValue &v : book["cells"].toArray())
        m[v.toObject()["ref"].toString()] = v.toObject();
    return m;
}

} // namespace

TEST(ExcelExportFile, TypedWorkbookReadBackCellByCell)
{
    if (!readerAvailable())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    ExportFixture fx;
    fx.useRealWriter();
    auto ds = makeDataSet({{"COD_EMPL", FieldType::Float, 0},
                           {"SAL_BASI", FieldType::Currency, 0},
                           {"NUM_DOCU", FieldType::Float, 0},
                           {"VAL_HORA", FieldType::Float, 0},
                           {"NOM_EMPL", FieldType::String, 40},
                           {"OBS_EMPL", FieldType::Memo, 0},
                           {"FEC_INGR", FieldType::Date, 0},
                           {"FEC_MODI", FieldType::DateTime, 0}},
                          2, [](int i) {
                              // Row 1 holds 12345679.0 and 1500.5, and row 2's salary is NULL. The
                              // memo is 35000 characters long, and the read-back expects it cut to
                              // 30000.
                              return QVariantList{12345678.0 + i, i == 1 ? QVariant(1500.5) : QVariant(), 79000000.0, 7.125,
                                                  QStringLiteral("ANA"), QString(35000, u'x'), QDate(2020, 1, 31),
                                                  i == 1 ? QDateTime(QDate(2020, 1, 1), QTime(10, 15, 30)) : QDate(2020, 1, 2).startOfDay()};
                          });
    ds->fieldByName("NUM_DOCU")->setDisplayLabel("Identificación");
    ds->fieldByName("VAL_HORA")->setDisplayFormat("#,##0.000");
    const QString file = fx.dir.filePath("empleados.xlsx");
    TscExcelExport e;
    e.setDataset(ds.get());
    e.setCampos(ds->fieldNames());
    e.setFileName(file);
    e.setShowExcelAfterExport(false);
    e.ExportDataSet(2, "US$");
    const QJsonObject book = readBack(file);
    EXPECT_EQ(book["sheets"].toArray(), QJsonArray({"Brisel - QryEmpleados"}));
    const auto cells = cellsByRef(book);
    struct Expect {
        const char *ref;
        QVariant value;
        const char *type, *format;
    };
    const Expect expected[] = {
        {"A1", "COD_EMPL", "s", "General"},
        {"C1", "Identificación", "s", "General"},
        {"A2", 12345679.0, "n", "0"},
        {"B2", 1500.5, "n", "[$US$] #,##0.00"},
        {"C2", 79000000.0, "n", "0"},
        {"D2", 7.125, "n", "#,##0.000"},
        {"E2", "ANA", "s", "@"},
        {"G2", "2020-01-31T00:00:00", "d", "dd/mm/yyyy"},
        {"H2", "2020-01-01T10:15:30", "d", "dd/mm/yyyy hh:mm:ss"},
        {"H3", "2020-01-02T00:00:00", "d", "dd/mm/yyyy"},
    };
    for (const Expect &x : expected) {
        const QJsonObject c = cells.value(x.ref);
        // Numbers are compared as doubles, and every other value is compared as a string.
        if (x.value.typeId() == QMetaType::Double)
            EXPECT_DOUBLE_EQ(c["value"].toDouble(), x.value.toDouble()) << x.ref;
        else
            EXPECT_EQ(c["value"].toString(), x.value.toString()) << x.ref;
        EXPECT_EQ(c["type"].toString(), x.type) << x.ref;
        EXPECT_EQ(c["format"].toString(), QString::fromUtf8(x.format)) << x.ref;
    }
    EXPECT_EQ(cells.value("F2")["len"].toInt(), 30000); // memos cut
    EXPECT_FALSE(cells.contains("B3"));                  // NULL stays empty
    // Column E (NOM_EMPL, size 40) has a width of at least 40, and column A has no width set.
    EXPECT_GE(book["widths"].toObject()["E"].toDouble(), 40.0);
    EXPECT_FALSE(book["widths"].toObject().contains("A"));
}

// ---------------------------------------------------------------- text route

namespace {

// Checks that the dialog is the save chooser, with its title and a single filter, then selects
// path and accepts. A dialog that is not a file dialog is rejected after the failure is recorded.
std::function<int(QDialog *)> chooseFile(const QString &path)
{
    return [path](QDialog *d) {
        auto *fd = qobject_cast<QFileDialog *>(d);
        EXPECT_NE(fd, nullptr);
        if (!fd)
            return int(QDialog::Rejected);
        EXPECT_EQ(fd->windowTitle(), "Guardar Como");
        EXPECT_EQ(fd->nameFilters(), QStringList{"Libro de Excel (*.xlsx)"});
        fd->selectFile(path);
        return int(QDialog::Accepted);
    };
}

// Notes whether the wait window still stood when a message came up.
class WatchingDialogs : public ScriptedDialogs {
public:
    bool waitWindowBehind = false;
    DialogResult messageBox(const QString &text, const QString &caption, unsigned flags) override
    {
        // Checks the wait window at each message. Once this is true it stays true.
        waitWindowBehind = waitWindowBehind || (FrmEspera && FrmEspera->isVisible());
        return ScriptedDialogs::messageBox(text, caption, flags);
    }
};

} // namespace

TEST(ExcelExportText, WritesNamesLabelsAndTextRowsIntoTheChosenFile)
{
    if (!readerAvailable())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    ExportFixture fx;
    fx.useRealWriter();
    // With no spreadsheet program, the export takes the text route and shows the chooser.
    fx.fakeShell->program = false;
    // These separators shape the numbers written as text, so 1234.5 becomes "1.234,50".
    formatSettings().decimalSeparator = u',';
    formatSettings().thousandSeparator = u'.';
    WatchingDialogs dialogs;
    const QString file = fx.dir.filePath("texto"); // the default extension is added
    dialogs.modalHandlers.push_back(chooseFile(file));
    auto ds = makeDataSet({{"NOM_EMPL", FieldType::String, 40}, {"SAL_BASI", FieldType::Float, 0}, {"COD_EMPL", FieldType::Float, 0},
                           {"FEC_INGR", FieldType::DateTime, 0}, {"SAL_MONE", FieldType::Currency, 0}},
                          2, [](int i) {
                              // Row 2's FEC_INGR is the base day, so D4 is expected to be empty.
                              return QVariantList{QStringLiteral(" ANA "), 1234.5, 79000000.0, i == 1 ? QVariant(QDateTime(QDate(2020, 1, 31), QTime(0, 0))) : QVariant(QDateTime(QDate(1899, 12, 30), QTime(0, 0))),
                                                  2000.0};
                          });
    ds->fieldByName("NOM_EMPL")->setDisplayLabel("Nombre");
    ds->fieldByName("SAL_BASI")->setDisplayFormat("#,##0.00");
    ds->beforeScroll().set([](DataSet &) {});
    TscExcelExport e;
    e.setDataset(ds.get());
    e.setCampos(ds->fieldNames());
    e.ExportDataSet(2, "US$");
    // The chosen name gets ".xlsx" added, and the result is kept in FileName.
    EXPECT_EQ(e.FileName(), file + ".xlsx");
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[1].text, "Se ha generado el archivo Excel correctamente.\rValide por favor.");
    // The completion message carries the information icon.
    EXPECT_EQ(dialogs.shown[1].flags, unsigned(MB_ICONINFORMATION));
    EXPECT_FALSE(dialogs.waitWindowBehind) << "the wait window stood behind the completion message";
    EXPECT_TRUE(ds->beforeScroll().isAssigned());
    EXPECT_FALSE(ds->controlsDisabled());

    const QJsonObject book = readBack(e.FileName());
    EXPECT_EQ(book["sheets"].toArray(), QJsonArray({"QryEmpleados"}));
    const auto cells = cellsByRef(book);
    // Row 1 holds the field names. Row 2 holds the labels: "Nombre" for NOM_EMPL, and the field
    // name for the others. Row 3 holds the record as text: trimmed, using the display format and
    // the locale's separators, a whole float without decimals, the date as dd/mm/yyyy, and the
    // currency with "US$".
    const std::pair<const char *, const char *> expected[] = {
        {"A1", "NOM_EMPL"}, {"B1", "SAL_BASI"}, {"A2", "Nombre"}, {"B2", "SAL_BASI"}, {"A3", "ANA"},
        {"B3", "1.234,50"}, {"C3", "79000000"}, {"D3", "31/01/2020"}, {"E3", "US$ 2.000,00"}};
    for (const auto &[ref, text] : expected) {
        EXPECT_EQ(cells.value(ref)["value"].toString(), QString::fromUtf8(text)) << ref;
        EXPECT_EQ(cells.value(ref)["type"].toString(), "s") << ref;
    }
    EXPECT_FALSE(cells.contains("D4")); // the base day is no date
    // Every cell in the sheet is a string.
    for (const QJsonObject &c : cells)
        EXPECT_EQ(c["type"].toString(), "s") << c["ref"].toString().toStdString();
}

TEST(ExcelExportText, ACancelledChooserWritesNothingAndSaysNothing)
{
    ExportFixture fx;
    fx.useRealWriter();
    fx.fakeShell->program = false;
    ScriptedDialogs dialogs;
    dialogs.modalHandlers.push_back([](QDialog *) { return int(QDialog::Rejected); });
    auto ds = threeFields(2);
    ds->beforeScroll().set([](DataSet &) {});
    ds->afterScroll().set([](DataSet &) {});
    TscExcelExport e;
    e.setDataset(ds.get());
    e.setCampos({"NOM_EMPL"});
    e.ExportDataSet();
    // Only the chooser was shown; no completion message came up.
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, "modal");
    EXPECT_TRUE(e.FileName().isEmpty());
    EXPECT_TRUE(ds->beforeScroll().isAssigned());
    EXPECT_TRUE(ds->afterScroll().isAssigned());
    EXPECT_FALSE(ds->controlsDisabled());
    EXPECT_TRUE(fx.fakeShell->opened.isEmpty());
}

TEST(WaitWindow, ShowsTheElapsedTime)
{
    // Milliseconds become hours, minutes and seconds: 125000 ms is 125 s, which is 2 min 5 s.
    EXPECT_EQ(TFrmEspera::elapsedText(125000), "0h:02m:05s");
    EXPECT_EQ(TFrmEspera::elapsedText(3600000 + 61000), "1h:01m:01s");
    QDateTime t(QDate(2026, 1, 1), QTime(8, 0));
    // The clock returns t, so moving t forward moves the window's elapsed time.
    setClock([&] { return t; });
    {
        TFrmEspera w;
        EXPECT_EQ(w.windowTitle(), "Procesando");
        EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
        w.show();
        EXPECT_TRUE(w.Timer1->isActive());
        EXPECT_EQ(w.Timer1->interval(), 1000);
        t = t.addSecs(125);
        // The timer tick is called directly; after 125 s it shows the same text as
        // elapsedText(125000).
        w.Timer1Timer();
        EXPECT_EQ(w.LblTimeEllapsed->text(), "0h:02m:05s");
    }
    // Puts back the default clock.
    setClock({});
}
