// Any formula given to the parser ends with a finite value or an error, never a crash or a throw.
#include "components/data/MathParser.h"

#include <QHashFunctions>
#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TMathParser p;
    // Each name's hash decides whether it is found and its value, so a name always gets the same
    // answer; a hash divisible by 3 gives zero or a negative value.
    p.setOnGetVar([](QObject *, const QString &name, long double &value, bool &found) {
        const size_t h = qHash(name);
        found = h % 4 != 0;
        value = (h % 3 == 0) ? -static_cast<long double>(h % 1000) : static_cast<long double>(h % 100000) / 7;
    });
    int reported = 0;
    // Codes outside 1 to 6, or code 2, abort; valid reports are counted.
    p.setOnParseError([&](QObject *, int code) {
        if (code < 1 || code > 6 || code == 2)
            std::abort();
        ++reported;
    });
    const QString formula = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    p.setParseString(formula);
    p.Parse();

    // At most one report, and only alongside ParseError.
    if (reported > 1 || (reported == 1 && !p.ParseError))
        std::abort();
    // A failed parse leaves the value at zero; a successful one must be finite.
    if (p.ParseError ? p.ParseValue != 0 : !std::isfinite(p.ParseValue))
        std::abort();
    // Position ends within the formula or one past its end.
    if (p.Position < 1 || p.Position > formula.size() + 1)
        std::abort();
    return 0;
}
