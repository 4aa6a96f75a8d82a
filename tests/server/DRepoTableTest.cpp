// The table of user-designed reports: numbered by the server within each program, the design kept
// byte for byte, reached through its own provider.
#include "ServerFixture.h"

#include <QBitArray>

using namespace brisel;
using namespace brisel::test;

namespace {

// The shared server fixture with nothing added; BRISEL_BOTH_ENGINES at the end of the file
// instantiates it for each engine.
class DRepoTable : public ServerTest {};

} // namespace

TEST_P(DRepoTable, NumbersPerProgramAndKeepsTheDesign)
{
    auto srv = loggedIn();
    const QString sql = QStringLiteral("SELECT FOR_DREP, RMT_DREP, NOM_DREP, REP_PLAN FROM GN_DREPO");
    // Fetching the still empty table gives the field list the insert delta needs; four fields, one
    // for each selected column.
    const Packet empty = srv->fetch(QStringLiteral("DtsPDRepo"), sql, {});
    ASSERT_EQ(empty.fields.size(), 4);
    QByteArray plan("<report version=\"1\"/>");
    // A zero byte and 0xff make the plan invalid as text, so the later comparison checks raw
    // bytes.
    plan.append('\0').append("\xff\x01", 2); // any bytes, not only text
    const auto insert = [&](const char *program, const char *name) {
        RowChange c;
        c.kind = UpdateKind::Insert;
        // RMT_DREP is sent as 0 and the server assigns it.
        c.current = {QString::fromLatin1(program), 0, QString::fromLatin1(name), plan};
        c.changed = QBitArray(4, true);
        return c;
    };
    const ApplyResult r = srv->apply(QStringLiteral("DtsPDRepo"), sql,
                                     Delta{empty.fields, {insert("NMEMPLE", "a"), insert("NMEMPLE", "b"), insert("GNTABLA", "c")}}, -1);
    ASSERT_TRUE(r.errors.isEmpty()) << r.errors.first().message.toStdString();
    QList<int> numbers;
    // Each assigned entry holds the server-set values of one inserted row: the two NMEMPLE rows
    // get 1 and 2, and the GNTABLA row starts again at 1.
    for (const auto &a : r.assigned)
        numbers << a.second.value(QStringLiteral("RMT_DREP")).toInt();
    EXPECT_EQ(numbers, QList<int>({1, 2, 1}));

    // ORDER BY RMT_DREP puts row "b", number 2, at index 1.
    const Packet back = srv->fetch(QStringLiteral("DtsPDRepo"), sql + QStringLiteral(" WHERE FOR_DREP = :P ORDER BY RMT_DREP"),
                                   {{QStringLiteral("P"), FieldType::String, QStringLiteral("NMEMPLE")}});
    ASSERT_EQ(back.rows.size(), 2);
    EXPECT_EQ(back.rows.at(1).at(3).toByteArray(), plan);
}

BRISEL_BOTH_ENGINES(DRepoTable);
