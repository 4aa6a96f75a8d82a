/*
 * Lists the stored reports of one program by name in a multi-select grid and deletes the rows the
 * user chose once they confirm. EliminarReporteDinamico fills the form's fields, opens QrDRepo
 * with the program's name as FORDREP and runs the form modally. BitBtnAceptarClick, reached by the
 * button or by a double click, takes selectedRecords, turns them into bookmarks and deletes each
 * one, setting gBoEliminoReporte. The entry copies that flag to its out parameter and closes the
 * dataset after the modal run, whether the run returns or throws.
 */
#include "ancestors/framework/reports/FrmEliminarDRepo.h"

#include "ancestors/framework/reports/FrmUDRepor_p.h"
#include "components/controls/BriselDBgrid.h"
#include "components/data/SClientDataSet.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/Dialogs.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace brisel;

TFrmEliminarDRepo::TFrmEliminarDRepo(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmEliminarDRepo"));
    QrDRepo = new SClientDataSet(this);
    QrDRepo->setObjectName(QStringLiteral("QrDRepo"));
    QrDRepo->setProviderName(QStringLiteral("DtsPTemporal"));
    QrDRepo->SetSQLQuery(udrepor::drepoSqlLines());
    // Reconcile errors reported for this dataset go to its own BriselReconcileError handler.
    QrDRepo->onReconcileError().set([this](DataSet &d, ReconcileError &e, UpdateKind k, ReconcileAction &a) { QrDRepo->BriselReconcileError(d, e, k, a); }, this);
    // Only the name is listed.
    QrDRepo->afterOpen().set([](DataSet &ds) { udrepor::listReportNamesOnly(ds); }, this);
    DsDRepo = new DataSource(this);
    DsDRepo->setObjectName(QStringLiteral("DsDRepo"));
    DsDRepo->setDataSet(QrDRepo);

    LblSeleccione = new QLabel(QStringLiteral("Seleccione los Reportes a Eliminar :"), this);
    LblSeleccione->setObjectName(QStringLiteral("LblSeleccione"));
    DBGrdDRepo = new TBriselDBgrid(this);
    DBGrdDRepo->setObjectName(QStringLiteral("DBGrdDRepo"));
    // Rows can only be chosen here, never edited in place.
    DBGrdDRepo->setReadOnly(true);
    DBGrdDRepo->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Clicks mark and unmark rows; the current row (the last one clicked or reached with the keys) is
    // painted as chosen and is deleted with the marked ones.
    DBGrdDRepo->setSelectionMode(QAbstractItemView::MultiSelection);
    DBGrdDRepo->horizontalHeader()->setStretchLastSection(true);
    BitBtnAceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    BitBtnAceptar->setObjectName(QStringLiteral("BitBtnAceptar"));
    BitBtnAceptar->setDefault(true);
    BitBtnCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    BitBtnCancelar->setObjectName(QStringLiteral("BitBtnCancelar"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtnAceptar);
    buttons->addWidget(BitBtnCancelar);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LblSeleccione);
    layout->addWidget(DBGrdDRepo, 1);
    layout->addLayout(buttons);
    resize(380, 320);

    connect(BitBtnAceptar, &QPushButton::clicked, this, guardedSlot([this] { BitBtnAceptarClick(); }));
    // A double click takes the same path as "&Aceptar", including the confirmation question.
    connect(DBGrdDRepo, &QAbstractItemView::doubleClicked, this, guardedSlot([this] { BitBtnAceptarClick(); }));
    connect(BitBtnCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmEliminarDRepo::~TFrmEliminarDRepo() = default;

void TFrmEliminarDRepo::EliminarReporteDinamico(RemoteConnection *pDCServidor, qint16 pSmCodiEmpr, const QString &pStNombProg,
                                                const QString &pStCodiUsua, const QString &pStPassWord, const QString &pNombreForma,
                                                const QString &pStTituloForma, bool &pBoEliminoReporte)
{
    Q_UNUSED(pStCodiUsua)
    Q_UNUSED(pStPassWord)
    gStForma = pNombreForma;
    gStTituloForma = pStTituloForma;
    gSmCodiEmpr = pSmCodiEmpr;
    gStNombProg = pStNombProg;
    // Reset on each call, so the out value tells only about this run.
    gBoEliminoReporte = false;
    setWindowTitle(QStringLiteral("Brisel - ") + pStTituloForma);
    QrDRepo->setRemoteServer(pDCServidor);
    // The dataset is closed before its parameters change; FORDREP then selects this program's
    // rows.
    QrDRepo->close();
    QrDRepo->params().clear();
    QrDRepo->params().add(QStringLiteral("FORDREP"), FieldType::String, pStNombProg);
    QrDRepo->open();
    // The grid takes the columns the open dataset now shows.
    DBGrdDRepo->setDataSource(DsDRepo);
    // No row starts marked, but selectedRecords still counts the current row, so "&Aceptar"
    // pressed at once offers to delete that row.
    DBGrdDRepo->clearSelection();
    try {
        dialogs().execModal(this);
    } catch (...) {
        // The flag is handed back before rethrowing, so the caller still learns of deletions made
        // before the failure.
        pBoEliminoReporte = gBoEliminoReporte;
        QrDRepo->close();
        throw;
    }
    pBoEliminoReporte = gBoEliminoReporte;
    QrDRepo->close();
}

QList<int> TFrmEliminarDRepo::selectedRecords() const
{
    QList<int> out;
    // Without a selection model nothing is returned, not even the current row.
    if (!DBGrdDRepo->selectionModel())
        return out;
    for (const QModelIndex &i : DBGrdDRepo->selectionModel()->selectedRows())
        out << DBGrdDRepo->recordNumberOfRow(i.row());
    // The grid paints the dataset's current row as chosen, marked or not: what looks chosen is chosen.
    if (QrDRepo->active() && !QrDRepo->isEmpty())
        out << QrDRepo->recNo();
    // The current row is usually also marked; marked rows 2 and 5 with current row 5 give 2, 5, 5,
    // which becomes 2, 5.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void TFrmEliminarDRepo::BitBtnAceptarClick()
{
    const QList<int> records = selectedRecords();
    // Empty when nothing is marked and the dataset is empty or closed; the form then stays open.
    if (records.isEmpty() || !QrDRepo->active())
        return;
    // Only Yes goes on; any other answer keeps the form open with its marks.
    if (MessageBox(QStringLiteral("Esta Seguro Desea Eliminar los Reportes Dinámicos Seleccionados?"), gStTituloForma,
                   MB_YESNO | MB_ICONQUESTION) != DialogResult::Yes)
        return;
    // Bookmarks first: each deletion renumbers the records after it.
    QList<Bookmark> marks;
    // With records 2 and 5, deleting record 2 first would turn the old record 5 into record 4; the
    // bookmark still reaches it.
    for (int recNo : records) {
        QrDRepo->setRecNo(recNo);
        marks << QrDRepo->bookmark();
    }
    for (const Bookmark &b : marks) {
        // A bookmark that is no longer valid is skipped.
        if (!QrDRepo->bookmarkValid(b))
            continue;
        QrDRepo->gotoBookmark(b);
        QrDRepo->deleteRecord();
        // Set at each deletion, so a failure partway through still reports the ones already done.
        gBoEliminoReporte = true;
    }
    // Closes the form; execModal in EliminarReporteDinamico then returns.
    accept();
}
