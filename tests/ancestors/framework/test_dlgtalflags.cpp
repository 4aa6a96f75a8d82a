// The variable-flags dialog on the stand-in server (SQLite, and PostgreSQL when a cluster is given):
// the working company's country, the flags that apply to it, the statement for quoted codes, the
// grid's columns and an empty code list.
#include "ancestors/framework/dialogs/DlgTalflags.h"
#include "components/controls/BriselDBgrid.h"
#include "components/controls/test_arbol_world.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "platform/core/Session.h"
#include "platform/data/DataSetModel.h"
#include "platform/data/Field.h"

#include <QHeaderView>
#include <QUuid>

using namespace brisel;
using brisel::test::CountingServer;
using brisel::test::TreeWorld;

namespace {

// Class id under which the counting server is registered in SetUp; TearDown unregisters the same
// id, so each parameterised run registers afresh.
const QUuid kClass = QUuid::fromString(QStringLiteral("{7a1c0f3e-5b2d-4c8e-9f10-2a3b4c5d6e7f}"));

// The bool parameter picks the engine: false runs on SQLite, true on PostgreSQL, as the
// instantiation's names at the end show.
class Talflags : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The PostgreSQL run needs a cluster; without one it is skipped rather than failed.
        if (GetParam() && !test::pgAvailable())
            GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
        world = std::make_unique<TreeWorld>(GetParam());
        // Company 7 lies in country 2, which the first test expects fSmPaiEmpr to report once the
        // company is the working one.
        world->run("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, PAI_EMPR) VALUES (7, 'SIETE', 2)");
        const QString ins = QStringLiteral("INSERT INTO GN_TALFL (COD_VARI, DES_VARI, VAL_VARI, EMP_VARI, PAI_VARI) VALUES (?, ?, ?, ?, ?)");
        struct Row { const char *code; int emp, pai; };
        // Rows that are general (0), company 7, company 8, country 2 and country 3, plus a quoted
        // code and two codes not asked for. For company 7 in country 2, the NMINTE rows (0,0),
        // (7,0), (0,2) and (7,2) pass the filter while (8,0) and (0,3) do not, and O'X (7,2) joins
        // them: five rows, while OTRO and OX are never asked for.
        const Row rows[] = {{"NMINTE", 0, 0}, {"NMINTE", 7, 0}, {"NMINTE", 0, 2}, {"NMINTE", 7, 2},
                            {"NMINTE", 8, 0}, {"NMINTE", 0, 3}, {"O'X", 7, 2}, {"OTRO", 0, 0}, {"OX", 7, 2}};
        for (const Row &r : rows) {
            // Description and value carry the company and country, so the sorted list shows which
            // rows came through; row {"NMINTE", 7, 2} gets VAL_VARI "V7-2".
            world->run(ins, {QString::fromLatin1(r.code), QStringLiteral("Descripción %1 %2/%3").arg(QString::fromLatin1(r.code)).arg(r.emp).arg(r.pai),
                             QStringLiteral("V%1-%2").arg(r.emp).arg(r.pai), r.emp, r.pai});
        }
        // Wrapping the world's server counts its fetches, which the last test uses to show that an
        // empty code list asks for the country only.
        server = std::make_shared<CountingServer>(world->appServer);
        // The copy captured by the factory keeps the same server alive for every connection the
        // registry hands out.
        auto s = server;
        AppServerRegistry::registerServer(kClass, QStringLiteral("BriselTalfl.AppServer"), [s] { return s; });
        connection = std::make_unique<SDCOMConnection>();
        // The connection finds the server by the name registered just above.
        connection->setServerName(QStringLiteral("BriselTalfl.AppServer"));
        connection->setConnected(true);
    }
    // Unregistering leaves the id free for the next run's SetUp.
    void TearDown() override { AppServerRegistry::unregisterServer(kClass); }

    // "code emp/pai" of each listed row, sorted (the order is the database's).
    static QStringList rows(TDlgTalflags &dlg)
    {
        QStringList out;
        SClientDataSet *q = dlg.QryGnTalfl();
        for (q->first(); !q->eof(); q->next())
            out << q->fieldByName("COD_VARI")->asString() + " " + q->fieldByName("VAL_VARI")->asString();
        // Sorting makes the comparison independent of the engine.
        out.sort();
        return out;
    }

    // Declared first, so it is destroyed last, after the connection, the server and the world.
    test::FormatSettingsGuard guard; // restores the working company
    std::unique_ptr<TreeWorld> world;
    std::shared_ptr<CountingServer> server;
    std::unique_ptr<SDCOMConnection> connection;
};

} // namespace

TEST_P(Talflags, CompanyAndCountryRowsBesideTheGeneralOnes)
{
    setWorkingCompany(7);
    TDlgTalflags dlg(nullptr, connection.get(), {"NMINTE", "O'X"});
    // Constructing the dialog sets the global DlgTalflags to it.
    EXPECT_EQ(DlgTalflags, &dlg);
    // Reads the company's country first, then the flags that apply to it.
    dlg.ObtTalflags();
    EXPECT_EQ(dlg.fSmPaiEmpr(), 2);
    EXPECT_EQ(rows(dlg), QStringList({"NMINTE V0-0", "NMINTE V0-2", "NMINTE V7-0", "NMINTE V7-2", "O'X V7-2"}));
    SClientDataSet *q = dlg.QryGnTalfl();
    q->first();
    // The calculated description shows the same text as the stored one.
    EXPECT_EQ(q->fieldByName("DtfDesVari")->asString(), q->fieldByName("DES_VARI")->asString());
    EXPECT_TRUE(q->fieldByName("DtfDesVari")->asString().startsWith("Descripción "));
}

TEST_P(Talflags, CompanyWithoutARowReadsCountryOne)
{
    // A general row for country 1, which only a company without a row of its own reaches.
    world->run("INSERT INTO GN_TALFL (COD_VARI, DES_VARI, VAL_VARI, EMP_VARI, PAI_VARI) VALUES ('NMINTE', 'uno', 'P1', 0, 1)");
    // Company 9 has no GN_EMPRE row, so the country is 1. Of the NMINTE rows only (0,0) and this
    // (0,1) pass; those with company 7 or 8 and country 2 or 3 fail: two rows.
    setWorkingCompany(9);
    TDlgTalflags dlg(nullptr, connection.get(), QStringList{"NMINTE"});
    dlg.ObtTalflags();
    EXPECT_EQ(dlg.fSmPaiEmpr(), 1);
    EXPECT_EQ(rows(dlg), QStringList({"NMINTE P1", "NMINTE V0-0"}));
}

TEST_P(Talflags, StatementGridAndEmptyList)
{
    setWorkingCompany(7);
    TDlgTalflags dlg(nullptr, connection.get(), {"NMINTE", "O'X"});
    // The quote in O'X is doubled inside the literal, and the padding blanks are part of the text
    // compared. The company and the country stay as the parameters :EMPVARI and :PAIVARI.
    EXPECT_EQ(dlg.flagsStatement(),
              " SELECT COD_VARI, DES_VARI, VAL_VARI  FROM GN_TALFL  WHERE ((EMP_VARI = :EMPVARI) OR (EMP_VARI = 0)) AND        "
              "((PAI_VARI = :PAIVARI) OR (PAI_VARI = 0)) AND ((COD_VARI = 'NMINTE') OR (COD_VARI = 'O''X'))");
    EXPECT_EQ(dlg.windowTitle(), "Talflags asociados al proceso");
    EXPECT_EQ(dlg.size(), QSize(632, 192));
    dlg.show(); // every showing loads the list
    TBriselDBgrid *grid = dlg.DbgGnTalfl();
    // ASSERT, since the loop below reads three columns.
    ASSERT_EQ(grid->model()->columnCount(), 3);
    QStringList titles;
    QList<int> widths;
    for (int c = 0; c < 3; ++c) {
        titles << grid->model()->headerData(c, Qt::Horizontal).toString();
        widths << grid->horizontalHeader()->sectionSize(c);
    }
    EXPECT_EQ(titles, QStringList({"Código", "Descripción", "Valor"}));
    EXPECT_EQ(widths, QList<int>({76, 412, 96}));
    // The same five rows the first test lists for company 7.
    EXPECT_EQ(grid->model()->rowCount(), 5);
    dlg.hide();

    // Counted before the empty dialog is built, so only its own fetches are measured.
    const int before = server->fetches.loadRelaxed();
    TDlgTalflags empty(nullptr, connection.get(), QStringList{});
    empty.ObtTalflags();
    EXPECT_EQ(server->fetches.loadRelaxed(), before + 1) << "the country only: no flags statement";
    // With no codes the flags query is never opened.
    EXPECT_FALSE(empty.QryGnTalfl()->active());
}

// Names the two runs by engine in the test output.
INSTANTIATE_TEST_SUITE_P(Engines, Talflags, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "PostgreSQL" : "SQLite"; });
