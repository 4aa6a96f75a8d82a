// The grid on the edit road: a save the server refuses keeps the grid on the record being edited,
// and nothing typed in another row lands in it; Escape gives the edit up through the grid's own
// guarded runner.
#include "components/controls/BriselDBgrid.h"
#include "components/data/SClientDataSet.h"
#include "platform/data/DataSetModel.h"
#include "platform/data/FakeAppServer.h"
#include "support/Support.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace brisel;

namespace {

struct RefusingWorld {
    test::FormatSettingsGuard format;
    test::ScriptedDialogs dialogs; // the reconcile dialog answers Skip, its preselected action
    std::shared_ptr<test::FakeAppServer> server = std::make_shared<test::FakeAppServer>();
    SClientDataSet ds;
    DataSource source;
    TBriselDBgrid grid;

    RefusingWorld()
    {
        Packet p = test::employees();
        p.rows.append({qint32(4), QStringLiteral("JUAN"), QVariant(), QVariant()});
        server->packets[QStringLiteral("DtsPEmple")] = p;
        server->refuse[0] = QStringLiteral("Llave duplicada");
        ds.setObjectName(QStringLiteral("CdsEmple"));
        ds.setProviderName(QStringLiteral("DtsPEmple"));
        ds.setAppServer(server);
        ds.open();
        source.setDataSet(&ds);
        grid.setDataSource(&source);
        grid.resize(500, 200);
        grid.show();
    }
    QModelIndex cell(int row, int column = 1) const { return grid.model()->index(row, column); }
    QString shown(int row) const { return grid.model()->data(cell(row)).toString(); }
    int modalsShown() const
    {
        int n = 0;
        for (const auto &d : dialogs.shown)
            n += d.kind == QStringLiteral("modal") ? 1 : 0;
        return n;
    }
};

} // namespace

TEST(BriselDBgridEditRoad, RefusedSaveKeepsTheGridOnTheRecord)
{
    RefusingWorld w;
    ASSERT_TRUE(w.grid.model()->setData(w.cell(0), QStringLiteral("TIPEADO")));
    ASSERT_EQ(w.ds.state(), DataSetState::Edit);

    // clicking row 4: the save is refused, the grid and the dataset stay on row 1
    w.grid.setCurrentIndex(w.cell(3));
    EXPECT_EQ(w.modalsShown(), 1);
    EXPECT_EQ(w.ds.recNo(), 1);
    EXPECT_EQ(w.ds.state(), DataSetState::Edit);
    EXPECT_EQ(w.grid.currentIndex().row(), 0);
    EXPECT_EQ(w.ds.fieldByName(QStringLiteral("NOM_EMPL"))->asString(), QStringLiteral("TIPEADO"));

    // typing into row 4 tries the save again; nothing lands in JUAN's record
    EXPECT_FALSE(w.grid.model()->setData(w.cell(3), QStringLiteral("OTRO")));
    EXPECT_EQ(w.modalsShown(), 2);
    EXPECT_EQ(w.shown(3), QStringLiteral("JUAN"));
    EXPECT_EQ(w.ds.recNo(), 1);
    EXPECT_EQ(w.ds.fieldByName(QStringLiteral("NOM_EMPL"))->asString(), QStringLiteral("TIPEADO"));

    // Escape gives it up: the record shows what the server holds, and the grid moves freely
    QTest::keyClick(&w.grid, Qt::Key_Escape);
    EXPECT_EQ(w.ds.state(), DataSetState::Browse);
    EXPECT_EQ(w.shown(0), QStringLiteral("ANA"));
    EXPECT_EQ(w.ds.changeCount(), 0);
    w.grid.setCurrentIndex(w.cell(3));
    EXPECT_EQ(w.ds.recNo(), 4);
    EXPECT_EQ(w.modalsShown(), 2);
}

TEST(BriselDBgridEditRoad, EscapeRunsGuarded)
{
    RefusingWorld w;
    ASSERT_TRUE(w.grid.model()->setData(w.cell(1), QStringLiteral("LUCHO")));
    w.ds.beforeCancel().set([](DataSet &ds) { ds.databaseError(QStringLiteral("No se puede cancelar")); });
    QTest::keyClick(&w.grid, Qt::Key_Escape); // no exception leaves the key event
    ASSERT_EQ(w.dialogs.shown.size(), 1);
    EXPECT_EQ(w.dialogs.shown.first().text, QStringLiteral("CdsEmple: No se puede cancelar"));
    EXPECT_EQ(w.ds.state(), DataSetState::Edit);
}

// Text typed into a grid cell and not yet written back is saved by a move that comes from elsewhere
// (the navigator), not dropped, and it stays in its own record.
TEST(BriselDBgridEditRoad, OpenEditorTextIsSavedByAMoveFromOutside)
{
    RefusingWorld w;
    w.server->refuse.clear();
    w.ds.next(); // row 2
    w.grid.setCurrentIndex(w.cell(1));
    w.grid.edit(w.cell(1));
    auto *editor = qobject_cast<QLineEdit *>(w.grid.indexWidget(w.cell(1)));
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("ESCRITO"));
    ASSERT_EQ(w.ds.state(), DataSetState::Browse); // nothing written back yet

    w.ds.next();
    EXPECT_EQ(w.ds.recNo(), 3);
    EXPECT_EQ(w.ds.state(), DataSetState::Browse);
    EXPECT_EQ(w.shown(1), QStringLiteral("ESCRITO"));
    EXPECT_NE(w.shown(2), QStringLiteral("ESCRITO"));
    EXPECT_EQ(w.server->applied.size(), 1);
}
