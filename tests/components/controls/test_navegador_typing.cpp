// The navigator follows the typing in the grid: the first key in a cell puts the record in edit, so
// Aplicar and Descartar are enabled at once; Aplicar stores what the open editor holds and Descartar
// drops it. On the stand-in server, SQLite and PostgreSQL.
#include "components/controls/BNavegador.h"
#include "components/controls/BriselDBgrid.h"
#include "components/data/SClientDataSet.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/core/Exceptions.h"
#include "platform/data/DataSource.h"
#include "support/Support.h"

#include <QApplication>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace brisel;
using brisel::server::ServerDatabase;

namespace {

// Each test runs once per engine through the bool parameter: false opens an in-memory SQLite
// database and true a PostgreSQL one reached through BRISEL_PG_CONNINFO, so both engines face the
// same grid and navigator.
class NavegadorTyping : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // Without a connection string the PostgreSQL run is skipped rather than failed, so a
        // machine with only SQLite still passes.
        if (GetParam() && qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
            GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
        ServerDatabase::Options options;
        options.passwordIterations = 1000;
        QString spec = QStringLiteral(":memory:");
        if (GetParam()) {
            // A random 12-character suffix gives every run its own schema, so runs sharing one
            // PostgreSQL server never see each other's tables; TearDown drops it again.
            options.pgSchema = QStringLiteral("nav_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
            spec = QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO");
        }
        db = ServerDatabase::open(spec, options);
        db->createSchema();
        server::UserDef user;
        user.code = QStringLiteral("NAV");
        user.password = QStringLiteral("clave");
        db->createUser(user);
        // Two rows let the tests check that only the first row (code 1) changes while code 2 keeps
        // PERU.
        run(QStringLiteral("INSERT INTO GN_PAISE (COD_PAIS, NOM_PAIS) VALUES (1, 'COLOMBIA'), (2, 'PERU')"));

        appServer = std::make_shared<server::EmbeddedServer>(db);
        QVariantList args{QVariantList{QString(), user.code, user.password, QString(), 0, QStringLiteral("GNPAISES"),
                                       QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        // A result of 1 is taken as a refused login; the failure message prints the third element
        // of args, the slot the call fills with its answer.
        ASSERT_NE(appServer->call(QStringLiteral("ProgramLogin"), args).toInt(), 1) << args.at(2).toString().toStdString();

        ds = std::make_unique<SClientDataSet>();
        ds->setObjectName(QStringLiteral("CdsPaises"));
        ds->setProviderName(QStringLiteral("DtsPGnPaise"));
        ds->setAppServer(appServer);
        ds->setCommandText(QStringLiteral("SELECT COD_PAIS, NOM_PAIS FROM GN_PAISE ORDER BY COD_PAIS"));
        ds->open();
        // The data set is bound to the source before the widgets, so the navigator and the grid
        // both start on an open data set in browse state.
        source.setDataSet(ds.get());
        auto *layout = new QVBoxLayout(&window);
        nav = new THabBNavegador(&window);
        grid = new TBriselDBgrid(&window);
        layout->addWidget(nav);
        layout->addWidget(grid);
        nav->setDataSource(&source);
        grid->setDataSource(&source);
        window.resize(600, 300);
        window.show();
        // Making the window active lets the key clicks that follow reach the focused grid.
        QApplication::setActiveWindow(&window);
    }

    void TearDown() override
    {
        // The navigator and grid are children of window and die with it, so only the pointers are
        // cleared; the source is detached before the data set is destroyed so it never points at a
        // freed one.
        grid = nullptr;
        nav = nullptr;
        source.setDataSet(nullptr);
        ds.reset();
        appServer.reset();
        if (db && GetParam())
            db->dropSchema();
    }

    void run(const QString &sql)
    {
        // Each statement gets its own connection, closed only after the query's scope has ended so
        // no QSqlQuery still holds it.
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, sql);
        }
        ServerDatabase::closeConnection(c);
    }

    QString stored(int code)
    {
        QString value;
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            // The value is read straight from the database, not through the data set, so it shows
            // what the post actually stored; trailing blanks are dropped before comparing.
            server::runStatement(q, QStringLiteral("SELECT NOM_PAIS FROM GN_PAISE WHERE COD_PAIS = ?"), {code});
            if (q.next())
                value = q.value(0).toString().trimmed();
        }
        ServerDatabase::closeConnection(c);
        return value;
    }

    // Types `text` into the name cell of the first row as a clerk does: the first key opens the
    // cell's editor, the rest go to the editor.
    QLineEdit *typeIntoFirstRow(const QString &text)
    {
        grid->setFocus();
        // Column 1 is NOM_PAIS, following the column order of the data set's SELECT.
        grid->setCurrentIndex(grid->model()->index(0, 1));
        QTest::keyClick(grid, text.at(0).toLatin1());
        auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(grid->currentIndex()));
        // Returns nullptr when the first key did not open a line editor; every caller asserts on
        // the result.
        if (!editor)
            return nullptr;
        QTest::keyClicks(editor, text.mid(1));
        return editor;
    }

    bool enabled(TNavigateBtn b) const { return nav->Buttons(b)->isEnabled(); }

    test::TempProductFolder folder;
    test::ScriptedDialogs dialogs;
    test::FormatSettingsGuard guard;
    std::shared_ptr<ServerDatabase> db;
    std::shared_ptr<server::EmbeddedServer> appServer;
    std::unique_ptr<SClientDataSet> ds;
    DataSource source;
    QWidget window;
    THabBNavegador *nav = nullptr;
    TBriselDBgrid *grid = nullptr;
};

TEST_P(NavegadorTyping, AplicarStoresWhatTheOpenEditorHolds)
{
    // Before any key the record is browsing, so Aplicar and Descartar start disabled.
    EXPECT_FALSE(enabled(nbPost));
    EXPECT_FALSE(enabled(nbCancel));
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QTest::keyClick(grid, 'A');
    // the first key: the record is in edit and the navigator says so
    EXPECT_EQ(ds->state(), DataSetState::Edit);
    EXPECT_TRUE(enabled(nbPost));
    EXPECT_TRUE(enabled(nbCancel));
    auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(grid->currentIndex()));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("A")); // the edit's notices left the typed key alone
    QTest::keyClicks(editor, QStringLiteral("RGENTINA"));

    // Aplicar is clicked while the editor is still open, so the stored name must be the editor's
    // text: the 'A' of the first key plus "RGENTINA" gives ARGENTINA.
    nav->Buttons(nbPost)->click();
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    EXPECT_EQ(stored(1), QStringLiteral("ARGENTINA"));
    EXPECT_EQ(stored(2), QStringLiteral("PERU"));
    EXPECT_EQ(ds->fieldByName(QStringLiteral("NOM_PAIS"))->asString().trimmed(), QStringLiteral("ARGENTINA"));
    EXPECT_FALSE(enabled(nbPost));
    // An empty list means no message box appeared during the edit or the post.
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_P(NavegadorTyping, DescartarDropsTheTyping)
{
    QLineEdit *editor = typeIntoFirstRow(QStringLiteral("CHILE"));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(enabled(nbCancel));
    nav->Buttons(nbCancel)->click();
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    EXPECT_EQ(grid->indexWidget(grid->currentIndex()), nullptr); // the editor is closed, its text gone
    EXPECT_EQ(stored(1), QStringLiteral("COLOMBIA"));
    // The grid's model must show the old name again, not the typed CHILE, after the cancel.
    EXPECT_EQ(grid->model()->data(grid->model()->index(0, 1)).toString().trimmed(), QStringLiteral("COLOMBIA"));
    // nothing of it comes back when the selection is read again
    ds->close();
    ds->open();
    EXPECT_EQ(ds->fieldByName(QStringLiteral("NOM_PAIS"))->asString().trimmed(), QStringLiteral("COLOMBIA"));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// The generated test names read Sqlite and Postgres instead of the bare parameter values.
INSTANTIATE_TEST_SUITE_P(Engines, NavegadorTyping, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Postgres" : "Sqlite"; });

} // namespace
