// The group update: the statement for each shape of master query and engine, the dialog (search,
// confirmation, the change list), and the statement run by the stand-in server over two companies.
#include "ancestors/framework/group/FrmGnUpdate.h"
#include "ancestors/framework/group/GnUpdateStatement.h"
#include "ancestors/framework/master/MasterSelection.h"
#include "components/data/SClientDataSet.h"
#include "platform/core/Exceptions.h"
#include "platform/data/Field.h"
#include "lib/DateLiteralRewriter.h"
#include "server/ServerFixture.h"
#include "support/Support.h"

#include <QLineEdit>
#include <QSqlQuery>
#include <QSqlError>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace brisel;
using brisel::gnupdate::Assignment;
using brisel::gnupdate::UpdateRequest;

namespace {

// Checks the group update. buildUpdateStatement turns a master SELECT, an engine name, a main
// table, its key columns and the typed values into one UPDATE. A one-table query is rewritten in
// place; a query with several tables is wrapped in WHERE EXISTS and tied to the main table under
// the alias MNTB. Shapes or values it cannot express are refused with an Exception. The dialog
// tests drive TFrmGnUpdate through scripted modal handlers that search the grid, type into the
// VALOR column and confirm. The server fixture builds the statement through the dialog, runs it
// with EjecutarSQL and reads the rows back over a direct connection.
const QString kAudit = QStringLiteral("ACT_USUA = :PST_COD_USUA,\r\n%1ACT_HORA = :PDT_ACT_HORA,\r\n%1ACT_ESTA = :PST_ACT_ESTA");
// Builds the audit assignments that every expected SET ends with; %1 repeats the prefix before the
// second and third columns, so audit("MNTB.") yields MNTB.ACT_USUA, MNTB.ACT_HORA and
// MNTB.ACT_ESTA, while audit() leaves all three bare.
QString audit(const QString &prefix = {}) { return prefix + kAudit.arg(prefix); }

// A one-table master whose alias appears both upper and lower case (C. and c.) and whose literal
// 'C.X' looks like a qualifier; the expected statements show which qualifiers the rewrite strips
// and that text inside quotes is kept as written.
const QString kSingle = QStringLiteral("SELECT C.COD_EMPL, C.COD_CARG FROM NM_CONTR C WHERE C.COD_EMPR = :PSM_COD_EMPR AND c.TIP_CONT <> 'C.X' ORDER BY C.COD_EMPL");
// A two-table master in which NM_CONTR is not the first table, so the main table has to be found
// by name rather than by position.
const QString kSecond = QStringLiteral("SELECT E.NOM_EMPL, C.COD_CARG FROM BI_EMPLE E, NM_CONTR C WHERE C.COD_EMPR = :PSM_COD_EMPR AND E.COD_EMPL = C.COD_EMPL");
// A lower-case JOIN with no WHERE clause, so the key pairs have to open the subquery's condition
// instead of following one.
const QString kJoin = QStringLiteral("select c.*, e.nom_empl from nm_contr c join bi_emple e on e.cod_empr = c.cod_empr and e.cod_empl = c.cod_empl");
const QStringList kKeys = {QStringLiteral("COD_EMPR"), QStringLiteral("COD_EMPL"), QStringLiteral("NRO_CONT")};
// One line per key column, in kKeys order, tying the updated row (MNTB) to the master's row (C);
// each line starts with two carriage returns and AND.
const QString kPairs = QStringLiteral("\r\rAND MNTB.COD_EMPR = C.COD_EMPR\r\rAND MNTB.COD_EMPL = C.COD_EMPL\r\rAND MNTB.NRO_CONT = C.NRO_CONT");
// The head of the EXISTS subquery: it selects the key columns qualified with the master's alias,
// and the master's own FROM list follows it.
const QString kSubHead = QStringLiteral("WHERE EXISTS(SELECT C.COD_EMPR,C.COD_EMPL,C.NRO_CONT\r\n             FROM ");

// Lets a braced list of assignments be written inline wherever a QList is expected.
QList<Assignment> values(std::initializer_list<Assignment> list) { return QList<Assignment>(list); }

} // namespace

TEST(GnUpdateStatement, ShapesByEngineAndQuery)
{
    // Each assignment is field, type code and typed text. The expected SET shows the string
    // trimmed and its quote doubled ("  O'Neil " becomes 'O''Neil'), the number and the date left
    // as typed, and every line ending in a comma so that the audit block can follow.
    const auto neil = values({{"COD_CARG", "S", "  O'Neil "}, {"TIP_CONT", "S", "Borderline"}, {"SAL_BASI", "N", "-12.5"}, {"FEC_INGR", "D", "15/03/2024"}});
    const QString neilSet = QStringLiteral("SET %1COD_CARG = 'O''Neil', \r\n%1TIP_CONT = 'Borderline', \r\n%1SAL_BASI = -12.5, \r\n%1FEC_INGR = '15/03/2024', \r\n");
    // IND_ACTI has an empty value and oneSet has no line for it, so an empty value is left out of
    // the SET.
    const auto one = values({{"COD_CARG", "S", "s.a. ltda"}, {"IND_ACTI", "S", ""}});
    const QString oneSet = QStringLiteral("SET %1COD_CARG = 's.a. ltda', \r\n");
    struct Case {
        const char *what;
        QString engine, mainTable, sql;
        QStringList keys;
        QList<Assignment> values;
        QString expected;
    };
    // One-table cases keep the master's WHERE and drop its ORDER BY. ORA and MSSQL remove the
    // alias qualifiers outside quotes, while PG keeps them by declaring the alias with AS; a
    // subquery keeps its own qualifiers. Multi-table cases put the main table under MNTB and move
    // the master into EXISTS. MSSQL writes UPDATE MNTB ... FROM, ORA and PG name the table
    // directly, and an OR condition is parenthesised before the key pairs. A value of blanks only
    // yields an empty statement, not an error.
    const Case cases[] = {
        {"one table, alias qualifiers dropped outside literals", "ORA", "nm_contr", kSingle, {}, neil,
         "UPDATE NM_CONTR\r\n" + neilSet.arg("") + audit() + "\r\nWHERE COD_EMPR = :PSM_COD_EMPR AND TIP_CONT <> 'C.X'"},
        {"one table on MSSQL", "MSSQL", "", kSingle, {}, one,
         "UPDATE NM_CONTR\r\n" + oneSet.arg("") + audit() + "\r\nWHERE COD_EMPR = :PSM_COD_EMPR AND TIP_CONT <> 'C.X'"},
        {"one table on PG keeps its alias", "PG", "NM_CONTR", kSingle, {}, one,
         "UPDATE NM_CONTR AS C\r\n" + oneSet.arg("") + audit() + "\r\nWHERE C.COD_EMPR = :PSM_COD_EMPR AND c.TIP_CONT <> 'C.X'"},
        {"one table without WHERE", "ORA", "", "SELECT * FROM NM_CONTR", {}, one,
         "UPDATE NM_CONTR\r\n" + oneSet.arg("") + audit() + "\r\n"},
        {"one table, a subquery keeps the qualifiers", "ORA", "", "SELECT * FROM NM_CONTR C WHERE EXISTS (SELECT 1 FROM BI_EMPLE E WHERE E.COD_EMPL = C.COD_EMPL)", {}, one,
         "UPDATE NM_CONTR\r\n" + oneSet.arg("") + audit() + "\r\nWHERE EXISTS (SELECT 1 FROM BI_EMPLE E WHERE E.COD_EMPL = C.COD_EMPL)"},
        {"main table second, MSSQL", "MSSQL", "NM_CONTR", kSecond, kKeys, one,
         "UPDATE MNTB\r\n" + oneSet.arg("MNTB.") + audit("MNTB.") + "\r\nFROM NM_CONTR MNTB\r\n" + kSubHead
             + "BI_EMPLE E, NM_CONTR C\r\n             WHERE C.COD_EMPR = :PSM_COD_EMPR AND E.COD_EMPL = C.COD_EMPL" + kPairs + ")"},
        {"main table second, ORA", "ORA", "NM_CONTR", kSecond, kKeys, neil,
         "UPDATE NM_CONTR MNTB\r\n" + neilSet.arg("MNTB.") + audit("MNTB.") + "\r\n" + kSubHead
             + "BI_EMPLE E, NM_CONTR C\r\n             WHERE C.COD_EMPR = :PSM_COD_EMPR AND E.COD_EMPL = C.COD_EMPL" + kPairs + ")"},
        {"JOIN without WHERE on PG: the key pairs open the condition", "PG", "NM_CONTR", kJoin, kKeys, one,
         "UPDATE NM_CONTR AS MNTB\r\n" + oneSet.arg("") + audit() + "\r\n" + QString(kSubHead).replace("C.", "c.")
             + "nm_contr c join bi_emple e on e.cod_empr = c.cod_empr and e.cod_empl = c.cod_empl\r\n             WHERE "
             + QString(kPairs).mid(6).replace("= C.", "= c.") + ")"},
        {"a condition with OR is enclosed before the key pairs", "POSTGRESQL", "NM_CONTR",
         "SELECT * FROM NM_CONTR C, BI_EMPLE E WHERE C.IND_ACTI = 'A' OR C.IND_ACTI = 'P'", kKeys, one,
         "UPDATE NM_CONTR AS MNTB\r\n" + oneSet.arg("") + audit() + "\r\n" + kSubHead
             + "NM_CONTR C, BI_EMPLE E\r\n             WHERE (C.IND_ACTI = 'A' OR C.IND_ACTI = 'P')" + kPairs + ")"},
        {"no value given", "ORA", "", kSingle, {}, values({{"COD_CARG", "S", "  "}}), ""},
    };
    for (const Case &c : cases) {
        // The request leaves the company unset, and none of the expected statements carries a
        // company condition.
        const UpdateRequest r{c.engine, c.mainTable, c.sql, c.keys, c.values};
        QString got;
        try {
            got = gnupdate::buildUpdateStatement(r);
        } catch (const Exception &e) {
            // The failure is reported under the case name and the loop goes on, so one refused
            // shape does not hide the rest.
            ADD_FAILURE() << c.what << ": " << e.message().toStdString();
            continue;
        }
        EXPECT_EQ(got.toStdString(), c.expected.toStdString()) << c.what;
    }
}

TEST(GnUpdateStatement, TheWorkingCompanyIsAlwaysACondition)
{
    UpdateRequest r{"PG", "BI_EMPLE", "SELECT E.NOM_EMPL FROM BI_EMPLE E, GN_EMPRE G WHERE G.COD_EMPR = E.COD_EMPR OR E.COD_EMPL = 3",
                    {"COD_EMPR", "COD_EMPL"}, values({{"NOM_EMPL", "S", "X"}})};
    // With a company set, a COD_EMPR comparison with that number becomes the last condition. With
    // several tables it sits inside EXISTS after the key pairs, as MNTB.COD_EMPR = 7. It comes
    // after the OR condition has been parenthesised, so it restricts both branches.
    r.company = 7;
    QString st = gnupdate::buildUpdateStatement(r);
    EXPECT_TRUE(st.endsWith("             WHERE (G.COD_EMPR = E.COD_EMPR OR E.COD_EMPL = 3)\r\rAND MNTB.COD_EMPR = E.COD_EMPR"
                            "\r\rAND MNTB.COD_EMPL = E.COD_EMPL\r\rAND MNTB.COD_EMPR = 7)"))
        << st.toStdString();
    // The one-table form drops the qualifiers and the ORDER BY, encloses the OR, and appends AND
    // COD_EMPR = 7 after the parentheses without an alias.
    r.sql = "SELECT * FROM BI_EMPLE B WHERE B.COD_EMPL = 3 OR B.NOM_EMPL = 'ana' ORDER BY 1";
    r.engine = "ORA";
    st = gnupdate::buildUpdateStatement(r);
    EXPECT_TRUE(st.endsWith("\r\nWHERE (COD_EMPL = 3 OR NOM_EMPL = 'ana')\r\rAND COD_EMPR = 7")) << st.toStdString();
}

TEST(GnUpdateStatement, RefusedShapesAndValues)
{
    // message is a substring the refusal must contain; the empty one used for the broken statement
    // is contained in any text, so that case only checks that something was thrown.
    struct Case {
        const char *what;
        QString mainTable, sql;
        QStringList keys;
        QList<Assignment> values;
        const char *message;
    };
    const auto x = values({{"COD_CARG", "S", "X"}});
    const Case cases[] = {
        {"UNION", "NM_CONTR", "SELECT COD_EMPL FROM NM_CONTR UNION SELECT COD_EMPL FROM BI_EMPLE", kKeys, x, "combina varias consultas"},
        {"several tables without key", "NM_CONTR", kSecond, {}, x, "no tiene campos llave"},
        {"main table absent", "NM_DIASN", kSecond, kKeys, x, "NM_DIASN no está"},
        {"not a statement", "NM_CONTR", "SELECT * FROM NM_CONTR WHERE (", kKeys, x, ""},
        {"a number that is no number", "", kSingle, {}, values({{"SAL_BASI", "N", "12,5"}}), "SAL_BASI no es un número"},
        {"two points", "", kSingle, {}, values({{"SAL_BASI", "N", "1.2.3"}}), "SAL_BASI"},
        {"a sign alone", "", kSingle, {}, values({{"SAL_BASI", "N", "-"}}), "SAL_BASI"},
        {"a field name that is no name", "", kSingle, {}, values({{"COD_CARG = 'x', IND_ACTI", "S", "1"}}), "no válido"},
    };
    for (const Case &c : cases) {
        try {
            // Every case uses ORA and no company; reaching the next line means the shape or value
            // was accepted.
            gnupdate::buildUpdateStatement({"ORA", c.mainTable, c.sql, c.keys, c.values});
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << c.what << ": " << e.message().toStdString();
        }
    }
    // A number literal may start with a sign or a point but may not use an exponent, which matches
    // the refusals of "12,5", "1.2.3" and a bare sign above.
    EXPECT_TRUE(gnupdate::isNumberLiteral("+7"));
    EXPECT_TRUE(gnupdate::isNumberLiteral(".5"));
    EXPECT_FALSE(gnupdate::isNumberLiteral("1e3"));
    // mainTableOf ignores leading blanks and case and returns the first table of the FROM list in
    // upper case.
    EXPECT_EQ(gnupdate::mainTableOf(" select * from nm_contr c, bi_emple e"), "NM_CONTR");
}

namespace {

// Four fields in grid order, each with a name, a label and a type code (S, N, D); the search test
// matches against the labels.
TListaCampos sampleFields()
{
    return {{"COD_CARG", "Cargo", "S", ""}, {"SAL_BASI", "Salario Básico", "N", ""}, {"FEC_INGR", "Fecha de Ingreso", "D", ""},
            {"TIP_CONT", "Tipo de Contrato", "S", ""}};
}

// Column 3 is the VALOR column, where the value for the field in that row is typed.
void type(TFrmGnUpdate *f, int row, const QString &text) { f->StrngGrdUpdate->item(row, 3)->setText(text); }

} // namespace

TEST(GnUpdateDialog, SearchMovesToTheValueCellOfTheFirstMatch)
{
    test::ScriptedDialogs dialogs;
    // The scripted handler runs in place of the modal loop, so its checks see the dialog fully
    // built, and its return value becomes the dialog's result.
    dialogs.modalHandlers.push_back([](QDialog *d) {
        auto *f = qobject_cast<TFrmGnUpdate *>(d);
        EXPECT_TRUE(f->windowTitle().startsWith("Brisel ") && f->windowTitle().endsWith(" - Actualización en Grupo."));
        QTableWidget *g = f->StrngGrdUpdate;
        EXPECT_EQ(g->rowCount(), 4);
        EXPECT_EQ(g->horizontalHeaderItem(3)->text(), "VALOR");
        EXPECT_FALSE(g->item(0, 1)->flags() & Qt::ItemIsSelectable); // CAMPO refuses the cursor
        EXPECT_FALSE(g->item(0, 2)->flags() & Qt::ItemIsEditable);
        g->setCurrentCell(2, 3);
        // An empty search and a search that matches nothing both leave the cursor on row 2, where
        // it was.
        for (const char *text : {"", "zzz"}) {
            f->EdtCampos->setText(QString::fromUtf8(text));
            EXPECT_EQ(g->currentRow(), 2) << text;
        }
        // The search ignores case and works on labels: BÁSICO finds Salario Básico in row 1, and
        // the cursor lands on that row's VALOR column.
        f->EdtCampos->setText("BÁSICO");
        EXPECT_EQ(g->currentRow(), 1);
        EXPECT_EQ(g->currentColumn(), 3);
        f->EdtCampos->setText("contr");
        EXPECT_EQ(g->currentRow(), 3);
        return int(QDialog::Rejected);
    });
    TFrmGnUpdate f;
    QString changes = "before";
    // A rejected dialog returns false and leaves the caller's changes text as it was.
    EXPECT_FALSE(f.FboGn_EstructurarCambios(sampleFields(), changes));
    EXPECT_EQ(changes, "before");
}

TEST(GnUpdateDialog, ConfirmationGathersTheValuesOrStaysOpen)
{
    test::ScriptedDialogs dialogs;
    dialogs.modalHandlers.push_back([](QDialog *d) {
        auto *f = qobject_cast<TFrmGnUpdate *>(d);
        // A value made only of blanks counts as none, so the first confirmation throws and the
        // dialog stays open.
        type(f, 0, "  ");
        try {
            f->SpeedButton1Click();
            ADD_FAILURE() << "accepted without values";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), "No Existen Modificaciones Para Actualizar!!!");
        }
        EXPECT_NE(f->result(), int(QDialog::Accepted));
        // Text in the numeric SAL_BASI field is refused the same way, and the dialog still stays
        // open.
        type(f, 1, "mil");
        EXPECT_THROW(f->SpeedButton1Click(), Exception);
        EXPECT_NE(f->result(), int(QDialog::Accepted));
        type(f, 1, " 1500.50 ");
        type(f, 0, "Jefe, Área");
        // The third confirmation accepts, and the handler hands that result back to
        // FboGn_EstructurarCambios.
        f->SpeedButton1Click();
        return f->result();
    });
    TFrmGnUpdate f;
    QString changes;
    QList<std::pair<QString, QString>> pairs;
    ASSERT_TRUE(f.FboGn_EstructurarCambios(sampleFields(), changes, false, &pairs));
    // Only rows that have values appear, in grid order, as NAME=value joined by commas. Values are
    // trimmed, and a comma inside a value is not escaped; the pairs list is the form that keeps
    // each value whole.
    EXPECT_EQ(changes, "COD_CARG=Jefe, Área,SAL_BASI=1500.50");
    ASSERT_EQ(pairs.size(), 2);
    EXPECT_EQ(pairs.at(0), std::make_pair(QString("COD_CARG"), QString("Jefe, Área")));
}

// ---- against the stand-in server

namespace {

// Seeds BI_EMPLE and NM_CONTR over a direct connection with two companies of two employees each.
// Every contract starts as OLD with salary 100 and audit ORIG/A. The master reads through the
// logged-in app server under the name CdsMaestro.
class GnUpdateServer : public test::ServerTest {
protected:
    void SetUp() override
    {
        test::ServerTest::SetUp();
        // When the base fixture skips this engine, nothing else may touch the database.
        if (IsSkipped())
            return;
        // The direct connection bypasses the app server, so seeding and reading back see the
        // tables as stored, apart from the statement under test.
        direct = db->openConnection();
        for (int empr : {1, 2}) {
            for (int empl : {10, 20}) {
                exec(QStringLiteral("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL) VALUES (%1, %2, '%3')").arg(empr).arg(empl).arg(empl == 10 ? "ANA" : "LUIS"));
                exec(QStringLiteral("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, COD_CARG, FEC_INGR, SAL_BASI, ACT_USUA, ACT_ESTA) "
                                    "VALUES (%1, %2, 1, 'OLD', '2020-01-01', 100, 'ORIG', 'A')").arg(empr).arg(empl));
            }
        }
        srv = loggedIn();
        master.setObjectName("CdsMaestro");
        master.setAppServer(srv);
        master.setProviderName("DtsPNmContr");
        master.setSMainTable("NM_CONTR");
    }

    void TearDown() override
    {
        // The master is closed before the base TearDown takes down the server it reads through.
        master.close();
        if (direct.isValid())
            server::ServerDatabase::closeConnection(direct);
        test::ServerTest::TearDown();
    }

    void exec(const QString &sql)
    {
        QSqlQuery q(direct);
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " " << sql.toStdString();
    }

    // Returns each contract as COD_EMPR|COD_EMPL|COD_CARG|FEC_INGR|SAL_BASI|ACT_USUA|ACT_ESTA. The
    // date is formatted in ISO and the salary passes through double, so 1500.50 and 1500.5 compare
    // equal; padded text columns are trimmed.
    QStringList contracts()
    {
        QSqlQuery q(direct);
        EXPECT_TRUE(q.exec("SELECT COD_EMPR, COD_EMPL, COD_CARG, FEC_INGR, SAL_BASI, ACT_USUA, ACT_ESTA FROM NM_CONTR ORDER BY COD_EMPR, COD_EMPL"));
        QStringList out;
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < 7; ++i)
                row << (i == 3 ? q.value(i).toDate().toString(Qt::ISODate) : i == 4 ? QString::number(q.value(i).toDouble()) : q.value(i).toString().trimmed());
            out << row.join('|');
        }
        return out;
    }

    void openMaster(const QString &sql)
    {
        master.close();
        master.setCommandText(sql);
        // Every master here binds PSM_COD_EMPR to company 1, so company 2's rows are the control
        // that must stay unchanged.
        master.params().clear();
        master.params().add("PSM_COD_EMPR", FieldType::SmallInt, 1);
        master.open();
    }

    /// Builds the statement through the dialog with the typed values and runs it as the form does.
    int run(const QStringList &typed, QString *error, QString *statement = nullptr)
    {
        TFrmGnUpdate form;
        TListaCampos fields;
        form.PLsGn_GenerarEstructura(&master, fields);
        test::ScriptedDialogs dialogs;
        dialogs.modalHandlers.push_back([&](QDialog *d) {
            auto *f = qobject_cast<TFrmGnUpdate *>(d);
            for (const QString &t : typed) {
                // Each typed entry is FIELD=value. Its row is the field's index in the list built
                // by PLsGn_GenerarEstructura, which the dialog shows in grid order.
                const int row = int(std::find_if(fields.begin(), fields.end(), [&](const TArregloCampos &c) { return c.lStNombCampo == t.section('=', 0, 0); }) - fields.begin());
                type(f, row, t.section('=', 1));
            }
            f->SpeedButton1Click();
            return f->result();
        });
        TFrmGnUpdate dialog;
        // The statement is built in PG form.
        dialog.FStDriverDB = "PG";
        QString sql;
        EXPECT_TRUE(dialog.FboGn_EstructurarUpdate(fields, {}, &master, sql, "USR", false));
        if (statement)
            *statement = sql;
        // EjecutarSQL receives the statement, then the user, the update time and the state that
        // fill :PST_COD_USUA, :PDT_ACT_HORA and :PST_ACT_ESTA, then the master's parameter values
        // in order. The readback shows USR and M landing in ACT_USUA and ACT_ESTA.
        QVariantList in{sql, QString("USR"), QDateTime(QDate(2026, 12, 14), QTime(9, 30)), QString("M")};
        for (const Param &p : master.params().items())
            in << p.value;
        // The second slot is an empty list and the third receives the server's error text. Status
        // 0 means success and 1 a refused statement, as the date test expects.
        QVariantList args{in, QVariantList(), QString()};
        const int status = srv->call("EjecutarSQL", args).toInt();
        *error = args.at(2).toString();
        return status;
    }

    QSqlDatabase direct;
    std::shared_ptr<server::EmbeddedServer> srv;
    SClientDataSet master;
};

} // namespace

TEST_P(GnUpdateServer, TheStatementChangesExactlyTheSelectedRows)
{
    // AND binds tighter than OR, so the second branch also demands COD_EMPL = 99, which no row
    // has. Only company 1's ANA contract (1/10) is selected, and the statement has to keep that
    // grouping when it moves into EXISTS.
    openMaster("SELECT C.COD_EMPR, C.COD_EMPL, C.NRO_CONT, C.COD_CARG, C.FEC_INGR, C.SAL_BASI, E.NOM_EMPL "
               "FROM NM_CONTR C JOIN BI_EMPLE E ON E.COD_EMPR = C.COD_EMPR AND E.COD_EMPL = C.COD_EMPL "
               "WHERE C.COD_EMPR = :PSM_COD_EMPR AND E.NOM_EMPL = 'ANA' OR C.COD_EMPR = :PSM_COD_EMPR AND E.NOM_EMPL = 'LUIS' AND C.COD_EMPL = 99");
    // A hidden field is not offered for update.
    master.fieldByName("NRO_CONT")->setVisible(false);
    {
        TFrmGnUpdate form;
        TListaCampos fields;
        form.PLsGn_GenerarEstructura(&master, fields);
        // Each entry reads name:type; the expected list leaves out COD_EMPR and the hidden
        // NRO_CONT as well as the joined column.
        QStringList names;
        for (const TArregloCampos &c : fields)
            names << c.lStNombCampo + ':' + c.lStTipoCampo;
        EXPECT_EQ(names, QStringList({"COD_EMPL:N", "COD_CARG:S", "FEC_INGR:D", "SAL_BASI:N"})); // NOM_EMPL is not NM_CONTR's
    }
    QString error, statement;
    // The apostrophe, the dd/mm/yyyy date and the decimal salary all reach the one selected row
    // intact.
    ASSERT_EQ(run({"COD_CARG=O'Neil", "FEC_INGR=15/03/2024", "SAL_BASI=1500.5"}, &error, &statement), 0) << error.toStdString() << "\n" << statement.toStdString();
    EXPECT_EQ(contracts(), QStringList({"1|10|O'Neil|2024-03-15|1500.5|USR|M", "1|20|OLD|2020-01-01|100|ORIG|A", "2|10|OLD|2020-01-01|100|ORIG|A",
                                        "2|20|OLD|2020-01-01|100|ORIG|A"}));

    // A single table with its alias, on the same engine.
    openMaster("SELECT C.COD_EMPR, C.COD_EMPL, C.NRO_CONT, C.COD_CARG, C.FEC_INGR FROM NM_CONTR C WHERE C.COD_EMPR = :PSM_COD_EMPR");
    // With one table under alias C and company 1, both company 1 rows change and take the audit
    // stamp, while 1/10 keeps the date and salary from the first update.
    ASSERT_EQ(run({"COD_CARG=Borderline"}, &error), 0) << error.toStdString();
    EXPECT_EQ(contracts().mid(0, 3), QStringList({"1|10|Borderline|2024-03-15|1500.5|USR|M", "1|20|Borderline|2020-01-01|100|USR|M",
                                                  "2|10|OLD|2020-01-01|100|ORIG|A"}));
}

TEST_P(GnUpdateServer, ADateFieldRefusesTextThatIsNoDate)
{
    openMaster("SELECT C.COD_EMPR, C.COD_EMPL, C.NRO_CONT, C.FEC_INGR FROM NM_CONTR C WHERE C.COD_EMPR = :PSM_COD_EMPR");
    const QStringList before = contracts();
    QString error;
    // Text that is no date in a date field gets status 1 and an error text, and comparing the rows
    // before and after shows that nothing was written.
    EXPECT_EQ(run({"FEC_INGR=mañana"}, &error), 1);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(contracts().join("\n").toStdString(), before.join("\n").toStdString());
}


TEST_P(GnUpdateServer, SavedSelectionAndAuditDatesOverTheCompanyBase)
{
    // Sets the audit times: 1/10 at the first instant of the day, 1/20 at its last second, company
    // 2 at noon. An extra contract 1/10/2 with salary 50 is stamped at the first instant of the
    // next day.
    exec("UPDATE NM_CONTR SET COD_CARG = 'JEFE', SAL_BASI = 500, ACT_HORA = '2024-03-15 00:00:00.000' WHERE COD_EMPR = 1 AND COD_EMPL = 10");
    exec("UPDATE NM_CONTR SET ACT_HORA = '2024-03-15 23:59:59.000' WHERE COD_EMPR = 1 AND COD_EMPL = 20");
    exec("UPDATE NM_CONTR SET COD_CARG = 'JEFE', SAL_BASI = 500, ACT_HORA = '2024-03-15 12:00:00.000' WHERE COD_EMPR = 2");
    exec("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, COD_CARG, SAL_BASI, ACT_HORA) VALUES (1, 10, 2, 'JEFE', 50, '2024-03-16 00:00:00.000')");
    // The base query alone returns nothing because of 1=0; the rows the checks expect come from
    // the merged saved conditions.
    const QString base = "SELECT C.COD_EMPR, C.COD_EMPL, C.NRO_CONT, C.COD_CARG, C.SAL_BASI FROM NM_CONTR C WHERE C.COD_EMPR = 1 AND 1=0";
    openMaster(base);
    QList<selection::SelectionField> fields;
    for (const Field *f : master.fields())
        fields.append({f->fieldName(), f->dataType()});
    const QString alias = selection::tableAlias(base, "NM_CONTR");
    ASSERT_EQ(alias, "C");
    const auto selected = [&](const QString &text, const Params &params = {}) {
        master.close();
        master.setCommandText(text);
        master.params().clear();
        for (const Param &p : params)
            master.params().add(p.name, p.type, p.value);
        master.open();
        QStringList rows;
        for (master.first(); !master.eof(); master.next())
            rows << master.fieldByName("COD_EMPR")->asString() + "/" + master.fieldByName("COD_EMPL")->asString() + "/"
                    + master.fieldByName("NRO_CONT")->asString();
        return rows;
    };
    // A saved order written as "field - DESC", and saved conditions with an operator (>=100) and a
    // plain value (JEFE). In company 1 only 1/10/1 meets both, since 1/10/2 has salary 50; company
    // 2's rows are not returned.
    const QString order = selection::savedOrder({"C.NRO_CONT - DESC"}, fields, "CdsMaestro");
    const QString wanted = selection::savedConditions({{"C.SAL_BASI", ">=100"}, {"C.COD_CARG", "JEFE"}}, alias, 1, fields, "dd/mm/yyyy", "CdsMaestro");
    EXPECT_EQ(selected(selection::mergeSelection(base, 1, wanted, order)), QStringList({"1/10/1"}));
    // A value that carries quotes and OR must be compared as plain text, so it matches no row
    // instead of widening the selection.
    const QString hostile = selection::savedConditions({{"C.COD_CARG", "x' OR '1'='1"}}, alias, 1, fields, "dd/mm/yyyy", "CdsMaestro");
    EXPECT_EQ(selected(selection::mergeSelection(base, 1, hostile, "")), QStringList());

    // one audit day, also its last second, and nothing of the next day or of the other company (the
    // rows are written in the form the server stores)
    const Params day = {{"P_COD_EMPR", FieldType::SmallInt, 1},
                        {"PDT_ACT_HORA_INIC", FieldType::DateTime, QDateTime(QDate(2024, 3, 15), QTime(0, 0))},
                        {"PDT_ACT_HORA_FINA", FieldType::DateTime, QDateTime(QDate(2024, 3, 16), QTime(0, 0))}};
    // The window runs from the day's first instant to the next day's first instant. 1/10/1 at
    // 00:00 and 1/20/1 at 23:59:59 fall inside; 1/10/2 at the next day's 00:00 does not, so the
    // upper bound is exclusive. P_COD_EMPR keeps company 2 out.
    QStringList audited = selected(selection::mergeSelection(base, 1, selection::auditConditions(alias), selection::auditOrder(alias)), day);
    // The rows are sorted because the order of the rows is not what this check is about.
    audited.sort();
    EXPECT_EQ(audited, QStringList({"1/10/1", "1/20/1"}));
}

BRISEL_BOTH_ENGINES(GnUpdateServer);

TEST(GnUpdateServerDates, OnlyASetTextThatIsNoDateIsRefused)
{
    // The lookup describes NM_CONTR with a date column and a text column, and returns an empty
    // description for any other table.
    const auto lookup = [](const QString &table) {
        server::TableInfo info;
        if (table == "NM_CONTR") {
            info.name = table;
            info.columns.append(server::ColumnInfo{"FEC_INGR", FieldType::Date});
            info.columns.append(server::ColumnInfo{"COD_CARG", FieldType::String});
        }
        return info;
    };
    struct Case {
        const char *sql;
        bool refused;
    };
    // Only a SET assignment to a date column whose text is no date is refused, an impossible day
    // included. ISO text, dd/mm/yyyy text and 'today' pass. Text in a text column, in a WHERE
    // comparison or in a SELECT is not checked.
    const Case cases[] = {
        {"UPDATE NM_CONTR SET FEC_INGR = 'mañana' WHERE COD_EMPR = 1", true},
        {"UPDATE NM_CONTR AS C SET COD_CARG = 'x', FEC_INGR = '2024-02-30'", true},
        {"UPDATE NM_CONTR SET FEC_INGR = '2024-03-15'", false},
        {"UPDATE NM_CONTR SET FEC_INGR = 'today'", false},
        {"UPDATE NM_CONTR SET FEC_INGR = '15/03/2024'", false},
        {"UPDATE NM_CONTR SET COD_CARG = 'mañana'", false},
        {"UPDATE NM_CONTR SET COD_CARG = 'x' WHERE FEC_INGR = 'mañana'", false}, // compared, not stored
        {"SELECT * FROM NM_CONTR WHERE FEC_INGR = 'mañana'", false},
    };
    for (const Case &c : cases) {
        bool refused = false;
        try {
            // The second argument is the client date format that dd/mm/yyyy literals are read
            // with; a refusal arrives as DatabaseError.
            server::rewriteDateLiterals(QString::fromUtf8(c.sql), "dd/mm/yyyy", lookup);
        } catch (const DatabaseError &) {
            refused = true;
        }
        EXPECT_EQ(refused, c.refused) << c.sql;
    }
}
