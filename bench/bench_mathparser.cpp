// The formula parser against muparser on the same ten formulas: each call sets the text and evaluates
// it (parse and evaluate per call for both; one parser object reused for each). Prints the time ratio.
#include "components/data/MathParser.h"
#include "RatioReporter.h"

#include <QCoreApplication>
#include <QString>
#include <benchmark/benchmark.h>
#include <muParser.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Declared as double because muparser binds variables by the address of a double; getVar copies
// the same globals into long double, so both parsers read identical values.
double gSalario = 1234567.0, gDias = 30.0, gAuxilio = 117172.0;

// The same formula in each parser's spelling of the function names.
const struct Formula {
    // Uses this parser's upper-case function names, while theirs uses muparser's lower-case
    // built-ins; ROUND is paired with rint.
    const char *ours;
    const char *theirs;
} kFormulas[] = {
    {"1+2*3-4/5", "1+2*3-4/5"},
    {"(1+2)*(3-4)/(5+6)", "(1+2)*(3-4)/(5+6)"},
    {"SALARIO*0.04", "SALARIO*0.04"},
    {"SALARIO*DIAS/30+AUXILIO", "SALARIO*DIAS/30+AUXILIO"},
    {"2^3^2-1", "2^3^2-1"},
    {"SQRT(16)+ABS(-3)", "sqrt(16)+abs(-3)"},
    {"EXP(1)*LN(10)", "exp(1)*ln(10)"},
    {"SIN(0.5)^2+COS(0.5)^2", "sin(0.5)^2+cos(0.5)^2"},
    {"ROUND(SALARIO*1.5/7)", "rint(SALARIO*1.5/7)"},
    {"-(SALARIO-DIAS)*2.5E-2+ATAN(1)", "-(SALARIO-DIAS)*2.5E-2+atan(1)"},
};

// Sets found first and clears it only for names it does not know, so SALARIO, DIAS and AUXILIO are
// the only names ever found; the QObject argument is ignored.
void getVar(QObject *, const QString &name, long double &value, bool &found)
{
    found = true;
    if (name == QLatin1String("SALARIO"))
        value = gSalario;
    else if (name == QLatin1String("DIAS"))
        value = gDias;
    else if (name == QLatin1String("AUXILIO"))
        value = gAuxilio;
    else
        found = false;
}

std::vector<QString> ourFormulas()
{
    std::vector<QString> v;
    for (const Formula &f : kFormulas)
        v.push_back(QString::fromLatin1(f.ours));
    return v;
}

// Binds pointers rather than values, so muparser reads the globals at each Eval.
void defineVars(mu::Parser &p)
{
    p.DefineVar("SALARIO", &gSalario);
    p.DefineVar("DIAS", &gDias);
    p.DefineVar("AUXILIO", &gAuxilio);
}

void BM_TMathParser(benchmark::State &state)
{
    const std::vector<QString> formulas = ourFormulas();
    TMathParser p;
    p.setOnGetVar(getVar);
    for (auto _ : state) {
        for (const QString &f : formulas) {
            // The text is set again for every formula, so each call parses anew instead of reusing
            // the last parse.
            p.setParseString(f);
            p.Parse();
            benchmark::DoNotOptimize(p.ParseValue);
        }
    }
    // Ten formulas per iteration, so the items count is the number of iterations times 10.
    state.SetItemsProcessed(state.iterations() * int64_t(formulas.size()));
}
BENCHMARK(BM_TMathParser);

void BM_muparser(benchmark::State &state)
{
    std::vector<std::string> formulas;
    for (const Formula &f : kFormulas)
        formulas.emplace_back(f.theirs);
    mu::Parser p;
    defineVars(p);
    for (auto _ : state) {
        for (const std::string &f : formulas) {
            // SetExpr on each pass makes muparser parse again, matching the parse-per-call work on
            // the other side.
            p.SetExpr(f);
            double v = p.Eval();
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(formulas.size()));
}
BENCHMARK(BM_muparser);

// Keeps each benchmark's time per iteration to print the ratio at the end.
// Both parsers must agree before their times mean anything.
bool sameResults()
{
    TMathParser ours;
    ours.setOnGetVar(getVar);
    mu::Parser theirs;
    defineVars(theirs);
    bool same = true;
    for (const Formula &f : kFormulas) {
        ours.setParseString(QString::fromLatin1(f.ours));
        ours.Parse();
        theirs.SetExpr(f.theirs);
        const double a = double(ours.ParseValue), b = theirs.Eval();
        // The tolerance is relative, with a floor of 1: for the ROUND formula, b is about 264550,
        // so the allowed difference is about 2.6e-4, while for b below 1 it is 1e-9. A parse error
        // counts as a mismatch even when the values agree.
        if (ours.ParseError || std::fabs(a - b) > 1e-9 * std::max(1.0, std::fabs(b))) {
            std::fprintf(stderr, "results differ for %s: %.17g against %.17g\n", f.ours, a, b);
            same = false;
        }
    }
    return same;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // On any mismatch the program returns 1 before timing anything.
    if (!sameResults())
        return 1;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These names carry no suffix, because neither benchmark sets an iteration count.
    const auto ours = reporter.times.find("BM_TMathParser"), theirs = reporter.times.find("BM_muparser");
    if (ours != reporter.times.end() && theirs != reporter.times.end() && theirs->second > 0)
        std::printf("TMathParser / muparser time ratio: %.3f (goal: at most 0.25)\n", ours->second / theirs->second);
    benchmark::Shutdown();
    return 0;
}
