// The notes button offscreen on the stand-in server: its glyph after the notes form closes and as
// the bound dataset scrolls and saves, field-level opening, the missing-dataset message, and the
// dataset's own handlers kept, run first and given back.
#include "components/controls/BNotas.h"
#include "components/controls/FrmNotas.h"
#include "components/controls/test_frmnotas_world.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"

#include <QApplication>

using namespace brisel;
using brisel::test::NotasWorld;

namespace {

class BNotasTest : public ::testing::Test {
protected:
    // Every test's button points at the world's first server, user "A" and screen "FrmEmple"; the
    // title "Empleados" shows up in the notes form's window title.
    BNotasTest() : w(false)
    {
        button.SetServidor(w.first.get());
        button.setUsuario(QStringLiteral("A"));
        button.setForma(QStringLiteral("FrmEmple"));
        button.setTituloForma(QStringLiteral("Empleados"));
    }

    /// An in-memory dataset of employee codes (0 stands for NULL), on the first record.
    static void codes(ClientDataSet &ds, const QList<int> &values)
    {
        ds.setObjectName(QStringLiteral("QryEmple"));
        ds.fieldDefs().add(QStringLiteral("COD_EMPL"), FieldType::Integer);
        ds.createDataSet();
        for (int v : values)
            ds.appendRecord({v ? QVariant(v) : QVariant()});
        // The display label "Empleado" is the middle part of the field-level form title checked
        // further down.
        ds.fieldByName(QStringLiteral("COD_EMPL"))->setDisplayLabel(QStringLiteral("Empleado"));
        ds.first();
    }

    // Counts the notes forms still alive among all widgets, to prove a click left none behind.
    static int formsAlive()
    {
        const QWidgetList all = QApplication::allWidgets();
        return int(std::count_if(all.begin(), all.end(), [](QWidget *w) { return qobject_cast<TFrmNotas *>(w) != nullptr; }));
    }

    NotasWorld w;
    test::ScriptedDialogs dialogs;
    // Declared last, the button is destroyed before the dialogs and the world it uses.
    TBNotas button;
};

TEST_F(BNotasTest, FlatSquareButtonStartsWithoutNotes)
{
    EXPECT_EQ(button.size(), QSize(28, 28));
    EXPECT_TRUE(button.autoRaise());
    EXPECT_FALSE(button.notesExist());
    // The glyphs for "notes" and "no notes" must differ when drawn at 24 pixels.
    EXPECT_NE(TBNotas::glyph(false).pixmap(24).toImage(), TBNotas::glyph(true).pixmap(24).toImage());
}

TEST_F(BNotasTest, DeletingTheLastNoteShowsNoNotesWhenTheFormCloses)
{
    // One form-level note by user A, with no field and no value.
    w.nota({"FrmEmple", 1, "A", nullptr, nullptr, "U", "la única"});
    // The flag is not computed by itself here: the test sets it from ExistenNotas.
    button.setNotesExist(button.ExistenNotas());
    EXPECT_TRUE(button.notesExist());

    // The handler takes the place of running the modal form: it checks that the global FrmNotas is
    // this form, deletes the only note and closes.
    dialogs.modalHandlers.push_back([](QDialog *dlg) {
        auto *form = qobject_cast<TFrmNotas *>(dlg);
        EXPECT_EQ(form, FrmNotas);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Empleados"));
        form->QryGnNotas()->deleteRecord(); // answered Yes by the empty script
        return int(QDialog::Accepted);
    });
    // After Click the glyph reflects the deleted note, and the global form pointer and the form
    // itself are gone.
    button.Click();
    EXPECT_FALSE(button.notesExist());
    EXPECT_EQ(FrmNotas, nullptr);
    EXPECT_EQ(formsAlive(), 0);
}

// Two notes by user B on COD_EMPL: value 1234 is general ("G"), and 555 is personal ("U") to B, so
// user A sees only the first.
TEST_F(BNotasTest, GlyphFollowsScrollsAndSavesAfterTheDatasetsOwnHandlers)
{
    w.nota({"FrmEmple", 1, "B", "COD_EMPL", "1234", "G", "general de B"});
    w.nota({"FrmEmple", 2, "B", "COD_EMPL", "555", "U", "personal de B"});
    ClientDataSet ds;
    codes(ds, {999, 1234, 555, 0});
    QStringList seen; // glyph state each own handler found
    // The address of tag marks these handlers as the dataset's own, so later checks can tell them
    // apart from the button's.
    const int tag = 0;
    ds.afterScroll().set([&](DataSet &) { seen << QStringLiteral("scroll:%1").arg(button.notesExist()); }, &tag);
    ds.afterPost().set([&](DataSet &) { seen << QStringLiteral("post:%1").arg(button.notesExist()); }, &tag);
    button.setCampo(QStringLiteral("COD_EMPL"));
    // From here the button wraps afterScroll and afterPost, running the dataset's own handler
    // first and then updating the glyph.
    button.SetDataset(&ds);

    ds.next(); // 1234: another user's general note
    EXPECT_TRUE(button.notesExist());
    ds.next(); // 555: another user's personal note
    EXPECT_FALSE(button.notesExist());
    ds.prior();
    ds.last(); // NULL: the glyph stays
    EXPECT_TRUE(button.notesExist());
    ds.edit();
    ds.fieldByName(QStringLiteral("COD_EMPL"))->setValue(999);
    ds.post();
    EXPECT_FALSE(button.notesExist());
    // The four scrolls (1234, 555, 1234, NULL) each record the glyph as it stood before the button
    // updated it: 0, 1, 0, 1. The post still sees 1, from the NULL row, before 999 turns it off.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("scroll:0"), QStringLiteral("scroll:1"), QStringLiteral("scroll:0"), QStringLiteral("scroll:1"),
                                 QStringLiteral("post:1")}));
}

// Binding replaces the own handlers, and rebinding or destroying the button gives them back; a
// dataset that had no afterPost ends up with none again.
TEST_F(BNotasTest, OwnHandlersComeBackOnRebindAndOnDestruction)
{
    ClientDataSet first, second;
    codes(first, {1, 2});
    codes(second, {1, 2});
    int calls1 = 0, calls2 = 0;
    const int tag1 = 0, tag2 = 0;
    first.afterScroll().set([&](DataSet &) { ++calls1; }, &tag1);
    second.afterPost().set([&](DataSet &) { ++calls2; }, &tag2);
    {
        TBNotas b;
        b.SetServidor(w.first.get());
        b.setCampo(QStringLiteral("COD_EMPL"));
        b.SetDataset(&first);
        EXPECT_FALSE(first.afterScroll().isOwnedBy(&tag1));
        EXPECT_TRUE(first.afterPost().isAssigned());
        b.SetDataset(&first); // the same dataset: nothing changes
        first.next();
        // A second bind to the same dataset does not wrap twice: one scroll still runs the own
        // handler exactly once.
        EXPECT_EQ(calls1, 1);
        b.SetDataset(&second);
        EXPECT_TRUE(first.afterScroll().isOwnedBy(&tag1));
        EXPECT_FALSE(first.afterPost().isAssigned()); // it had none
        EXPECT_FALSE(second.afterPost().isOwnedBy(&tag2));
    }
    EXPECT_TRUE(second.afterPost().isOwnedBy(&tag2));
    EXPECT_FALSE(second.afterScroll().isAssigned());
    second.edit();
    second.fieldByName(QStringLiteral("COD_EMPL"))->setValue(3);
    second.post();
    EXPECT_EQ(calls2, 1);

    // Bound without a field: scrolls and saves go on, the glyph is the owner's.
    button.SetDataset(&first);
    button.setNotesExist(true);
    EXPECT_NO_THROW(first.prior());
    EXPECT_EQ(calls1, 2);
    EXPECT_TRUE(button.notesExist());
}

// A NULL value opens the form at field level, so the form-level note is not listed.
TEST_F(BNotasTest, ANullValueOpensAtFieldLevelWithAnEmptyTopic)
{
    w.nota({"FrmEmple", 1, "A", nullptr, nullptr, "U", "de la forma"});
    ClientDataSet ds;
    codes(ds, {0});
    button.setCampo(QStringLiteral("COD_EMPL"));
    button.SetDataset(&ds);
    dialogs.modalHandlers.push_back([](QDialog *dlg) {
        auto *form = qobject_cast<TFrmNotas *>(dlg);
        // The title joins form title, field label and value with '-', and the NULL value leaves
        // the last part empty.
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Empleados-Empleado-"));
        EXPECT_TRUE(form->QryGnNotas()->isEmpty()); // the form-level note is not listed
        form->QryGnNotas()->append();
        EXPECT_TRUE(form->QryGnNotas()->fieldByName(QStringLiteral("TEM_NOTA"))->isNull());
        // A new note gets a null topic and the bound field's name in CAM_NOTA.
        EXPECT_EQ(form->QryGnNotas()->fieldByName(QStringLiteral("CAM_NOTA"))->asString(), QStringLiteral("COD_EMPL"));
        form->QryGnNotas()->cancel();
        return int(QDialog::Rejected);
    });
    button.Click();
    // An empty queue means the form was opened exactly once.
    EXPECT_TRUE(dialogs.modalHandlers.empty());
}

// A field set with no dataset makes Click throw before any dialog is shown, and the form it
// created is freed.
TEST_F(BNotasTest, AFieldWithoutDatasetIsRefusedAndTheFormFreed)
{
    button.setCampo(QStringLiteral("COD_EMPL"));
    try {
        button.Click();
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("La propiedad DataSet no ha sido asiganda."));
    }
    EXPECT_EQ(FrmNotas, nullptr);
    EXPECT_EQ(formsAlive(), 0);
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // The screen's own click handler runs first and may stop the click.
    button.setOnClick([] { throw BriselException(QStringLiteral("Hay cambios pendientes")); });
    EXPECT_THROW(button.Click(), BriselException);
    EXPECT_EQ(formsAlive(), 0);
}

TEST_F(BNotasTest, ValueTextOfEveryKindOfField)
{
    // The guard keeps this test's format settings from leaking into other tests.
    test::FormatSettingsGuard guard;
    ClientDataSet ds;
    const QList<QPair<FieldType, QVariant>> values{
        {FieldType::LargeInt, qint64(9007199254740993)}, {FieldType::BCD, 12.5}, {FieldType::Currency, 3.25},
        {FieldType::Date, QDate(2027, 1, 5)}, {FieldType::Time, QTime(13, 45)}, {FieldType::WideString, QStringLiteral("año")},
        {FieldType::FixedChar, QStringLiteral("AB")}, {FieldType::SmallInt, qint16(7)}};
    QVariantList row;
    for (int i = 0; i < values.size(); ++i) {
        // The two string types need a length, so they get 10; the other types get 0.
        ds.fieldDefs().add(QStringLiteral("F%1").arg(i), values.at(i).first, values.at(i).first == FieldType::WideString || values.at(i).first == FieldType::FixedChar ? 10 : 0);
        row << values.at(i).second;
    }
    ds.createDataSet();
    ds.appendRecord(row);
    button.SetDataset(&ds);
    for (int i = 0; i < values.size(); ++i) {
        button.setCampo(QStringLiteral("F%1").arg(i));
        const QString text = button.RetornarValorCampo();
        EXPECT_FALSE(text.isEmpty()) << i;
        // RetornarValorCampo must give the same text as the field's own asString, for each type.
        EXPECT_EQ(text, ds.field(i)->asString()) << i;
    }
    button.setCampo(QStringLiteral("NO_EXISTE"));
    // An unknown field name makes the lookup throw DatabaseError.
    EXPECT_THROW(button.RetornarValorCampo(), DatabaseError);
}

} // namespace
