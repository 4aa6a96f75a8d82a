// The text export of a master form's dataset (200,000 records of 10 fields) against a bare QTextStream
// writing the same texts with the same separators, in the same run. Goal: at most 1.5x the bare stream.
#include "RatioReporter.h"
#include "ancestors/framework/exports/DataSetExport.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

using namespace brisel;

namespace {

// 200,000 rows of 10 fields make 2,000,000 values in each export.
constexpr int kRows = 200000;
constexpr int kFields = 10;

struct World {
    QTemporaryDir dir;
    ClientDataSet ds;
    QList<QStringList> texts; // the same values as the peer writes them
    World()
    {
        for (int f = 0; f < kFields; ++f) {
            // Fields 0, 3, 6 and 9 are integers, and the other six are strings of size 40.
            if (f % 3 == 0)
                ds.addField(QStringLiteral("NUM_%1").arg(f), FieldType::Integer);
            else
                ds.addField(QStringLiteral("TXT_%1").arg(f), FieldType::String, 40);
        }
        ds.createDataSet();
        texts.reserve(kRows);
        for (int r = 0; r < kRows; ++r) {
            QVariantList values;
            QStringList row;
            for (int f = 0; f < kFields; ++f) {
                // Integer fields hold r * 10 + f, so row 5, field 3 holds 53. String fields hold
                // "valor f de la fila r".
                const QVariant v = f % 3 == 0 ? QVariant(r * 10 + f) : QVariant(QStringLiteral("valor %1 de la fila %2").arg(f).arg(r));
                values << v;
                // The texts are converted once here, so the peer's timed loop only joins and
                // writes them.
                row << v.toString();
            }
            ds.appendRecord(values);
            texts << row;
        }
        ds.first();
    }
};

World &world()
{
    static World w;
    return w;
}

void BM_ExportText(benchmark::State &state)
{
    World &w = world();
    const QString file = w.dir.filePath(QStringLiteral("export.txt"));
    // Each iteration writes export.txt again from the same dataset.
    for (auto _ : state)
        exporting::exportText(w.ds, file, true);
}
BENCHMARK(BM_ExportText)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);

void BM_BareTextStream(benchmark::State &state)
{
    World &w = world();
    const QString file = w.dir.filePath(QStringLiteral("peer.txt"));
    for (auto _ : state) {
        QFile f(file);
        // Truncate makes each iteration replace the previous file rather than grow it.
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QTextStream out(&f);
        out.setEncoding(QStringConverter::Utf8);
        for (const QStringList &row : std::as_const(w.texts))
            out << row.join(QLatin1Char('\t')) << "\r\n";
        // Flushes before the stream and file go out of scope, so the buffered text is written
        // within the timed iteration.
        out.flush();
    }
}
BENCHMARK(BM_BareTextStream)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    world();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto ours = reporter.medians.find("BM_ExportText");
    const auto peer = reporter.medians.find("BM_BareTextStream");
    // The ratio is printed only when both medians exist and the peer's is above zero.
    if (ours != reporter.medians.end() && peer != reporter.medians.end() && peer->second.first > 0)
        std::printf("text export / bare QTextStream (median real time): %.2f (goal: at most 1.5)\n", ours->second.first / peer->second.first);
    return 0;
}
