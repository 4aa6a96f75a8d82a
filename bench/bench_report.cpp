// Preparing a list report and writing it as PDF, against drawing the same texts with QPainter
// straight into QPdfWriter in the same run: the engine's measuring, display lists and text layout,
// with bands that grow with their memos as generated reports have them, should cost at most twice the
// bare drawing. Also reading a stored design of unnamed memos, and preparing one record of a
// band of 20,000 memos that shift when overlapped, each against a goal of one second.
#include "platform/data/ClientDataSet.h"
#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportOutput.h"
#include "platform/report/ReportXml.h"
#include "RatioReporter.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace brisel;
using namespace brisel::report;

namespace {

constexpr int kRecords = 10000;
constexpr int kMemos = 6;
// The same value sets the band height, each memo's height and the bare writer's step per row.
constexpr double kRowHeight = 15.11812;

// Each benchmark builds its own 10,000-record copy outside its timed loop, with six 40-character
// string fields.
std::unique_ptr<ClientDataSet> rows()
{
    auto ds = std::make_unique<ClientDataSet>();
    for (int c = 0; c < kMemos; ++c)
        ds->fieldDefs().add(QStringLiteral("CAMPO%1").arg(c), FieldType::String, 40);
    ds->createDataSet();
    ds->setLogChanges(false);
    for (int r = 0; r < kRecords; ++r) {
        QVariantList v;
        for (int c = 0; c < kMemos; ++c)
            v << QStringLiteral("Valor %1-%2").arg(r).arg(c);
        ds->appendRecord(v);
    }
    return ds;
}

// Builds one page of 215.9 by 279.4 with one stretching master-data band bound to "QryDatos". The
// six memos split the printable width into equal columns, with memo c at left c times column.
void listReport(Report &report)
{
    Page p;
    p.paperWidth = 215.9;
    p.paperHeight = 279.4;
    Band d;
    d.kind = BandKind::MasterData;
    d.name = QStringLiteral("MasterData1");
    d.dataSet = QStringLiteral("QryDatos");
    d.height = kRowHeight;
    d.stretch = true;
    const double column = p.printableWidth() / kMemos;
    for (int c = 0; c < kMemos; ++c) {
        ReportObject m;
        m.name = QStringLiteral("Memo%1").arg(c + 1);
        m.left = c * column;
        m.width = column;
        m.height = kRowHeight;
        m.fontSize = 8;
        m.dataSet = QStringLiteral("QryDatos");
        m.dataField = QStringLiteral("CAMPO%1").arg(c);
        m.vAlign = VAlign::Center;
        m.stretch = StretchMode::MaxHeight;
        d.objects << m;
    }
    p.bands << d;
    report.pages << p;
}

void BM_EnginePrepareAndPdf(benchmark::State &state)
{
    auto ds = rows();
    // Registered under the same name as the band's and the memos' dataSet, so the engine reads
    // this source.
    DataSetSource source(ds.get());
    Report report;
    listReport(report);
    report.registerDataSet(QStringLiteral("QryDatos"), &source);
    QTemporaryDir dir;
    int pages = 0;
    for (auto _ : state) {
        // Both the preparation and the PDF export are inside the timed loop.
        const PreparedReport prepared = prepareReport(report);
        exportPdf(prepared, dir.filePath(QStringLiteral("motor.pdf")));
        // Only the page count from the last iteration is reported.
        pages = int(prepared.pages.size());
    }
    state.counters["pages"] = pages;
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_PainterStraightToPdf(benchmark::State &state)
{
    auto ds = rows();
    QTemporaryDir dir;
    const double margin = 10 * kUnitsPerMm;
    // Uses 10 mm margins on each side: the width is 215.9 - 20 = 195.9 mm and the bottom is 279.4
    // - 10 = 269.4 mm, both converted with kUnitsPerMm.
    const double width = (215.9 - 20) * kUnitsPerMm, bottom = (279.4 - 10) * kUnitsPerMm;
    const double column = width / kMemos;
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(8);
    int pages = 0;
    for (auto _ : state) {
        QPdfWriter writer(dir.filePath(QStringLiteral("directo.pdf")));
        writer.setResolution(96);
        writer.setPageSize(QPageSize(QSizeF(215.9, 279.4), QPageSize::Millimeter));
        // Zero page margins put the painter's origin at the paper corner, so the explicit margin
        // is the only one.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.setFont(font);
        double y = margin;
        pages = 1;
        for (ds->first(); !ds->eof(); ds->next()) {
            // Starts a new page when the next row would cross the bottom, then resets y to the top
            // margin.
            if (y + kRowHeight > bottom) {
                writer.newPage();
                ++pages;
                y = margin;
            }
            for (int c = 0; c < kMemos; ++c)
                painter.drawText(QRectF(margin + c * column + 2, y + 1, column - 4, kRowHeight - 2), Qt::AlignLeft | Qt::AlignVCenter,
                                 ds->field(c)->asString());
            y += kRowHeight;
        }
        painter.end();
    }
    state.counters["pages"] = pages;
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// A stored design whose memos carry no names: each is named on reading, or the reading stops at a
// limit. 49,990 memos are about the most the limits admit; 200,000 are refused.
void BM_ReadUnnamedDesign(benchmark::State &state)
{
    QByteArray xml = "<report version=\"1\" name=\"R\"><page name=\"Page1\"><band kind=\"masterData\" name=\"B\" top=\"0\" "
                     "height=\"20\" width=\"700\">";
    // The document is built once, outside the timed loop; no memo carries a name attribute.
    for (int i = 0; i < state.range(0); ++i)
        xml += "<memo left=\"0\" top=\"0\" width=\"10\" height=\"10\" text=\"x\"/>";
    xml += "</band></page></report>";
    for (auto _ : state) {
        Report report;
        try {
            readReport(report, xml);
            state.counters["read"] = 1;
        } catch (const ReportError &) {
            state.counters["read"] = 0; // refused at the reading time limit
        }
        benchmark::DoNotOptimize(report.pages.size());
    }
}

// One record of a band of 20,000 small memos in a grid, every one of them growing and shifting.
void BM_ShiftTwentyThousand(benchmark::State &state)
{
    Report report;
    Page p;
    Band d;
    d.kind = BandKind::MasterData;
    d.name = QStringLiteral("MasterData1");
    d.height = 10;
    d.stretch = true;
    // Lays the memos out in a grid of 100 columns and 200 rows. Each is 9 wide on a step of 7, so
    // side neighbours overlap by 2. Every memo whose index is a multiple of 3 gets the long text;
    // for example, i = 205 sits at left 35, top 10, with text "a".
    for (int i = 0; i < 20000; ++i) {
        ReportObject m;
        m.name = QStringLiteral("Memo%1").arg(i + 1);
        m.left = (i % 100) * 7;
        m.top = (i / 100) * 5;
        m.width = 9;
        m.height = 4;
        m.fontSize = 6;
        m.text = (i % 3) ? QStringLiteral("a") : QStringLiteral("una línea que crece");
        m.stretch = StretchMode::ActualHeight;
        m.shiftWhenOverlapped = true;
        d.objects << m;
    }
    p.bands << d;
    report.pages << p;
    for (auto _ : state)
        benchmark::DoNotOptimize(prepareReport(report).pages.size());
}

BENCHMARK(BM_EnginePrepareAndPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PainterStraightToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
// Each size runs once, under names such as "BM_ReadUnnamedDesign/49990/iterations:1", which main
// builds for its lookups.
BENCHMARK(BM_ReadUnnamedDesign)->Arg(49990)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ShiftTwentyThousand)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A QGuiApplication is created before any QFont, QPainter or QPdfWriter is used.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.times.find("BM_EnginePrepareAndPdf/iterations:3");
    const auto bare = reporter.times.find("BM_PainterStraightToPdf/iterations:3");
    if (ours != reporter.times.end() && bare != reporter.times.end() && bare->second > 0)
        std::printf("report, 10,000 records x 6 growing memos to PDF: engine / bare painter time ratio %.3f (goal: at most 2)\n",
                    ours->second / bare->second);
    // A size whose run is not found prints nothing.
    for (const char *count : {"49990", "200000"}) {
        const auto read = reporter.times.find(std::string("BM_ReadUnnamedDesign/") + count + "/iterations:1");
        if (read != reporter.times.end())
            std::printf("report design of %s unnamed memos read or refused in %.0f ms (goal: at most 1000)\n", count, read->second);
    }
    const auto shift = reporter.times.find("BM_ShiftTwentyThousand/iterations:1");
    if (shift != reporter.times.end())
        std::printf("one record of 20,000 shifting memos prepared in %.0f ms (goal: at most 1000)\n", shift->second);
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
