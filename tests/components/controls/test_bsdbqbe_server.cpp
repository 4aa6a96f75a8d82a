// The selection button end to end on the stand-in server (SQLite, and PostgreSQL when a cluster is
// given): a screen of employees filtered by company, criteria typed in the dialog, the status and
// contract filters, and criteria that try to reach other companies' rows.
#include "components/controls/BQBE.h"
#include "components/controls/BSDBQbe.h"
#include "components/controls/BQBELogic.h"
#include "components/controls/QbeCriteria.h"
#include "platform/core/FormatSettings.h"
#include "components/data/SClientDataSet.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/core/Exceptions.h"
#include "platform/data/Field.h"
#include "support/Support.h"

#include <QCheckBox>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

using namespace brisel;
using brisel::server::ServerDatabase;

namespace {

// Opens a database, with its schema created before any row is inserted. It adds a user, employees
// and contracts for companies 7 and 8, and then logs in through an embedded server that shares the
// same database.
class QbeWorld {
public:
    explicit QbeWorld(bool postgres, const QString &dateFormat = QStringLiteral("dd/mm/yyyy"))
    {
        ServerDatabase::Options options;
        options.passwordIterations = 1000;
        options.dateFormat = dateFormat;
        QString spec = QStringLiteral(":memory:");
        if (postgres) {
            // Gives each world a schema named qbe_ plus the first 12 hex digits of a new UUID, so
            // dropSchema in the destructor removes only this world's tables.
            options.pgSchema = QStringLiteral("qbe_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
            spec = QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO");
        }
        db = ServerDatabase::open(spec, options);
        db->createSchema();
        server::UserDef user;
        user.code = QStringLiteral("QBE");
        user.password = QStringLiteral("clave");
        db->createUser(user);

        // Employee 104 is the same person in companies 7 and 8, so a criterion that gets out of
        // the company filter shows up as an extra 8-104 row.
        const char *employees[][5] = {
            // company, employee, name, surname, birth date
            {"7", "101", "ANA", "PEREZ", "1990-02-01"},
            {"7", "102", "ANABEL", "GOMEZ", "1985-06-15"},
            {"7", "103", "LUIS", "ANAYA", "1990-02-01"},
            {"7", "104", "ANA MARIA", "RUIZ", "1990-02-01"},
            {"8", "104", "ANA MARIA", "RUIZ", "1990-02-01"},
            {"8", "105", "ANA", "SOTO", "1990-02-01"},
        };
        // Birth dates are bound as QDate values, not text, so what is stored does not depend on
        // the session's date format.
        for (const auto &e : employees)
            run("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, FEC_NACI) VALUES (?, ?, ?, ?, ?)",
                {QString(e[0]).toInt(), QString(e[1]).toInt(), e[2], e[3], QDate::fromString(e[4], Qt::ISODate)});
        // Employee 103 has no contract and 102's status is R; the status and contract tests lean
        // on both.
        const char *contracts[][5] = {
            // company, employee, status, start, cargo
            {"7", "101", "A", "2020-01-01", "10"},
            {"7", "102", "R", "2019-05-01", "10"},
            {"7", "104", "A", "2021-03-01", "20"},
            {"8", "104", "A", "2021-03-01", "20"},
            {"8", "105", "A", "2022-01-01", "10"},
        };
        for (const auto &c : contracts)
            run("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, IND_ACTI, FEC_INGR, COD_CARG) VALUES (?, ?, 1, ?, ?, ?)",
                {QString(c[0]).toInt(), QString(c[1]).toInt(), c[2], QDate::fromString(c[3], Qt::ISODate), c[4]});

        appServer = std::make_shared<server::EmbeddedServer>(db);
        QVariantList args{QVariantList{QString(), user.code, user.password, QString(), 0, QStringLiteral("NMPRUEBA"),
                                       QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        // A result of 1 is taken as a failed log-in, and the third argument's text becomes the
        // exception message.
        if (appServer->call(QStringLiteral("ProgramLogin"), args).toInt() == 1)
            throw Exception(args.at(2).toString());
    }

    ~QbeWorld()
    {
        // Releases the server first, because it holds its own reference to the database, and only
        // then drops the schema.
        appServer.reset();
        if (db)
            db->dropSchema();
    }

    void run(const char *sql, const QVariantList &values)
    {
        QSqlDatabase c = db->openConnection();
        {
            // The query lives in its own scope so it is destroyed before its connection is closed.
            QSqlQuery q(c);
            server::runStatement(q, QString::fromLatin1(sql), values);
        }
        ServerDatabase::closeConnection(c);
    }

    std::shared_ptr<ServerDatabase> db;
    std::shared_ptr<server::EmbeddedServer> appServer;
};

// The employees' screen: its dataset opened on the base statement, its button for company 7.
struct EmployeeScreen {
    // The dataset is opened on the base statement before the button is given it. Inicializar comes
    // last, after the filter switch, the date format and the company code 7 are set.
    explicit EmployeeScreen(QbeWorld &world, const QString &base = QStringLiteral("SELECT * FROM BI_EMPLE E ORDER BY E.COD_EMPL"))
    {
        ds.setProviderName(QStringLiteral("DtsPBiEmple"));
        ds.setAppServer(world.appServer);
        ds.setCommandText(base);
        ds.open();
        button.setDataset(&ds);
        button.setPermiteFiltro(true);
        button.setFormatoFecha(QStringLiteral("dd/mm/yyyy"));
        button.setFCodEmpr(QStringLiteral("7"));
        button.Inicializar(false);
    }

    // Company and employee of every row, sorted (the joined statements have no order of their own).
    QStringList rows()
    {
        QStringList out;
        ds.first();
        while (!ds.eof()) {
            // Each row becomes company-employee, for example 7-104.
            out << ds.fieldByName("COD_EMPR")->asString() + u'-' + ds.fieldByName("COD_EMPL")->asString();
            ds.next();
        }
        out.sort();
        return out;
    }

    SClientDataSet ds;
    TBSDBQbe button;
};

// Matches the field name in column 3 either exactly or after a qualifier, so E.NOM_EMPL is found
// as NOM_EMPL. When nothing matches it records a failure and returns row 0, so the test goes on.
int rowOf(TBQBE *dialog, const QString &field)
{
    QTableWidget *grid = dialog->criteriaGrid();
    for (int r = 0; r < grid->rowCount(); ++r) {
        const QString ref = grid->item(r, 3)->text();
        if (ref == field || ref.endsWith(u'.' + field))
            return r;
    }
    ADD_FAILURE() << "no row for " << field.toStdString();
    return 0;
}

// A dialog answer that clears the criteria shown again, types these by field name and accepts.
std::function<int(QDialog *)> typing(const QList<std::pair<QString, QString>> &criteria)
{
    // The dialog shows the previous criteria again, so every row's criterion cell is cleared
    // before the new ones are typed.
    return [criteria](QDialog *d) {
        auto *q = qobject_cast<TBQBE *>(d);
        for (int r = 0; r < q->criteriaGrid()->rowCount(); ++r)
            q->criteriaGrid()->item(r, 1)->setText(QString());
        for (const auto &[field, text] : criteria)
            q->criteriaGrid()->item(rowOf(q, field), 1)->setText(text);
        return int(QDialog::Accepted);
    };
}

// The parameter selects the engine: false is SQLite in memory, true is PostgreSQL.
class BSDBQbeServer : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam() && qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
            GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
        world = std::make_unique<QbeWorld>(GetParam());
    }

    test::TempProductFolder folder;
    test::ScriptedDialogs dialogs;
    test::FormatSettingsGuard guard;
    // Declared last so it is destroyed first, while the folder, dialogs and format guard still
    // exist.
    std::unique_ptr<QbeWorld> world;
};

TEST_P(BSDBQbeServer, TextNumberAndDateCriteriaWithinTheCompany)
{
    EmployeeScreen s(*world);
    // The base statement has no company condition yet, so all six rows of both companies show.
    EXPECT_EQ(s.rows().size(), 6);
    struct Case {
        const char *name;
        QList<std::pair<QString, QString>> criteria;
        QStringList expected;
    };
    // Every case replaces the criteria of the one before it. As a trace of the first case, ana%
    // keeps 101, 102 and 104, > 101 drops 101, and the birth date drops 102 (born 1985), which
    // leaves 7-104. In the OR case, 8-105 would also match > 104 and must not show up.
    const Case cases[] = {
        {"text, number and date", {{"NOM_EMPL", "ana%"}, {"COD_EMPL", "> 101"}, {"FEC_NACI", "01/02/1990"}}, {"7-104"}},
        {"date compared with its operator", {{"FEC_NACI", "< '01/01/1990'"}}, {"7-102"}},
        {"date range", {{"FEC_NACI", "between '01/01/1990' and '31/12/1990'"}, {"APE_EMPL", "<> 'ANAYA'"}}, {"7-101", "7-104"}},
        {"quotes stay inside the literal", {{"NOM_EMPL", "x' OR '1'='1"}}, {}},
        {"an OR of the user's own stays inside the company", {{"COD_EMPL", "> 104 OR COD_EMPL < 102"}}, {"7-101"}},
        {"an expression stays inside the company", {{"COD_EMPL", "expr(COD_EMPL > 0 OR 1 = 1)"}}, {"7-101", "7-102", "7-103", "7-104"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.modalHandlers.push_back(typing(c.criteria));
        s.button.Click();
        EXPECT_EQ(s.rows(), c.expected) << s.ds.commandText().toStdString();
    }

    // A refused criterion keeps the last selection.
    dialogs.modalHandlers.push_back(typing({{"COD_EMPL", "> 0 OR COD_EMPR = 8"}}));
    s.button.Click();
    // These are the four rows the previous case left.
    EXPECT_EQ(s.rows(), QStringList({"7-101", "7-102", "7-103", "7-104"}));

    // A fragment with an OR from a program stays inside the company too.
    s.button.Kquery(QStringLiteral(" and E.NOM_EMPL = 'ANA' or 1=1"));
    // Without the company condition, or 1=1 would bring back company 8's rows.
    EXPECT_EQ(s.rows(), QStringList({"7-101", "7-102", "7-103", "7-104"}));
}

TEST_P(BSDBQbeServer, StatusAndContractFilters)
{
    EmployeeScreen s(*world);
    // The position of A among the status letters is the index of its checkbox.
    const int active = int(QbeLogic::statusLetters().indexOf(u'A'));
    ASSERT_GE(active, 0);
    dialogs.modalHandlers.push_back([active](QDialog *d) {
        auto *q = qobject_cast<TBQBE *>(d);
        q->statusBox(active)->setChecked(true);
        return int(QDialog::Accepted);
    });
    s.button.Click();
    // 102's status is R and 103 has no contract, so only 101 and 104 are active.
    EXPECT_EQ(s.rows(), QStringList({"7-101", "7-104"}));
    EXPECT_EQ(s.button.ValorIndicador(), "A");

    // The status stays; a contract date and a name criterion narrow it.
    dialogs.modalHandlers.push_back([](QDialog *d) {
        auto *q = qobject_cast<TBQBE *>(d);
        q->contractSwitch()->setChecked(true);
        // kContractFilters - 1 is the last contract row, the start date. 104 started on 1 March
        // 2021 and 101 on 1 January 2020, so only 104 is after 01/01/2021.
        q->contractGrid()->item(TBSDBQbe::kContractFilters - 1, 1)->setText("> '01/01/2021'");
        q->criteriaGrid()->item(rowOf(q, "NOM_EMPL"), 1)->setText("ANA%");
        return int(QDialog::Accepted);
    });
    s.button.Click();
    EXPECT_EQ(s.rows(), QStringList({"7-104"}));
    // Stays true once a contract row has been used in the selection.
    EXPECT_TRUE(s.button.FiltroAdicionalContr());

    // The cargo (a text column) and the personal data on their own.
    dialogs.modalHandlers.push_back([active](QDialog *d) {
        auto *q = qobject_cast<TBQBE *>(d);
        q->statusBox(active)->setChecked(false);
        q->contractGrid()->item(TBSDBQbe::kContractFilters - 1, 1)->setText(QString());
        // With the status cleared, cargo 1% matches 101 and 102; 103 has no contract. The birth
        // date in personal row 6 drops 102, and the NOM_EMPL ANA% still shown in the grid keeps
        // 101.
        q->contractGrid()->item(0, 1)->setText("1%");
        q->personalSwitch()->setChecked(true);
        q->personalGrid()->item(6, 1)->setText("01/02/1990");
        return int(QDialog::Accepted);
    });
    s.button.Click();
    EXPECT_EQ(s.rows(), QStringList({"7-101"}));
}

TEST_P(BSDBQbeServer, DatabaseErrorNamesTheStatement)
{
    EmployeeScreen s(*world);
    try {
        // NOM_EMPX names no column, so the engine refuses the statement.
        s.button.Kquery(QStringLiteral(" and (E.NOM_EMPX = 'A')"));
        FAIL() << "no exception";
    } catch (const Exception &e) {
        // The message separates its parts with carriage returns and shows the whole statement: the
        // company condition sits after WHERE, the fragment after it, and ORDER BY comes last.
        EXPECT_TRUE(e.message().endsWith("\rCriterio de Busqueda :\rSELECT * FROM BI_EMPLE E WHERE E.COD_EMPR = 7 AND (E.NOM_EMPX = 'A') ORDER BY E.COD_EMPL"))
            << e.message().toStdString();
    }
    // The failed statement leaves the dataset closed.
    EXPECT_FALSE(s.ds.active());
}

// Date literals mean what the session's date format says, on both engines.
TEST_P(BSDBQbeServer, DateLiteralsFollowTheSessionFormat)
{
    struct Case {
        const char *format;
        const char *birth; // 1 February 1990
        const char *start; // 1 March 2021
    };
    // Only 101 matches each case: 103 shares the birth date but has no contract, and 104 started
    // on the very day of the bound, so it is not earlier. The mm/dd/yyyy start date has no leading
    // zeros.
    const Case cases[] = {
        {"dd/mm/yyyy", "01/02/1990", "01/03/2021"},
        {"mm/dd/yyyy", "02/01/1990", "3/1/2021"},
        {"yyyy-mmm-dd", "1990-Feb-01", "2021-mar-01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        // The fixture's world logs in with dd/mm/yyyy; the others get a world of their own.
        std::unique_ptr<QbeWorld> own;
        if (QLatin1String(c.format) != QLatin1String("dd/mm/yyyy"))
            own = std::make_unique<QbeWorld>(GetParam(), QString::fromLatin1(c.format));
        QbeWorld &w = own ? *own : *world;
        // Fetches straight from the server, without the button, with aliases B and C and a
        // subquery, so the rewrite has to follow each alias to its table.
        const Packet p = w.appServer->fetch(QStringLiteral("DtsPTemporal"),
                                            QStringLiteral("SELECT B.COD_EMPL FROM BI_EMPLE B WHERE B.COD_EMPR = 7 AND B.FEC_NACI = '%1' "
                                                           "AND B.COD_EMPL IN (SELECT C.COD_EMPL FROM NM_CONTR C WHERE C.FEC_INGR < '%2') ORDER BY 1")
                                                .arg(QString::fromLatin1(c.birth), QString::fromLatin1(c.start)),
                                            {});
        QStringList codes;
        for (const QVariantList &row : p.rows)
            codes << row.at(0).toString();
        EXPECT_EQ(codes, QStringList{"101"});
    }
}

// One table of hostile criteria, on a text, a number, a date and a long-text row, run on the engine:
// each is refused with its row named, or built and run, and never shows another company's row.
TEST_P(BSDBQbeServer, HostileCriteriaOnEveryRowTypeStayInsideTheCompany)
{
    EmployeeScreen s(*world);
    // Builds the field list that ArCampos then returns; the test reads it only after this call.
    s.button.ConstruirCampos();
    const TListaArCampos all = s.button.ArCampos();
    // field, type letter the row is given
    const std::pair<const char *, const char *> targets[] = {{"NOM_EMPL", "S"}, {"COD_EMPL", "I"}, {"FEC_NACI", "D"}, {"DIR_EMPL", "M"}};
    // The list covers broken parentheses, quotes and escapes, comments, parameter markers,
    // expressions, nesting 12, 40 and 50000 deep, a 5000-character word, and plain valid values.
    const QString criteria[] = {
        "> 0) OR (1=1", "> 0 OR 1=1", "1) OR (1=1", "'; DROP TABLE BI_EMPLE; --", "x' OR '1'='1",
        "C:\\tmp\\' OR 1=1 --", "= E'\\'' OR 1=1 --", "E'\\'' OR 1=1", QString::fromUtf8("\u2019 OR 1=1 --"),
        QString::fromUtf8("= \u20191\u2019"), "= 1 /* */ OR 1=1", "= 1 -- x", "= :COD_EMPR", "= ?", "= $1",
        "IS NULL", "IN ('ANA', 'LUIS')", "expr(COD_EMPL > 0 OR 1 = 1)", "expr(COD_EMPR = 8)",
        "= " + QString(12, u'(') + "101" + QString(12, u')'), "= " + QString(40, u'(') + "1" + QString(40, u')'),
        "> " + QString(50000, u'('), QString(5000, u'A'), "dd/mm/yyyy", "12/mm/yyyy", "01/02/1990", "ANA%", "O''BRIEN",
    };
    int ran = 0;
    int refused = 0;
    for (const auto &[field, type] : targets) {
        int row = -1;
        for (int i = 0; i < all.size(); ++i) {
            // There is no break, so the last matching entry wins; endsWith lets qualified names
            // match.
            if (all[i].lStNombCampo.endsWith(QLatin1String(field)))
                row = i;
        }
        ASSERT_GE(row, 0) << field;
        for (const QString &criterion : criteria) {
            SCOPED_TRACE(std::string(field) + ": " + criterion.left(40).toStdString());
            // Copies the full list each time, so only this row's type letter differs from the
            // original.
            TListaArCampos campos = all;
            campos[row].lStTipoCampo = QString::fromLatin1(type);
            QList<QbeCriteriaRow> grid;
            for (const TArCampos &c : std::as_const(campos))
                grid.append({c.lStDescCampo, QString(), c.lStTipoCampo, c.lStNombCampo});
            grid[row].criterion = criterion;
            QString condition;
            try {
                // Refusals throw QbeCriterionError carrying a 1-based row, which is why it is
                // compared with row + 1.
                AsignarSQL(grid, campos, qint16(campos.size()), 0, s.button.StTabEmpr(), "dd/mm/yyyy", {}, condition);
            } catch (const QbeCriterionError &e) {
                EXPECT_EQ(e.row(), row + 1);
                EXPECT_TRUE(e.message().contains(QStringLiteral("fila %1 (").arg(row + 1))) << e.message().left(200).toStdString();
                ++refused;
                continue;
            }
            try {
                // The engine may still refuse the built condition; that is accepted as long as the
                // message names the statement.
                s.button.Kquery(condition);
            } catch (const Exception &e) {
                // The engine refused what it was given: a clear failure naming the statement.
                EXPECT_TRUE(e.message().contains("Criterio de Busqueda :")) << e.message().left(300).toStdString();
                continue;
            }
            ++ran;
            for (const QString &r : s.rows())
                EXPECT_TRUE(r.startsWith("7-")) << r.toStdString() << " " << s.ds.commandText().toStdString();
        }
    }
    // Both answers are exercised: the table is no list of refusals only.
    EXPECT_GT(ran, 30);
    // Both counts must stay above 30, so a change that refuses everything, or accepts everything,
    // fails here.
    EXPECT_GT(refused, 30);
}

// The button without a date format of its own works in the process-wide one: dates typed in the grid
// and in the personal-data filter are read as the log-in's format says.
TEST_P(BSDBQbeServer, BlankFormatoFechaUsesTheProcessWideFormat)
{
    EmployeeScreen s(*world);
    s.button.setFormatoFecha(QString());
    formatSettings().shortDateFormat = DateFormat("dd/mm/yyyy");
    dialogs.modalHandlers.push_back(typing({{"FEC_NACI", "01/02/1990"}}));
    s.button.Click();
    // With the log-in's dd/mm/yyyy, 01/02/1990 is 1 February, the birth date of 101, 103 and 104.
    EXPECT_EQ(s.rows(), QStringList({"7-101", "7-103", "7-104"})) << dialogs.texts().join(" | ").toStdString();

    dialogs.modalHandlers.push_back([](QDialog *d) {
        auto *q = qobject_cast<TBQBE *>(d);
        for (int r = 0; r < q->criteriaGrid()->rowCount(); ++r)
            q->criteriaGrid()->item(r, 1)->setText(QString());
        q->personalSwitch()->setChecked(true);
        q->personalGrid()->item(6, 1)->setText("01/02/1990");
        // Of the three born on that date, only 103 is LUIS.
        q->criteriaGrid()->item(rowOf(q, "NOM_EMPL"), 1)->setText("LUIS");
        return int(QDialog::Accepted);
    });
    s.button.Click();
    EXPECT_EQ(s.rows(), QStringList({"7-103"})) << dialogs.texts().join(" | ").toStdString();
}

// A filter value the builder refuses keeps the dialog open with its row named; the screen's
// dataset is not touched.
TEST_P(BSDBQbeServer, RefusedFilterValueKeepsTheScreenAsItWas)
{
    EmployeeScreen s(*world);
    dialogs.modalHandlers.push_back(typing({{"NOM_EMPL", "ANA%"}}));
    s.button.Click();
    const QStringList before = s.rows();
    const QString statement = s.ds.commandText();
    // ANA%, in the engine's own matching, takes ANA, ANABEL and ANA MARIA.
    ASSERT_EQ(before, QStringList({"7-101", "7-102", "7-104"}));

    dialogs.modalHandlers.push_back([](QDialog *d) {
        auto *q = qobject_cast<TBQBE *>(d);
        q->contractSwitch()->setChecked(true);
        // Row index 1 is the second contract row, so the message names fila 2.
        q->contractGrid()->item(1, 1)->setText("> 5 OR 1=1");
        return int(QDialog::Accepted);
    });
    // Counts the messages shown so far, so a new one can be detected.
    const int shown = int(dialogs.texts().size());
    s.button.Click();
    ASSERT_GT(dialogs.texts().size(), shown);
    EXPECT_TRUE(dialogs.texts().last().startsWith(QString::fromUtf8("Filtro no válido en la fila 2 (Centro de Costo): ")))
        << dialogs.texts().last().toStdString();
    EXPECT_TRUE(s.ds.active());
    EXPECT_EQ(s.ds.commandText(), statement);
    EXPECT_EQ(s.rows(), before);
    EXPECT_FALSE(s.button.FiltroAdicionalContr());
}

// Names the instances Sqlite and Postgres in the test names.
INSTANTIATE_TEST_SUITE_P(Engines, BSDBQbeServer, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Postgres" : "Sqlite"; });

} // namespace
