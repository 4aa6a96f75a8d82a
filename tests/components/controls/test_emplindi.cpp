// The employee-status icon on the stand-in server (SQLite, and PostgreSQL when a cluster is given):
// the state of each kind of employee, absences around today, the contract number narrowing the
// checks, the empty state, the chained handlers, and the legend with its countdown.
#include "components/controls/BEmplindi.h"
#include "components/controls/FrmHintEmplIndi.h"
#include "components/data/SClientDataSet.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/core/Clock.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Session.h"
#include "platform/data/Field.h"
#include "support/Support.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

using namespace brisel;
using brisel::server::ServerDatabase;

namespace {

// A fixed instant installed as the clock in every parameterised test. The absences are placed
// relative to its day.
const QDateTime kNow(QDate(2024, 3, 15), QTime(10, 30));

// Builds a server database, creates a user, and seeds company 7's employees, contracts and
// absences. It then logs in through ProgramLogin so datasets can fetch through appServer.
class EmplindiWorld {
public:
    explicit EmplindiWorld(bool postgres)
    {
        ServerDatabase::Options options;
        options.passwordIterations = 1000;
        QString where = QStringLiteral(":memory:");
        if (postgres) {
            // Each PostgreSQL world gets its own schema named from part of a fresh UUID, and the
            // destructor drops it.
            options.pgSchema = QStringLiteral("emi_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
            where = QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO");
        }
        db = ServerDatabase::open(where, options);
        db->createSchema();
        server::UserDef user;
        user.code = QStringLiteral("EMI");
        user.password = QStringLiteral("clave");
        db->createUser(user);

        const QDate today = kNow.date();
        struct Contract {
            int empl, nro;
            const char *ind;
        };
        // Employees 201 to 204 carry the four indicators counted as active. 205 carries one
        // outside them, 212 only an inactive one, and 213 one active and one inactive contract.
        const Contract contracts[] = {
            {201, 1, "A"}, {202, 1, "P"}, {203, 1, "J"}, {204, 1, "B"}, {205, 1, "X"}, // 206: none
            {207, 1, "A"}, {208, 1, "A"}, {209, 1, "A"}, {210, 1, "A"}, {211, 1, "A"}, {212, 1, "R"},
            {213, 1, "A"}, {213, 2, "R"},
        };
        // Every employee from 201 to 213 exists in company 7, including 206, which has no contract
        // there.
        for (int e = 201; e <= 213; ++e)
            run("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL) VALUES (?, ?, ?)", {7, e, QStringLiteral("E%1").arg(e)});
        // Another company's active contract for 206 must not count.
        run("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, IND_ACTI) VALUES (?, ?, ?, ?)", {8, 206, 1, QStringLiteral("A")});
        for (const Contract &c : contracts)
            run("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, IND_ACTI) VALUES (?, ?, ?, ?)", {7, c.empl, c.nro, QString::fromLatin1(c.ind)});
        struct Absence {
            int empl;
            QDate from, to;
        };
        // Every absence is recorded on contract 1.
        const Absence absences[] = {
            {207, today.addDays(-2), today.addDays(3)}, // covers today
            {208, today.addDays(-5), today},            // ends today (a date)
            {209, today.addDays(-5), today.addDays(-1)}, // ended yesterday
            {210, today.addDays(1), today.addDays(4)},   // starts tomorrow
            {211, today, today},                         // today only
            {212, today.addDays(-1), today.addDays(1)},  // covers today, contract not active
        };
        for (const Absence &a : absences)
            run("INSERT INTO NM_DIASN (COD_EMPR, COD_EMPL, NRO_CONT, FEC_DESD, FEC_HAST) VALUES (?, ?, ?, ?, ?)", {7, a.empl, 1, a.from, a.to});

        appServer = std::make_shared<server::EmbeddedServer>(db);
        // The third element starts empty and the call writes into it. When the call returns 1,
        // that element holds the error message thrown below.
        QVariantList args{QVariantList{QString(), user.code, user.password, QString(), 0, QStringLiteral("NMPRUEBA"),
                                       QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        if (appServer->call(QStringLiteral("ProgramLogin"), args).toInt() == 1)
            throw Exception(args.at(2).toString());
    }

    // The server is released before its schema is dropped. The drop only happens when a database
    // was opened.
    ~EmplindiWorld()
    {
        appServer.reset();
        if (db)
            db->dropSchema();
    }

    void run(const char *sql, const QVariantList &values)
    {
        // The inner scope destroys the query before the connection is closed, so no query still
        // uses it at that point.
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, QString::fromLatin1(sql), values);
        }
        ServerDatabase::closeConnection(c);
    }

    std::shared_ptr<ServerDatabase> db;
    std::shared_ptr<server::EmbeddedServer> appServer;
};

class EmplindiTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The PostgreSQL case is skipped when no connection string is set.
        if (GetParam() && qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
            GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
        // Fixing the clock and the working company makes absences relative to one day and limits
        // contracts to company 7. The clock is reset in TearDown so later tests see the real time.
        setClock([] { return kNow; });
        setWorkingCompany(7);
        world = std::make_unique<EmplindiWorld>(GetParam());
    }
    void TearDown() override { setClock({}); }

    // Only configures the dataset; each test opens it when it is ready.
    void bind(SClientDataSet &ds, const QString &provider, const QString &sql)
    {
        ds.setProviderName(provider);
        ds.setAppServer(world->appServer);
        ds.setCommandText(sql);
    }

    // Restores the format settings when the test ends.
    test::FormatSettingsGuard guard;
    std::unique_ptr<EmplindiWorld> world;
};

TEST_P(EmplindiTest, StateOfEachEmployeeFollowsContractsAndAbsences)
{
    SClientDataSet ds;
    bind(ds, QStringLiteral("DtsPBiEmple"), QStringLiteral("SELECT COD_EMPL, NOM_EMPL FROM BI_EMPLE WHERE COD_EMPR = 7 ORDER BY COD_EMPL"));
    TBEmplindi icon;
    icon.setDataSet(&ds);
    // The kept handler runs after the refresh: it sees the state of its own record.
    QMap<int, QString> seen;
    int keptOpens = 0;
    // A handler set before Inicializar stays in place, and the icon chains to it rather than
    // replacing it.
    ds.afterOpen().set([&](DataSet &) { ++keptOpens; });
    // Records the state the icon reached for each record, showing that the kept handler runs after
    // the refresh.
    ds.afterScroll().set([&](DataSet &d) { seen[d.fieldByName("COD_EMPL")->asInteger()] = icon.IndActi(); });
    icon.Inicializar();
    icon.Inicializar(); // a second call must not chain the icon to itself
    ds.open();
    // The chained open handler runs exactly once, although Inicializar was called twice.
    EXPECT_EQ(keptOpens, 1);
    // Scrolling through every record fires the scroll handler on each one.
    while (!ds.eof())
        ds.next();

    const QMap<int, QString> expected{
        {201, "A"}, {202, "A"}, {203, "A"}, {204, "A"}, // the four active indicators
        {205, "I"},                                      // an indicator outside them
        {206, "S"},                                      // no contract here (another company's does not count)
        {207, "U"}, {208, "U"}, {211, "U"},              // absence covering today, ending today, today only
        {209, "A"}, {210, "A"},                          // ended yesterday, starts tomorrow
        {212, "I"},                                      // absence on an inactive contract
        {213, "A"},                                      // one active and one inactive contract
    };
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(seen.value(it.key()).toStdString(), it.value().toStdString()) << "employee " << it.key();

    // The picture and the tooltip follow the state.
    ds.first();
    EXPECT_EQ(icon.IndActi(), QStringLiteral("A"));
    // The image index and the tooltip follow the state of the first record, employee 201.
    EXPECT_EQ(icon.imageIndex(), int(TBEmplindi::Activo));
    EXPECT_TRUE(icon.toolTip().contains(QStringLiteral("Posee al menos un contrato activo.")));
    EXPECT_TRUE(icon.toolTip().contains(QStringLiteral("<img src=\"data:image/png;base64,")));
}

TEST_P(EmplindiTest, AbsenceEndingTodayCountsUntilMidnight)
{
    SClientDataSet ds;
    bind(ds, QStringLiteral("DtsPBiEmple"), QStringLiteral("SELECT COD_EMPL FROM BI_EMPLE WHERE COD_EMPR = 7 AND COD_EMPL = 208"));
    TBEmplindi icon;
    icon.setDataSet(&ds);
    icon.Inicializar();
    // The first and last seconds of the day both count, because the absence's end date covers the
    // whole day.
    for (const QTime t : {QTime(0, 0, 1), QTime(23, 59, 59)}) {
        setClock([t] { return QDateTime(kNow.date(), t); });
        // The state is computed when the dataset opens, so it is reopened after each clock change.
        ds.close();
        ds.open();
        EXPECT_EQ(icon.IndActi(), QStringLiteral("U")) << t.toString().toStdString();
        EXPECT_EQ(icon.imageIndex(), int(TBEmplindi::Ausente));
    }
    // One second into the next day, the absence that ended the day before no longer counts.
    setClock([] { return QDateTime(kNow.date().addDays(1), QTime(0, 0, 1)); });
    ds.close();
    ds.open();
    EXPECT_EQ(icon.IndActi(), QStringLiteral("A"));
}

TEST_P(EmplindiTest, ContractNumberNarrowsTheChecks)
{
    SClientDataSet ds;
    bind(ds, QStringLiteral("DtsPNmContr"), QStringLiteral("SELECT COD_EMPL, NRO_CONT FROM NM_CONTR WHERE COD_EMPR = 7 AND COD_EMPL = 213 ORDER BY NRO_CONT"));
    TBEmplindi icon;
    icon.setDataSet(&ds);
    icon.Inicializar();

    // With the contract number in use, only the current record's contract is checked: contract 1
    // is A and contract 2 is R, giving A then I.
    icon.setTieneNroCont(true);
    ds.open();
    EXPECT_EQ(icon.IndActi(), QStringLiteral("A"));
    ds.next();
    EXPECT_EQ(ds.fieldByName("NRO_CONT")->asInteger(), 2);
    EXPECT_EQ(icon.IndActi(), QStringLiteral("I"));
    EXPECT_EQ(icon.hintText(), QStringLiteral("No posee ningún contrato activo."));

    icon.setTieneNroCont(false);
    // Switching back checks all the employee's contracts again; ValidarEstado recomputes without a
    // scroll.
    icon.ValidarEstado();
    EXPECT_EQ(icon.IndActi(), QStringLiteral("A"));
}

TEST_P(EmplindiTest, EmptyStateWithoutAnOpenServerDataSet)
{
    TBEmplindi icon;
    // Closed.
    SClientDataSet closed;
    bind(closed, QStringLiteral("DtsPBiEmple"), QStringLiteral("SELECT COD_EMPL FROM BI_EMPLE"));
    icon.setDataSet(&closed);
    // A closed dataset yields the empty state and the Vacio picture.
    icon.ValidarEstado();
    EXPECT_TRUE(icon.IndActi().isEmpty());
    EXPECT_EQ(icon.imageIndex(), int(TBEmplindi::Vacio));

    // A plain client dataset holding an employee with an active contract.
    ClientDataSet plain;
    plain.setProviderName(QStringLiteral("DtsPBiEmple"));
    plain.setAppServer(world->appServer);
    plain.setCommandText(QStringLiteral("SELECT COD_EMPL FROM BI_EMPLE WHERE COD_EMPR = 7 AND COD_EMPL = 201"));
    plain.open();
    icon.setDataSet(&plain);
    // A plain ClientDataSet gives no state, even for an employee with an active contract.
    icon.ValidarEstado();
    EXPECT_TRUE(icon.IndActi().isEmpty());

    // No record.
    SClientDataSet none;
    bind(none, QStringLiteral("DtsPBiEmple"), QStringLiteral("SELECT COD_EMPL FROM BI_EMPLE WHERE COD_EMPR = 99"));
    icon.setDataSet(&none);
    icon.Inicializar();
    // An open dataset with no records also leaves the state empty.
    none.open();
    EXPECT_TRUE(icon.IndActi().isEmpty());
}

TEST_P(EmplindiTest, DetachGivesTheHandlersBack)
{
    SClientDataSet ds;
    bind(ds, QStringLiteral("DtsPBiEmple"), QStringLiteral("SELECT COD_EMPL FROM BI_EMPLE WHERE COD_EMPR = 7"));
    int scrolls = 0;
    // The handler is registered with &scrolls as its owner, so the test can see who holds it.
    ds.afterScroll().set([&](DataSet &) { ++scrolls; }, &scrolls);
    {
        TBEmplindi icon;
        icon.setDataSet(&ds);
        icon.Inicializar();
        // While attached, the icon owns the scroll handler.
        EXPECT_TRUE(ds.afterScroll().isOwnedBy(&icon));
    }
    // Destroying the icon puts back the earlier handler and its owner. The open handler returns to
    // unassigned because none was set before.
    EXPECT_TRUE(ds.afterScroll().isOwnedBy(&scrolls));
    EXPECT_FALSE(ds.afterOpen().isAssigned());
}

// Names each instantiation after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, EmplindiTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Postgres" : "Sqlite"; });

// ---------------------------------------------------------------- the legend

TEST(EmplindiLegend, CountsDownAndClosesAfterFiveSeconds)
{
    test::ScriptedDialogs dialogs;
    QWidget form;
    form.resize(300, 200);
    // The icon sits in a shown form so a right click on it can open the legend.
    TBEmplindi icon(&form);
    icon.move(10, 10);
    form.show();

    QStringList labels;
    bool timersStopped = false;
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *legend = qobject_cast<TFrmHintEmplIndi *>(d);
        EXPECT_NE(legend, nullptr);
        if (!legend)
            return 0;
        // The legend's minimum size is 212 by 103 and it has no frame.
        EXPECT_GE(legend->width(), 212);
        EXPECT_GE(legend->height(), 103);
        EXPECT_TRUE(legend->windowFlags() & Qt::FramelessWindowHint);
        // One timer closes the legend after 5 seconds, and the other updates the countdown every
        // second.
        EXPECT_EQ(legend->TimerCierre()->interval(), 5000);
        EXPECT_EQ(legend->TimerLabel()->interval(), 1000);
        EXPECT_TRUE(legend->TimerCierre()->isActive());
        EXPECT_TRUE(legend->TimerLabel()->isActive());
        EXPECT_FALSE(legend->LblMensaje()->isEnabled());
        labels << legend->LblMensaje()->text();
        // Four manual ticks take the countdown from 5 down to 1 seconds.
        for (int tick = 0; tick < 4; ++tick) {
            legend->TimerLabelTimer();
            labels << legend->LblMensaje()->text();
        }
        QStringList lines;
        // Only labels named Label followed by one digit are the legend's lines, and they must
        // match lineTexts in order.
        for (QLabel *l : legend->findChildren<QLabel *>(QRegularExpression(QStringLiteral("^Label\\d$"))))
            lines << l->text();
        EXPECT_EQ(lines, TFrmHintEmplIndi::lineTexts());
        // Image1 to Image4 show, in order, the active, inactive, absent and no-contract pictures.
        const int states[] = {TBEmplindi::Activo, TBEmplindi::Inactivo, TBEmplindi::Ausente, TBEmplindi::SinContrato};
        for (int i = 0; i < 4; ++i) {
            const QLabel *image = legend->findChild<QLabel *>(QStringLiteral("Image%1").arg(i + 1));
            EXPECT_TRUE(image && image->pixmap().toImage() == TBEmplindi::statePixmap(states[i]).toImage()) << i;
        }
        // Calling the close slot stops both timers.
        legend->TimerCierreTimer();
        timersStopped = !legend->TimerCierre()->isActive() && !legend->TimerLabel()->isActive();
        return int(QDialog::Rejected);
    });
    QTest::mouseClick(&icon, Qt::RightButton, {}, QPoint(4, 4));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.at(0).dialogClass, QStringLiteral("TFrmHintEmplIndi/FrmHintEmplIndi"));
    const QString seg = QStringLiteral("Ésta Ventana se Cerrará en: %1 Segs");
    EXPECT_EQ(labels, (QStringList{seg.arg(5), seg.arg(4), seg.arg(3), seg.arg(2), seg.arg(1)}));
    EXPECT_TRUE(timersStopped);
    EXPECT_EQ(TFrmHintEmplIndi::lineTexts().at(1), QStringLiteral("No posee ningun contrato activo."));
}

// Each line of the legend and every second of its countdown is as wide and as tall as its font needs,
// and lies inside the window.
void expectWholeTexts(TFrmHintEmplIndi &legend, int pointSize)
{
    // The window is shown and its layout activated so every label has its final geometry before it
    // is measured.
    legend.show();
    legend.layout()->activate();
    EXPECT_GE(legend.width(), 212);
    EXPECT_GE(legend.height(), 103);
    // Five rounds check each countdown text, from 5 seconds down to 1, at the final geometry.
    for (int tick = 0; tick < 5; ++tick) {
        for (QLabel *label : legend.findChildren<QLabel *>()) {
            // Labels without text hold a picture and are skipped.
            if (label->text().isEmpty())
                continue; // a picture
            EXPECT_EQ(label->font().pointSize(), pointSize);
            const QFontMetrics fm(label->font());
            const QRect room = label->contentsRect();
            // Each text must fit its label in width and height, and the label must lie inside the
            // window.
            EXPECT_LE(fm.boundingRect(label->text()).width(), room.width()) << pointSize << " pt: " << label->text().toStdString();
            EXPECT_LE(fm.height(), room.height()) << pointSize << " pt: " << label->text().toStdString();
            EXPECT_TRUE(legend.rect().contains(label->geometry())) << pointSize << " pt: " << label->text().toStdString();
        }
        legend.TimerLabelTimer();
    }
}

TEST(EmplindiLegend, EveryTextShowsWholeAtEachFontSize)
{
    const QFont appFont = QApplication::font();
    // Each size is tried twice: once set on the application before the legend is built, and once
    // set on the legend after it is built.
    for (int pointSize : {9, 11, 14}) {
        QFont font = appFont;
        font.setPointSize(pointSize);
        QApplication::setFont(font);
        TFrmHintEmplIndi made(TBEmplindi::legendPictures()); // made under the platform's font
        expectWholeTexts(made, pointSize);
        // The application font is restored before the second legend, so only its own setFont
        // changes its size.
        QApplication::setFont(appFont);
        TFrmHintEmplIndi given(TBEmplindi::legendPictures()); // given the font once made
        given.setFont(font);
        expectWholeTexts(given, pointSize);
    }
    // Restores the application font for later tests.
    QApplication::setFont(appFont);
}

TEST(EmplindiLegend, ClickClosesItAndStopsTheTimers)
{
    TFrmHintEmplIndi legend(TBEmplindi::legendPictures());
    legend.TimerCierre()->start(5000);
    legend.TimerLabel()->start(1000);
    legend.show();
    // A left click on a line label closes the legend and stops both timers.
    QTest::mouseClick(legend.findChild<QLabel *>(QStringLiteral("Label3")), Qt::LeftButton);
    EXPECT_FALSE(legend.isVisible());
    EXPECT_FALSE(legend.TimerCierre()->isActive());
    EXPECT_FALSE(legend.TimerLabel()->isActive());
}

TEST(EmplindiLegend, OpensBesideTheMouseInsideTheScreen)
{
    const QRect screen(0, 0, 1024, 768);
    const QSize size(212, 103);
    struct Case {
        QPoint mouse, expected;
    } cases[] = {
        {{100, 100}, {100, 100}},   // room on the right: its left edge at the mouse
        {{791, 100}, {791, 100}},   // 791 + 212 + 20 = 1023, still inside
        {{792, 100}, {580, 100}},   // no room: its right edge at the mouse
        {{1000, 700}, {788, 665}},  // near the bottom right corner: kept inside
        {{50, 100}, {50, 100}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TBEmplindi::legendPosition(c.mouse, size, screen), c.expected) << c.mouse.x() << "," << c.mouse.y();
}

TEST(EmplindiLegend, FivePicturesOfSixteenPixels)
{
    // Picture indexes 0 to 4 are each 16 by 16.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(TBEmplindi::statePixmap(i).size(), QSize(16, 16));
    TBEmplindi icon;
    EXPECT_EQ(icon.size(), QSize(16, 16));
    // IndActi starts empty, and setProperty returns true because TieneNroCont is declared as a Qt
    // property.
    EXPECT_EQ(icon.property("IndActi").toString(), QString());
    EXPECT_TRUE(icon.setProperty("TieneNroCont", true));
    EXPECT_TRUE(icon.TieneNroCont());
}

} // namespace
