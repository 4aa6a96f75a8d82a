// The template rich edit against its peer in the same run: a template of 1,000 master placeholders
// and a detail block of 5,000 records, against inserting the same final text into an empty text
// edit. Goal: the generation takes at most twice the peer's time (medians of interleaved repetitions).
#include "RatioReporter.h"
#include "components/controls/REditBrisel.h"
#include "components/data/SClientDataSet.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

// Built once by world(). It holds a master dataset of one row with 50 string fields F0..F49, a
// 5,000-row detail dataset and a template file written to a temporary folder. It also holds the
// text one generation produces, which both benchmarks use.
struct World {
    World()
    {
        brisel::Packet m;
        QVariantList row;
        for (int i = 0; i < 50; ++i) {
            brisel::FieldMeta f;
            f.name = QStringLiteral("F%1").arg(i);
            f.type = brisel::FieldType::String;
            f.size = 40;
            m.fields.append(f);
            row.append(QStringLiteral("valor %1").arg(i));
        }
        m.rows.append(row);
        master.setData(m);
        master.open();

        brisel::Packet d;
        d.fields.resize(2);
        d.fields[0].name = QStringLiteral("COD");
        d.fields[0].type = brisel::FieldType::Integer;
        d.fields[1].name = QStringLiteral("NOMBRE");
        d.fields[1].type = brisel::FieldType::String;
        d.fields[1].size = 30;
        for (int i = 0; i < 5000; ++i)
            d.rows.append({i, QStringLiteral("Empleado %1").arg(i)});
        detail.setData(d);
        detail.open();

        QString templ;
        // 100 lines of 10 placeholders each make the 1,000 master placeholders. Odd k uses the
        // bracket form with spaces before its closing bracket, and even k uses the bare form.
        for (int line = 0; line < 100; ++line) {
            templ += QStringLiteral("Linea %1:").arg(line);
            for (int k = 0; k < 10; ++k)
                templ += (k % 2 ? QStringLiteral(" [F%1     ]") : QStringLiteral(" [F%1]")).arg((line * 10 + k) % 50);
            templ += QLatin1Char('\n');
        }
        // Appends the lines starting with '@' after the master lines. The one naming COD and
        // NOMBRE uses the detail dataset's two field names.
        templ += QStringLiteral("@{COD}  {NOMBRE        }\n@Fin del documento\n");
        path = dir.filePath(QStringLiteral("plantilla.txt"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(templ.toUtf8());
        f.close();

        // A throwaway edit generates the document once. Its text is the reference that
        // BM_CrearDocumento checks against and that BM_InsertFinalText inserts.
        TREditBrisel edit;
        configure(edit);
        edit.CrearDocumento();
        finalText = edit.toPlainText();
    }

    // Sets the template, both datasets and the detail flag, then moves the detail to its first
    // record. BM_CrearDocumento calls it before every generation, so each one starts from the
    // state that produced finalText.
    void configure(TREditBrisel &edit)
    {
        edit.setPlantilla(path);
        edit.setSetDatos(&master);
        edit.setSetDetalle(&detail);
        edit.setIncluirDetalle(true);
        detail.first();
    }

    QTemporaryDir dir;
    QString path;
    SClientDataSet master;
    SClientDataSet detail;
    QString finalText;
};

// The function-local static is built on the first call only. main calls it before the benchmarks
// run, so the setup is never timed.
World &world()
{
    static World w;
    return w;
}

void BM_CrearDocumento(benchmark::State &state)
{
    World &w = world();
    // The same edit is reused across iterations. After the loop, its text must equal finalText, or
    // the run is marked as an error.
    TREditBrisel edit;
    for (auto _ : state) {
        w.configure(edit);
        edit.CrearDocumento();
        benchmark::DoNotOptimize(edit.document()->characterCount());
    }
    if (edit.toPlainText() != w.finalText)
        state.SkipWithError("different text");
}
BENCHMARK(BM_CrearDocumento)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(7);

void BM_InsertFinalText(benchmark::State &state)
{
    World &w = world();
    for (auto _ : state) {
        // A new edit is made each iteration, so the peer pays for an empty edit plus one insertion
        // of the whole text.
        QTextEdit edit;
        QTextCursor(edit.document()).insertText(w.finalText);
        benchmark::DoNotOptimize(edit.document()->characterCount());
    }
}
BENCHMARK(BM_InsertFinalText)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(7);

} // namespace

int main(int argc, char **argv)
{
    // Keeps the caller's platform setting if there is one. Otherwise it uses offscreen, so the
    // widgets need no display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    initializeInterleaved(argc, argv);
    world();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto ours = reporter.medians.find("BM_CrearDocumento");
    const auto peer = reporter.medians.find("BM_InsertFinalText");
    // Prints only when both medians exist and the peer's is positive. For example, 120 ms / 80 ms
    // prints 1.50.
    if (ours != reporter.medians.end() && peer != reporter.medians.end() && peer->second.first > 0)
        std::printf("template document of 1,000 placeholders and 5,000 detail lines / the same text inserted into a text edit "
                    "(median real time): %.2f (goal: at most 2)\n",
                    ours->second.first / peer->second.first);
    std::fflush(stdout);
    return 0;
}
