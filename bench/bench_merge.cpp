// The Word merge's data file: 100,000 records of 8 text fields written by the merge writer (blanks
// for TABs and line breaks, written beside the name and moved onto it) against a bare QTextStream
// of the same texts, both read from the same in-memory records in the same run.
#include "RatioReporter.h"

#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"
#include "platform/office/MergeDataFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace brisel;

namespace {

// 100,000 rows times 8 fields gives 800,000 items per iteration for each writer.
constexpr int kRows = 100000;
constexpr int kFields = 8;

// Built once in main before any benchmark runs, and reset only after Shutdown; both writers walk
// these same records.
std::unique_ptr<ClientDataSet> gData;
// Points at a QTemporaryDir that is local to main, so it is valid only while main runs.
QTemporaryDir *gDir = nullptr;

void buildData()
{
    gData = std::make_unique<ClientDataSet>();
    for (int c = 0; c < kFields; ++c)
        gData->fieldDefs().add(QStringLiteral("CAM_%1").arg(c), FieldType::String, 40);
    gData->setLogChanges(false);
    gData->createDataSet();
    QVariantList values;
    for (int r = 0; r < kRows; ++r) {
        values.clear();
        for (int c = 0; c < kFields; ++c)
            values << QStringLiteral("Señor Nº %1 campo %2").arg(r).arg(c);
        gData->appendRecord(values);
    }
}

void BM_MergeDataFile(benchmark::State &state)
{
    const QString path = gDir->filePath(QStringLiteral("merge.txt"));
    for (auto _ : state) {
        // A new writer is made on each iteration and writes to the same path, so each run replaces
        // the last run's file.
        office::MergeDataFile file(path);
        QStringList header;
        for (int c = 0; c < kFields; ++c)
            header << gData->field(c)->displayLabel();
        file.writeLine(header);
        // The records are walked from first to eof, and field(c) reads the current record, which
        // is the same pattern the bare writer uses.
        for (gData->first(); !gData->eof(); gData->next()) {
            for (int c = 0; c < kFields; ++c)
                file.add(gData->field(c)->asString());
            file.endLine();
        }
        file.commit();
    }
    state.SetItemsProcessed(state.iterations() * kRows * kFields);
}
// Iterations(3) adds the "/iterations:3" suffix that main looks up.
BENCHMARK(BM_MergeDataFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BareTextStream(benchmark::State &state)
{
    const QString path = gDir->filePath(QStringLiteral("bare.txt"));
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QTextStream out(&f);
        // Writes a byte-order mark, a TAB after every field (the last one included) and CRLF line
        // ends.
        out.setGenerateByteOrderMark(true);
        for (int c = 0; c < kFields; ++c)
            out << gData->field(c)->displayLabel() << '\t';
        out << "\r\n";
        for (gData->first(); !gData->eof(); gData->next()) {
            for (int c = 0; c < kFields; ++c)
                out << gData->field(c)->asString() << '\t';
            out << "\r\n";
        }
        out.flush();
        f.close();
    }
    state.SetItemsProcessed(state.iterations() * kRows * kFields);
}
BENCHMARK(BM_BareTextStream)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    gDir = &dir;
    buildData();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.times.find("BM_MergeDataFile/iterations:3");
    const auto bare = reporter.times.find("BM_BareTextStream/iterations:3");
    if (ours != reporter.times.end() && bare != reporter.times.end() && bare->second > 0)
        std::printf("merge data file, 100,000 records x 8 fields: writer / QTextStream time ratio %.3f (goal: at most 1.5)\n",
                    ours->second / bare->second);
    std::fflush(stdout);
    benchmark::Shutdown();
    // The data set is destroyed while the QCoreApplication still exists.
    gData.reset();
    return 0;
}
