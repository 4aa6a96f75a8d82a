// 1,000,000 cells (100,000 records x 10 fields, half of them texts) from an in-memory dataset through
// the typed workbook export, against libxlsxwriter writing the same values with the same formats;
// constant memory both, in the same run. Prints the time ratio (goal: at most 1.3).
#include "components/controls/ScExcelExport.h"
#include "platform/core/Shell.h"
#include "platform/data/ClientDataSet.h"
#include "platform/office/WorkbookWriter.h"
#include "RatioReporter.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace brisel;

namespace {

// 100,000 rows of 5 text and 5 number fields make 1,000,000 cells.
constexpr int kRows = 100000;
constexpr int kTexts = 5;
constexpr int kNumbers = 5;

// The desktop has a program for workbooks, and nothing is opened.
class QuietShell : public ShellService {
public:
    // Each override returns true and does nothing, so the shell calls made during the export
    // succeed without starting any program.
    bool openDocument(const QString &) override { return true; }
    bool startProgram(const QString &, const QStringList &, const QString &) override { return true; }
    bool hasProgramFor(const QString &) override { return true; }
};

// main sets both before the benchmarks run, and both benchmarks use them without checking.
std::unique_ptr<ClientDataSet> gData;
QTemporaryDir *gDir = nullptr;

QString textOf(int row, int col)
{
    return QStringLiteral("Texto %1-%2").arg(row).arg(col);
}

// For example, numberOf(2, 3) = 2 * 1.25 + 3 = 5.5.
double numberOf(int row, int col)
{
    return row * 1.25 + col;
}

void buildData()
{
    gData = std::make_unique<ClientDataSet>();
    gData->setObjectName(QStringLiteral("QryBench"));
    for (int c = 0; c < kTexts; ++c)
        gData->fieldDefs().add(QStringLiteral("TXT_%1").arg(c), FieldType::String, 30);
    for (int c = 0; c < kNumbers; ++c)
        gData->fieldDefs().add(QStringLiteral("NUM_%1").arg(c), FieldType::Float);
    gData->setLogChanges(false);
    gData->createDataSet();
    QVariantList values;
    // One list is reused, cleared each row, and filled with the 5 texts and then the 5 numbers, in
    // the order the fields were added.
    for (int r = 0; r < kRows; ++r) {
        values.clear();
        for (int c = 0; c < kTexts; ++c)
            values << textOf(r, c);
        for (int c = 0; c < kNumbers; ++c)
            values << numberOf(r, c);
        gData->appendRecord(values);
    }
}

void BM_TypedExport(benchmark::State &state)
{
    TscExcelExport e;
    e.setDataset(gData.get());
    // Exports every field of the dataset.
    e.setCampos(gData->fieldNames());
    e.setFileName(gDir->filePath(QStringLiteral("export.xlsx")));
    e.setShowExcelAfterExport(false);
    for (auto _ : state)
        e.ExportDataSet(kRows, QStringLiteral("$"));
    // Counts cells: iterations × 100,000 × 10.
    state.SetItemsProcessed(state.iterations() * kRows * (kTexts + kNumbers));
}
// With only Iterations(3), the reporter's entry is named with "/iterations:3", which is the key
// main looks up.
BENCHMARK(BM_TypedExport)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same cells straight into libxlsxwriter: title row, text and number formats, 10 cells a row.
void BM_RawLibxlsxwriter(benchmark::State &state)
{
    const QByteArray file = gDir->filePath(QStringLiteral("raw.xlsx")).toLocal8Bit();
    const QByteArray tmp = gDir->path().toLocal8Bit();
    for (auto _ : state) {
        // Constant-memory mode with its temporary files in the benchmark folder, plus zip64.
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        // The option field is a non-const char pointer. tmp stays alive for the whole loop, so the
        // pointer stays valid.
        options.tmpdir = const_cast<char *>(tmp.constData());
        options.use_zip64 = LXW_TRUE;
        lxw_workbook *book = workbook_new_opt(file.constData(), &options);
        lxw_worksheet *sheet = workbook_add_worksheet(book, "Brisel - QryBench");
        lxw_format *text = workbook_add_format(book);
        format_set_num_format(text, "@");
        lxw_format *number = workbook_add_format(book);
        format_set_num_format(number, "#,##0.00");
        // Row 0 is the title row, with "TXT" over the text columns and "NUM" over the number
        // columns.
        for (int c = 0; c < kTexts + kNumbers; ++c)
            worksheet_write_string(sheet, 0, lxw_col_t(c), c < kTexts ? "TXT" : "NUM", nullptr);
        // Read from the same in-memory records, so that both sides pay for the source alike.
        int r = 1;
        // Data rows start at 1, below the title row. Each pass walks the dataset cursor from
        // first() to eof().
        for (gData->first(); !gData->eof(); gData->next(), ++r) {
            for (int c = 0; c < kTexts; ++c)
                worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), gData->field(c)->value().toString().toUtf8().constData(), text);
            for (int c = kTexts; c < kTexts + kNumbers; ++c)
                worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c), gData->field(c)->value().toDouble(), number);
        }
        // Closing writes the file and releases the workbook and its formats.
        workbook_close(book);
    }
    state.SetItemsProcessed(state.iterations() * kRows * (kTexts + kNumbers));
}
BENCHMARK(BM_RawLibxlsxwriter)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    gDir = &dir;
    setShellService(std::make_shared<QuietShell>());
    buildData();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These keys must match the names BENCHMARK gives the two runs.
    const auto ours = reporter.times.find("BM_TypedExport/iterations:3");
    const auto bare = reporter.times.find("BM_RawLibxlsxwriter/iterations:3");
    if (ours != reporter.times.end() && bare != reporter.times.end() && bare->second > 0)
        std::printf("workbook, 1,000,000 cells: typed export / libxlsxwriter time ratio %.3f (goal: at most 1.3)\n",
                    ours->second / bare->second);
    std::fflush(stdout);
    benchmark::Shutdown();
    // The dataset is released and the shell service cleared before dir and app, which are locals
    // of main, are destroyed.
    gData.reset();
    setShellService(nullptr);
    return 0;
}
