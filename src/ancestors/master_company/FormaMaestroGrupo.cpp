// The master form's group delete and group update (record by record, or one statement on the server
// with its GN_LOGBO row) and the copy, paste and cut of a whole record. The statements, the server's
// inputs, the log row and the walks come from the framework (GroupOperations.h), shared with the
// master form without company; this file holds the questions, the rights and the controls.
#include "ancestors/master_company/FormaMaestro.h"

#include "ancestors/framework/group/FrmGnUpdate.h"
#include "ancestors/framework/group/GroupOperations.h"
#include "ancestors/framework/master/MasterIcons.h"
#include "components/controls/BNotas.h"
#include "components/controls/BSDBQbe.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Session.h"
#include "platform/data/Field.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>
#include <memory>

using namespace brisel;

namespace {

/// The box layout under `layout` (itself included) that holds `widget` directly.
QBoxLayout *boxHolding(QLayout *layout, QWidget *widget)
{
    // Recursion reaches this with a null layout for every item that is a widget or a spacer, so
    // that branch simply ends empty-handed.
    if (!layout)
        return nullptr;
    // qobject_cast gives null for grid and form layouts. Such a layout is never returned itself,
    // but its nested layouts are still searched below.
    auto *box = qobject_cast<QBoxLayout *>(layout);
    if (box && box->indexOf(widget) >= 0)
        return box;
    // The search is depth-first, and the first box layout found that directly holds the widget
    // wins.
    for (int i = 0; i < layout->count(); ++i) {
        if (QBoxLayout *found = boxHolding(layout->itemAt(i)->layout(), widget))
            return found;
    }
    return nullptr;
}

// Returns true only for a Yes answer; every other result of the box counts as a refusal.
bool yes(const QString &question, const QString &caption)
{
    return MessageBox(question, caption, MB_YESNO | MB_ICONQUESTION) == DialogResult::Yes;
}

} // namespace

// Builds the copy and paste buttons in SpeedButton1's row and wires them and the group menu items.
// For example, with SpeedButton1 at index 3 of its box, copy lands at 4 and paste at 5.
void TfrmFormaMaestro::connectGroupOperations()
{
    QWidget *row = SpeedButton1->parentWidget();
    SpeedButton2 = speedButton(row, "SpeedButton2", QStringLiteral("Copiar Registro"), QStringLiteral("C"));
    SpeedButton4 = speedButton(row, "SpeedButton4", QStringLiteral("Pegar Registro"), QStringLiteral("V"));
    SpeedButton2->setIcon(brisel::master::toolIcon(QStringLiteral("copiar")));
    SpeedButton4->setIcon(brisel::master::toolIcon(QStringLiteral("pegar")));
    // When no box layout holds SpeedButton1 directly, both buttons stay children of the row but
    // are left out of any layout.
    if (QBoxLayout *box = boxHolding(row->layout(), SpeedButton1)) {
        const int at = box->indexOf(SpeedButton1);
        box->insertWidget(at + 1, SpeedButton2);
        box->insertWidget(at + 2, SpeedButton4);
    }
    // The form's description keeps the cut item hidden.
    Cortar1->setVisible(false);

    // Buttons and menu items share one handler each, so copy and paste behave the same from either
    // route. Every handler runs through guardedSlot.
    connect(SpeedButton2, &QToolButton::clicked, this, guardedSlot([this] { SpeedButton2Click(); }));
    connect(SpeedButton4, &QToolButton::clicked, this, guardedSlot([this] { SpeedButton4Click(); }));
    connect(Copiar1, &QAction::triggered, this, guardedSlot([this] { SpeedButton2Click(); }));
    connect(Pegar1, &QAction::triggered, this, guardedSlot([this] { SpeedButton4Click(); }));
    connect(Cortar1, &QAction::triggered, this, guardedSlot([this] { SpbCortarClick(); }));
    // The group delete and update items come in pairs. The LogRegistro items take the
    // record-by-record road; the LogGeneral items take the single statement on the server.
    connect(LogRegistro1, &QAction::triggered, this, guardedSlot([this] { LogRegistro1Click(); }));
    connect(LogGeneral1, &QAction::triggered, this, guardedSlot([this] { LogGeneral1Click(); }));
    connect(LogRegistro2, &QAction::triggered, this, guardedSlot([this] { LogRegistro2Click(); }));
    connect(LogGeneral2, &QAction::triggered, this, guardedSlot([this] { LogGeneral2Click(); }));
}

// ---- group delete -----------------------------------------------------------------------------------

QStringList TfrmFormaMaestro::GenerarSqlBorrado()
{
    // Only an SClientDataSet carries the main table and command text that the statement is built
    // from. For any other master query the result is empty.
    auto *query = qobject_cast<SClientDataSet *>(masterQuery());
    if (!query)
        return {};
    groupops::DeleteRequest request;
    request.engine = gStDriver;
    request.mainTable = query->SMainTable();
    request.sql = query->commandText();
    if (request.mainTable.trimmed().isEmpty())
        return groupops::GenerarSqlBorrado(request); // refused with the system's own text
    // The key fields of the main table identify the selected records. The company condition is
    // added only when that key includes the company column, and then it takes the working company.
    const groupops::MainTableKey key = groupops::mainTableKey(*query, request.mainTable);
    request.keyFields = key.keyFields;
    if (key.hasCompany)
        request.company = workingCompany();
    return groupops::GenerarSqlBorrado(request);
}

void TfrmFormaMaestro::LogGeneral1Click()
{
    // The right is checked before the query is touched, so a user without it never reaches the
    // statement.
    if (!rights::allowed(gpStPerBor)) {
        MessageBox(QStringLiteral("Usuario No Tiene Permiso De Borrado"), NotasBrisel->TituloForma(), MB_OK | MB_ICONWARNING);
        return;
    }
    auto *query = qobject_cast<SClientDataSet *>(masterQuery());
    if (!query)
        return;
    // Pending changes are settled first, so that the selection check and the statement both see
    // posted data.
    ensureNoPendingChanges();
    if (!groupops::liveSelection(query))
        throw Exception(groupops::kNoSelectionDelete);
    // Built (or refused) before the question: a statement that cannot be proven to touch exactly the
    // selection is never offered.
    const QString statement = groupops::joinStatement(GenerarSqlBorrado());
    // A No leaves the data untouched. The statement has already been built by then, so a refusal
    // to build it surfaces before any question.
    if (!yes(QStringLiteral("Realmente Desea Borrar Toda La Selección?"), NotasBrisel->TituloForma()))
        return;
    std::unique_ptr<TBDiccParams> params;
    ObtenerDiccParams(query, params);
    QString error;
    // A return of 1 means failure, with the reason in `error`. The delete runs on the master
    // query's own remote server, while the group update uses DCOMCnction.
    if (groupops::EjecutarSQL(query->remoteServer(), groupops::ejecutarSqlInputs(statement, {}, params.get()), error) == 1)
        throw Exception(QStringLiteral("Error al borrar los Registros seleccionados: \r") + error);
    // The GN_LOGBO row, kind "D", is written only after the server reports success.
    GenerarLog(statement, QStringLiteral("D"));
    // Closing the query drops the deleted rows from the screen.
    query->close();
}

// ---- group update -----------------------------------------------------------------------------------

void TfrmFormaMaestro::LogGeneral2Click()
{
    // The group update needs the modify right, not a right of its own.
    if (!rights::allowed(gpStPerMod)) {
        MessageBox(QStringLiteral("Usuario No Tiene Permiso De Actualización en Grupo"), NotasBrisel->TituloForma(),
                   MB_OK | MB_ICONWARNING);
        return;
    }
    auto *query = qobject_cast<SClientDataSet *>(masterQuery());
    if (!query)
        return;
    ensureNoPendingChanges();
    if (!groupops::liveSelection(query))
        throw Exception(groupops::kNoSelectionUpdate);
    // The update dialog is destroyed on any return from this method.
    auto form = std::make_unique<TFrmGnUpdate>(this);
    form->FStDriverDB = gStDriver;
    form->keptCompany = workingCompany();
    QString statement;
    // A false result means no statement came out of the dialog, and nothing is asked or run.
    if (!form->FboGn_EstructurarUpdate(Lista, {}, query, statement, gStCodiUsua))
        return;
    if (!yes(QStringLiteral("Realmente Desea Actualizar Toda La Selección?"), NotasBrisel->TituloForma()))
        return;
    statement = statement.trimmed();
    QString error;
    try {
        std::unique_ptr<TBDiccParams> params;
        ObtenerDiccParams(query, params);
        // The user code, the server's time and "M" are handed to the server ahead of the
        // statement's own parameters.
        const QVariantList leading{gStCodiUsua.trimmed(), groupops::serverDateTime(DCOMCnction), QStringLiteral("M")};
        if (groupops::EjecutarSQL(DCOMCnction, groupops::ejecutarSqlInputs(statement, leading, params.get()), error) == 1)
            throw Exception(QStringLiteral("Error al actualizar los Registros seleccionados: \r") + error);
        GenerarLog(statement, QStringLiteral("E"));
        query->close();
    } catch (const Abort &) {
        throw;
    } catch (const std::exception &e) {
        throw Exception(QStringLiteral("No fue posible actualizar la selección: \r") + error + QLatin1Char('\r')
                        + QString::fromUtf8(e.what()));
    }
}

// ---- copy, paste and cut ----------------------------------------------------------------------------

void TfrmFormaMaestro::SpeedButton2Click()
{
    // Copy keeps every field of the current record in ArrCopia, and gBoCopyPaste records that a
    // copy was made.
    DataSet *ds = masterQuery();
    if (!ds)
        return;
    ValidarDtsState(ds);
    gBoCopyPaste = true;
    ArrCopia = groupops::copyRecord(*ds);
}

void TfrmFormaMaestro::SpeedButton4Click()
{
    DataSet *ds = masterQuery();
    // Paste needs an open master query.
    if (!ds || !ds->active())
        return;
    // A pending edit is the user's: it is neither thrown away nor posted on the user's behalf.
    ValidarDtsState(ds);
    // Company "0" takes no new records (its Insert is hidden).
    if (workingCompany() == 0)
        return;
    // The stamps carry the current user, the server's time and the working company to pasteRecord.
    groupops::PasteStamps stamps;
    stamps.user = gStCodiUsua;
    stamps.serverTime = groupops::serverDateTime(DCOMCnction);
    stamps.company = QVariant::fromValue(workingCompany());
    // The new record is opened before the copied values are written into it.
    ds->insert();
    groupops::pasteRecord(*ds, ArrCopia, stamps);
}

void TfrmFormaMaestro::SpbCortarClick()
{
    // Cut keeps the record's values in ArrCopia through cutRecord. It then also cuts the selected
    // text of the focused editor; any other kind of focused widget gets nothing.
    DataSet *ds = masterQuery();
    if (!ds)
        return;
    ValidarDtsState(ds);
    ArrCopia = groupops::cutRecord(*ds);
    QWidget *focus = QApplication::focusWidget();
    if (auto *line = qobject_cast<QLineEdit *>(focus))
        line->cut();
    else if (auto *text = qobject_cast<QTextEdit *>(focus))
        text->cut();
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
        plain->cut();
}
