// Amounts in words: the number words, cents and their formats, the words from textos.ini and from the
// company's row, and the always-cents setting.
#include "ancestors/framework/reports/ValorEscrito.h"
#include "components/data/SClientDataSet.h"
#include "platform/appserver/AppServer.h"
#include "platform/core/Exceptions.h"
#include "platform/data/SqlDataSet.h"
#include "support/Support.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// The file holds only an unrelated section, so no amount section is found and every word falls
// back to its built-in default.
const QByteArray kEmptyIni = "[OTRA]\r\nclave=1\r\n";

// Every test starts from the default words: an ini file without the section gives them.
class ValorEscritoTest : public ::testing::Test {
protected:
    // Each test begins with country 0 and a textos.ini that has no amount section. The call with a
    // null dataset and false reloads the words from that file. It also clears an always-cents
    // setting an earlier test may have left on, since KeepsTheAlwaysCentsSettingForTheCompanyForm
    // shows that setting outlives the call that set it.
    void SetUp() override
    {
        gSmEmpPais = 0;
        folder.writeVersionFile(QStringLiteral("textos.ini"), kEmptyIni);
        ValorEscrito(1, 0, nullptr, false);
    }
    // Repeats the reset so the country, the loaded words and the always-cents setting do not carry
    // into tests run after this suite.
    void TearDown() override
    {
        gSmEmpPais = 0;
        ValorEscrito(1, 0, nullptr, false);
    }
    brisel::test::TempProductFolder folder;
};

// Answers the company query with one row of the given columns.
class CompanyServer : public brisel::AppServer {
public:
    // The five company columns the fetch answers with, in the order the row values must follow. A
    // test drops the last one to imitate a table without it.
    QStringList columns{"UNI_DADE", "UNI_DADS", "CEN_TAVO", "TER_MINA", "FOR_CTVO"};
    QVariantList row;
    // The provider and SQL text of the latest fetch, kept so tests can check what was sent.
    QString provider, command;
    // When true, fetch throws a DatabaseError, imitating a refused query.
    bool refuse = false;

    // Records its arguments before the refusal check, so even a refused query can be inspected.
    // Otherwise it returns one string field of size 30 per column and exactly one row, which must
    // hold one value per column.
    brisel::Packet fetch(const QString &p, const QString &text, const brisel::Params &) override
    {
        provider = p;
        command = text;
        if (refuse)
            throw brisel::DatabaseError(QStringLiteral("sin sesión"));
        brisel::Packet packet;
        for (const QString &c : columns) {
            brisel::FieldMeta meta;
            meta.name = c;
            meta.type = brisel::FieldType::String;
            meta.size = 30;
            packet.fields.append(meta);
        }
        packet.rows.append(row);
        return packet;
    }
    // The word conversion only reads, so these return empty results.
    brisel::ApplyResult apply(const QString &, const QString &, const brisel::Delta &, int) override { return {}; }
    qint64 execute(const QString &, const QString &, const brisel::Params &) override { return 0; }
    QVariant call(const QString &, QVariantList &) override { return {}; }
};

} // namespace

TEST_F(ValorEscritoTest, WritesAmountsWithTheDefaultWords)
{
    // Expected texts keep the exact spacing: two spaces before MCTE, two after CIENTO, and the
    // trailing stars, which the zero form CERO PESOS MCTE lacks. The unit word stays plural even
    // for one, and an amount under one peso starts straight at PESOS CON.
    const struct {
        long double amount;
        const char *words;
    } cases[] = {
        {0, "CERO PESOS MCTE"},
        {1, "UN PESOS  MCTE *****"},
        {21, "VEINTIUN PESOS  MCTE *****"},
        {101, "CIENTO  UN PESOS  MCTE *****"},
        {1000, "UN MIL PESOS  MCTE *****"},
        {1000000, "UN MILLON DE PESOS  MCTE *****"},
        {2500000, "DOS MILLONES QUINIENTOS MIL PESOS  MCTE *****"},
        {1234.5L, "UN MIL DOSCIENTOS TREINTA Y CUATRO PESOS CON CINCUENTA CENTAVOS  MCTE *****"},
        {0.5L, "PESOS CON CINCUENTA CENTAVOS  MCTE *****"},
        {-3, "MENOS TRES PESOS  MCTE *****"},
        {10000000000.0L, "DIEZ MIL MILLONES DE PESOS  MCTE *****"},
        {10, "DIEZ PESOS  MCTE *****"},
        {11, "ONCE PESOS  MCTE *****"},
        {16, "DIECISEIS PESOS  MCTE *****"},
        {19, "DIECINUEVE PESOS  MCTE *****"},
        {20, "VEINTE PESOS  MCTE *****"},
        {45, "CUARENTA Y CINCO PESOS  MCTE *****"},
        {100, "CIEN PESOS  MCTE *****"},
        {1100, "UN MIL CIEN PESOS  MCTE *****"},
        {21000, "VEINTIUN MIL PESOS  MCTE *****"},
        {110000, "CIENTO  DIEZ MIL PESOS  MCTE *****"},
        {1000100, "UN MILLON CIEN PESOS  MCTE *****"},
        {1000000000, "UN MIL MILLONES DE PESOS  MCTE *****"},
        {1001000000, "UN MIL UN MILLONES DE PESOS  MCTE *****"},
        {10001000000.0L, "DIEZ MIL UN MILLONES DE PESOS  MCTE *****"},
        {5000123000.0L, "CINCO MIL MILLONES CIENTO  VEINTITRES MIL PESOS  MCTE *****"},
        // Billions: 13 to 15 digits.
        {1000000000000.0L, "UN BILLON DE PESOS  MCTE *****"},
        {2000001000005.0L, "DOS BILLONES UN MILLON CINCO PESOS  MCTE *****"},
        {999999999999999.0L, "NOVECIENTOS NOVENTA Y NUEVE BILLONES NOVECIENTOS NOVENTA Y NUEVE MIL NOVECIENTOS NOVENTA Y NUEVE "
                             "MILLONES NOVECIENTOS NOVENTA Y NUEVE MIL NOVECIENTOS NOVENTA Y NUEVE PESOS  MCTE *****"},
        // Rounded to whole cents first, halves to even.
        {2.999L, "TRES PESOS  MCTE *****"},
        {0.001L, "CERO PESOS MCTE"},
        {-0.004L, "CERO PESOS MCTE"},
        {0.125L, "PESOS CON DOCE CENTAVOS  MCTE *****"},
        {10.05, "DIEZ PESOS CON CINCO CENTAVOS  MCTE *****"},
    };
    // Rounding worked through: 0.125 is 12.5 cents and goes to the even 12 (DOCE); 2.999 becomes
    // 300 cents, three pesos; -0.004 becomes zero cents and is written as plain zero, without
    // MENOS.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(ValorEscrito(c.amount), QString::fromLatin1(c.words));
    }
}

TEST_F(ValorEscritoTest, RefusesWhatCannotBeWritten)
{
    // 1e15 is the first 16-digit amount, past the 15 digits the billions cover.
    // 999999999999999.999 rounds to whole cents as 1e15 and is refused too, as are NaN and
    // infinity, each throwing a brisel::Exception or a subclass.
    for (long double amount : {1e15L, -1e15L, 999999999999999.999L, static_cast<long double>(NAN), static_cast<long double>(INFINITY)}) {
        EXPECT_THROW(ValorEscrito(amount), brisel::Exception);
    }
}

TEST_F(ValorEscritoTest, TakesTheWordsOfTheChosenSectionOfTextosIni)
{
    // Country 0 reads [MONTO0], country 1 the unnumbered [MONTO], country 2 [MONTO2]. A key a
    // section lacks keeps its default, so [MONTO0] still writes CENTAVOS and MCTE.
    folder.writeVersionFile(QStringLiteral("textos.ini"),
                            "[MONTO]\r\nunidad=DOLAR\r\nunidades=DOLARES\r\nCentavos=CENTS\r\nterminal=USD\r\nformato_centavo=U/100\r\n"
                            "[MONTO0]\r\nunidades=BOLIVARES\r\n"
                            "[MONTO2]\r\nunidades=EUROS\r\nCentavos=CENTIMOS\r\nformato_centavo=X\r\n");
    EXPECT_EQ(ValorEscrito(10.05), QStringLiteral("DIEZ BOLIVARES CON CINCO CENTAVOS  MCTE *****"));
    gSmEmpPais = 1;
    // The U/100 cents form writes the cents as digits over 100, and the terminal word takes the
    // place of MCTE. Here 10.05 gives 5/100; 0.5 below gives 50/100.
    EXPECT_EQ(ValorEscrito(10.05), QStringLiteral("DIEZ DOLARES CON 5/100 CENTS  USD *****"));
    EXPECT_EQ(ValorEscrito(0.5), QStringLiteral("DOLARES CON 50/100 CENTS  USD *****"));
    gSmEmpPais = 2;
    // The X form joins the cents digits directly to the cents word, with no space between them.
    EXPECT_EQ(ValorEscrito(10.05), QStringLiteral("DIEZ EUROS CON 5CENTIMOS  MCTE *****"));

    // Without the file the words loaded last stay.
    QFile::remove(folder.versionFolder() + QStringLiteral("textos.ini"));
    // Country 1 would select [MONTO], but without the file the [MONTO2] words read just before are
    // reused.
    gSmEmpPais = 1;
    EXPECT_EQ(ValorEscrito(3), QStringLiteral("TRES EUROS  MCTE *****"));
}

TEST_F(ValorEscritoTest, ReadsTheCompanyRowThroughTheDataSet)
{
    // The fake server sits behind a client dataset; ValorEscrito sends the company query through
    // it, using the given company code.
    auto server = std::make_shared<CompanyServer>();
    SClientDataSet ds;
    ds.setProviderName(QStringLiteral("DtsPTemporal"));
    ds.setAppServer(server);

    server->row = {"EURO", "EUROS", "CENTIMOS", "EUR", "U/100"};
    // With all five columns filled, every word, the terminal and the cents form come from the
    // company row, overriding the ini.
    EXPECT_EQ(ValorEscrito(10.05, 7, &ds), QStringLiteral("DIEZ EUROS CON 5/100 CENTIMOS  EUR *****"));
    // The query goes to the dataset's own provider, and company code 7 ends up in the WHERE clause
    // checked below.
    EXPECT_EQ(server->provider, QStringLiteral("DtsPTemporal"));
    // The dataset keeps its text as lines, so it may end in a line break.
    EXPECT_EQ(server->command.trimmed().toStdString(), "SELECT UNI_DADE, UNI_DADS, CEN_TAVO, TER_MINA, FOR_CTVO  FROM GN_EMPRE WHERE COD_EMPR = 7");

    // Null columns give the default words.
    server->row = {QVariant(), QVariant(), QVariant(), QVariant(), QVariant()};
    EXPECT_EQ(ValorEscrito(1234.5L, 7, &ds),
              QStringLiteral("UN MIL DOSCIENTOS TREINTA Y CUATRO PESOS CON CINCUENTA CENTAVOS  MCTE *****"));

    // A missing column, a refused query or no dataset: the words of textos.ini.
    folder.writeVersionFile(QStringLiteral("textos.ini"), "[MONTO0]\r\nunidades=SOLES\r\nterminal=PEN\r\n");
    // Row and column list shrink together to four, so the answer lacks FOR_CTVO. The whole company
    // row is then ignored, even its filled words, and [MONTO0] gives SOLES and PEN.
    server->row = {"EURO", "EUROS", "CENTIMOS", "EUR"};
    server->columns.removeLast();
    EXPECT_EQ(ValorEscrito(2, 7, &ds), QStringLiteral("DOS SOLES  PEN *****"));
    server->columns.append(QStringLiteral("FOR_CTVO"));
    server->row.append(QStringLiteral("$U"));
    // The column is back but the fetch now throws; the error does not reach the caller and the ini
    // words are used.
    server->refuse = true;
    EXPECT_EQ(ValorEscrito(3, 7, &ds), QStringLiteral("TRES SOLES  PEN *****"));
    // A null dataset skips the query entirely.
    EXPECT_EQ(ValorEscrito(4, 7, nullptr), QStringLiteral("CUATRO SOLES  PEN *****"));
}

TEST_F(ValorEscritoTest, ReadsTheCompanyRowThroughADirectQuery)
{
    // The same lookup also runs through a plain SQL dataset on an in-memory SQLite connection. The
    // inner block ends every handle on the connection before removeDatabase, as Qt expects, so the
    // connection is not still in use.
    const QString name = QStringLiteral("valorescrito_direct");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE GN_EMPRE (COD_EMPR SMALLINT PRIMARY KEY, UNI_DADE VARCHAR(30), UNI_DADS VARCHAR(30), "
                                          "CEN_TAVO VARCHAR(30), TER_MINA VARCHAR(30), FOR_CTVO VARCHAR(10))")));
        // The $U form writes the cents in words: 21.21 gives VEINTIUN CENTAVOS.
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO GN_EMPRE VALUES (3, 'QUETZAL', 'QUETZALES', 'CENTAVOS', 'GTQ', '$U')")));
        brisel::SqlDataSet query;
        query.setConnectionName(name);
        EXPECT_EQ(ValorEscrito(21.21L, 3, &query), QStringLiteral("VEINTIUN QUETZALES CON VEINTIUN CENTAVOS  GTQ *****"));
    }
    QSqlDatabase::removeDatabase(name);
}

TEST_F(ValorEscritoTest, KeepsTheAlwaysCentsSettingForTheCompanyForm)
{
    auto server = std::make_shared<CompanyServer>();
    SClientDataSet ds;
    ds.setProviderName(QStringLiteral("DtsPTemporal"));
    ds.setAppServer(server);
    // An all-null row gives the default words and the plain cents form.
    server->row = {QVariant(), QVariant(), QVariant(), QVariant(), QVariant()};

    EXPECT_EQ(ValorEscrito(10, 1, &ds), QStringLiteral("DIEZ PESOS  MCTE *****"));
    // Passing true turns always-cents on, and it stays on for later calls that omit the flag. With
    // zero cents this writes CON CENTAVOS with no number.
    EXPECT_EQ(ValorEscrito(10, 1, &ds, true), QStringLiteral("DIEZ PESOS CON CENTAVOS  MCTE *****"));
    EXPECT_EQ(ValorEscrito(10, 1, &ds), QStringLiteral("DIEZ PESOS CON CENTAVOS  MCTE *****"));
    // A zero amount keeps its short form even with the setting on.
    EXPECT_EQ(ValorEscrito(0, 1, &ds), QStringLiteral("CERO PESOS MCTE"));
    // The ini form never writes zero cents.
    EXPECT_EQ(ValorEscrito(10), QStringLiteral("DIEZ PESOS  MCTE *****"));

    server->row = {QVariant(), QVariant(), QVariant(), QVariant(), "U/100"};
    // With U/100 and the setting still on, zero cents are written as 0/100.
    EXPECT_EQ(ValorEscrito(10, 1, &ds), QStringLiteral("DIEZ PESOS CON 0/100 CENTAVOS  MCTE *****"));
    // An explicit false turns the setting off again.
    EXPECT_EQ(ValorEscrito(10, 1, &ds, false), QStringLiteral("DIEZ PESOS  MCTE *****"));
}
