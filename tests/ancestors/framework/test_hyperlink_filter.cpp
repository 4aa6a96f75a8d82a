// The one reader of a link's filter under its two syntaxes: what the master forms (each condition
// opens with AND and compares with "=") and the process form (first AND optional, any comparison)
// take and refuse, and how the conditions are written again.
#include "ancestors/framework/session/HyperlinkFilter.h"
#include "platform/core/Exceptions.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace brisel;
using namespace brisel::hyperlink;

TEST(HyperlinkFilterSyntax, EachCallerTakesItsOwnForms)
{
    const QStringList fields{"COD_EMPL", "NOM_EMPL", "FEC_INGR"};
    struct Case {
        const char *filter;
        const char *equality;   ///< rebuilt under Equality; nullptr: refused
        const char *comparison; ///< rebuilt under Comparison; nullptr: refused
    };
    const Case cases[] = {
        {"AND COD_EMPL = 5", "COD_EMPL = 5", "COD_EMPL = 5"},
        {"COD_EMPL = 5", nullptr, "COD_EMPL = 5"},
        {"AND COD_EMPL >= 5 AND NOM_EMPL <> 'X'", nullptr, "COD_EMPL >= 5 AND NOM_EMPL <> 'X'"},
        {"AND UPPER(NOM_EMPL) = UPPER(san andres)", "UPPER(NOM_EMPL) = UPPER('san andres')", "UPPER(NOM_EMPL) = UPPER('san andres')"},
        {"AND FEC_INGR = 1/2/2024", "FEC_INGR = '1/2/2024'", "FEC_INGR = '1/2/2024'"},
        {"AND COD_EMPL != 5", nullptr, nullptr},
        {"AND COD_EMPL = 5 COD_EMPL = 6", nullptr, nullptr},
        {"AND AND COD_EMPL = 5", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        for (Syntax syntax : {Syntax::Equality, Syntax::Comparison}) {
            const char *expected = syntax == Syntax::Equality ? c.equality : c.comparison;
            try {
                QStringList parts;
                for (const Condition &k : parse(QString::fromUtf8(c.filter), fields, syntax, QStringLiteral("dd/mm/yyyy")))
                    parts << conditionText(k);
                EXPECT_NE(expected, nullptr) << "taken: " << parts.join(" AND ").toStdString();
                if (expected) {
                    EXPECT_EQ(parts.join(" AND ").toStdString(), expected);
                }
            } catch (const Exception &e) {
                EXPECT_EQ(expected, nullptr) << e.message().toStdString();
                EXPECT_TRUE(e.message().startsWith(QStringLiteral("Filtro de hipervínculo no válido: ")));
            }
        }
    }
    // a date is read only in the session's format, and pre-fills as a date
    EXPECT_EQ(parse("AND FEC_INGR = 29/02/2024", fields, Syntax::Equality, "dd/mm/yyyy").first().value, QVariant(QDate(2024, 2, 29)));
    EXPECT_THROW(parse("AND FEC_INGR = 2024/02/29", fields, Syntax::Equality, "dd/mm/yyyy"), Exception);
    EXPECT_TRUE(filterCondition("AND FEC_INGR = 29/02/2024", fields).isNull()); // no format: no dates
    EXPECT_EQ(filterCondition("AND FEC_INGR = 29/02/2024", fields, "dd/mm/yyyy"), "FEC_INGR = '29/02/2024'");
    EXPECT_EQ(conditionText(parse("AND NOM_EMPL = 'O''NEIL'", fields, Syntax::Equality, {}).first(), "T."), "T.NOM_EMPL = 'O''NEIL'");
}
