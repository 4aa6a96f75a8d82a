// The comma text the log-in sends the companies in: what the writer joins the reader splits back,
// whatever the names hold; texts written by hand read as the suite reads them.
#include "platform/core/CommaText.h"
#include "platform/core/Exceptions.h"

#include <gtest/gtest.h>

using namespace brisel;

TEST(CommaText, RoundTrip)
{
    // The cases cover an empty list, names holding commas, quotes and accents, null items, items
    // with outer blanks, and items that are only quotes or a comma.
    const QList<QStringList> cases = {
        {},
        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
        {QStringLiteral("BRISEL DEMOSTRACIÓN S.A."), QStringLiteral("PRUEBAS, \"LA 2\" LTDA."), QStringLiteral("X")},
        {QString(), QStringLiteral("a"), QString()},
        {QStringLiteral(" con blancos "), QStringLiteral("\"\""), QStringLiteral(",")},
    };
    for (const QStringList &items : cases) {
        SCOPED_TRACE(items.join(QLatin1Char('|')).toStdString());
        // What the writer joins, the reader must split back item for item.
        EXPECT_EQ(fromCommaText(toCommaText(items)), items);
    }
    // An item containing a blank is quoted; one without stays bare.
    EXPECT_EQ(toCommaText({QStringLiteral("A B"), QStringLiteral("C")}), QStringLiteral("\"A B\",C"));
}

TEST(CommaText, ReadsWrittenTexts)
{
    const struct {
        const char *text;
        QStringList items;
    } cases[] = {
        {"a b,c", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"  a ,  b  ", {QStringLiteral("a"), QStringLiteral("b")}},
        {"a,,b", {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {"a,", {QStringLiteral("a"), QString()}},
        {"\"x \"\"y\"\"\",z", {QStringLiteral("x \"y\""), QStringLiteral("z")}},
        {"\"sin cierre, sigue", {QStringLiteral("sin cierre, sigue")}},
        {"", {}},
    };
    // Unquoted blanks split items as commas do, and outer blanks are dropped. An empty slot,
    // including one after a final comma, gives a null string. A doubled quote inside quotes gives
    // one quote, and an unclosed quote runs to the end.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fromCommaText(QString::fromUtf8(c.text)), c.items);
    }
    // A text one character over the limit throws ConvertError instead of being split.
    EXPECT_THROW(fromCommaText(QString(kMaxCommaTextLength + 1, QLatin1Char('a'))), ConvertError);
}
