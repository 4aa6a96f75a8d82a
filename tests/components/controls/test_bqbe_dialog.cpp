// The selection dialog on screen (offscreen), driven through the modal-dialog service: what reaches
// the caller on acceptance, the accept rules with their messages, Enter in a criterion, the saved
// selections and the editing aids.
#include "components/controls/BQBE.h"
#include "components/controls/BsCmbCodigo.h"
#include "components/controls/LlamarQBE.h"
#include "platform/core/FormatSettings.h"
#include "support/Support.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using brisel::DialogResult;

// Module screens: their class names the folder of their saved selections.
class TFrmQbePrueba : public QWidget {
    Q_OBJECT
};
// A second screen class; its name picks a separate history folder, so selections saved under
// TFrmQbePrueba must not be listed for it.
class TFrmQbeOtra : public QWidget {
    Q_OBJECT
};

namespace {

// Builds the descriptors that become the criterion rows, in order: code (I), name (S), the
// optional date row (D) and a field that already carries its table prefix. Without the date row,
// the prefixed field moves from row 3 to row 2, so the grid has no placeholder at all.
TListaArCampos sampleCampos(bool withDate = true)
{
    TListaArCampos campos = {{"COD_EMPL", "Código", "I", ""}, {"NOM_EMPL", "Nombre", "S", ""}};
    if (withDate)
        campos.append({"FEC_INGR", "Fecha de ingreso", "D", ""});
    campos.append({"A.COD_CARGO", "Cargo del empleado", "S", ""});
    return campos;
}

// Every argument of the entry, with the caller's variables.
struct Call {
    bool biEmple = false, nmContr = false, permiteFiltro = false;
    QString tabla = "A";
    bool filtroContr = false, filtroEmple = false;
    // Twenty contract values and nine personal values, one per row of the two filter grids; run
    // and runOlder index them directly, so these sizes are a precondition.
    QStringList contr = QStringList(20);
    QStringList emple = QStringList(9);
    QString valorIndicador;
    TListaArCampos campos = sampleCampos();
    qint16 clausulaWhere = 1;
    QString condicion;
    bool restringir = false;
    QString formato = "dd/mm/yyyy";

    // c and e are references, so each c[i] and e[i] is an lvalue into the lists and the entry's
    // write-back reaches contr and emple. All nine personal values are passed, then the field
    // count as qint16 and true before the format.
    bool run(QWidget *owner)
    {
        QStringList &c = contr;
        QStringList &e = emple;
        return FboGn_LlamarQBE(owner, biEmple, nmContr, permiteFiltro, tabla, filtroContr, filtroEmple, c[0], c[1], c[2],
                               c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13], c[14], c[15], c[16],
                               c[17], c[18], c[19], e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], valorIndicador,
                               campos, qint16(campos.size()), clausulaWhere, condicion, restringir, true, formato);
    }
    // Same call through the overload that takes only e[0] to e[7], with false in the flag before
    // the format; emple[8] is not passed on this path.
    bool runOlder(QWidget *owner)
    {
        QStringList &c = contr;
        QStringList &e = emple;
        return FboGn_LlamarQBE(owner, biEmple, nmContr, permiteFiltro, tabla, filtroContr, filtroEmple, c[0], c[1], c[2],
                               c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13], c[14], c[15], c[16],
                               c[17], c[18], c[19], e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], valorIndicador,
                               campos, qint16(campos.size()), clausulaWhere, condicion, restringir, false, formato);
    }
};

// Uses EXPECT_NE rather than ASSERT_NE because googletest's ASSERT macros only work in functions
// returning void.
TBQBE *qbe(QDialog *d)
{
    auto *dialog = qobject_cast<TBQBE *>(d);
    EXPECT_NE(dialog, nullptr);
    return dialog;
}

void typeCriterion(TBQBE *d, int row, const QString &text)
{
    // Column 1 is the criterion column; setting the item text directly skips the in-place editor,
    // which EnterWhileEditingACriterionAccepts drives instead.
    d->criteriaGrid()->item(row, 1)->setText(text);
}

void click(TBQBE *d, const QString &caption, int page = 0)
{
    // page chooses among buttons that share a caption, such as the "Aceptar" on page 1; a missing
    // button fails the test but returns only from this helper.
    QPushButton *b = d->button(caption, page);
    ASSERT_NE(b, nullptr) << caption.toStdString();
    b->click();
}

// Clicks "Aceptar"; when the dialog stays open, "Cancelar".
int acceptOrCancel(QDialog *dialog)
{
    TBQBE *d = qbe(dialog);
    click(d, "Aceptar");
    // The accept rules can keep the dialog open: a warning, a refused criterion or a No answer.
    // Cancelling then ends the modal call, so the handler returns Rejected.
    if (d->result() != QDialog::Accepted)
        click(d, "Cancelar");
    return d->result();
}

struct BQBEDialog : ::testing::Test {
    // The guard keeps the entry's format changes from reaching other tests, and the temporary
    // folder gives each test an empty history. ScriptedDialogs answers modal dialogs and message
    // boxes from queues. The owner's class name picks the history folder.
    brisel::test::FormatSettingsGuard format;
    brisel::test::TempProductFolder folder;
    brisel::test::ScriptedDialogs dialogs;
    TFrmQbePrueba owner;
    // An accepted call switches the process-wide format update off, so it is switched back on
    // here. This body runs before the members are destroyed, so the format guard still restores
    // afterwards.
    ~BQBEDialog() override { brisel::setUpdateFormatSettings(true); }
};

} // namespace

TEST_F(BQBEDialog, AcceptedSelectionReachesTheCaller)
{
    Call call;
    call.permiteFiltro = true;
    call.valorIndicador = "IA";
    call.filtroContr = true;
    call.contr[0] = "10";
    call.emple[0] = "kept only while switched on";
    call.condicion = "select * from NM_EMPLE A";
    call.formato = "yyyy-mm-dd";
    // The scripted service runs this handler in place of the modal loop and takes its return value
    // as the dialog's result.
    dialogs.modalHandlers.push_back([](QDialog *dialog) {
        TBQBE *d = qbe(dialog);
        // The global BQBE points at the dialog only while it is open; after the call it is null
        // again.
        EXPECT_EQ(BQBE, d);
        EXPECT_EQ(dialog->windowTitle(), "BRISEL QBE - Query by Example Ver 25.0.2.51");
        QTableWidget *grid = d->criteriaGrid();
        EXPECT_EQ(grid->rowCount(), 4);
        // A date row shows the caller's format, not dd/mm/yyyy, as its placeholder. Only column 1
        // of that row is editable.
        EXPECT_EQ(grid->item(2, 1)->text(), "yyyy-mm-dd"); // the date row's placeholder
        EXPECT_FALSE(grid->item(2, 3)->flags() & Qt::ItemIsEditable);
        EXPECT_TRUE(grid->item(2, 1)->flags() & Qt::ItemIsEditable);
        // The filters as the caller left them: status letters, the switched-on contract values only.
        EXPECT_TRUE(d->pages()->isTabVisible(1));
        // valorIndicador "IA" checks box 0 (A) and box 1 (I) and leaves box 2 unchecked.
        EXPECT_TRUE(d->statusBox(0)->isChecked());
        EXPECT_TRUE(d->statusBox(1)->isChecked());
        EXPECT_FALSE(d->statusBox(2)->isChecked());
        EXPECT_EQ(d->contractGrid()->item(0, 1)->text(), "10");
        // filtroEmple is off, so the personal grid is disabled and emple[0] does not appear in it.
        EXPECT_FALSE(d->personalGrid()->isEnabled());
        EXPECT_EQ(d->personalGrid()->item(0, 1)->text(), "");

        typeCriterion(d, 0, ">= 100");
        typeCriterion(d, 1, "PEREZ");
        // Row 1 is NOM_EMPL; with descending checked, Ordenar adds "NOM_EMPL - DESC", and a second
        // click is refused as a duplicate.
        grid->setCurrentCell(1, 1);
        d->descButton()->setChecked(true);
        click(d, "Ordenar");
        click(d, "Ordenar"); // the same field only once
        EXPECT_EQ(d->orderList()->count(), 1);

        d->statusBox(1)->setChecked(false);
        d->statusBox(5)->setChecked(true);
        d->personalSwitch()->setChecked(true);
        EXPECT_TRUE(d->personalGrid()->isEnabled());
        d->personalGrid()->item(8, 1)->setText("79555");
        click(d, "Aceptar", 1);
        return d->result();
    });
    ASSERT_TRUE(call.run(&owner));
    // The condition is the caller's text, then " where " and each filled row in parentheses joined
    // by " and ". Field names take the A. prefix because tabla is "A". The integer row keeps its
    // operator, and the string row is compared with UPPER and like. The date row, still holding
    // its placeholder, adds nothing, and the ordering ends the condition.
    EXPECT_EQ(call.condicion, "select * from NM_EMPLE A where  (A.COD_EMPL >= 100) and (UPPER(A.NOM_EMPL) like "
                              "UPPER('PEREZ')) order by A.NOM_EMPL DESC");
    EXPECT_EQ(call.campos[0].lStValoCampo, ">= 100");
    // Each row's criterion, placeholder included, is written back into its descriptor, so the next
    // call starts from the same text.
    EXPECT_EQ(call.campos[2].lStValoCampo, "yyyy-mm-dd");
    EXPECT_EQ(call.valorIndicador, "AR");
    EXPECT_TRUE(call.filtroContr);
    EXPECT_EQ(call.contr[0], "10");
    // The personal switch turned on in the dialog is handed back. emple[0], hidden while the
    // switch was off, comes back empty.
    EXPECT_TRUE(call.filtroEmple);
    EXPECT_EQ(call.emple[8], "79555");
    EXPECT_EQ(call.emple[0], "");
    EXPECT_EQ(BQBE, nullptr);
    // The caller's date format became the process-wide one, and stays so.
    EXPECT_EQ(brisel::formatSettings().shortDateFormat, "yyyy-mm-dd");
    EXPECT_FALSE(brisel::updateFormatSettings());
    // Only the selection dialog itself went through the service; no warning or question was
    // raised.
    EXPECT_EQ(dialogs.texts(), QStringList({"BRISEL QBE - Query by Example Ver 25.0.2.51"}));
}

TEST_F(BQBEDialog, CancelledDialogChangesNothing)
{
    Call call;
    call.permiteFiltro = true;
    call.valorIndicador = "A";
    call.condicion = "x";
    dialogs.modalHandlers.push_back([](QDialog *dialog) {
        TBQBE *d = qbe(dialog);
        typeCriterion(d, 1, "PEREZ");
        d->statusBox(0)->setChecked(false);
        click(d, "Cancelar");
        return d->result();
    });
    // Cancelling returns false and writes nothing back: not the condition, the letters or the
    // descriptors' values.
    EXPECT_FALSE(call.run(&owner));
    EXPECT_EQ(call.condicion, "x");
    EXPECT_EQ(call.valorIndicador, "A");
    EXPECT_EQ(call.campos[1].lStValoCampo, "");
}

TEST_F(BQBEDialog, AcceptRulesAndTheirMessages)
{
    // typed goes into row. answers are queued for the message boxes in order. messages lists the
    // texts expected after the dialog itself, where "*" accepts any text because the builder's
    // refusal message is not fixed here.
    struct Case {
        const char *name;
        bool restringir;
        bool withDate;
        int row;
        const char *typed;
        bool checkStatus;
        std::deque<DialogResult> answers;
        QStringList messages;
        bool accepted;
    };
    const QString warn = "Query Restringido a Filtrar Siempre";
    const QString ask = "Consulta Todos los Registros ?";
    // Without the date row the grid is truly empty, and with it the placeholder alone still counts
    // as nothing typed. Unrestricted and empty asks before selecting every record, while a checked
    // status box alone is enough to accept.
    const Case cases[] = {
        {"restricted and empty", true, false, 1, "", false, {}, {warn}, false},
        {"restricted with only the date placeholder", true, true, 1, "", false, {}, {warn}, false},
        {"restricted with a criterion", true, true, 1, "PEREZ", false, {}, {}, true},
        {"unrestricted and empty, answered no", false, true, 1, "", false, {DialogResult::No}, {ask}, false},
        {"unrestricted and empty, answered yes", false, true, 1, "", false, {DialogResult::Yes}, {ask}, true},
        {"a status box checked", false, false, 1, "", true, {}, {}, true},
        {"a refused criterion", false, false, 0, "> 1; delete from NM_EMPLE", false, {}, {"*"}, false},
    };
    for (const Case &c : cases) {
        // The fixture's service is shared by every case, so its record and its answer queue are
        // reset each time.
        dialogs.shown.clear();
        dialogs.answers = c.answers;
        Call call;
        call.permiteFiltro = true;
        call.restringir = c.restringir;
        call.campos = sampleCampos(c.withDate);
        const QString typed = QString::fromUtf8(c.typed);
        const bool checkStatus = c.checkStatus;
        const int row = c.row;
        // Values are captured by copy because the handler runs later, inside runOlder.
        dialogs.modalHandlers.push_back([typed, checkStatus, row](QDialog *dialog) {
            TBQBE *d = qbe(dialog);
            typeCriterion(d, row, typed);
            d->statusBox(0)->setChecked(checkStatus);
            return acceptOrCancel(dialog);
        });
        EXPECT_EQ(call.runOlder(&owner), c.accepted) << c.name;
        // The first shown entry is the selection dialog itself; the rest are the message boxes it
        // raised.
        QList<brisel::ShownDialog> messages = dialogs.shown.mid(1);
        ASSERT_EQ(messages.size(), c.messages.size()) << c.name;
        for (int k = 0; k < messages.size(); ++k) {
            if (c.messages.at(k) != "*") {
                EXPECT_EQ(messages.at(k).text, c.messages.at(k)) << c.name;
            }
            EXPECT_EQ(messages.at(k).caption, brisel::applicationTitle()) << c.name; // no caption of its own
        }
        // The warning offers only OK. The question offers Yes/No, and a No leaves the dialog open
        // for acceptOrCancel to cancel.
        if (!messages.isEmpty() && messages.first().text == warn) {
            EXPECT_EQ(messages.first().flags, brisel::MB_OK | brisel::MB_ICONWARNING) << c.name;
        }
        if (!messages.isEmpty() && messages.first().text == ask) {
            EXPECT_EQ(messages.first().flags, brisel::MB_YESNO | brisel::MB_ICONQUESTION) << c.name;
        }
    }
}

TEST_F(BQBEDialog, ServiceThatAcceptsWithoutTheButtonStillMeetsTheRules)
{
    Call call;
    call.restringir = true;
    // Returns Accepted without any button click, so the entry must apply the accept rules to the
    // result itself.
    dialogs.modalHandlers.push_back([](QDialog *) { return int(QDialog::Accepted); });
    EXPECT_FALSE(call.run(&owner));
    // Restricted with nothing typed: the warning is the last text shown, the call returns false
    // and the condition stays empty.
    EXPECT_EQ(dialogs.texts().last(), "Query Restringido a Filtrar Siempre");
    EXPECT_EQ(call.condicion, "");
}

TEST_F(BQBEDialog, EnterWhileEditingACriterionAccepts)
{
    Call call;
    dialogs.modalHandlers.push_back([](QDialog *dialog) {
        TBQBE *d = qbe(dialog);
        d->show();
        QTableWidget *grid = d->criteriaGrid();
        grid->setCurrentCell(1, 1);
        grid->editItem(grid->item(1, 1));
        // The in-place editor is a QLineEdit under the grid's viewport. If none is found, the
        // handler rejects to end the modal call rather than use a null pointer.
        auto *editor = grid->viewport()->findChild<QLineEdit *>();
        EXPECT_NE(editor, nullptr);
        if (!editor)
            return int(QDialog::Rejected);
        QTest::keyClicks(editor, "GOMEZ");
        // Return commits "GOMEZ" into row 1 and also accepts. The condition starts with " where"
        // because the caller's condicion was empty.
        QTest::keyClick(editor, Qt::Key_Return);
        return d->result();
    });
    ASSERT_TRUE(call.run(&owner));
    EXPECT_EQ(call.condicion, " where  (UPPER(A.NOM_EMPL) like UPPER('GOMEZ'))");
}

TEST_F(BQBEDialog, SavedSelectionsFromTheDialog)
{
    Call call;
    dialogs.modalHandlers.push_back([this](QDialog *dialog) {
        TBQBE *d = qbe(dialog);
        QListWidget *history = d->historyList();
        EXPECT_EQ(history->count(), 0);
        typeCriterion(d, 1, "PEREZ");
        // Each Nueva Consulta saves the current criteria and ordering as the next numbered file.
        // Here PEREZ becomes SQL001, and GOMEZ ordered by COD_EMPL becomes SQL002, in a folder
        // named after the owner's class.
        click(d, "Nueva Consulta");
        typeCriterion(d, 1, "GOMEZ");
        d->criteriaGrid()->setCurrentCell(0, 1);
        click(d, "Ordenar");
        click(d, "Nueva Consulta");
        EXPECT_EQ(history->count(), 2);
        EXPECT_TRUE(QFile::exists(folder.consultasFolder() + "TFrmQbePrueba/SQL002.vqd"));

        // Limpiar empties the criteria and restores the date placeholder. The ordering is cleared
        // by hand, so the count checked after Siguiente Consulta can only come from loading
        // SQL002.
        click(d, "Limpiar");
        EXPECT_EQ(d->criteriaGrid()->item(1, 1)->text(), "");
        EXPECT_EQ(d->criteriaGrid()->item(2, 1)->text(), "dd/mm/yyyy");
        d->orderList()->clear();

        // With no current item, the first selection is loaded. UserRole + 1 marks the loaded item
        // with 1 and every other item with 0.
        click(d, "Anterior Consulta"); // none focused: the first
        EXPECT_EQ(d->criteriaGrid()->item(1, 1)->text(), "PEREZ");
        EXPECT_EQ(history->item(0)->data(Qt::UserRole + 1).toInt(), 1);
        click(d, "Anterior Consulta"); // stops at the top
        EXPECT_EQ(history->currentRow(), 0);
        click(d, "Siguiente Consulta");
        EXPECT_EQ(d->criteriaGrid()->item(1, 1)->text(), "GOMEZ");
        EXPECT_EQ(d->orderList()->count(), 1);
        EXPECT_EQ(history->item(0)->data(Qt::UserRole + 1).toInt(), 0);
        EXPECT_EQ(history->item(1)->data(Qt::UserRole + 1).toInt(), 1);

        // Renaming follows the caption edit; a refused name puts the caption back.
        history->item(1)->setText(" Gomez ");
        // The caption edit above renamed the file, with the name trimmed.
        EXPECT_EQ(history->item(1)->text(), "Gomez");
        EXPECT_TRUE(QFile::exists(folder.consultasFolder() + "TFrmQbePrueba/Gomez.vqd"));
        dialogs.shown.clear();
        // SQL001 is still item 0's name, so it is taken; the single message shown is the refusal.
        history->item(1)->setText("SQL001");
        EXPECT_EQ(history->item(1)->text(), "Gomez");
        EXPECT_EQ(dialogs.shown.size(), 1);

        history->setCurrentRow(0);
        // Deletes the current item's file and drops the item from the list.
        click(d, "Borrar Consulta");
        EXPECT_EQ(history->count(), 1);
        EXPECT_FALSE(QFile::exists(folder.consultasFolder() + "TFrmQbePrueba/SQL001.vqd"));
        click(d, "Cancelar");
        return d->result();
    });
    EXPECT_FALSE(call.run(&owner));

    // Next time on the same screen the history is there; another screen has none.
    int seen = -1;
    // The history lives on disk, so a later run on the same screen class lists the one remaining
    // selection, and a run on TFrmQbeOtra lists none.
    dialogs.modalHandlers.push_back([&seen](QDialog *dialog) {
        seen = qbe(dialog)->historyList()->count();
        return int(QDialog::Rejected);
    });
    Call again;
    again.run(&owner);
    EXPECT_EQ(seen, 1);
    TFrmQbeOtra other;
    dialogs.modalHandlers.push_back([&seen](QDialog *dialog) {
        seen = qbe(dialog)->historyList()->count();
        return int(QDialog::Rejected);
    });
    again.run(&other);
    EXPECT_EQ(seen, 0);
}

TEST_F(BQBEDialog, EditingAids)
{
    Call call;
    dialogs.modalHandlers.push_back([this](QDialog *dialog) {
        TBQBE *d = qbe(dialog);
        QTableWidget *grid = d->criteriaGrid();

        // The search box finds a row by its description.
        d->searchBox()->setText("carg");
        // Matching ignores case, so "carg" finds "Cargo del empleado" and the cursor lands in that
        // row's criterion column.
        EXPECT_EQ(grid->currentRow(), 3);
        EXPECT_EQ(grid->currentColumn(), 1);

        // The combo replaces the criterion with the operator; the menu appends to it.
        grid->setCurrentCell(0, 1);
        typeCriterion(d, 0, "old");
        // chooseOperator replaces the whole criterion, so "old" is gone; appendOperator then adds
        // after what is there.
        d->chooseOperator(3);
        EXPECT_EQ(grid->item(0, 1)->text(), ">= ");
        d->appendOperator(8);
        EXPECT_EQ(grid->item(0, 1)->text(), ">= IN ( ) ");

        // Double-click on a criterion appends the field reference.
        typeCriterion(d, 3, "= ");
        // Double-clicking column 1 appends the row's field reference exactly as the descriptor
        // writes it.
        d->gridDoubleClicked(3, 1);
        EXPECT_EQ(grid->item(3, 1)->text(), "= A.COD_CARGO");

        // Double-click on the type of a date row picks a date in the chosen format.
        dialogs.modalHandlers.push_back([](QDialog *picker) {
            picker->findChild<QCalendarWidget *>()->setSelectedDate(QDate(2024, 2, 29));
            return int(QDialog::Accepted);
        });
        // The picker is another modal dialog served the same way, so its handler was queued before
        // this double-click. Column 2 of the date row opens it, and the bare placeholder is
        // replaced by the date in dd/mm/yyyy.
        d->gridDoubleClicked(2, 2);
        EXPECT_EQ(grid->item(2, 1)->text(), "29/02/2024");
        typeCriterion(d, 2, "<=");
        // The menu has 15 entries, and the last holds a submenu of date formats. Picking
        // yyyy-mm-dd changes how later picked dates are written.
        const QList<QAction *> items = d->expressionsMenu()->actions();
        EXPECT_EQ(items.size(), 15);
        for (QAction *a : items.last()->menu()->actions()) {
            if (a->text() == "yyyy-mm-dd")
                a->trigger();
        }
        dialogs.modalHandlers.push_back([](QDialog *picker) {
            picker->findChild<QCalendarWidget *>()->setSelectedDate(QDate(2024, 3, 1));
            return int(QDialog::Accepted);
        });
        d->gridDoubleClicked(2, 2);
        // After an operator, the picked date is added after a space and in single quotes.
        EXPECT_EQ(grid->item(2, 1)->text(), "<= '2024-03-01'");
        // A cancelled pick leaves the criterion alone.
        dialogs.modalHandlers.push_back([](QDialog *) { return int(QDialog::Rejected); });
        d->gridDoubleClicked(2, 2);
        EXPECT_EQ(grid->item(2, 1)->text(), "<= '2024-03-01'");

        click(d, "Cancelar");
        return d->result();
    });
    EXPECT_FALSE(call.run(&owner));
}

TEST_F(BQBEDialog, FilterPagesFollowTheJoins)
{
    struct Case {
        const char *name;
        // namesEmployee false removes COD_EMPL from the fields. The last four flags are the
        // expected visibility of page 1, the contracts tab, the personal-data tab and the status
        // boxes.
        bool permite, nmContr, biEmple;
        bool namesEmployee;
        bool consultas, contratos, biodata, status;
    };
    // A joined contract table hides the contracts tab and the status boxes, and a joined employee
    // table hides the personal-data tab. When filters are not allowed, or COD_EMPL is not among
    // the fields, page 1 stays hidden.
    const Case cases[] = {
        {"filters not allowed", false, false, false, true, false, true, true, true},
        {"contract joined", true, true, false, true, true, false, true, false},
        {"employee joined", true, false, true, true, true, true, false, true},
        {"no employee code among the fields", true, false, false, false, false, true, true, true},
    };
    for (const Case &c : cases) {
        Call call;
        call.permiteFiltro = c.permite;
        call.nmContr = c.nmContr;
        call.biEmple = c.biEmple;
        if (!c.namesEmployee)
            call.campos.removeFirst();
        dialogs.modalHandlers.push_back([c](QDialog *dialog) {
            TBQBE *d = qbe(dialog);
            EXPECT_EQ(d->pages()->isTabVisible(1), c.consultas) << c.name;
            if (c.permite) {
                // The grid sits on a tab page inside the QTabWidget's internal stack, so the tab
                // widget is three parents up.
                auto *filterPages = d->contractGrid()->parentWidget()->parentWidget()->parentWidget();
                auto *tabs = qobject_cast<QTabWidget *>(filterPages);
                EXPECT_NE(tabs, nullptr);
                if (tabs) {
                    EXPECT_EQ(tabs->isTabVisible(0), c.contratos) << c.name;
                    EXPECT_EQ(tabs->isTabVisible(1), c.biodata) << c.name;
                }
                // isHidden reads the widget's own flag, which is meaningful although the dialog is
                // never shown; isVisible would be false in every case.
                EXPECT_EQ(!d->statusBox(0)->parentWidget()->isHidden(), c.status) << c.name;
            }
            // Rejected, so nothing is written back into the call.
            return int(QDialog::Rejected);
        });
        call.run(&owner);
    }
}

#include "test_bqbe_dialog.moc"
