// The master grid: row and focus colours, the [GRILLA] colours of textos.ini, editing in place and
// appending from the grid.
#include "components/controls/BriselDBgrid.h"
#include "platform/core/IniFile.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSetModel.h"
#include "support/Support.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace brisel;

namespace {

// Three employees in memory, the grid over them.
struct GridWorld {
    test::FormatSettingsGuard format;
    test::ScriptedDialogs dialogs;
    ClientDataSet ds;
    DataSource source;
    TBriselDBgrid grid;

    explicit GridWorld(int records = 3)
    {
        ds.setObjectName(QStringLiteral("CdsEmple"));
        ds.fieldDefs().add(QStringLiteral("COD_EMPL"), FieldType::Integer);
        ds.fieldDefs().add(QStringLiteral("NOM_EMPL"), FieldType::String, 40);
        ds.createDataSet();
        for (int i = 1; i <= records; ++i)
            ds.appendRecord({i, QStringLiteral("EMPLEADO %1").arg(i)});
        ds.first();
        source.setDataSet(&ds);
        grid.setDataSource(&source);
        grid.resize(400, 200);
    }
    QModelIndex cell(int row, int column) const { return grid.model()->index(row, column); }
    ColorCode background(int row, int column = 1) const
    {
        return colorFromQColor(grid.model()->data(cell(row, column), Qt::BackgroundRole).value<QBrush>().color());
    }
};

struct ColorCase {
    const char *name;
    std::function<void(TBriselDBgrid &)> setup;
    ColorCode columnColor;
    // background of records 1, 2, 3 off the current row, then of the current row and its text
    ColorCode rec1, rec2, rec3, current, currentText;
};

TEST(BriselDBgridColors, ChoiceByRecordNumberAndFocus)
{
    const ColorCode none = clWindow;
    const ColorCase cases[] = {
        {"start-up colours", [](TBriselDBgrid &) {}, none, clWhite, clInfoBk, clWhite, clHighlight, clHighlightText},
        {"screen start (G with default)", [](TBriselDBgrid &g) { g.EstablecerColores(true, 'G', {}); }, none, clInfoBk, clInfoBk,
         clInfoBk, clHighlight, clHighlightText},
        {"row A", [](TBriselDBgrid &g) { g.EstablecerColores(false, 'A', clRed); }, none, clRed, clInfoBk, clRed, clHighlight,
         clHighlightText},
        {"row B from its text", [](TBriselDBgrid &g) { g.EstablecerColores(false, 'B', QStringLiteral("clYellow")); }, none, clWhite,
         clYellow, clWhite, clHighlight, clHighlightText},
        {"focus from a QColor", [](TBriselDBgrid &g) { g.EstablecerColores(false, 'F', QColor(0, 255, 0)); }, none, clWhite, clInfoBk,
         clWhite, clLime, clHighlightText},
        {"other letter changes nothing", [](TBriselDBgrid &g) { g.EstablecerColores(true, 'X', clRed); }, none, clWhite, clInfoBk,
         clWhite, clHighlight, clHighlightText},
        {"G with default keeps the focus colour",
         [](TBriselDBgrid &g) {
             g.EstablecerColores(false, 'F', clLime);
             g.EstablecerColores(true, 'G', {});
         },
         none, clInfoBk, clInfoBk, clInfoBk, clLime, clHighlightText},
        {"G without default resets all three",
         [](TBriselDBgrid &g) {
             g.EstablecerColores(false, 'A', clRed);
             g.EstablecerColores(false, 'F', clLime);
             g.EstablecerColores(false, 'G', {});
         },
         none, clWhite, clInfoBk, clWhite, clHighlight, clHighlightText},
        {"clGray column keeps its colour", [](TBriselDBgrid &) {}, clGray, clGray, clGray, clGray, clGray, clWindowText},
        {"$E9E9E9 column keeps its colour", [](TBriselDBgrid &) {}, 0xE9E9E9, 0xE9E9E9, 0xE9E9E9, 0xE9E9E9, 0xE9E9E9, clWindowText},
        {"clInactiveCaption column", [](TBriselDBgrid &) {}, clInactiveCaption, clInactiveCaption, clInactiveCaption,
         clInactiveCaption, clInactiveCaption, clWindowText},
        {"clScrollBar column", [](TBriselDBgrid &) {}, clScrollBar, clScrollBar, clScrollBar, clScrollBar, clScrollBar, clWindowText},
        {"another own colour is painted over", [](TBriselDBgrid &) {}, clRed, clWhite, clInfoBk, clWhite, clHighlight, clHighlightText},
    };
    for (const ColorCase &c : cases) {
        SCOPED_TRACE(c.name);
        TBriselDBgrid grid;
        c.setup(grid);
        EXPECT_EQ(grid.cellColors(1, false, c.columnColor).background, c.rec1);
        EXPECT_EQ(grid.cellColors(2, false, c.columnColor).background, c.rec2);
        EXPECT_EQ(grid.cellColors(3, false, c.columnColor).background, c.rec3);
        EXPECT_EQ(grid.cellColors(3, false, c.columnColor).text, clWindowText);
        const TBriselDBgrid::CellColors cur = grid.cellColors(2, true, c.columnColor);
        EXPECT_EQ(cur.background, c.current);
        EXPECT_EQ(cur.text, c.currentText);
    }
}

TEST(BriselDBgridColors, ViewPaintsTheDataSetsCurrentRecordAndOwnColumns)
{
    GridWorld w;
    w.grid.setColumnColor(QStringLiteral("cod_empl"), clGray);
    w.ds.setRecNo(2);
    EXPECT_EQ(w.grid.currentIndex().row(), 1);
    EXPECT_EQ(w.background(0), clWhite);
    EXPECT_EQ(w.background(1), colorFromQColor(toQColor(clHighlight)));
    EXPECT_EQ(w.background(2), clWhite);
    EXPECT_EQ(w.background(1, 0), clGray); // own colour on the current row too
    EXPECT_EQ(w.grid.model()->data(w.cell(1, 0), Qt::ForegroundRole).value<QBrush>().color(), toQColor(clWindowText));

    // The colours follow the records: after moving, the old row is plain and the new one has the focus.
    w.ds.last();
    EXPECT_EQ(w.grid.currentIndex().row(), 2);
    EXPECT_EQ(w.grid.cellColors(w.cell(1, 1)).background, clInfoBk);
    EXPECT_EQ(w.grid.cellColors(w.cell(2, 1)).background, clHighlight);
}

TEST(BriselDBgridColors, GrillaSectionOfTextosIni)
{
    test::TempProductFolder folder;
    const QString path = folder.versionFolder() + QStringLiteral("textos.ini");
    {
        // no file, then a file without the section: the start-up colours stay
        TBriselDBgrid grid;
        EXPECT_FALSE(grid.readColorsFromIni(path));
        folder.writeVersionFile(QStringLiteral("textos.ini"), "[VERSION]\nMSSQL=N\n[GRILLA]\n");
        EXPECT_FALSE(grid.readColorsFromIni(path));
        EXPECT_EQ(grid.ColorFilaA(), clWhite);
        EXPECT_EQ(grid.ColorFilaB(), clInfoBk);
        EXPECT_EQ(grid.ColorFoco(), clHighlight);
    }
    {
        // keys read without regard to case; a value that is no colour leaves that colour
        folder.writeVersionFile(QStringLiteral("textos.ini"), "[grilla]\ncolorFoco=clRed\ncolorFilaA=$00E6E6E6\ncolorFilaB=verde\n");
        TBriselDBgrid grid;
        EXPECT_TRUE(grid.readColorsFromIni(path));
        EXPECT_EQ(grid.ColorFoco(), clRed);
        EXPECT_EQ(grid.ColorFilaA(), 0xE6E6E6);
        EXPECT_EQ(grid.ColorFilaB(), clInfoBk);
    }
    {
        // written in the colour text form, names where the colour has one
        TBriselDBgrid grid;
        grid.EstablecerColores(false, 'A', 0xE6E6E6);
        grid.writeColorsToIni(path);
        const IniFile ini(path);
        EXPECT_EQ(ini.readString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaA")), QStringLiteral("$00E6E6E6"));
        EXPECT_EQ(ini.readString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaB")), QStringLiteral("clInfoBk"));
        EXPECT_EQ(ini.readString(QStringLiteral("GRILLA"), QStringLiteral("ColorFoco")), QStringLiteral("clHighlight"));
        TBriselDBgrid again;
        again.readColorsFromIni(path);
        EXPECT_EQ(again.ColorFilaA(), 0xE6E6E6);
    }
}

TEST(BriselDBgridEditing, CellEditStaysPendingUntilTheRowIsLeft)
{
    GridWorld w;
    w.ds.setRecNo(2);
    ASSERT_TRUE(w.grid.model()->setData(w.cell(1, 1), QStringLiteral("NUEVO")));
    EXPECT_EQ(w.ds.state(), DataSetState::Edit);
    EXPECT_EQ(w.ds.fieldByName(QStringLiteral("NOM_EMPL"))->asString(), QStringLiteral("NUEVO"));

    // Clicking another row posts the edit, as the platform grid does.
    w.grid.setCurrentIndex(w.cell(0, 1));
    EXPECT_EQ(w.ds.state(), DataSetState::Browse);
    EXPECT_EQ(w.ds.recNo(), 1);
    EXPECT_EQ(w.ds.valueAt(1, 1).toString(), QStringLiteral("NUEVO"));

    // The same text starts no edit; a bad value is refused with a message and the record stays.
    EXPECT_TRUE(w.grid.model()->setData(w.cell(0, 1), QStringLiteral("EMPLEADO 1")));
    EXPECT_EQ(w.ds.state(), DataSetState::Browse);
    EXPECT_FALSE(w.grid.model()->setData(w.cell(0, 0), QStringLiteral("doce")));
    ASSERT_EQ(w.dialogs.shown.size(), 1);
    EXPECT_EQ(w.ds.fieldByName(QStringLiteral("COD_EMPL"))->asInteger(), 1);

    // Without AutoEdit on the data source the grid does not start edits.
    w.ds.cancel();
    w.source.setAutoEdit(false);
    EXPECT_FALSE(w.grid.model()->setData(w.cell(2, 1), QStringLiteral("OTRO")));
    EXPECT_EQ(w.ds.state(), DataSetState::Browse);
}

TEST(BriselDBgridEditing, OpenEditorIsWrittenBeforeAPost)
{
    GridWorld w;
    w.grid.show();
    w.ds.setRecNo(1);
    w.grid.setCurrentIndex(w.cell(0, 1));
    w.grid.edit(w.cell(0, 1));
    auto *editor = qobject_cast<QLineEdit *>(w.grid.indexWidget(w.cell(0, 1)));
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("ESCRITO"));
    // a post from elsewhere (the navigator) takes the editor's text with it
    w.ds.edit();
    w.ds.post();
    EXPECT_EQ(w.ds.valueAt(0, 1).toString(), QStringLiteral("ESCRITO"));
}

TEST(BriselDBgridEditing, AppendingFromTheGridFollowsItsSwitch)
{
    GridWorld w;
    w.grid.show();
    w.ds.last();
    w.grid.setFocus();
    QTest::keyClick(&w.grid, Qt::Key_Down);
    ASSERT_EQ(w.ds.state(), DataSetState::Insert);
    EXPECT_EQ(w.grid.model()->rowCount(), 4);
    EXPECT_EQ(w.grid.currentIndex().row(), 3);
    EXPECT_EQ(w.grid.cellColors(w.cell(3, 1)).background, clHighlight);

    // Down again on an untouched new row drops it.
    QTest::keyClick(&w.grid, Qt::Key_Down);
    EXPECT_EQ(w.ds.state(), DataSetState::Browse);
    EXPECT_EQ(w.ds.recordCount(), 3);

    // Typed values are posted when the row is left.
    QTest::keyClick(&w.grid, Qt::Key_Down);
    ASSERT_TRUE(w.grid.model()->setData(w.cell(3, 0), QStringLiteral("4")));
    ASSERT_TRUE(w.grid.model()->setData(w.cell(3, 1), QStringLiteral("CUARTO")));
    w.grid.setCurrentIndex(w.cell(0, 0));
    EXPECT_EQ(w.ds.state(), DataSetState::Browse);
    EXPECT_EQ(w.ds.recordCount(), 4);
    EXPECT_EQ(w.ds.recNo(), 1);
    EXPECT_EQ(w.ds.valueAt(3, 1).toString(), QStringLiteral("CUARTO"));

    // Switched off (or read-only), the last row stays the last.
    for (bool readOnly : {false, true}) {
        w.grid.setAllowAppend(readOnly);
        w.grid.setReadOnly(readOnly);
        w.ds.last();
        QTest::keyClick(&w.grid, Qt::Key_Down);
        EXPECT_EQ(w.ds.state(), DataSetState::Browse);
        EXPECT_EQ(w.ds.recordCount(), 4);
    }
}

TEST(BriselDBgridEditing, LeavingAnInsertedRowLandsOnTheRecordClicked)
{
    GridWorld w;
    w.ds.setRecNo(2);
    w.ds.insert(); // shows at row 1, pushing records 2 and 3 down
    ASSERT_EQ(w.grid.currentIndex().row(), 1);
    ASSERT_TRUE(w.grid.model()->setData(w.cell(1, 0), QStringLiteral("9")));
    w.grid.setCurrentIndex(w.cell(3, 0)); // the row showing record 3
    EXPECT_EQ(w.ds.state(), DataSetState::Browse);
    EXPECT_EQ(w.ds.fieldByName(QStringLiteral("COD_EMPL"))->asInteger(), 3);
    EXPECT_EQ(w.grid.currentIndex().row(), 3);
}

} // namespace
