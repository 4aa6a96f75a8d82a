// A link's filter comes from another program. Whatever it holds, the reader either refuses it with
// its own exception or gives conditions whose rebuilt text says nothing but what was parsed: only
// AND, UPPER, the known fields and literals, no statement end or comment; and that text reads back
// to the same conditions under the same syntax.
#include "ancestors/framework/session/HyperlinkFilter.h"
#include "platform/core/Exceptions.h"
#include "platform/sql/SqlTokenizer.h"

#include <cstdint>
#include <cstdlib>

using namespace brisel;
using namespace brisel::hyperlink;

namespace {

const QStringList kFields{QStringLiteral("COD_EMPL"), QStringLiteral("NOM_EMPL"), QStringLiteral("FEC_INGR"), QStringLiteral("COD_BANDA")};
const QString kDateFormat = QStringLiteral("dd/mm/yyyy");

bool sameCondition(const Condition &a, const Condition &b)
{
    // a date comes back as the quoted text it was rewritten to
    const bool kindOk = a.kind == b.kind || (a.kind == Condition::Kind::Date && b.kind == Condition::Kind::Text);
    return kindOk && a.field.section(QLatin1Char('.'), -1) == b.field.section(QLatin1Char('.'), -1) && a.op == b.op
        && a.text == b.text && a.upperField == b.upperField && a.upperValue == b.upperValue;
}

void check(const QString &filter, Syntax syntax)
{
    QList<Condition> parsed;
    try {
        parsed = parse(filter, kFields, syntax, kDateFormat);
    } catch (const Exception &) {
        return;
    }
    if (parsed.isEmpty())
        std::abort();
    QString rebuilt;
    for (const Condition &c : std::as_const(parsed))
        rebuilt += QStringLiteral(" AND ") + conditionText(c, QStringLiteral("T."));

    const sql::Tokens t = sql::tokenize(rebuilt);
    if (!t.ok() || !t.comments.isEmpty())
        std::abort();
    for (int at = 0; at < t.tokens.size(); ++at) {
        const sql::Token &k = t.tokens.at(at);
        if (k.kind == sql::TokenKind::Semicolon || k.kind == sql::TokenKind::Parameter || k.kind == sql::TokenKind::QuotedIdentifier
            || k.kind == sql::TokenKind::Other || k.depth > 1)
            std::abort();
        if (k.kind == sql::TokenKind::Word && !k.isKeyword(rebuilt, QLatin1String("AND")) && !k.isKeyword(rebuilt, QLatin1String("UPPER"))
            && !kFields.contains(k.text(rebuilt).toString().toUpper())) {
            // a qualifier: the word right before a dot
            if (at + 1 >= t.tokens.size() || t.tokens.at(at + 1).kind != sql::TokenKind::Dot)
                std::abort();
        }
    }

    QList<Condition> again;
    try {
        again = parse(rebuilt, kFields, syntax, kDateFormat);
    } catch (const Exception &) {
        std::abort();
    }
    if (again.size() != parsed.size())
        std::abort();
    for (int i = 0; i < parsed.size(); ++i) {
        if (!sameCondition(parsed.at(i), again.at(i)))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16 * 1024)
        return 0;
    const QString filter = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    check(filter, Syntax::Equality);
    check(filter, Syntax::Comparison);
    // the process form's joined reading never yields text for a filter the reader refuses
    const QString joined = filterCondition(filter, kFields, kDateFormat);
    if (!joined.isNull() && joined.trimmed().isEmpty())
        std::abort();
    return 0;
}
