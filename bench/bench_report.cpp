// Preparing a list report and writing it as PDF, against drawing the same texts with QPainter
// straight into QPdfWriter in the same run: the engine's measuring, display lists and text layout
// should cost at most twice the bare drawing.
#include "RatioReporter.h"
#include "platform/data/ClientDataSet.h"
#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportOutput.h"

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
constexpr double kRowHeight = 15.11812;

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
        d.objects << m;
    }
    p.bands << d;
    report.pages << p;
}

void BM_EnginePrepareAndPdf(benchmark::State &state)
{
    auto ds = rows();
    DataSetSource source(ds.get());
    Report report;
    listReport(report);
    report.registerDataSet(QStringLiteral("QryDatos"), &source);
    QTemporaryDir dir;
    int pages = 0;
    for (auto _ : state) {
        const PreparedReport prepared = prepareReport(report);
        exportPdf(prepared, dir.filePath(QStringLiteral("motor.pdf")));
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
    const double width = (215.9 - 20) * kUnitsPerMm, bottom = (279.4 - 10) * kUnitsPerMm;
    const double column = width / kMemos;
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(8);
    int pages = 0;
    for (auto _ : state) {
        QPdfWriter writer(dir.filePath(QStringLiteral("directo.pdf")));
        writer.setResolution(96);
        writer.setPageSize(QPageSize(QSizeF(215.9, 279.4), QPageSize::Millimeter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.setFont(font);
        double y = margin;
        pages = 1;
        for (ds->first(); !ds->eof(); ds->next()) {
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

BENCHMARK(BM_EnginePrepareAndPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PainterStraightToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.times.find("BM_EnginePrepareAndPdf/iterations:3");
    const auto peer = reporter.times.find("BM_PainterStraightToPdf/iterations:3");
    if (ours != reporter.times.end() && peer != reporter.times.end() && peer->second > 0)
        std::printf("report engine to PDF / the same texts drawn straight into QPdfWriter: %.2f (goal: at most 2)\n", ours->second / peer->second);
    benchmark::Shutdown();
    return 0;
}
