// The report designer driven through its actions, as a user would with the keyboard and the menus:
// a field memo from the data tree, moved and styled, a query with a parameter, page setup, the
// property table; "Aceptar" keeps exactly that and "Cancelar" puts the design back.
#include "components/data/TvFrxDBComponents.h"
#include "platform/data/ClientDataSet.h"
#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportXml.h"
#include "support/Support.h"

#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QDoubleSpinBox>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace brisel;
using namespace brisel::report;

namespace {

/// The messages shown (modal dialogs left out).
QStringList messages(const test::ScriptedDialogs &d)
{
    // Goes through every shown dialog in order, so a test can check both which messages appeared
    // and how many times.
    QStringList out;
    for (const ShownDialog &s : d.shown)
        if (s.kind != QStringLiteral("modal"))
            out << s.text;
    return out;
}

// Each test gets a report with one page holding one master data band bound to QryDatos. QryDatos
// has a single row: a 40-character NOMBRE text and an empty FOTO blob. The tests find that dataset
// and that field in the designer's data tree.
class Designer : public ::testing::Test {
protected:
    void SetUp() override
    {
        rows.fieldDefs().add(QStringLiteral("NOMBRE"), FieldType::String, 40);
        rows.fieldDefs().add(QStringLiteral("FOTO"), FieldType::Blob);
        rows.createDataSet();
        rows.setLogChanges(false);
        rows.appendRecord({QStringLiteral("ANA"), QVariant()});
        source.setDataSet(&rows);
        report.registerDataSet(QStringLiteral("QryDatos"), &source);
        report.dataSetNames << QStringLiteral("QryDatos");
        Page page;
        page.name = QStringLiteral("Page1");
        Band data;
        data.kind = BandKind::MasterData;
        data.name = QStringLiteral("MasterData1");
        data.dataSet = QStringLiteral("QryDatos");
        // The band spans the printable width, which the insertion test uses as the limit for
        // objects placed across.
        data.width = page.printableWidth();
        data.height = 20;
        page.bands << data;
        report.pages << page;
    }
    // Undoes the registration made in SetUp.
    void TearDown() override { report.unregisterDataSet(QStringLiteral("QryDatos")); }

    // ASSERT_NE here ends only this helper, not the calling test, so a missing action is reported
    // and the test goes on.
    static void trigger(ReportDesigner *d, const char *action)
    {
        auto *a = d->findChild<QAction *>(QString::fromLatin1(action));
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }

    // Searches every level of the tree for an exact text and returns the first match, or nullptr
    // when there is none.
    static QTreeWidgetItem *treeItem(QTreeWidget *tree, const QString &text)
    {
        const QList<QTreeWidgetItem *> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }

    /// The session every case runs: field memo, three steps right, bold, a query with one parameter.
    void design(test::ScriptedDialogs &dialogs, int answer)
    {
        // designReport opens the designer modally, and this handler runs at that point. It inserts
        // the NOMBRE field memo, moves it three steps right, makes it bold and adds a query, then
        // returns answer as the designer's result.
        dialogs.modalHandlers.push_back([this, &dialogs, answer](QDialog *dlg) {
            auto *d = qobject_cast<ReportDesigner *>(dlg);
            EXPECT_NE(d, nullptr);
            QTreeWidgetItem *field = treeItem(d->dataTree(), QStringLiteral("NOMBRE"));
            EXPECT_NE(field, nullptr);
            d->dataTree()->setCurrentItem(field);
            trigger(d, "actInsertarCampo");
            for (int i = 0; i < 3; ++i)
                trigger(d, "actMoverDerecha");
            trigger(d, "actNegrita");
            // Pushed to the front so that it is the next handler used, for the query dialog that
            // actAgregarConsulta opens from inside the designer.
            dialogs.modalHandlers.push_front([](QDialog *q) {
                EXPECT_EQ(q->objectName(), QStringLiteral("DlgConsulta"));
                // The query's connection is shown (none given here, no default holder).
                auto *db = q->findChild<QLabel *>(QStringLiteral("LblConexion"));
                EXPECT_TRUE(db && db->text() == QStringLiteral("Conexión: (sin asignar)")) << (db ? db->text().toStdString() : "no label");
                // The :EMPRESA in this text is what gives the parameter table its single row.
                q->findChild<QPlainTextEdit *>(QStringLiteral("EdtSQL"))->setPlainText(QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE\nWHERE COD_EMPR = :EMPRESA"));
                auto *params = q->findChild<QTableWidget *>(QStringLiteral("TablaParametros"));
                EXPECT_EQ(params->rowCount(), 1);
                // Column 1 holds a combo of types keyed by the FieldType value, and column 2 holds
                // the parameter's expression.
                auto *type = static_cast<QComboBox *>(params->cellWidget(0, 1));
                type->setCurrentIndex(type->findData(int(FieldType::Integer)));
                params->item(0, 2)->setText(QStringLiteral("1"));
                return int(QDialog::Accepted);
            });
            trigger(d, "actAgregarConsulta");
            return answer;
        });
        // designed comes back true when the designer was accepted and false when it was cancelled,
        // as the two tests below expect.
        designed = designReport(report);
    }

    ClientDataSet rows;
    DataSetSource source;
    Report report;
    bool designed = false;
};

} // namespace

TEST_F(Designer, AcceptKeepsExactlyWhatWasDone)
{
    test::ScriptedDialogs dialogs;
    design(dialogs, QDialog::Accepted);
    EXPECT_TRUE(designed);
    EXPECT_TRUE(messages(dialogs).isEmpty()) << messages(dialogs).join(QLatin1Char('|')).toStdString();

    // The definition written now holds the new objects as they were left.
    Report back;
    // Writing and reading back checks what the stored definition holds, not only what sits in
    // memory.
    readReport(back, writeReport(report));
    const Band &data = back.pages.first().bands.first();
    ASSERT_EQ(data.objects.size(), 1);
    const ReportObject &m = data.objects.first();
    EXPECT_EQ(m.kind, ObjectKind::Memo);
    EXPECT_EQ(m.dataSet, QStringLiteral("QryDatos"));
    EXPECT_EQ(m.dataField, QStringLiteral("NOMBRE"));
    // Each move right is one millimetre, so three moves give 3 * kUnitsPerMm, and top stays at 0.
    EXPECT_NEAR(m.left, 3 * kUnitsPerMm, 1e-9);
    EXPECT_DOUBLE_EQ(m.top, 0);
    EXPECT_TRUE(m.bold);
    ASSERT_EQ(back.components().size(), 1u);
    auto *q = dynamic_cast<ReportQuery *>(back.components().front().get());
    ASSERT_NE(q, nullptr);
    // The query is stored as the TTvFrxDataSet class, and its text is split into lines at the
    // typed newline.
    EXPECT_EQ(q->className(), TTvFrxDataSet::classNameText());
    EXPECT_EQ(q->GetSQL(), QStringList({"SELECT NOM_EMPR FROM GN_EMPRE", "WHERE COD_EMPR = :EMPRESA"}));
    ASSERT_EQ(q->params().size(), 1);
    EXPECT_EQ(q->params()[0].name, QStringLiteral("EMPRESA"));
    EXPECT_EQ(q->params()[0].type, FieldType::Integer);
    EXPECT_EQ(q->params()[0].expression, QStringLiteral("1"));
}

TEST_F(Designer, CancelPutsTheDesignBack)
{
    test::ScriptedDialogs dialogs;
    // The definition written before the session is the reference: after cancelling, the bytes must
    // match and no query may be left behind.
    const QByteArray before = writeReport(report);
    design(dialogs, QDialog::Rejected);
    EXPECT_FALSE(designed);
    EXPECT_EQ(writeReport(report), before);
    EXPECT_TRUE(report.components().empty());
}

TEST_F(Designer, PropertiesPageSetupPicturesAndDelete)
{
    test::ScriptedDialogs dialogs;
    ReportDesigner d(report);
    // insertMemo leaves the new memo selected, which the property cases below rely on.
    const QString memo = d.insertMemo(QStringLiteral("Total: [ValorEscrito(1)]"));
    ASSERT_NE(d.selectedObject(), nullptr);
    struct Case {
        const char *name, *value;
        bool accepted;
    };
    // The cases refuse a non-numeric font size, a zero font size, an alignment outside the list, a
    // negative width and the band's own name MasterData1. Each refusal leaves the last accepted
    // value in place.
    const Case cases[] = {{"fontSize", "12", true},   {"fontSize", "abc", false}, {"fontSize", "0", false}, {"hAlign", "right", true},
                          {"hAlign", "middle", false}, {"fillColor", "#ffc0c0c0", true}, {"width", "-3", false}, {"name", "MasterData1", false},
                          {"name", "MemoTotal", true}};
    for (const Case &c : cases)
        EXPECT_EQ(d.setObjectProperty(QString::fromLatin1(c.name), QString::fromLatin1(c.value)), c.accepted) << c.name << "=" << c.value;
    const ReportObject *o = d.selectedObject();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->name, QStringLiteral("MemoTotal"));
    EXPECT_DOUBLE_EQ(o->fontSize, 12);
    EXPECT_EQ(o->hAlign, HAlign::Right);
    // The colour is stored as ARGB, with the ff alpha typed.
    EXPECT_EQ(o->fillColor, 0xffc0c0c0u);
    EXPECT_GT(o->width, 0);
    Q_UNUSED(memo)

    // Typed into the property table, by its Spanish caption; a bad value is told and not kept.
    auto typeInto = [&](const QString &key, const QString &value) {
        QTableWidget *t = d.propertyTable();
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 0)->data(Qt::UserRole).toString() == key) {
                t->item(r, 1)->setText(value);
                QCoreApplication::processEvents();
                return t->item(r, 0)->text();
            }
        return QString();
    };
    EXPECT_EQ(typeInto(QStringLiteral("fontSize"), QStringLiteral("14")), QStringLiteral("Tamaño"));
    EXPECT_DOUBLE_EQ(d.selectedObject()->fontSize, 14);
    // A non-numeric top is refused: top stays at 0, and one message names the field by its
    // caption.
    typeInto(QStringLiteral("top"), QStringLiteral("arriba"));
    EXPECT_DOUBLE_EQ(d.selectedObject()->top, 0);
    EXPECT_EQ(messages(dialogs), QStringList{QStringLiteral("Valor no válido para Arriba: arriba")});
    // Cleared so that the page setup checks below see only their own messages.
    dialogs.shown.clear();

    // The band, once chosen, takes its own properties.
    ASSERT_TRUE(d.selectBand(QStringLiteral("MasterData1")));
    // With the band selected, properties apply to the band, and a memo property such as bold is
    // refused.
    EXPECT_TRUE(d.setObjectProperty(QStringLiteral("height"), QStringLiteral("30")));
    EXPECT_DOUBLE_EQ(report.pages.first().bands.first().height, 30);
    EXPECT_FALSE(d.setObjectProperty(QStringLiteral("bold"), QStringLiteral("1")));

    const QString pic = d.insertPicture(QStringLiteral("QryDatos"), QStringLiteral("FOTO"));
    ASSERT_TRUE(d.selectObject(pic));
    EXPECT_EQ(d.selectedObject()->kind, ObjectKind::Picture);
    // The arguments count grid steps in width and height, and from the picture's inserted size
    // they give 27 by 19 mm.
    d.resizeSelection(2, -1);
    EXPECT_NEAR(d.selectedObject()->width, 27 * kUnitsPerMm, 1e-9);
    EXPECT_NEAR(d.selectedObject()->height, 19 * kUnitsPerMm, 1e-9);
    // Deleting the selected picture leaves only the memo in the band.
    d.findChild<QAction *>(QStringLiteral("actEliminar"))->trigger();
    EXPECT_EQ(report.pages.first().bands.first().objects.size(), 1);

    dialogs.modalHandlers.push_back([](QDialog *p) {
        EXPECT_EQ(p->objectName(), QStringLiteral("DlgPagina"));
        p->findChild<QComboBox *>(QStringLiteral("CmbPapel"))->setCurrentIndex(0); // letter
        p->findChild<QComboBox *>(QStringLiteral("CmbOrientacion"))->setCurrentIndex(1);
        p->findChild<QDoubleSpinBox *>(QStringLiteral("SpnMargenIzquierdo"))->setValue(15);
        return int(QDialog::Accepted);
    });
    d.findChild<QAction *>(QStringLiteral("actPagina"))->trigger();
    const Page &page = report.pages.first();
    // Letter paper keeps 215.9 by 279.4 mm even in landscape, so the orientation is stored apart
    // from the paper size.
    EXPECT_DOUBLE_EQ(page.paperWidth, 215.9);
    EXPECT_DOUBLE_EQ(page.paperHeight, 279.4);
    EXPECT_EQ(page.orientation, Orientation::Landscape);
    EXPECT_DOUBLE_EQ(page.leftMargin, 15);

    // Margins that leave no page are refused and change nothing.
    dialogs.modalHandlers.push_back([](QDialog *p) {
        // Two hundred millimetres on each side is more than the paper's width, so the margins
        // leave nothing to print on.
        p->findChild<QDoubleSpinBox *>(QStringLiteral("SpnMargenIzquierdo"))->setValue(200);
        p->findChild<QDoubleSpinBox *>(QStringLiteral("SpnMargenDerecho"))->setValue(200);
        return int(QDialog::Accepted);
    });
    d.findChild<QAction *>(QStringLiteral("actPagina"))->trigger();
    // The refusal keeps the 15 mm margin accepted earlier.
    EXPECT_DOUBLE_EQ(report.pages.first().leftMargin, 15);
    EXPECT_EQ(messages(dialogs), QStringList{QStringLiteral("Los márgenes no dejan espacio en la página.")});
}

TEST_F(Designer, PositionsAndSizesStayOnThePage)
{
    test::ScriptedDialogs dialogs;
    ReportDesigner d(report);
    d.insertMemo(QStringLiteral("Total"));
    QTableWidget *t = d.propertyTable();
    // Returns the value cell of the row whose key is in UserRole, or nullptr when the current
    // selection has no such property.
    auto cell = [&](const QString &key) -> QTableWidgetItem * {
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 0)->data(Qt::UserRole).toString() == key)
                return t->item(r, 1);
        return nullptr;
    };
    // Typed into the table as a user does; the refusal is told and the cell shows the value kept.
    auto typeInto = [&](const QString &key, const QString &value) {
        QTableWidgetItem *item = cell(key);
        EXPECT_NE(item, nullptr) << key.toStdString();
        if (item)
            item->setText(value);
        // Posted events run so the typed edit reaches the designer before the checks.
        QCoreApplication::processEvents();
    };
    // A4 portrait with 10 mm margins: 718.11 units across, 1046.93 down; the memo is 94.49 by 15.12.
    const QString across = QStringLiteral("El objeto queda fuera de la página: Izquierda y Ancho no pueden ser negativos ni sumar más de "
                                          "718.11 (el ancho imprimible).");
    const QString down = QStringLiteral("El objeto queda fuera de la página: Arriba y Alto no pueden ser negativos ni sumar más de "
                                        "1046.93 (el alto imprimible).");
    const QString bandDown = QStringLiteral("La banda queda fuera de la página: Alto no puede ser negativo ni pasar de 1046.93 (el alto "
                                            "imprimible).");
    struct Case {
        bool band;
        const char *key, *value;
        const QString *refusal; // nullptr: taken
    };
    // Cases run in order, and each accepted value stays for the next case. Left 623.62 plus the
    // 94.49 width ends at exactly 718.11 and is taken, while width 95 at that left would end at
    // 718.62 and is refused. Top 1040 plus 15.12 passes 1046.93, and height 1046.93 then fits only
    // at top 0. A band's height alone is checked against 1046.93.
    const Case cases[] = {
        {false, "left", "100000", &across}, {false, "left", "-5", &across},  {false, "width", "800", &across},
        {false, "left", "623.62", nullptr}, {false, "width", "95", &across},  {false, "left", "0", nullptr},
        {false, "top", "1040", &down},      {false, "height", "-1", &down},   {false, "height", "1046.93", nullptr},
        {false, "height", "15", nullptr},   {true, "height", "2000", &bandDown}, {true, "height", "-3", &bandDown},
        {true, "height", "40", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.band ? "band " : "memo ") + c.key + "=" + c.value);
        // The selection is made again in each case, because the property table shows the rows of
        // whatever is selected.
        if (c.band)
            ASSERT_TRUE(d.selectBand(QStringLiteral("MasterData1")));
        else
            ASSERT_TRUE(d.selectObject(QStringLiteral("Memo1")));
        const QString key = QString::fromLatin1(c.key);
        // Both the cell text and the whole definition are saved before typing, and a refusal must
        // leave both unchanged.
        const QString before = cell(key)->text();
        const QByteArray design = writeReport(report);
        // Cleared in each case so that each refusal is matched against its own message.
        dialogs.shown.clear();
        typeInto(key, QString::fromLatin1(c.value));
        if (c.refusal) {
            EXPECT_EQ(messages(dialogs), QStringList{*c.refusal});
            EXPECT_EQ(writeReport(report), design);
            EXPECT_EQ(cell(key)->text(), before);
        } else {
            EXPECT_TRUE(messages(dialogs).isEmpty()) << messages(dialogs).join(u'|').toStdString();
            // An accepted value is shown exactly as it was typed.
            EXPECT_EQ(cell(key)->text(), QString::fromLatin1(c.value));
        }
    }

    // The arrow keys' moves and sizes stop at the page's edge.
    ASSERT_TRUE(d.selectObject(QStringLiteral("Memo1")));
    // Three hundred steps right and three hundred one-step growths would carry the memo far past
    // the page. The checks show that both stop at the edge and that no message is shown.
    for (int i = 0; i < 300; ++i) {
        trigger(&d, "actMoverDerecha");
        d.resizeSelection(1, 1);
    }
    const ReportObject *o = d.selectedObject();
    ASSERT_NE(o, nullptr);
    EXPECT_GE(o->left, 0);
    EXPECT_LE(o->left + o->width, report.pages.first().printableWidth() + 1e-6);
    // Ending within two millimetres of the printable width shows that the moves went as far as
    // they could, not that they did nothing.
    EXPECT_GT(o->left + o->width, report.pages.first().printableWidth() - 2 * kUnitsPerMm) << "it reached the edge";
    EXPECT_LE(o->top + o->height, 1046.93);
    EXPECT_TRUE(messages(dialogs).isEmpty());
}

TEST_F(Designer, MouseDragSnapsToTheGridWithinTheBand)
{
    test::ScriptedDialogs dialogs;
    ReportDesigner d(report);
    const QString name = d.insertFieldMemo(QStringLiteral("QryDatos"), QStringLiteral("NOMBRE"));
    // Shown at a fixed size so the page is laid out and scene positions can be mapped to the
    // viewport.
    d.resize(1200, 900);
    d.show();
    QGraphicsView *view = d.findChild<QGraphicsView *>(QStringLiteral("VistaPagina"));
    ASSERT_NE(view, nullptr);
    QGraphicsItem *item = nullptr;
    // Scene items carry the object's name in data(0), and the last matching item is used.
    for (QGraphicsItem *i : d.scene()->items())
        if (i->data(0).toString() == name)
            item = i;
    ASSERT_NE(item, nullptr);
    view->centerOn(item);
    QCoreApplication::processEvents();
    // Maps a scene point to viewport pixels and delivers the event at once. Qt::LeftButton is the
    // button that caused the event, and buttons are the ones held, so the release passes NoButton.
    auto send = [&](QEvent::Type type, QPointF scenePos, Qt::MouseButtons buttons) {
        const QPoint at = view->mapFromScene(scenePos);
        QMouseEvent e(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &e);
    };
    // Grab the middle of the memo and drag it about 5.4 mm right and 2.2 mm down.
    const QPointF from = item->sceneBoundingRect().center();
    const QPointF by(5.4 * kUnitsPerMm, 2.2 * kUnitsPerMm);
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // A midway move before the end point, as a real drag passes through it.
    send(QEvent::MouseMove, from + by / 2, Qt::LeftButton);
    send(QEvent::MouseMove, from + by, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from + by, Qt::NoButton);
    QCoreApplication::processEvents();
    const ReportObject *o = nullptr;
    for (const ReportObject &x : report.pages.first().bands.first().objects)
        if (x.name == name)
            o = &x;
    ASSERT_NE(o, nullptr);
    // The drop lands on whole grid steps: 5.4 mm right gives 5 mm and 2.2 mm down gives 2 mm, with
    // the width at 25 mm.
    EXPECT_NEAR(o->left, 5 * kUnitsPerMm, 1e-6);
    EXPECT_NEAR(o->top, 2 * kUnitsPerMm, 1e-6);
    EXPECT_NEAR(o->width, 25 * kUnitsPerMm, 1e-6);

    // The arrow keys on the page move by one grid step; with Shift they size.
    QApplication::setActiveWindow(&d);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    const ReportObject *after = d.selectedObject();
    ASSERT_NE(after, nullptr);
    // Right moves the memo one step, from 5 to 6 mm, and Shift+Down sizes its height, which comes
    // out at 5 mm.
    EXPECT_NEAR(after->left, 6 * kUnitsPerMm, 1e-6);
    EXPECT_NEAR(after->height, 5 * kUnitsPerMm, 1e-6);
}

TEST_F(Designer, InsertFieldWithNothingChosenSaysWhatToChoose)
{
    test::ScriptedDialogs dialogs;
    ReportDesigner d(report);
    // Both a null current item and a dataset item give this message, and neither inserts anything.
    const QString expected = QStringLiteral("Seleccione en el árbol de datos el campo, la variable o la función a insertar.");
    // Nothing current, then a dataset (not one of its fields).
    d.dataTree()->setCurrentItem(nullptr);
    trigger(&d, "actInsertarCampo");
    d.dataTree()->setCurrentItem(treeItem(d.dataTree(), QStringLiteral("QryDatos")));
    trigger(&d, "actInsertarCampo");
    // Each attempt shows the message once, so it appears twice in order.
    EXPECT_EQ(messages(dialogs), QStringList({expected, expected}));
    EXPECT_TRUE(report.pages.first().bands.first().objects.isEmpty());
}

TEST_F(Designer, InsertedObjectsFindFreeSpaceAndTheBandGrows)
{
    test::ScriptedDialogs dialogs;
    // The band already holds an object almost as wide as the page, as a letterhead row would.
    Band &band = report.pages.first().bands.first();
    ReportObject wide;
    wide.kind = ObjectKind::Memo;
    wide.name = QStringLiteral("MemoAncho");
    // Ten millimetres short of the band's width, which leaves no room beside it for the inserted
    // objects.
    wide.width = band.width - 10 * kUnitsPerMm;
    wide.height = 15.11812;
    band.objects << wide;
    ReportDesigner d(report);
    d.dataTree()->setCurrentItem(treeItem(d.dataTree(), QStringLiteral("NOMBRE")));
    trigger(&d, "actInsertarCampo");
    d.insertMemo(QStringLiteral("Total"));
    d.insertPicture(QStringLiteral("QryDatos"), QStringLiteral("FOTO"));
    const Band &after = report.pages.first().bands.first();
    ASSERT_EQ(after.objects.size(), 4);
    // Every pair of objects is checked: each lies inside the band's width and height, and none
    // overlaps another.
    for (int i = 0; i < after.objects.size(); ++i) {
        const ReportObject &a = after.objects[i];
        const QRectF ra(a.left, a.top, a.width, a.height);
        EXPECT_LE(ra.right(), after.width + 1e-6) << a.name.toStdString();
        EXPECT_LE(ra.bottom(), after.height + 1e-6) << a.name.toStdString();
        for (int j = i + 1; j < after.objects.size(); ++j) {
            const ReportObject &b = after.objects[j];
            EXPECT_FALSE(ra.intersects(QRectF(b.left, b.top, b.width, b.height))) << a.name.toStdString() << " / " << b.name.toStdString();
        }
    }
    // The first goes to the next row (no room beside the wide one), the second beside it.
    EXPECT_DOUBLE_EQ(after.objects[1].left, 0);
    // The field memo, inserted first, is at index 1 and starts at left 0 below the wide object.
    EXPECT_GE(after.objects[1].top, wide.height);
    EXPECT_DOUBLE_EQ(after.objects[2].top, after.objects[1].top);
    // The band was 20 units high, and it grew to hold the new rows.
    EXPECT_GT(after.height, 20);
}

TEST_F(Designer, PropertyTableShowsValuesAsReadAndKeepsThemWhenTypedBack)
{
    test::ScriptedDialogs dialogs;
    ReportDesigner d(report);
    d.insertMemo(QStringLiteral("Texto"));
    auto shown = [&](const QString &key) -> QTableWidgetItem * {
        QTableWidget *t = d.propertyTable();
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 0)->data(Qt::UserRole).toString() == key)
                return t->item(r, 1);
        return nullptr;
    };
    struct Case {
        bool band;
        const char *key, *stored, *shown;
    };
    // Long decimals show rounded to two places, zero shows as 0, and booleans show as Sí or No. An
    // opaque colour drops its ff alpha, a colour with another alpha shows in full, and band
    // properties follow the same rules.
    const Case cases[] = {
        {false, "top", "45.23623999999999", "45.24"}, {false, "width", "151.1812", "151.18"}, {false, "left", "0", "0"},
        {false, "height", "15.11811024", "15.12"},    {false, "fontSize", "10", "10"},        {false, "bold", "1", "Sí"},
        {false, "italic", "0", "No"},                 {false, "fillColor", "#ffc0c0c0", "#c0c0c0"},
        {false, "textColor", "#80ff0000", "#80ff0000"}, {true, "height", "94.48825", "94.49"}, {true, "stretch", "1", "Sí"},
    };
    for (const Case &c : cases) {
        const QString key = QString::fromLatin1(c.key);
        SCOPED_TRACE(std::string(c.band ? "band " : "memo ") + c.key);
        if (c.band)
            ASSERT_TRUE(d.selectBand(QStringLiteral("MasterData1")));
        else
            ASSERT_TRUE(d.selectObject(QStringLiteral("Memo1")));
        ASSERT_TRUE(d.setObjectProperty(key, QString::fromLatin1(c.stored)));
        QTableWidgetItem *item = shown(key);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), QString::fromUtf8(c.shown));
        // What the table shows, typed back, stores exactly what was there.
        const QByteArray before = writeReport(report);
        // Typing back the rounded text must not overwrite the stored value: 45.24 typed over
        // 45.23623999999999 leaves it, so the definition's bytes stay the same.
        EXPECT_TRUE(d.setObjectProperty(key, item->text()));
        EXPECT_EQ(writeReport(report), before);
    }
    ASSERT_TRUE(d.selectObject(QStringLiteral("Memo1")));
    // The colour cell also carries a swatch of the colour's RGB part.
    EXPECT_EQ(shown(QStringLiteral("fillColor"))->data(Qt::DecorationRole).value<QColor>(), QColor(0xc0, 0xc0, 0xc0));
    // A typed change is a change: the value typed is stored.
    EXPECT_TRUE(d.setObjectProperty(QStringLiteral("top"), QStringLiteral("45.3")));
    // 45.3 differs from the value shown, so it is stored as typed.
    EXPECT_DOUBLE_EQ(d.selectedObject()->top, 45.3);
    EXPECT_TRUE(d.setObjectProperty(QStringLiteral("fillColor"), QStringLiteral("#FFFFFF")));
    // #FFFFFF, typed without an alpha, is stored opaque as 0xffffffff.
    EXPECT_EQ(d.selectedObject()->fillColor, 0xffffffffu);
}

TEST_F(Designer, EnumeratedPropertiesAndNoColourReadInSpanishAndKeepTheStoredNames)
{
    test::ScriptedDialogs dialogs;
    ReportDesigner d(report);
    d.show();
    d.insertMemo(QStringLiteral("Texto"));
    QTableWidget *t = d.propertyTable();
    auto shown = [&](const QString &key) -> QTableWidgetItem * {
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 0)->data(Qt::UserRole).toString() == key)
                return t->item(r, 1);
        return nullptr;
    };
    // Opens the cell's list of values, as a double click does.
    auto openList = [&](const QString &key) -> QComboBox * {
        QTableWidgetItem *item = shown(key);
        if (!item)
            return nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the lists closed before
        t->setCurrentItem(item);
        // editItem opens the cell's editor, and the list of values is found by its object name
        // ListaValores.
        t->editItem(item);
        return t->findChild<QComboBox *>(QStringLiteral("ListaValores"));
    };
    const QStringList hAligns{"Izquierda", "Centro", "Derecha", "Justificado"};
    const QStringList vAligns{"Arriba", "Centro", "Abajo"};
    const QStringList stretches{"No", QString::fromUtf8("Según su texto"), QString::fromUtf8("Hasta la altura máxima")};
    struct Case {
        const char *key, *stored, *shown;
        const QStringList *list;
    };
    // Each stored engine name shows in Spanish. Any colour with alpha 0, whatever its RGB, shows
    // as Transparente.
    const Case cases[] = {
        {"hAlign", "left", "Izquierda", &hAligns},   {"hAlign", "center", "Centro", &hAligns}, {"hAlign", "right", "Derecha", &hAligns},
        {"hAlign", "justify", "Justificado", &hAligns}, {"vAlign", "top", "Arriba", &vAligns}, {"vAlign", "center", "Centro", &vAligns},
        {"vAlign", "bottom", "Abajo", &vAligns},     {"stretch", "none", "No", &stretches},
        {"stretch", "actualHeight", "Según su texto", &stretches}, {"stretch", "maxHeight", "Hasta la altura máxima", &stretches},
        {"fillColor", "#00000000", "Transparente", nullptr}, {"fillColor", "#00ffffff", "Transparente", nullptr},
        {"textColor", "#00000000", "Transparente", nullptr},
    };
    for (const Case &c : cases) {
        const QString key = QString::fromLatin1(c.key);
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
        ASSERT_TRUE(d.setObjectProperty(key, QString::fromLatin1(c.stored)));
        QTableWidgetItem *item = shown(key);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), QString::fromUtf8(c.shown));
        EXPECT_FALSE(item->data(Qt::DecorationRole).isValid()); // no swatch for no colour
        const QByteArray before = writeReport(report);
        // Typed back, in any case, it stores exactly what was there.
        EXPECT_TRUE(d.setObjectProperty(key, item->text().toUpper()));
        EXPECT_EQ(writeReport(report), before);
        if (!c.list)
            continue;
        // Chosen again from the cell's list of Spanish values, likewise.
        QComboBox *list = openList(key);
        ASSERT_NE(list, nullptr);
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->itemText(i);
        EXPECT_EQ(items, *c.list);
        // The list opens on the value currently shown.
        EXPECT_EQ(list->currentText(), QString::fromUtf8(c.shown));
        // Activating the current entry chooses the shown value again, which must change nothing
        // and show no message.
        emit list->activated(list->currentIndex());
        QCoreApplication::processEvents();
        EXPECT_EQ(writeReport(report), before);
        EXPECT_TRUE(messages(dialogs).isEmpty()) << messages(dialogs).join(u'|').toStdString();
    }

    // A real choice, with the keyboard, stores the engine's own name.
    ASSERT_TRUE(d.setObjectProperty(QStringLiteral("hAlign"), QStringLiteral("Izquierda")));
    QComboBox *list = openList(QStringLiteral("hAlign"));
    ASSERT_NE(list, nullptr);
    // One step down from Izquierda picks Centro, which is stored as center.
    QTest::keyClick(list, Qt::Key_Down);
    QCoreApplication::processEvents();
    EXPECT_EQ(d.selectedObject()->hAlign, HAlign::Center);
    EXPECT_EQ(shown(QStringLiteral("hAlign"))->text(), QStringLiteral("Centro"));
    EXPECT_TRUE(writeReport(report).contains(R"(hAlign="center")"));
    // Lower case with an accent is accepted as well and maps to MaxHeight.
    ASSERT_TRUE(d.setObjectProperty(QStringLiteral("stretch"), QString::fromUtf8("hasta la altura máxima")));
    EXPECT_EQ(d.selectedObject()->stretch, StretchMode::MaxHeight);
    // "Transparente" typed over a colour clears it; a colour typed over "Transparente" sets it.
    ASSERT_TRUE(d.setObjectProperty(QStringLiteral("fillColor"), QStringLiteral("#c0c0c0")));
    ASSERT_TRUE(d.setObjectProperty(QStringLiteral("fillColor"), QStringLiteral("transparente")));
    // Transparente clears the colour to 0, which is written as #00000000.
    EXPECT_EQ(d.selectedObject()->fillColor, 0u);
    EXPECT_TRUE(writeReport(report).contains(R"(fillColor="#00000000")"));
    ASSERT_TRUE(d.setObjectProperty(QStringLiteral("fillColor"), QStringLiteral("#ffffff")));
    EXPECT_EQ(d.selectedObject()->fillColor, 0xffffffffu);
    // A horizontal alignment word is refused for vAlign.
    EXPECT_FALSE(d.setObjectProperty(QStringLiteral("vAlign"), QStringLiteral("Derecha")));
    // A band's "Estirar" stays a yes or no, typed.
    ASSERT_TRUE(d.selectBand(QStringLiteral("MasterData1")));
    // On a band, stretch carries no list of values in UserRole, so no list opens and the value is
    // typed as yes or no.
    EXPECT_TRUE(shown(QStringLiteral("stretch"))->data(Qt::UserRole).toStringList().isEmpty());
    EXPECT_EQ(openList(QStringLiteral("stretch")), nullptr);
    // Closes the designer that was shown for the list editors.
    d.close();
}
