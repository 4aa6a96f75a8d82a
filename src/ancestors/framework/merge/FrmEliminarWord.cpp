/*
 * Lets the user pick Word merge definitions of a program and deletes them with their files.
 * CargarLista fills BLC from CdsCWord with names and a parallel list of RMT_CWOR numbers.
 * BitBtnAceptarClick lists the files that would be removed and those that stay, asks, and closes
 * with OK, recording the answer in gBoEliminoPlantilla. The caller then runs
 * EliminarSeleccionados, which removes each selected row on the server and only afterwards its
 * usable files.
 */
#include "ancestors/framework/merge/FrmEliminarWord.h"

#include "ancestors/framework/merge/FrmCrearWord.h"
#include "components/controls/BsListCodigo.h"
#include "components/data/SClientDataSet.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/data/Field.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using brisel::DataSet;
using brisel::FieldType;

TFrmEliminarWord::TFrmEliminarWord(QWidget *AOwner, brisel::RemoteConnection *pServidor) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("FrmEliminarWord"));
    BLC = new TBsListCodigo(this);
    BLC->setObjectName(QStringLiteral("BLC"));
    // Several definitions can be selected for one deletion.
    BLC->setSelectionMode(QAbstractItemView::ExtendedSelection);
    BitBtnAceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    BitBtnAceptar->setObjectName(QStringLiteral("BitBtnAceptar"));
    BitBtnCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    BitBtnCancelar->setObjectName(QStringLiteral("BitBtnCancelar"));
    CdsCWord = new SClientDataSet(this);
    CdsCWord->setObjectName(QStringLiteral("CdsCWord"));
    CdsCWord->setProviderName(QStringLiteral("DtsPCWord"));
    CdsCWord->setCommandText(QStringLiteral("SELECT * FROM GN_CWORD WHERE FOR_CWOR = :FORCWOR"));
    CdsCWord->params().add(QStringLiteral("FORCWOR"), FieldType::String);
    CdsCWord->onReconcileError().set([this](DataSet &d, brisel::ReconcileError &e, brisel::UpdateKind k, brisel::ReconcileAction &a) {
        CdsCWord->BriselReconcileError(d, e, k, a);
    }, this);
    CdsCWord->setRemoteServer(pServidor);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Eliminar"), this));
    layout->addWidget(new QLabel(QStringLiteral("Combinación con Word"), this));
    layout->addWidget(new QLabel(QStringLiteral("Seleccione los documentos a Eliminar :"), this));
    layout->addWidget(BLC, 1);
    auto *botones = new QHBoxLayout;
    botones->addWidget(BitBtnAceptar);
    botones->addWidget(BitBtnCancelar);
    layout->addLayout(botones);
    resize(360, 320);

    connect(BitBtnAceptar, &QPushButton::clicked, this, &TFrmEliminarWord::BitBtnAceptarClick);
    // A double click asks the same question as "&Aceptar".
    connect(BLC, &QListWidget::itemDoubleClicked, this, &TFrmEliminarWord::BitBtnAceptarClick);
    connect(BitBtnCancelar, &QPushButton::clicked, this, &TFrmEliminarWord::BitBtnCancelarClick);
}

TFrmEliminarWord::~TFrmEliminarWord() = default;

void TFrmEliminarWord::CargarLista(const QString &pStNombProg)
{
    // As in TFrmEditarWord::CargarLista, item i of BLC and entry i of codigos come from the same
    // row.
    CdsCWord->close();
    CdsCWord->params().add(QStringLiteral("FORCWOR"), FieldType::String, pStNombProg);
    CdsCWord->open();
    BLC->clear();
    QStringList codigos;
    CdsCWord->first();
    while (!CdsCWord->eof()) {
        BLC->addItem(CdsCWord->fieldByName(QStringLiteral("NOM_CWOR"))->asString().trimmed());
        codigos << CdsCWord->fieldByName(QStringLiteral("RMT_CWOR"))->asString();
        CdsCWord->next();
    }
    BLC->setCodigos(codigos);
}

void TFrmEliminarWord::ArchivosSeleccionados(QStringList &pEliminar, QStringList &pFuera)
{
    // Both lists are emptied first, so they describe only the current selection.
    pEliminar.clear();
    pFuera.clear();
    for (int i = 0; i < BLC->count(); ++i) {
        // Unselected items, and numbers with no row, contribute nothing.
        if (!BLC->item(i)->isSelected() || !CdsCWord->locate(QStringLiteral("RMT_CWOR"), BLC->Codigos().value(i).toInt()))
            continue;
        const QString plantilla = CdsCWord->fieldByName(QStringLiteral("RUT_PLAN"))->asString().trimmed();
        const QString datos = CdsCWord->fieldByName(QStringLiteral("RUT_DATA"))->asString().trimmed();
        // Each row yields its template, then its data file. A usable merge file is listed for
        // removal. A path outside the merge is listed as kept only if something is there;
        // isSymLink also catches a link whose target is missing, since exists() follows the link.
        // Paths that are neither stay out of both lists.
        for (const auto &[ruta, usable] : {std::pair{plantilla, cword::plantillaUsable(plantilla)}, std::pair{datos, cword::archivoDatosUsable(datos)}}) {
            const QFileInfo info(ruta);
            if (usable)
                pEliminar << ruta;
            else if (cword::fueraDeLaCombinacion(ruta) && (info.exists() || info.isSymLink()))
                pFuera << ruta;
        }
    }
}

void TFrmEliminarWord::BitBtnAceptarClick()
{
    // Cleared first, so only a "Yes" to this question leaves the flag set.
    SetEliminoPlantilla(false);
    // The question names every file the answer removes, and the ones a shared row names outside the
    // merge, which stay.
    QStringList eliminar, fuera;
    ArchivosSeleccionados(eliminar, fuera);
    QString pregunta = QStringLiteral("Esta Seguro Desea Eliminar los Reportes Dinámicos Seleccionados?");
    // Lines are joined with '\r'. Each file list is added only when it is non-empty.
    if (!eliminar.isEmpty())
        pregunta += QStringLiteral("\r\rSe eliminarán los archivos:\r") + eliminar.join(QLatin1Char('\r'));
    if (!fuera.isEmpty())
        pregunta += QStringLiteral("\r\rNo se eliminarán, por estar fuera de la carpeta \"%1\" y no llevar el nombre \"CW_\" de la combinación:\r")
                        .arg(QDir::toNativeSeparators(cword::carpetaCombinacion()))
                    + fuera.join(QLatin1Char('\r'));
    // The form closes with OK whatever the answer. The caller must read gBoEliminoPlantilla to
    // know whether to delete.
    if (brisel::MessageBox(pregunta, brisel::applicationTitle(), brisel::MB_YESNO | brisel::MB_ICONQUESTION) == brisel::DialogResult::Yes)
        SetEliminoPlantilla(true);
    done(QDialog::Accepted);
}

void TFrmEliminarWord::BitBtnCancelarClick()
{
    SetEliminoPlantilla(false);
    done(QDialog::Rejected);
}

void TFrmEliminarWord::EliminarSeleccionados()
{
    for (int i = 0; i < BLC->count(); ++i) {
        if (!BLC->item(i)->isSelected())
            continue;
        if (!CdsCWord->locate(QStringLiteral("RMT_CWOR"), BLC->Codigos().value(i).toInt()))
            continue;
        const QString plantilla = CdsCWord->fieldByName(QStringLiteral("RUT_PLAN"))->asString().trimmed();
        const QString datos = CdsCWord->fieldByName(QStringLiteral("RUT_DATA"))->asString().trimmed();
        // The row goes first: files of a definition the server kept must stay with it.
        const int antes = CdsCWord->recordCount();
        CdsCWord->deleteRecord();
        if (CdsCWord->recordCount() >= antes || CdsCWord->changeCount() > 0) {
            CdsCWord->cancelUpdates();
            throw brisel::Exception(QStringLiteral("El servidor no permitió eliminar la combinación %1.").arg(BLC->item(i)->text()));
        }
        // Files are removed only when cword judges them usable merge files. QFile::remove's result
        // is not checked, so a file that cannot be removed is passed over silently.
        if (cword::plantillaUsable(plantilla))
            QFile::remove(plantilla);
        if (cword::archivoDatosUsable(datos))
            QFile::remove(datos);
    }
}
