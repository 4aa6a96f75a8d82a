// EjecutarSQL, Generic, DiviPol and the engine functions the client's SQL relies on.
#include "ServerFixture.h"

#include "platform/core/Exceptions.h"

using namespace brisel;
using namespace brisel::test;

// Helpers that wrap the EjecutarSQL call and read one column of a GN_PAISE row back through the
// DtsPTemporal provider.
class MethodsTest : public ServerTest {
protected:
    // Builds the three-slot list EjecutarSQL expects: the inputs (SQL text first, then values), an
    // empty list for results and an empty error string. The call fills slots 1 and 2 of that same
    // list, so they are read after it returns. The status is its int result, 0 on success and 1 on
    // failure in the tests below.
    static int ejecutar(AppServer &srv, const QVariantList &inputs, QVariantList *out = nullptr, QString *error = nullptr)
    {
        QVariantList args{inputs, QVariantList(), QString()};
        const int status = srv.call(QStringLiteral("EjecutarSQL"), args).toInt();
        if (out)
            *out = args.at(1).toList();
        if (error)
            *error = args.at(2).toString();
        return status;
    }
    static QString pais(AppServer &srv, int code, const char *column)
    {
        // The column name is spliced into the text and the code is formatted as a number, so
        // callers pass a real column. An empty string means no row matched; values are trimmed
        // because fixed-width columns come back padded.
        const Packet p = srv.fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT %1 FROM GN_PAISE WHERE COD_PAIS = %2").arg(QLatin1String(column)).arg(code), {});
        return p.rows.isEmpty() ? QString() : p.rows.at(0).at(0).toString().trimmed();
    }
};
BRISEL_BOTH_ENGINES(MethodsTest);

TEST_P(MethodsTest, EjecutarSqlBindsEachDistinctNameOnce)
{
    auto srv = loggedIn();
    const QString update = QStringLiteral("UPDATE GN_PAISE SET NOM_PAIS = :NOM, ABR_PAIS = :NOM WHERE COD_PAIS = :COD");
    QVariantList out;
    QString error;
    // The name :NOM occurs twice but takes one value: the values after the SQL are matched to the
    // distinct names in the order they first appear, here NOM = "PERÚ" and COD = 1.
    ASSERT_EQ(ejecutar(*srv, {update, QStringLiteral("PERÚ"), 1}, &out, &error), 0) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(out.size(), 1);
    // The single result item is the number of rows the statement touched.
    EXPECT_EQ(out.at(0).toLongLong(), 1);
    EXPECT_EQ(pais(*srv, 1, "NOM_PAIS"), QStringLiteral("PERÚ"));
    EXPECT_EQ(pais(*srv, 1, "ABR_PAIS"), QStringLiteral("PERÚ"));

    // A trailing empty item is ignored; any other count mismatch is refused.
    EXPECT_EQ(ejecutar(*srv, {update, QStringLiteral("X"), 2, QString()}), 0);
    // Four inputs for two names: the trailing empty string is dropped, so X and 2 bind and row 2
    // changes.
    EXPECT_EQ(pais(*srv, 2, "ABR_PAIS"), QStringLiteral("X"));
    // One value for two names is refused with status 1 and an error text, and row 2 keeps the X
    // written above.
    EXPECT_EQ(ejecutar(*srv, {update, QStringLiteral("Y")}, nullptr, &error), 1);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(pais(*srv, 2, "NOM_PAIS"), QStringLiteral("X"));
}

TEST_P(MethodsTest, EjecutarSqlReportsTheDriversText)
{
    auto srv = loggedIn();
    struct Case {
        const char *sql;
        const char *textPart; // in the error text, case-insensitive
    };
    // A missing table, a missing column and two statements in one text; each must fail with text
    // that names the cause.
    const Case cases[] = {
        {"UPDATE GN_NOEXISTE SET X = 1", "gn_noexiste"},
        {"UPDATE GN_PAISE SET COLUMNA_MALA = 1", "columna_mala"},
        {"DELETE FROM GN_PAISE; DELETE FROM GN_EMPRE", "una sentencia"},
    };
    for (const Case &c : cases) {
        QString error;
        EXPECT_EQ(ejecutar(*srv, {QString::fromLatin1(c.sql)}, nullptr, &error), 1) << c.sql;
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.textPart), Qt::CaseInsensitive)) << c.sql << ": " << error.toStdString();
    }
    // Row 1 keeps its seeded name, so none of the refused statements reached the table, the two
    // DELETEs included.
    EXPECT_EQ(pais(*srv, 1, "NOM_PAIS"), QStringLiteral("COLOMBIA"));
}

TEST_P(MethodsTest, GenericCallsNamedFunctions)
{
    auto srv = loggedIn();
    // Generic takes a list whose first item names the function and whose other items are its
    // arguments; slot 1 receives the results. An unknown name gives a non-zero status, and the
    // first result is an error text that mentions the name.
    QVariantList args{QVariantList{QStringLiteral("NoExiste"), 1}, QVariant()};
    EXPECT_NE(srv->call(QStringLiteral("Generic"), args).toInt(), 0);
    ASSERT_FALSE(args.at(1).toList().isEmpty());
    EXPECT_TRUE(args.at(1).toList().at(0).toString().contains(QStringLiteral("NoExiste")));

    args = {QVariantList{QStringLiteral("echo"), 7, QStringLiteral("a"), QVariant()}, QVariant()};
    EXPECT_EQ(srv->call(QStringLiteral("Generic"), args).toInt(), 0);
    // echo returns its arguments unchanged, the null included, with the name slot emptied.
    EXPECT_EQ(args.at(1).toList(), (QVariantList{QString(), 7, QStringLiteral("a"), QVariant()}));

    // A function that throws Exception maps to status 1, with the exception's message as the only
    // result item.
    server::registerGenericFunction(QStringLiteral("Falla"), [](server::GenericCall &c) -> int { throw Exception(QStringLiteral("mal")); });
    args = {QVariantList{QStringLiteral("Falla")}, QVariant()};
    EXPECT_EQ(srv->call(QStringLiteral("Generic"), args).toInt(), 1);
    EXPECT_EQ(args.at(1).toList(), (QVariantList{QStringLiteral("mal")}));
    // Unregistered again so the function is not left behind for later tests.
    server::unregisterGenericFunction(QStringLiteral("Falla"));
}

TEST_P(MethodsTest, DiviPolNamesEachLevel)
{
    auto srv = loggedIn();
    // One code per level; on success slot 1 holds the name of each level in the same order.
    QVariantList args{QVariantList{1, 5, 1, 1}, QVariantList(), QString()};
    ASSERT_EQ(srv->call(QStringLiteral("DiviPol"), args).toInt(), 0);
    EXPECT_EQ(args.at(1).toList(), (QVariantList{QStringLiteral("COLOMBIA"), QStringLiteral("ANTIOQUIA"), QStringLiteral("MEDELLÍN"), QStringLiteral("EL POBLADO")}));
    // Code 99 at the second level matches nothing, giving status 1 and an error text in slot 2.
    args = {QVariantList{1, 99}, QVariantList(), QString()};
    EXPECT_EQ(srv->call(QStringLiteral("DiviPol"), args).toInt(), 1);
    EXPECT_FALSE(args.at(2).toString().isEmpty());
}

TEST_P(MethodsTest, PostgresFunctionsRunOnBothEngines)
{
    auto srv = loggedIn();
    // The name is stored in lower case so that the UPPER, LOWER and LIKE columns below test case
    // handling of non-ASCII letters.
    srv->execute(QStringLiteral("DtsPTemporal"), QStringLiteral("UPDATE GN_PAISE SET ACT_HORA = :T, NOM_PAIS = :N WHERE COD_PAIS = 1"),
                 {{QStringLiteral("T"), FieldType::DateTime, QDateTime(QDate(2024, 3, 5), QTime(14, 7))},
                  {QStringLiteral("N"), FieldType::String, QStringLiteral("ñandú")}});
    const Packet p = srv->fetch(QStringLiteral("DtsPTemporal"),
                                QStringLiteral("SELECT UPPER(NOM_PAIS) AS U, LOWER('ÑANDÚ') AS L, "
                                               "CASE WHEN NOM_PAIS LIKE 'Ñ%' THEN 'S' ELSE 'N' END AS CS, "
                                               "TO_CHAR(ACT_HORA, 'DD/MM/YYYY HH24:MI') AS F, COALESCE(ABR_PAIS, 'x') AS C, "
                                               "SUBSTR(NOM_PAIS, 2, 3) AS S, TRIM(' a ') AS T, "
                                               "CASE WHEN CURRENT_DATE > '2000-01-01' AND NOW() > '2000-01-01' THEN 1 ELSE 0 END AS HOY "
                                               "FROM GN_PAISE WHERE COD_PAIS = 1"),
                                {});
    ASSERT_EQ(p.rows.size(), 1);
    const QVariantList &r = p.rows.at(0);
    EXPECT_EQ(r.at(0).toString().trimmed(), QStringLiteral("ÑANDÚ"));
    EXPECT_EQ(r.at(1).toString(), QStringLiteral("ñandú"));
    EXPECT_EQ(r.at(2).toString(), QStringLiteral("N")); // LIKE is case-sensitive
    // TO_CHAR renders the stored timestamp day first with a 24-hour clock, on both engines alike.
    EXPECT_EQ(r.at(3).toString(), QStringLiteral("05/03/2024 14:07"));
    // ABR_PAIS is not null, so COALESCE returns it rather than 'x'.
    EXPECT_EQ(r.at(4).toString(), QStringLiteral("CO"));
    // SUBSTR counts from 1: from "ñandú", characters 2 to 4 give "and".
    EXPECT_EQ(r.at(5).toString(), QStringLiteral("and"));
    EXPECT_EQ(r.at(6).toString(), QStringLiteral("a"));
    // CURRENT_DATE and NOW() are compared with a text literal; 1 means both engines accept the
    // comparison and find both later.
    EXPECT_EQ(r.at(7).toInt(), 1);
}
