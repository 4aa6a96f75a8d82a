// The lists of the base form (run-time components, detail exports, detail audit components) and who
// frees what when two forms live side by side; the parameter dictionary and the small helpers.
#include "ancestors/framework/base/CliAncestro.h"
#include "components/data/BDatasetLog.h"
#include "components/data/BLngDefi.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/FakeAppServer.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace brisel;

namespace {

std::unique_ptr<ClientDataSet> openEmployees(const QString &command = QStringLiteral("  SELECT * FROM NM_EMPLE  "))
{
    auto ds = std::make_unique<ClientDataSet>();
    ds->setCommandText(command);
    ds->setAppServer(std::make_shared<test::FakeAppServer>());
    ds->setData(test::employees());
    ds->open();
    return ds;
}

} // namespace

// Items are looked up by name with case and surrounding spaces ignored, and ItemIs compares the
// class through the meta-object. An index outside the list makes ItemIs answer false, while Items
// throws ListIndexError.
TEST(TBListComponents, FindsByNameAndClass)
{
    QObject owner;
    TBListComponents list;
    auto *translator = new TBLngDefi(&owner);
    translator->setObjectName(QStringLiteral("BLngDefiBrisel"));
    auto *item = new QAction(&owner);
    item->setObjectName(QStringLiteral("MnuParametros"));
    // Add returns the index of a new slot and setItems fills it, so the action lands in slot 0 and
    // the translator in slot 1.
    list.setItems(list.Add(), item);
    list.setItems(list.Add(), translator);

    // The text "  blngdefibrisel " finds "BLngDefiBrisel", which shows the lookup trims the name
    // and ignores case before comparing.
    EXPECT_EQ(list.ItemByName(QStringLiteral("  blngdefibrisel ")), translator);
    EXPECT_EQ(list.ItemByName(QStringLiteral("MnuOtro")), nullptr);
    EXPECT_TRUE(list.ItemIs(QStringLiteral("BLNGDEFIBRISEL"), TBLngDefi::staticMetaObject));
    // A base class also matches: the translator passes as a QObject as well as a TBLngDefi.
    EXPECT_TRUE(list.ItemIs(QStringLiteral("BLngDefiBrisel"), QObject::staticMetaObject));
    EXPECT_FALSE(list.ItemIs(QStringLiteral("MnuParametros"), TBLngDefi::staticMetaObject));
    EXPECT_TRUE(list.ItemIs(0, QAction::staticMetaObject));
    // Index 2 lies past the two items and -1 lies before them. ItemIs answers false for both,
    // while Items(2) below throws instead.
    EXPECT_FALSE(list.ItemIs(2, QObject::staticMetaObject));
    EXPECT_FALSE(list.ItemIs(-1, QObject::staticMetaObject));
    EXPECT_THROW(list.Items(2), ListIndexError);

    // A component its owner frees leaves an empty slot.
    delete item;
    // The slot keeps its place and reads nullptr, so the list must watch the component rather than
    // keep a raw pointer that would dangle.
    EXPECT_EQ(list.Items(0), nullptr);
    EXPECT_FALSE(list.ItemIs(0, QObject::staticMetaObject));
}

// A component the list made itself, or one given without a parent, belongs to the list and is
// freed with it or when its slot is replaced. A component that has a parent is left to that
// parent.
TEST(TBListComponents, FreesOnlyWhatNobodyElseOwns)
{
    QObject owner;
    QPointer<QObject> owned, placeholder, replaced, watched;
    {
        TBListComponents list;
        // Add on its own fills the new slot with an object of the list's own, which Items returns
        // until setItems replaces it.
        const int slot = list.Add();
        placeholder = list.Items(slot);
        watched = new QObject(&owner);
        list.setItems(slot, watched); // the placeholder is the list's: freed when replaced
        EXPECT_TRUE(placeholder.isNull());

        // This object is created with no parent, so the list takes it over and must free it when
        // the list ends.
        owned = new QObject;
        list.setItems(list.Add(), owned);
        // Items of a freshly added slot hands back the list's own object, which goes when the list
        // is destroyed.
        replaced = list.Items(list.Add());
    }
    EXPECT_TRUE(owned.isNull());
    EXPECT_TRUE(replaced.isNull());
    EXPECT_FALSE(watched.isNull()); // its owner's
}

TEST(TBDatasetToExportList, KeepsOneEntryPerDatasetAndBuildsTheChoiceList)
{
    // Both datasets are open, because the export entry reads the dataset's command text.
    auto notas = openEmployees();
    auto hijos = openEmployees(QStringLiteral("SELECT * FROM NM_HIJOS"));
    TFrmCliAncestro form;
    EXPECT_EQ(form.gExportarConDetalle(), nullptr);
    form.ExportarConDetalle_Eliminar(notas.get()); // nothing registered: nothing happens

    int calls = 0;
    // The title is stored trimmed, "  Notas " becomes "Notas", and the callback is kept as the
    // entry's OnBeforeExport.
    form.ExportarConDetalle_Agregar(notas.get(), QStringLiteral("  Notas "), [&](TBDatasetToExportItem &) { ++calls; });
    // A second add for a dataset already listed keeps the first entry: its title stays "Notas" and
    // the count below stays 2.
    form.ExportarConDetalle_Agregar(notas.get(), QStringLiteral("Otra vez"));
    // A title of blanks only is kept as an empty text; Titulos shows it as "".
    form.ExportarConDetalle_Agregar(hijos.get(), QStringLiteral("   "));
    TBDatasetToExportList *list = form.gExportarConDetalle();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Count(), 2);
    TBDatasetToExportItem *first = list->Items(0);
    EXPECT_EQ(first->Titulo(), u"Notas");
    // The default command "  SELECT * FROM NM_EMPLE  " comes back trimmed.
    EXPECT_EQ(first->SQLInicial(), u"SELECT * FROM NM_EMPLE");
    ASSERT_TRUE(first->OnBeforeExport());
    first->OnBeforeExport()(*first);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(list->IndexOf(hijos.get()), 1);
    // Titulos trims the given leading entries and drops the blank ones, then adds each entry's
    // title in list order. Here {" Exportación estándar ", "  "} gives "Exportación estándar",
    // then "Notas", then "" for hijos.
    EXPECT_EQ(list->Titulos({QStringLiteral(" Exportación estándar "), QStringLiteral("  ")}),
              QStringList({"Exportación estándar", "Notas", ""}));

    // Removing drops the whole entry, so hijos moves up to index 0.
    form.ExportarConDetalle_Eliminar(notas.get());
    EXPECT_EQ(list->Count(), 1);
    EXPECT_EQ(list->IndexOf(notas.get()), -1);

    // A dataset freed elsewhere is no longer found.
    hijos.reset();
    // The entry itself stays in the list; only the dataset it points to reads nullptr.
    EXPECT_EQ(list->Items(0)->DataSet(), nullptr);
}

TEST(TBDatasetLogList, OneAuditComponentPerDataset)
{
    auto maestro = openEmployees();
    auto detalle = openEmployees();
    QObject owner;
    // The owner and the user are given once here. Every component that Add makes gets the owner as
    // its parent and the user as Usuario.
    TBDatasetLogList list(&owner, QStringLiteral("ANA"));

    // Add returns the index of the dataset's component: 0 for the first one.
    EXPECT_EQ(list.Add(maestro.get()), 0);
    TBDatasetLog *log = list.Items(0);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->parent(), &owner);
    EXPECT_EQ(log->DataSet(), maestro.get());
    EXPECT_EQ(log->Usuario(), u"ANA");
    EXPECT_TRUE(log->Enabled());

    // Adding again finds the entry and enables it with the list's user.
    log->setEnabled(false);
    log->setUsuario(QStringLiteral("OTRO"));
    EXPECT_EQ(list.Add(maestro.get()), 0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_TRUE(log->Enabled());
    EXPECT_EQ(log->Usuario(), u"ANA");

    // A new user reaches the components there and those made later.
    list.SetUsua(QStringLiteral("LUIS"));
    EXPECT_EQ(log->Usuario(), u"LUIS");
    EXPECT_EQ(list.Add(detalle.get()), 1);
    EXPECT_EQ(list.Items(1)->Usuario(), u"LUIS");

    EXPECT_TRUE(list.Contains(detalle.get()));
    // Remove returns the index the dataset had, and -1 when it is absent, so the second call finds
    // nothing and the detail moves to 0.
    EXPECT_EQ(list.Remove(maestro.get()), 0);
    EXPECT_EQ(list.Remove(maestro.get()), -1);
    EXPECT_EQ(list.IndexOf(detalle.get()), 0);
    EXPECT_EQ(log->parent(), &owner); // removing leaves the component with its owner
    // A null dataset adds nothing and answers -1.
    EXPECT_EQ(list.Add(nullptr), -1);

    // Without an owner the application keeps the components.
    TBDatasetLogList orphan(nullptr, QStringLiteral("ANA"));
    orphan.Add(maestro.get());
    EXPECT_EQ(orphan.Owner(), QCoreApplication::instance());
    // The application outlives the test, so the unique_ptr frees this component when the test
    // ends.
    std::unique_ptr<TBDatasetLog> applicationLog(orphan.Items(0));
    EXPECT_EQ(applicationLog->parent(), QCoreApplication::instance());
}

// Two forms side by side, each with its translator, a component only its list owns, an audit
// component and an export entry on a dataset both forms share; closed in both orders.
TEST(TwoForms, ClosedInEitherOrderFreeOnlyTheirOwn)
{
    // Each field is a QPointer, which turns null when its object is freed. This lets the test tell
    // what each form's destruction took with it.
    struct Held {
        QPointer<TFrmCliAncestro> form;
        QPointer<QObject> translator, listOwned, audit;
    };
    // Builds a form with four things: a translator parented to the form, a placeholder that only
    // the runtime list owns, an audit component on the shared dataset with the given user, and an
    // export entry titled with that user.
    auto build = [](ClientDataSet *shared, const QString &user) {
        Held h;
        auto *form = new TFrmCliAncestro;
        h.form = form;
        auto *translator = new TBLngDefi(form);
        translator->setObjectName(QStringLiteral("BLngDefiBrisel"));
        form->gRntmComps()->setItems(form->gRntmComps()->Add(), translator);
        h.translator = translator;
        h.listOwned = form->gRntmComps()->Items(form->gRntmComps()->Add());
        form->createDtsLogsDeta(user)->Add(shared);
        h.audit = form->gDtsLogsDeta()->Items(0);
        form->ExportarConDetalle_Agregar(shared, user);
        return h;
    };
    // Closes the forms in both orders, so neither form's clean-up may rely on being the first or
    // the last.
    for (bool firstBeforeSecond : {true, false}) {
        // A new dataset on each pass keeps one pass's audit components from carrying into the
        // next.
        auto shared = openEmployees();
        Held a = build(shared.get(), QStringLiteral("A"));
        Held b = build(shared.get(), QStringLiteral("B"));
        // Both translators have the same name but are separate objects, so the name lookup below
        // must find the survivor's own.
        ASSERT_NE(a.translator, b.translator);
        // The audit list gives its components the form as parent, so freeing the form frees them.
        EXPECT_EQ(a.audit->parent(), a.form.data());

        Held &closedFirst = firstBeforeSecond ? a : b;
        Held &stays = firstBeforeSecond ? b : a;
        // Only this form is freed; everything the other form built must survive.
        delete closedFirst.form.data();
        EXPECT_TRUE(closedFirst.translator.isNull());
        EXPECT_TRUE(closedFirst.listOwned.isNull());
        EXPECT_TRUE(closedFirst.audit.isNull());
        EXPECT_FALSE(stays.translator.isNull());
        EXPECT_FALSE(stays.listOwned.isNull());
        EXPECT_FALSE(stays.audit.isNull());
        EXPECT_EQ(stays.form->gRntmComps()->ItemByName(QStringLiteral("BLngDefiBrisel")), stays.translator.data());
        EXPECT_EQ(stays.form->gExportarConDetalle()->IndexOf(shared.get()), 0);

        // The shared dataset still runs through the audit chain of the form that stays.
        shared->edit();
        // The dataset stays open after one form is gone, and editing it must not reach that form's
        // freed audit component.
        shared->cancel();

        delete stays.form.data();
        // With both forms gone, no audit component is left on the dataset, and editing it must
        // still work.
        EXPECT_TRUE(stays.audit.isNull());
        shared->edit();
        shared->cancel();
    }
}

TEST(ObtenerDiccParams, TypesOfTheParameters)
{
    struct Case {
        FieldType type;
        qint16 tipDato;
    };
    // The table maps each type to its code. String and WideString give 256, SmallInt 2, Integer 3,
    // Boolean 11 and Float 5. Date, Time and DateTime give 7, and LargeInt, BCD and Unknown give
    // 12.
    const Case cases[] = {
        {FieldType::String, 256},  {FieldType::WideString, 256}, {FieldType::SmallInt, 2}, {FieldType::Integer, 3},
        {FieldType::Boolean, 11},  {FieldType::Float, 5},        {FieldType::Date, 7},     {FieldType::Time, 7},
        {FieldType::DateTime, 7},  {FieldType::LargeInt, 12},    {FieldType::BCD, 12},     {FieldType::Unknown, 12},
    };
    TFrmCliAncestro form;
    ClientDataSet ds;
    for (const Case &c : cases)
        ds.params().add(QStringLiteral("P%1").arg(int(c.type)), c.type, int(c.type) * 10);
    std::unique_ptr<TBDiccParams> dicc;
    // The dictionary is passed by reference: the call creates it and fills it, one TBParams per
    // parameter.
    form.ObtenerDiccParams(&ds, dicc);
    ASSERT_TRUE(dicc);
    ASSERT_EQ(dicc->size(), int(std::size(cases)));
    for (const Case &c : cases) {
        const TBParams p = dicc->value(QStringLiteral("P%1").arg(int(c.type)));
        EXPECT_EQ(p.TIP_DATO, c.tipDato) << fieldTypeName(c.type).toStdString();
        EXPECT_EQ(p.VAL_PARA, QVariant(int(c.type) * 10)) << fieldTypeName(c.type).toStdString();
    }

    // Without parameters the dictionary is freed and left empty.
    ClientDataSet bare;
    form.ObtenerDiccParams(&bare, dicc);
    EXPECT_FALSE(dicc);
    // A null dataset also leaves the dictionary empty.
    form.ObtenerDiccParams(nullptr, dicc);
    EXPECT_FALSE(dicc);
}

TEST(CopyFromTo, TextBetweenMarkers)
{
    struct Case {
        QString s, a, b;
        bool includeAB;
        QString result;
    };
    // "[BOF]" stands for the start of the text and "[EOF]" for its end, and they add no characters
    // even when includeAB is set. The end marker is searched only after the start marker. So
    // "|a|b|" gives "a", "<<uno>>dos<<tres>>" gives the first enclosed text "uno", and a marker
    // that is missing or found out of order gives "".
    const Case cases[] = {
        {"x(a)y", "(", ")", false, "a"},
        {"x(a)y", "(", ")", true, "(a)"},
        {"abc", "[BOF]", "[EOF]", false, "abc"},
        {"abc", "[BOF]", "[EOF]", true, "abc"},
        {"k=v;w", "[BOF]", ";", false, "k=v"},
        {"k=v;w", "[BOF]", ";", true, "k=v;"},
        {"k=v;w", "=", "[EOF]", false, "v;w"},
        {"k=v;w", "=", "[EOF]", true, "=v;w"},
        {"<<uno>>dos<<tres>>", "<<", ">>", false, "uno"},
        {"|a|b|", "|", "|", false, "a"},   // equal markers enclose a text
        {"|a|b|", "|", "|", true, "|a|"},
        {")x(", "(", ")", false, ""},      // the end marker only before the start one
        {"x(a", "(", ")", false, ""},      // a missing marker gives nothing
        {"xa)", "(", ")", true, ""},
        {"x()y", "(", ")", false, ""},
        {"", "[BOF]", "[EOF]", true, ""},
    };
    TFrmCliAncestro form;
    // One form serves every case, since the result depends only on the arguments.
    for (const Case &c : cases)
        EXPECT_EQ(form.CopyFromTo(c.s, c.a, c.b, c.includeAB), c.result)
            << c.s.toStdString() << " " << c.a.toStdString() << " " << c.b.toStdString() << " " << c.includeAB;
}

TEST(ValOfVarArray, ItemOrDefault)
{
    struct Case {
        const char *name;
        QVariant value;
        int index;
        QVariant defaultValue;
        QVariant result;
    };
    // The items are 1, a null variant, an empty QString, which is valid but holds no text, and
    // "c".
    const QVariantList items{1, QVariant(), QString(), QStringLiteral("c")};
    // Only a null item, an index outside 0 to 3, or a value that is not a list falls back to the
    // default. The empty text at index 2 counts as an item and is returned.
    const Case cases[] = {
        {"item", items, 0, 9, 1},
        {"last item", items, 3, 9, "c"},
        {"null item: default", items, 1, 9, 9},
        {"beyond the array: default", items, 4, 9, 9},
        {"negative index: default", items, -1, 9, 9},
        {"not an array: default", QStringLiteral("x"), 0, 9, 9},
        {"no default: null", items, 7, QVariant(), QVariant()},
        {"empty text is an item", items, 2, 9, QString()},
    };
    for (const Case &c : cases) {
        const QVariant v = TFrmCliAncestro::ValOfVarArray(c.value, c.index, c.defaultValue);
        EXPECT_EQ(v, c.result) << c.name;
        // Validity is checked on its own, so that a null variant and an empty text cannot pass for
        // each other.
        EXPECT_EQ(v.isValid(), c.result.isValid()) << c.name;
    }
    // With no default given, the fallback is an invalid QVariant.
    EXPECT_FALSE(TFrmCliAncestro::ValOfVarArray(items, 1).isValid());
    EXPECT_EQ(TFrmCliAncestro::ValOfVarArray(items, 0), QVariant(1));
}

TEST(ControlHelpers, CenterAndPropagateEnable)
{
    QWidget parent;
    parent.resize(301, 101);
    QWidget child(&parent);
    child.setGeometry(3, 4, 50, 21);
    // With the flag false the child is centred only across: x = 301/2 − 50/2 = 150 − 25 = 125, and
    // y keeps its 4.
    TFrmCliAncestro::CenterControl(&child, &parent, false);
    EXPECT_EQ(child.pos(), QPoint(150 - 25, 4));
    // With the flag true the child is centred both ways: y = 101/2 − 21/2 = 50 − 10 = 40.
    TFrmCliAncestro::CenterControl(&child, &parent, true);
    EXPECT_EQ(child.pos(), QPoint(125, 50 - 10));

    QWidget panel;
    auto *edit = new QLineEdit(&panel);
    auto *inner = new QWidget(&panel);
    auto *innerEdit = new QLineEdit(inner);
    auto *label = new QLabel(QStringLiteral("Nombre"), &panel);
    // Disabling goes down through every child, nested ones included, and marks each one
    // force-disabled. Editors get the disabled colour (gray) as their background, while the
    // label's palette is left untouched.
    TFrmCliAncestro::PropagateEnable(QList<QWidget *>{&panel}, false, Qt::white, Qt::gray);
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ForceDisabled));
    EXPECT_TRUE(inner->testAttribute(Qt::WA_ForceDisabled));
    EXPECT_TRUE(edit->testAttribute(Qt::WA_ForceDisabled));
    EXPECT_TRUE(innerEdit->testAttribute(Qt::WA_ForceDisabled));
    EXPECT_TRUE(label->testAttribute(Qt::WA_ForceDisabled));
    EXPECT_EQ(edit->palette().color(edit->backgroundRole()), QColor(Qt::gray));
    EXPECT_EQ(innerEdit->palette().color(innerEdit->backgroundRole()), QColor(Qt::gray));
    EXPECT_FALSE(label->testAttribute(Qt::WA_SetPalette)); // a label has no colour of its own

    // An invalid colour (none) keeps the colour; every control is enabled again.
    TFrmCliAncestro::PropagateEnable(&panel, true, QColor(), Qt::gray);
    EXPECT_TRUE(panel.isEnabled() && edit->isEnabled() && innerEdit->isEnabled() && label->isEnabled());
    EXPECT_EQ(edit->palette().color(edit->backgroundRole()), QColor(Qt::gray));
    // A valid enabled colour is applied to an editor when it is enabled.
    TFrmCliAncestro::PropagateEnable(edit, true, Qt::yellow, Qt::gray);
    EXPECT_EQ(edit->palette().color(edit->backgroundRole()), QColor(Qt::yellow));
}

TEST(ControlHelpers, SetPageControlTab)
{
    struct Case {
        const char *name;
        int pageIndex;
        bool activeTabVisible;
        bool hideTabs;
        int current;
        QList<bool> visible;
    };
    // hideTabs hides every tab, and activeTabVisible then shows the chosen one again. With
    // activeTabVisible false, the current tab is hidden even when the others stay shown. Page 7 is
    // out of range, so tab 0 stays current, is hidden, and tabs 1 and 2 keep showing.
    const Case cases[] = {
        {"hide all, show the chosen one", 2, true, true, 2, {false, false, true}},
        {"hide all", 1, false, true, 1, {false, false, false}},
        {"page out of range keeps the active one", 7, false, false, 0, {false, true, true}},
        {"only activate", 1, true, false, 1, {true, true, true}},
    };
    for (const Case &c : cases) {
        // A new tab widget for each case keeps the tab visibility of one case from carrying into
        // the next.
        QTabWidget tabs;
        for (const char *page : {"Uno", "Dos", "Tres"})
            tabs.addTab(new QWidget, QString::fromLatin1(page));
        TFrmCliAncestro::SetPageControlTab(&tabs, c.pageIndex, c.activeTabVisible, c.hideTabs);
        EXPECT_EQ(tabs.currentIndex(), c.current) << c.name;
        QList<bool> visible;
        for (int i = 0; i < tabs.count(); ++i)
            visible << tabs.isTabVisible(i);
        EXPECT_EQ(visible, c.visible) << c.name;
    }
}
