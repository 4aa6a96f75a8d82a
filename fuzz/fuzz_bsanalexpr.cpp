// Any text given to the condition evaluator ends, with a code from its table and never a crash.
#include "components/data/BsAnalExpr.h"
#include "platform/core/FormatSettings.h"

#include <QHashFunctions>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the options; the rest is the expression.
    const uint8_t options = data[0];
    brisel::formatSettings().decimalSeparator = (options & 1) ? QLatin1Char(',') : QLatin1Char('.');

    TBsAnalExpr e;
    e.setValTipoDato(options & 2);
    e.setTipVariable((options & 4) ? QStringLiteral("S") : QStringLiteral("N"));
    if (!(options & 8)) {
        e.setSetupVariables([](const QString &name, QVariant &value, bool &known) {
            known = true;
            switch (qHash(name) % 8) {
            case 0: known = false; break;
            case 1: value = QVariant(); break;
            case 2: value = QString(); break;
            case 3: value = 12.5; break;
            case 4: value = QStringLiteral("-3"); break;
            case 5: value = QStringLiteral("JUAN"); break;
            case 6: value = QStringLiteral("+7"); break;
            default: value = QStringLiteral("1x"); break;
            }
        });
    }
    e.setExpresion(QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
    e.Analisis();

    if (e.ExprError > 9 || (e.ExprError == 0) != e.MensajeErr().isEmpty())
        std::abort();
    return 0;
}
