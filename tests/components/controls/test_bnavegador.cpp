// The navigator: its buttons, glyphs and hints, enabling by the dataset's state, and the delete
// confirmation.
#include "components/controls/BNavegador.h"
#include "components/controls/BNavegadorGlyphs.h"
#include "platform/core/Exceptions.h"
#include "platform/data/ClientDataSet.h"
#include "support/Support.h"

#include <QToolButton>
#include <gtest/gtest.h>
#include <type_traits>

using namespace brisel;

namespace {

struct NavWorld {
    test::ScriptedDialogs dialogs;
    ClientDataSet ds;
    DataSource source;
    THabBNavegador nav;

    explicit NavWorld(int records = 3)
    {
        ds.fieldDefs().add(QStringLiteral("COD"), FieldType::Integer);
        ds.createDataSet();
        for (int i = 1; i <= records; ++i)
            ds.appendRecord({i});
        ds.mergeChangeLog();
        ds.first();
        source.setDataSet(&ds);
        nav.setDataSource(&source);
    }
    QString enabled() const
    {
        QString s;
        for (int i = 0; i < TBNavegador::kButtonCount; ++i)
            s += nav.Buttons(TNavigateBtn(i))->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }
};

// Checks the name and hint tables against literal lists, then each button: it sits at x = 24 * i,
// 24 wide and 18 high (button 3 starts at 72), and carries its hint as tooltip.
TEST(BNavegador, ButtonsNamesHintsAndGlyphs)
{
    const QStringList names{"PRIMERO", "ANTERIOR", "PROXIMO", "ULTIMO", "INSERTAR", "BORRAR",
                            "EDITAR", "APLICAR", "CANCELAR", "REFRESCAR", "APLICAR CAMBIOS", "CANCELAR CAMBIOS"};
    const QStringList hints{"Primer Registro", "Anterior", "Siguiente", "Último Registro", "Insertar", "Borrar",
                            "Editar", "Aplicar", "Cancelar", "Refrescar", "Aplicar Cambios", "Cancelar Cambios"};
    THabBNavegador nav;
    for (int i = 0; i < TBNavegador::kButtonCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(BtnNombreOpcion[i], names[i]);
        EXPECT_EQ(BtnHintOpcion[i], hints[i]);
        const QToolButton *b = nav.Buttons(TNavigateBtn(i));
        // With no buttons hidden in front of it, button i takes slot i, so its left edge is simply
        // 24 * i.
        EXPECT_EQ(b->geometry(), QRect(24 * i, 0, 24, 18));
        EXPECT_EQ(b->toolTip(), hints[i]);
        // the last two have no glyph, and the navigator keeps them hidden
        const bool glyph = i < 10;
        EXPECT_EQ(b->icon().isNull(), !glyph);
        EXPECT_EQ(b->isVisibleTo(&nav), glyph);
        // The bitmap is looked up by "dbn_" plus the button's name, for example "dbn_PRIMERO"; the
        // two glyphless names give a null pixmap.
        const QPixmap bitmap = navigatorBitmap(QStringLiteral("dbn_") + names[i]);
        EXPECT_EQ(bitmap.isNull(), !glyph);
        if (glyph) {
            // Two 25 by 25 frames sit side by side, which is why each half is cut at x = 0 and x =
            // 25.
            EXPECT_EQ(bitmap.size(), QSize(50, 25));
            // the disabled half differs from the normal one
            EXPECT_NE(bitmap.copy(0, 0, 25, 25).toImage(), bitmap.copy(25, 0, 25, 25).toImage());
        }
    }
    // Hints() hands back the full list of twelve, equal to the standard ones until something
    // replaces them.
    EXPECT_EQ(nav.Hints(), hints);

    // other hints replace the first ones; an empty list gives the standard ones back
    nav.setHints({QStringLiteral("Primero")});
    EXPECT_EQ(nav.Buttons(nbFirst)->toolTip(), QStringLiteral("Primero"));
    // A list of one entry replaces only the first hint; every later button keeps its standard one.
    EXPECT_EQ(nav.Buttons(nbPrior)->toolTip(), QStringLiteral("Anterior"));
    nav.setHints({});
    EXPECT_EQ(nav.Hints(), hints);
}

// Only shown buttons take slots: three visible buttons land at 0, 24 and 48, and the size hint is
// 3 * 24 = 72 wide by 18 high.
TEST(BNavegador, VisibleButtonsArePackedInSteps)
{
    THabBNavegador nav;
    nav.show();
    nav.setVisibleButtons(buttonSetOf({nbInsert, nbDelete, nbPost}));
    EXPECT_FALSE(nav.Buttons(nbFirst)->isVisibleTo(&nav));
    EXPECT_EQ(nav.Buttons(nbInsert)->geometry().left(), 0);
    EXPECT_EQ(nav.Buttons(nbDelete)->geometry().left(), 24);
    EXPECT_EQ(nav.Buttons(nbPost)->geometry().left(), 48);
    EXPECT_EQ(nav.sizeHint(), QSize(72, 18));
    nav.resize(72, 28); // the screens make it taller: the buttons follow
    EXPECT_EQ(nav.Buttons(nbPost)->height(), 28);
}

// A set of buttons holds buttons, never the bits of a button's index.
static_assert(!std::is_constructible_v<TButtonSet, int>, "a plain number is no set of buttons");
// These checks run at compile time, so building a one-button set and asking count and contains
// must work in constant expressions.
static_assert(TButtonSet(nbLast).count() == 1 && TButtonSet(nbLast).contains(nbLast) && !TButtonSet(nbLast).contains(nbPrior));

TEST(BNavegador, ButtonSetsHoldTheButtonsNamed)
{
    THabBNavegador nav;
    nav.show();
    // The single enum value is turned into a set holding only nbInsert, so exactly one button
    // stays visible.
    nav.setVisibleButtons(nbInsert); // one button: that one, not the one whose bits it would be
    for (int i = 0; i < TBNavegador::kButtonCount; ++i)
        EXPECT_EQ(nav.Buttons(TNavigateBtn(i))->isVisibleTo(&nav), i == nbInsert) << i;
    TButtonSet set{nbFirst, nbPost};
    set.include(nbCancel).exclude(nbFirst);
    EXPECT_EQ(set, (TButtonSet{nbPost, nbCancel}));
    // toInt and fromInt round-trip, and that int form is what the "VisibleButtons" property takes
    // below.
    EXPECT_EQ(TButtonSet::fromInt(set.toInt()), set);
    EXPECT_EQ((TButtonSet{nbFirst, nbPrior} | nbNext).count(), 3);
    // The | operator adds a button and - removes one, each giving a new set without touching the
    // left operand.
    EXPECT_EQ((TButtonSet{nbFirst, nbPrior} - nbFirst), TButtonSet(nbPrior));
    nav.setProperty("VisibleButtons", (TButtonSet{nbEdit, nbPost}).toInt());
    EXPECT_EQ(nav.VisibleButtons(), (TButtonSet{nbEdit, nbPost}));
}

// Table-driven: each case builds a fresh world, runs its setup and compares the twelve-character
// enabled string.
TEST(BNavegador, EnablingFollowsTheDataSetsState)
{
    // first prior next last insert delete edit post cancel refresh apply cancel-updates
    const struct {
        const char *name;
        int records;
        std::function<void(NavWorld &)> setup;
        const char *expected;
    } cases[] = {
        {"inactive", 3, [](NavWorld &w) { w.ds.close(); }, "000000000000"},
        {"no data source", 3, [](NavWorld &w) { w.nav.setDataSource(nullptr); }, "000000000000"},
        {"data source disabled", 3, [](NavWorld &w) { w.source.setEnabled(false); }, "000000000000"},
        {"navigator disabled", 3, [](NavWorld &w) { w.nav.setEnabled(false); }, "000000000000"},
        {"on the first record", 3, [](NavWorld &) {}, "001111100000"},
        {"in the middle", 3, [](NavWorld &w) { w.ds.next(); }, "111111100000"},
        {"on the last record", 3, [](NavWorld &w) { w.ds.last(); }, "110011100000"},
        {"empty", 0, [](NavWorld &) {}, "000010100000"},
        {"editing", 3, [](NavWorld &w) { w.ds.next(); w.ds.edit(); }, "111111011000"},
        {"inserting", 3, [](NavWorld &w) { w.ds.next(); w.ds.insert(); }, "111111011000"},
        {"refresh needs a source to refresh from", 0, [](NavWorld &w) {
             // A provider name and a second createDataSet give refresh something to refresh from:
             // only position 9 turns on, compared with the "empty" case.
             w.ds.setProviderName(QStringLiteral("DtsPBiEmple"));
             w.ds.createDataSet();
         }, "000010100100"},
        {"read-only", 3, [](NavWorld &w) { w.ds.next(); w.ds.setReadOnly(true); w.nav.updateButtons(); }, "111100000000"},
        {"changes pending", 3,
         [](NavWorld &w) {
             // Editing a value and posting leaves a change in the log: post and cancel go off
             // again, while apply and cancel-updates, the last two, turn on.
             w.ds.next();
             w.ds.edit();
             w.ds.fieldByName(QStringLiteral("COD"))->setAsInteger(9);
             w.ds.post();
         },
         "111111100011"},
    };
    // A new world for each case keeps one case's state out of the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NavWorld w(c.records);
        c.setup(w);
        EXPECT_EQ(w.enabled().toStdString(), c.expected);
    }
}

// Each click moves or changes the dataset: last puts it on record 3, prior on 2, and posting the
// inserted record brings the count to 4.
TEST(BNavegador, ButtonsActOnTheDataSet)
{
    NavWorld w;
    w.nav.Buttons(nbLast)->click();
    EXPECT_EQ(w.ds.recNo(), 3);
    w.nav.Buttons(nbPrior)->click();
    EXPECT_EQ(w.ds.recNo(), 2);
    w.nav.Buttons(nbEdit)->click();
    EXPECT_EQ(w.ds.state(), DataSetState::Edit);
    w.nav.Buttons(nbCancel)->click();
    EXPECT_EQ(w.ds.state(), DataSetState::Browse);
    w.nav.Buttons(nbInsert)->click();
    EXPECT_EQ(w.ds.state(), DataSetState::Insert);
    w.ds.fieldByName(QStringLiteral("COD"))->setAsInteger(10);
    w.nav.Buttons(nbPost)->click();
    EXPECT_EQ(w.ds.recordCount(), 4);

    // BeforeAction may stop an action; OnClick runs after it
    QList<TNavigateBtn> clicked;
    w.nav.OnClick().set([&](TBNavegador &, TNavigateBtn b) { clicked << b; });
    // Aborting in BeforeAction for nbFirst keeps the cursor where it was and skips OnClick, so
    // clicked ends up holding only nbNext.
    w.nav.BeforeAction().set([](TBNavegador &, TNavigateBtn b) {
        if (b == nbFirst)
            brisel::abort();
    });
    w.nav.Buttons(nbFirst)->click();
    EXPECT_NE(w.ds.recNo(), 1);
    w.nav.Buttons(nbNext)->click();
    EXPECT_EQ(clicked, QList<TNavigateBtn>({nbNext}));
    // Stopping an action through abort shows no dialog.
    EXPECT_TRUE(w.dialogs.shown.isEmpty());

    // a failing action is shown, not thrown through the click
    w.nav.Buttons(nbInsert)->click();
    // With COD required and still empty on the new record, post fails: the error goes to one
    // dialog and the dataset stays in Insert.
    w.ds.fieldByName(QStringLiteral("COD"))->setRequired(true);
    w.nav.Buttons(nbPost)->click();
    EXPECT_EQ(w.dialogs.shown.size(), 1);
    EXPECT_EQ(w.ds.state(), DataSetState::Insert);
}

// Each case starts from 3 records: a No answer keeps 3, while Yes, or no confirmation at all,
// deletes one and leaves 2.
TEST(BNavegador, DeleteAsksUnlessSwitchedOff)
{
    const struct {
        const char *name;
        bool confirm;
        std::deque<DialogResult> answers;
        int questions;
        int left;
    } cases[] = {
        {"answered No", true, {DialogResult::No}, 1, 3},
        {"answered Yes", true, {DialogResult::Yes}, 1, 2},
        {"no confirmation", false, {}, 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NavWorld w;
        w.nav.setConfirmDelete(c.confirm);
        // The scripted dialogs give out these answers in order, one for each question asked.
        w.dialogs.answers = c.answers;
        w.nav.Buttons(nbDelete)->click();
        // ASSERT stops the case early so that first() below is never called on an empty list.
        ASSERT_EQ(w.dialogs.shown.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(w.dialogs.shown.first().text, navigatorDeleteQuestion());
            EXPECT_EQ(w.dialogs.shown.first().type, DialogType::Confirmation);
        }
        EXPECT_EQ(w.ds.recordCount(), c.left);
    }
}

} // namespace
