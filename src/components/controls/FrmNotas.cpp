/*
 * Edits the notes of a form or field and their attached files. Each public P… entry point points
 * the data at a server and fills the form, field and topic into NotasData. It then builds the
 * query through one of the GenerarSql… calls, shows the dialog modally and, through a scope guard,
 * closes the session on any exit. Plain controls write into the current notes record through
 * escribirCampo, which puts the record into edit. refrescarControles paints every control from the
 * record. m_mostrando keeps that painting from writing back. m_fuente keeps the control being
 * typed in from being repainted under the user. A stacked widget switches between the tabbed
 * detail view and a read-only list grid.
 */
#include "components/controls/FrmNotas.h"

#include "components/controls/BNavegador.h"
#include "components/controls/BriselDBgrid.h"
#include "components/controls/BsFecha.h"
#include "components/controls/DBCmbCodigoBox.h"
#include "components/controls/FieldTyping.h"
#include "components/controls/NotasCorreo.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "platform/appserver/SiblingLibraries.h"
#include "platform/core/Clock.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/Shell.h"
#include "platform/data/Field.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

// The dialog clears this pointer itself when it is destroyed while it is the one referred to.
TFrmNotas *FrmNotas = nullptr;

using brisel::DataSet;
using brisel::Field;

namespace {

// The caption of the message boxes about attached files.
const QString kCaptionArchivos = QStringLiteral("Notas Brisel HCM");

// Only these notes fields are visible in the list grid. Every other field is hidden at each layout
// change.
const char *const kColumnasLista[] = {"TEM_NOTA", "ALE_NOTA", "FEC_ALER", "CUM_ALER", "PRI_ALER", "COR_ALER",
                                      "FEC_NOTA", "DES_NOT1", "DES_NOT2", "DES_NOT3", "DES_NOT4", "DES_NOT5"};

struct Etiqueta {
    const char *field;
    const char *label;
};
// Display labels for the notes fields. The file and employee names are applied only if the notes
// query happens to have such fields.
const Etiqueta kEtiquetas[] = {{"ALE_NOTA", "Alerta"}, {"FEC_ALER", "Fecha Alerta"}, {"CUM_ALER", "Cumplio Alerta"},
                               {"TEM_NOTA", "Tema Nota"}, {"PRI_ALER", "Prioridad Alerta"}, {"COR_ALER", "Correo Alerta"},
                               {"FEC_NOTA", "Fecha Nota"}, {"DES_NOT1", "Nota Uno"}, {"DES_NOT2", "Nota Dos"},
                               {"DES_NOT3", "Nota Tres"}, {"DES_NOT4", "Nota Cuatro"}, {"DES_NOT5", "Nota Cinco"},
                               {"RUT_FILE", "Archivos"}, {"DES_FILE", "Descripción"}, {"COD_EMPL", "Identificación"}};

// Gives the trimmed text of a field. It is empty when the dataset is null or closed, the field is
// missing, or the value is null. The "S"/"N" and "G"/"U" comparisons rely on this.
QString texto(const DataSet *ds, const char *name)
{
    const Field *f = ds && ds->active() ? ds->findField(QString::fromLatin1(name)) : nullptr;
    return f && !f->isNull() ? f->asString().trimmed() : QString();
}

/// A stored text as an edit shows it: fixed-width columns come back padded, so only the trailing
/// blanks go; what the user typed (inner and leading blanks) stays.
QString sinRelleno(const QString &text)
{
    // For example, "  ab c   " becomes "  ab c", and a string of only blanks becomes empty.
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1) == QLatin1Char(' '))
        --n;
    return text.left(n);
}

// The text of a field as the edits compare and show it: only trailing blanks are removed. It is
// empty for a null, missing or closed field.
QString textoMostrado(const DataSet *ds, const char *name)
{
    const Field *f = ds && ds->active() ? ds->findField(QString::fromLatin1(name)) : nullptr;
    return f && !f->isNull() ? sinRelleno(f->asString()) : QString();
}

// Draws a filled 12-pixel circle on a transparent 16 x 16 pixmap: red, amber and green for indexes
// 0, 1 and 2, in the order of the priority items.
QIcon iconoPrioridad(int i)
{
    static const QColor colores[] = {QColor(200, 30, 30), QColor(230, 160, 20), QColor(40, 150, 60)};
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colores[i]);
    p.drawEllipse(QRectF(2, 2, 12, 12));
    return QIcon(pm);
}

} // namespace

TFrmNotas::TFrmNotas(QWidget *owner) : QDialog(owner), m_datos(new NotasData(this))
{
    setObjectName(QStringLiteral("FrmNotas"));
    construir();
    // NotasData switches the notes query's controls on and off through this callback, without
    // knowing the dialog.
    m_datos->setOnControles([this](bool on) {
        if (on)
            QryGnNotas()->enableControls();
        else
            QryGnNotas()->disableControls();
    });
    // Mail is sent through a NotasCorreo built on the same NotasData, for the dataset NotasData
    // passes in.
    m_datos->setOnEnviarCorreo([this](brisel::DataSet &notas) { NotasCorreo(*m_datos).EnviarMail(notas); });
}

TFrmNotas::~TFrmNotas()
{
    if (FrmNotas == this)
        FrmNotas = nullptr;
}

void TFrmNotas::construir()
{
    resize(375, 466);
    setSizeGripEnabled(false);
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(8);
    setFont(f);

    // Labels and the columns of each grid, at every opening: set before the data sources pass the
    // new layout on, so that a grid builds its columns from the labelled, visible fields only.
    connect(QryGnNotas(), &DataSet::layoutChanged, this, [this] {
        // Labels are set before visibility, so a grid that rebuilds its columns on this change
        // sees both.
        for (const Etiqueta &e : kEtiquetas) {
            if (Field *f = QryGnNotas()->findField(QString::fromLatin1(e.field)))
                f->setDisplayLabel(QString::fromUtf8(e.label));
        }
        // The comparison ignores case. A field such as LIT_NOTA is therefore hidden from the list
        // even though the detail view edits it.
        for (Field *f : QryGnNotas()->fields()) {
            bool listed = false;
            for (const char *c : kColumnasLista)
                listed = listed || f->fieldName().compare(QLatin1String(c), Qt::CaseInsensitive) == 0;
            f->setVisible(listed);
        }
    });
    connect(QryGnNfile(), &DataSet::layoutChanged, this, [this] {
        for (Field *f : QryGnNfile()->fields()) {
            const QString n = f->fieldName().toUpper();
            // The files grid shows only the path and its description.
            f->setVisible(n == QLatin1String("DES_FILE") || n == QLatin1String("RUT_FILE"));
            if (n == QLatin1String("DES_FILE"))
                f->setDisplayLabel(QStringLiteral("Descripción"));
            else if (n == QLatin1String("RUT_FILE"))
                f->setDisplayLabel(QStringLiteral("Archivos"));
        }
    });
    connect(QryGnConot(), &DataSet::layoutChanged, this, [this] {
        if (Field *f = QryGnConot()->findField(QStringLiteral("COD_EMPL")))
            f->setDisplayLabel(QStringLiteral("Identificación"));
    });

    m_dsNotas = new SDataSource(this);
    m_dsNotas->setDataSet(QryGnNotas());
    m_dsArchivos = new SDataSource(this);
    m_dsArchivos->setDataSet(QryGnNfile());

    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(4, 4, 4, 0);

    // tool row: navigator, grid toggle, print
    auto *barra = new QHBoxLayout;
    m_nvgNotas = new TBNavegador(this);
    m_nvgNotas->setObjectName(QStringLiteral("DBNvgNotas"));
    m_nvgNotas->setDataSource(m_dsNotas);
    // No refresh button, so the grid and the detail view are not reloaded behind a pending edit.
    m_nvgNotas->setVisibleButtons({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel});
    m_nvgNotas->setConfirmDelete(false); // the dataset asks
    barra->addWidget(m_nvgNotas);
    m_btnGrilla = new QToolButton(this);
    m_btnGrilla->setText(QStringLiteral("Lista"));
    m_btnGrilla->setToolTip(QStringLiteral("Lista / Detalle"));
    connect(m_btnGrilla, &QToolButton::clicked, this, [this] { BtnGrillaClick(); });
    barra->addWidget(m_btnGrilla);
    m_btnImprimir = new QToolButton(this);
    m_btnImprimir->setText(QStringLiteral("Imprimir"));
    // An Abort ends the print without a message. Any other library error is shown in a message
    // box.
    connect(m_btnImprimir, &QToolButton::clicked, this, [this] {
        try {
            BtnImprimirClick();
        } catch (const brisel::Abort &) {
        } catch (const brisel::Exception &e) {
            brisel::MessageDlg(e.message(), brisel::DialogType::Error, brisel::BtnOk);
        }
    });
    barra->addWidget(m_btnImprimir);
    barra->addStretch();
    raiz->addLayout(barra);

    // topic, always visible
    auto *tema = new QFormLayout;
    m_edtTema = new QLineEdit(this);
    // 50 is only the limit until the first refresh, which sets the limit from the field's declared
    // size.
    m_edtTema->setMaxLength(50);
    tema->addRow(QStringLiteral("Tema"), m_edtTema);
    raiz->addLayout(tema);
    // textEdited fires only on the user's typing, not on the setText of a refresh, so a refresh
    // never writes back.
    connect(m_edtTema, &QLineEdit::textEdited, this, [this](const QString &t) { escribirCampo("TEM_NOTA", t); });

    m_vistas = new QStackedWidget(this);
    raiz->addWidget(m_vistas, 1);

    // detail view
    m_paginas = new QTabWidget(this);
    m_paginas->setStyleSheet(QStringLiteral("QTabBar::tab { background: rgb(203, 219, 234); padding: 4px 6px; }"));
    m_vistas->addWidget(m_paginas);

    auto *pagNotas = new QWidget;
    auto *lyNotas = new QVBoxLayout(pagNotas);
    auto *tipo = new QGroupBox(QStringLiteral("  Tipo  "), pagNotas);
    auto *lyTipo = new QHBoxLayout(tipo);
    m_rdGenerica = new QRadioButton(QStringLiteral("Genérica"), tipo);
    m_rdUsuario = new QRadioButton(QStringLiteral("Usuario"), tipo);
    lyTipo->addWidget(m_rdGenerica);
    lyTipo->addWidget(m_rdUsuario);
    lyNotas->addWidget(tipo);
    // clicked does not fire on setChecked, so the refresh that checks the button does not write
    // TIP_ALER again.
    connect(m_rdGenerica, &QRadioButton::clicked, this, [this] { escribirCampo("TIP_ALER", QStringLiteral("G")); });
    connect(m_rdUsuario, &QRadioButton::clicked, this, [this] { escribirCampo("TIP_ALER", QStringLiteral("U")); });

    auto *alterno = new QFormLayout;
    m_cmbUsuarioAlterno = new QComboBox(pagNotas);
    m_cmbUsuarioAlterno->view()->setMinimumWidth(350);
    // the users are listed after the form is shown: the box follows the longest name
    m_cmbUsuarioAlterno->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    alterno->addRow(QStringLiteral("Usuario Alterno"), m_cmbUsuarioAlterno);
    lyNotas->addLayout(alterno);
    // activated fires only on a choice by the user, not on the setCurrentIndex of a refresh.
    connect(m_cmbUsuarioAlterno, &QComboBox::activated, this, [this](int i) { escribirCampo("USU_ALTE", m_cmbUsuarioAlterno->itemData(i)); });

    auto *grupo = new QGroupBox(QStringLiteral(" Notas "), pagNotas);
    auto *lyLineas = new QFormLayout(grupo);
    for (int i = 0; i < 5; ++i) {
        m_lineas[i] = new QLineEdit(grupo);
        m_lineas[i]->setMaxLength(50);
        lyLineas->addRow(QStringLiteral("%1:").arg(i + 1), m_lineas[i]);
        static const char *const campos[] = {"DES_NOT1", "DES_NOT2", "DES_NOT3", "DES_NOT4", "DES_NOT5"};
        // The lambda captures a pointer to the static field name, which lives for the whole
        // program.
        const char *campo = campos[i];
        connect(m_lineas[i], &QLineEdit::textEdited, this, [this, campo](const QString &t) { escribirCampo(campo, t); });
    }
    lyNotas->addWidget(grupo);

    auto *alerta = new QGroupBox(pagNotas);
    auto *lyAlerta = new QGridLayout(alerta);
    m_chkAlerta = new QCheckBox(QStringLiteral("Alertas"), alerta);
    m_chkCumplida = new QCheckBox(QStringLiteral("Cumplida"), alerta);
    m_chkCorreo = new QCheckBox(QStringLiteral("Correo"), alerta);
    m_chkMostrar = new QCheckBox(QStringLiteral("Mostrar "), alerta);
    // The plain date box is read by escribirFecha. The TBsFecha beside it is bound directly to
    // FEC_ALER.
    m_edtFecha = new QLineEdit(alerta);
    m_bsFchCumplir = new TBsFecha(alerta);
    m_bsFchCumplir->setObjectName(QStringLiteral("BsFchCumplir"));
    m_bsFchCumplir->setDataSource(m_dsNotas);
    m_bsFchCumplir->setDatField(QStringLiteral("FEC_ALER"));
    m_cmbPrioridad = new TDBCmbCodigoBox(alerta);
    m_cmbPrioridad->setObjectName(QStringLiteral("DBCCBPrio"));
    m_cmbPrioridad->setStyle(TDBCmbCodigoBox::csOwnerDrawFixed);
    m_cmbPrioridad->setItems({QStringLiteral("Alta"), QStringLiteral("Media"), QStringLiteral("Baja")});
    // The combo stores the codes "0", "1" and "2" in PRI_ALER for Alta, Media and Baja.
    m_cmbPrioridad->setCodigos({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    for (int i = 0; i < 3; ++i)
        m_cmbPrioridad->setItemIcon(i, iconoPrioridad(i));
    m_cmbPrioridad->setDataSource(m_dsNotas);
    m_cmbPrioridad->setDataField(QStringLiteral("PRI_ALER"));
    lyAlerta->addWidget(m_chkAlerta, 0, 0);
    lyAlerta->addWidget(m_chkCumplida, 0, 1);
    lyAlerta->addWidget(m_chkCorreo, 0, 2);
    lyAlerta->addWidget(m_chkMostrar, 0, 3);
    lyAlerta->addWidget(new QLabel(QStringLiteral("Fecha"), alerta), 1, 0);
    auto *fecha = new QHBoxLayout;
    fecha->addWidget(m_edtFecha);
    fecha->addWidget(m_bsFchCumplir);
    lyAlerta->addLayout(fecha, 1, 1, 1, 3);
    lyAlerta->addWidget(new QLabel(QStringLiteral("Prioridad"), alerta), 2, 0);
    lyAlerta->addWidget(m_cmbPrioridad, 2, 1, 1, 3);
    lyNotas->addWidget(alerta);
    lyNotas->addStretch();
    connect(m_chkAlerta, &QCheckBox::clicked, this, [this](bool on) { alertaClick(on); });
    connect(m_chkCumplida, &QCheckBox::clicked, this, [this](bool on) { escribirCampo("CUM_ALER", on ? QStringLiteral("S") : QStringLiteral("N")); });
    connect(m_chkCorreo, &QCheckBox::clicked, this, [this](bool on) { escribirCampo("COR_ALER", on ? QStringLiteral("S") : QStringLiteral("N")); });
    connect(m_chkMostrar, &QCheckBox::clicked, this, [this](bool on) { escribirCampo("MOS_NOTA", on ? QStringLiteral("S") : QStringLiteral("N")); });
    connect(m_edtFecha, &QLineEdit::editingFinished, this, [this] {
        try {
            // If the typed date does not read, escribirFecha has not cleared the box's modified
            // flag. The refresh therefore leaves the typed text in place for the next attempt or
            // the post.
            escribirFecha();
        } catch (const brisel::Exception &e) {
            brisel::MessageDlg(e.message(), brisel::DialogType::Error, brisel::BtnOk);
            refrescarControles();
        }
    });
    m_paginas->addTab(pagNotas, QStringLiteral("Notas"));

    auto *pagTexto = new QWidget;
    auto *lyTexto = new QVBoxLayout(pagTexto);
    m_memo = new QPlainTextEdit(pagTexto);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lyTexto->addWidget(m_memo);
    // textChanged also fires on setPlainText. The guard keeps the refresh from writing the memo
    // back into LIT_NOTA.
    connect(m_memo, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_mostrando)
            escribirCampo("LIT_NOTA", m_memo->toPlainText());
    });
    m_paginas->addTab(pagTexto, QStringLiteral("Texto"));

    auto *pagArchivos = new QWidget;
    auto *lyArchivos = new QVBoxLayout(pagArchivos);
    m_gridArchivos = new TBriselDBgrid(pagArchivos);
    m_gridArchivos->setDataSource(m_dsArchivos);
    lyArchivos->addWidget(m_gridArchivos, 1);
    auto *barraArchivos = new QHBoxLayout;
    m_nvgArchivos = new TBNavegador(pagArchivos);
    m_nvgArchivos->setObjectName(QStringLiteral("BNavegador2"));
    m_nvgArchivos->setDataSource(m_dsArchivos);
    m_nvgArchivos->setVisibleButtons({nbInsert, nbDelete, nbEdit, nbPost, nbCancel});
    barraArchivos->addWidget(m_nvgArchivos);
    auto *btnBuscar = new QToolButton(pagArchivos);
    btnBuscar->setText(QStringLiteral("..."));
    btnBuscar->setToolTip(QStringLiteral("Archivo a Adicionar"));
    connect(btnBuscar, &QToolButton::clicked, this, [this] { BuscarArchivo(); });
    barraArchivos->addWidget(btnBuscar);
    auto *abrir = new QPushButton(QStringLiteral("&Abrir"), pagArchivos);
    m_btnAbrir = abrir;
    connect(abrir, &QPushButton::clicked, this, [this] { AbrirArchivo(); });
    barraArchivos->addWidget(abrir);
    barraArchivos->addStretch();
    lyArchivos->addLayout(barraArchivos);
    // A double-click on a file row opens it, just as the Abrir button does.
    connect(m_gridArchivos, &QAbstractItemView::doubleClicked, this, [this] { AbrirArchivo(); });
    m_paginas->addTab(pagArchivos, QStringLiteral("Archivos"));
    m_paginas->setCurrentIndex(0);

    // list view
    m_gridNotas = new TBriselDBgrid(this);
    m_gridNotas->setDataSource(m_dsNotas);
    m_gridNotas->setReadOnly(true);
    m_vistas->addWidget(m_gridNotas);
    // The dialog starts in the detail view. mostrar also returns to it at each showing.
    m_vistas->setCurrentWidget(m_paginas);

    // The first and last panels take the user and the date from prepararEstado. The middle panel
    // is fixed text.
    m_estado = new QStatusBar(this);
    m_estado->setSizeGripEnabled(false);
    m_panelUsuario = new QLabel(m_estado);
    m_panelFecha = new QLabel(m_estado);
    m_estado->addWidget(m_panelUsuario, 1);
    m_estado->addWidget(new QLabel(QStringLiteral("Brisel HCM"), m_estado), 1);
    m_estado->addWidget(m_panelFecha, 1);
    raiz->addWidget(m_estado);


    // A post reads what is still being typed: the date box keeps its text until it loses the focus,
    // and the navigator's buttons do not take it. A date that does not read stops the post.
    connect(QryGnNotas(), &DataSet::updateRecord, this, [this] { escribirFecha(); });
    // Any field change, including one written by escribirCampo, repaints the controls. The control
    // in m_fuente is skipped.
    connect(m_dsNotas, &brisel::DataSource::dataChanged, this, [this](Field *) { refrescarControles(); });
    connect(m_dsNotas, &brisel::DataSource::stateChanged, this, [this] {
        // A post has read the typed date and a cancel drops it: the box shows the record again.
        if (!QryGnNotas()->inEditMode())
            m_edtFecha->setModified(false);
        refrescarControles();
    });
    connect(QryGnNotas(), &DataSet::dataSetScrolled, this, [this] {
        // A date typed for the previous record is dropped, so the box shows the new record's date.
        m_edtFecha->setModified(false);
        refrescarControles();
    });
    refrescarControles();
}

namespace {

/// Marks the control whose typing is being written for as long as the write lasts.
struct Fuente {
    // The QPointer becomes null if the marked widget is destroyed, so the refresh never compares
    // against a dangling pointer.
    QPointer<QWidget> &slot;
    QPointer<QWidget> antes;
    // The previous mark is restored on destruction, so a write nested inside another leaves the
    // outer mark as it was.
    Fuente(QPointer<QWidget> &s, QWidget *w) : slot(s), antes(s) { slot = w; }
    ~Fuente() { slot = antes; }
    Q_DISABLE_COPY(Fuente)
};

} // namespace

// Returns silently while a refresh is painting. It writes only when the notes query is open and
// edit() succeeds. Otherwise the guard has already restored the mark, and the refresh below
// repaints the typing control as well. An Abort raised by edit() still ends in that refresh,
// without a message.
void TFrmNotas::escribirCampo(const char *field, const QVariant &value)
{
    if (m_mostrando)
        return;
    try {
        // The control that is typing keeps its text (and cursor) while the record goes into edit
        // and takes the value: refreshing it under the user would put the stored text back mid-word.
        Fuente fuente(m_fuente, qobject_cast<QWidget *>(sender()));
        if (QryGnNotas()->active() && m_dsNotas->edit()) {
            QryGnNotas()->fieldByName(QString::fromLatin1(field))->setValue(value);
            return;
        }
    } catch (const brisel::Abort &) {
    } catch (const brisel::Exception &e) {
        brisel::MessageDlg(e.message(), brisel::DialogType::Error, brisel::BtnOk);
    }
    refrescarControles(); // refused: every control shows the record again
}

// Does nothing unless the user changed the box. An empty box clears FEC_ALER, and any other text
// is parsed by setAsString. A parse error propagates to the caller with the modified flag still
// set. A closed query or a refused edit also returns with the flag still set.
void TFrmNotas::escribirFecha()
{
    if (m_mostrando || !m_edtFecha->isModified())
        return;
    // Read before the record goes into edit: that refreshes the controls.
    const QString typed = m_edtFecha->text().trimmed();
    {
        Fuente fuente(m_fuente, m_edtFecha);
        if (!QryGnNotas()->active() || !m_dsNotas->edit())
            return;
        Field *f = QryGnNotas()->fieldByName(QStringLiteral("FEC_ALER"));
        if (typed.isEmpty())
            f->clear();
        else
            f->setAsString(typed);
    }
    m_edtFecha->setModified(false);
}

void TFrmNotas::refrescarControles()
{
    // The flag also silences escribirCampo and the memo handler while controls are being set.
    if (m_mostrando)
        return;
    m_mostrando = true;
    const DataSet *ds = QryGnNotas();
    // The controls are usable when the query is open and either has rows or is inserting or
    // editing. An insert into an empty set therefore still enables them.
    const bool hay = ds->active() && (!ds->isEmpty() || ds->inEditMode());
    const auto ponerTexto = [this](QLineEdit *e, const QString &t) {
        // Texts that match once padding is dropped are not reset, so the cursor does not jump on a
        // refresh.
        if (e != m_fuente && sinRelleno(e->text()) != t)
            e->setText(t);
    };
    // Each line stops at its field's size, as the notes table declares it.
    const auto limitar = [ds](QLineEdit *e, const char *campo) {
        if (const Field *f = ds->active() ? ds->findField(QLatin1String(campo)) : nullptr)
            brisel::limitTyping(e, f);
    };
    limitar(m_edtTema, "TEM_NOTA");
    ponerTexto(m_edtTema, textoMostrado(ds, "TEM_NOTA"));
    const QString tipo = texto(ds, "TIP_ALER");
    m_rdGenerica->setChecked(tipo == QLatin1String("G"));
    m_rdUsuario->setChecked(tipo == QLatin1String("U"));
    const QString alterno = texto(ds, "USU_ALTE");
    // The match is on the trimmed code and ignores case. The last match wins. With no match the
    // index is -1 and the combo shows nothing.
    int at = -1;
    for (int i = 0; i < m_cmbUsuarioAlterno->count(); ++i) {
        if (m_cmbUsuarioAlterno->itemData(i).toString().trimmed().compare(alterno, Qt::CaseInsensitive) == 0)
            at = i;
    }
    m_cmbUsuarioAlterno->setCurrentIndex(at);
    static const char *const lineas[] = {"DES_NOT1", "DES_NOT2", "DES_NOT3", "DES_NOT4", "DES_NOT5"};
    for (int i = 0; i < 5; ++i) {
        limitar(m_lineas[i], lineas[i]);
        ponerTexto(m_lineas[i], textoMostrado(ds, lineas[i]));
    }
    const bool alerta = texto(ds, "ALE_NOTA") == QLatin1String("S");
    m_chkAlerta->setChecked(alerta);
    m_chkCumplida->setChecked(texto(ds, "CUM_ALER") == QLatin1String("S"));
    m_chkCorreo->setChecked(texto(ds, "COR_ALER") == QLatin1String("S"));
    m_chkMostrar->setChecked(texto(ds, "MOS_NOTA") == QLatin1String("S"));
    const Field *fecha = ds->active() ? ds->findField(QStringLiteral("FEC_ALER")) : nullptr;
    // A date being typed stays until it is read (focus out or the post).
    if (!m_edtFecha->isModified())
        ponerTexto(m_edtFecha, fecha && !fecha->isNull() ? fecha->displayText() : QString());
    // The memo keeps the stored text untrimmed, blanks and line ends included.
    const QString memo = ds->active() && ds->findField(QStringLiteral("LIT_NOTA")) ? ds->findField(QStringLiteral("LIT_NOTA"))->asString() : QString();
    if (m_memo != m_fuente && m_memo->toPlainText() != memo)
        m_memo->setPlainText(memo);
    for (QWidget *w : std::initializer_list<QWidget *>{m_edtTema, m_rdGenerica, m_rdUsuario, m_cmbUsuarioAlterno, m_chkAlerta, m_memo})
        w->setEnabled(hay);
    for (QLineEdit *l : m_lineas)
        l->setEnabled(hay);
    // The alert details are usable only on an enabled record whose ALE_NOTA is "S".
    habilitarAlerta(hay && alerta);
    m_mostrando = false;
}

void TFrmNotas::habilitarAlerta(bool on)
{
    m_chkCumplida->setEnabled(on);
    m_edtFecha->setEnabled(on);
    QPalette pal = m_edtFecha->palette();
    // A disabled date box takes the button colour, so it reads as inactive even where the style
    // does not grey it.
    pal.setColor(QPalette::Base, on ? palette().color(QPalette::Base) : palette().color(QPalette::Button));
    m_edtFecha->setPalette(pal);
    m_bsFchCumplir->setEnabled(on);
    m_chkCorreo->setEnabled(on);
    m_cmbPrioridad->setEnabled(on);
    m_chkMostrar->setEnabled(on);
}

void TFrmNotas::alertaClick(bool on)
{
    escribirCampo("ALE_NOTA", on ? QStringLiteral("S") : QStringLiteral("N"));
    // The flag is read back from the record rather than taken from the click. If the write was
    // refused, the controls follow the stored value.
    const bool alerta = texto(QryGnNotas(), "ALE_NOTA") == QLatin1String("S");
    habilitarAlerta(alerta);
    // Turning the alert on preselects index 1 (Media). Turning it off clears the selection.
    m_cmbPrioridad->setCurrentIndex(alerta ? 1 : -1);
}

bool TFrmNotas::vistaLista() const
{
    return m_vistas->currentWidget() == m_gridNotas;
}

void TFrmNotas::BtnGrillaClick()
{
    // Toggles the view: the list grid replaces the tabs, and the tabs replace the grid.
    m_vistas->setCurrentWidget(vistaLista() ? static_cast<QWidget *>(m_paginas) : static_cast<QWidget *>(m_gridNotas));
}

void TFrmNotas::AsignarRSvr(SDCOMConnection *pDCServidor)
{
    m_servidor = pDCServidor;
    // The same connection goes to NotasData, which owns the queries.
    m_datos->AsignarRSvr(pDCServidor);
}

void TFrmNotas::CerrarSesion()
{
    m_datos->CerrarSesion();
}

void TFrmNotas::prepararEstado(const QString &usuario)
{
    m_panelUsuario->setText(usuario);
    // The date shown is the time this is called, so showEvent refreshes it at each showing.
    m_panelFecha->setText(brisel::DateTimeToStr(brisel::now()));
}

int TFrmNotas::mostrar()
{
    // What showing does: the alternate users afresh, nothing saved yet, the detail view first.
    SClientDataSet *usuarios = QryUsuarios();
    // The users are reread at every showing. The combo is refilled under the refresh flag.
    usuarios->close();
    usuarios->open();
    m_mostrando = true;
    m_cmbUsuarioAlterno->clear();
    for (usuarios->first(); !usuarios->eof(); usuarios->next()) {
        const QString codigo = usuarios->fieldByName(QStringLiteral("cod_usua"))->asString().trimmed();
        m_cmbUsuarioAlterno->addItem(usuarios->fieldByName(QStringLiteral("nom_usua"))->asString().trimmed() + QStringLiteral("  ") + codigo, codigo);
    }
    m_mostrando = false;
    // NotasData sets gBoModificado during the dialog when something is saved. PVerNota reads it
    // back.
    m_datos->gBoModificado = false;
    m_vistas->setCurrentWidget(m_paginas);
    refrescarControles();
    // The result of the modal run is returned as the dialog code.
    return brisel::dialogs().execModal(this);
}

void TFrmNotas::PGenerarNotas(QObject *, SDCOMConnection *pDCServidor, const QString &pCodigoUsuario, const QString &pNombreForma,
                              const QString &pTituloForma, const QString &pNombreCampo, const QString &pTituloCampo, const QString &pTemaCampo)
{
    AsignarRSvr(pDCServidor);
    // The guard closes the session however the call ends, including by an exception from
    // GenerarSqlForma or mostrar.
    struct Cierre {
        TFrmNotas *f;
        ~Cierre() { f->CerrarSesion(); }
    } cierre{this};
    prepararEstado(pCodigoUsuario);
    m_datos->FUsuario = pCodigoUsuario;
    m_datos->FNombreForma = pNombreForma;
    m_datos->FTituloForma = pTituloForma;
    m_datos->FNombreCampo = pNombreCampo;
    m_datos->FTemaCampo = pTemaCampo;
    GenerarSqlForma();
    // The title is the form's title alone when there is no field. Otherwise it reads "form
    // title-field title-topic".
    setWindowTitle(pNombreCampo.isEmpty() ? pTituloForma : pTituloForma + QLatin1Char('-') + pTituloCampo + QLatin1Char('-') + pTemaCampo);
    mostrar();
}

void TFrmNotas::PGenerarNotaUnica(QObject *, SDCOMConnection *pDCServidor, const QString &pCodigoUsuario, const QString &pNombreForma,
                                  const QString &pTituloForma, const QString &pNombreCampo, const QString &pTituloCampo,
                                  const QString &pTemaCampo, int pRmtNota)
{
    AsignarRSvr(pDCServidor);
    struct Cierre {
        TFrmNotas *f;
        ~Cierre() { f->CerrarSesion(); }
    } cierre{this};
    prepararEstado(pCodigoUsuario);
    m_datos->FUsuario = pCodigoUsuario;
    m_datos->FNombreForma = pNombreForma;
    m_datos->FTituloForma = pTituloForma;
    m_datos->FNombreCampo = pNombreCampo;
    m_datos->FTemaCampo = pTemaCampo;
    // One note: the navigator keeps only delete, edit, post and cancel, with no moving or
    // inserting.
    m_nvgNotas->setVisibleButtons({nbDelete, nbEdit, nbPost, nbCancel});
    GenerarSqlUnico(pRmtNota);
    // Unlike PGenerarNotas, the title starts from the form name, not the form title.
    setWindowTitle(pNombreCampo.isEmpty() ? pNombreForma : pNombreForma + QLatin1Char('-') + pTituloCampo + QLatin1Char('-') + pTemaCampo);
    mostrar();
}

// Builds the search and returns its result without showing the dialog. This is the only shown
// entry point that sets FAliasName.
bool TFrmNotas::PExistenNotas(QObject *, SDCOMConnection *pDCServidor, const QString &pCodigoUsuario, const QString &pNombreForma,
                              const QString &pNombreCampo, const QString &pTemaCampo, const QString &pAliasName)
{
    AsignarRSvr(pDCServidor);
    struct Cierre {
        TFrmNotas *f;
        ~Cierre() { f->CerrarSesion(); }
    } cierre{this};
    m_datos->FUsuario = pCodigoUsuario;
    m_datos->FNombreForma = pNombreForma;
    m_datos->FNombreCampo = pNombreCampo;
    m_datos->FTemaCampo = pTemaCampo;
    m_datos->FAliasName = pAliasName;
    return GenerarSqlBusqueda();
}

QString TFrmNotas::PVerNota(QObject *, SDCOMConnection *pDCServidor, const QString &pCodUsua, const QString &pStForNota, int pInRmtNota)
{
    AsignarRSvr(pDCServidor);
    struct Cierre {
        TFrmNotas *f;
        ~Cierre() { f->CerrarSesion(); }
    } cierre{this};
    // The flag is cleared before the query is built, so only a save during this showing makes the
    // answer "S".
    m_datos->gBoModificado = false;
    prepararEstado(pCodUsua);
    m_datos->FUsuario = pCodUsua;
    m_datos->FNombreForma = pStForNota;
    m_datos->FNombreCampo.clear();
    m_datos->FTemaCampo.clear();
    GenerarSqlUnico2(pStForNota, pInRmtNota);
    setWindowTitle(QStringLiteral("Nota"));
    mostrar();
    // "S" when something was saved while the note was open, "N" otherwise.
    return m_datos->gBoModificado ? QStringLiteral("S") : QStringLiteral("N");
}

void TFrmNotas::BtnImprimirClick()
{
    SClientDataSet *notas = QryGnNotas();
    // The handle is the owner's top window, or 0 without an owner. The print gets the notes
    // query's current command text.
    QWidget *app = parentWidget() ? parentWidget()->window() : nullptr;
    const quintptr handle = app ? quintptr(app->winId()) : 0;
    brisel::SiblingLibraries::printNote(handle, notas->remoteServer(), m_datos->FUsuario, m_datos->FNombreForma, m_datos->FNombreCampo,
                                        m_datos->FTemaCampo, m_datos->FAliasName, notas->commandText());
}

void TFrmNotas::BuscarArchivo()
{
    // Without an open files query, the button does nothing.
    SClientDataSet *files = QryGnNfile();
    if (!files->active())
        return;
    // The path belongs to the row: the button fills it from whichever cell of the row is current.
    try {
        const QString actualRuta = texto(files, "RUT_FILE");
        QFileDialog dlg(this, QStringLiteral("Archivo a Adicionar"));
        dlg.setFileMode(QFileDialog::ExistingFile);
        // The dialog opens on the row's current path, when it has one.
        if (!actualRuta.isEmpty())
            dlg.selectFile(actualRuta);
        if (brisel::dialogs().execModal(&dlg) != QDialog::Accepted)
            return;
        const QString elegido = dlg.selectedFiles().value(0).trimmed();
        if (elegido.isEmpty())
            return;
        // Only a browsing row is put into edit. A row being inserted or edited already takes the
        // value.
        if (files->state() == brisel::DataSetState::Browse)
            files->edit();
        files->fieldByName(QStringLiteral("RUT_FILE"))->setValue(elegido);
    } catch (const brisel::Exception &e) {
        brisel::dialogs().messageBox(QStringLiteral("Error al Eliminar la Especificación del Archivo: ") + e.message(), kCaptionArchivos,
                                     brisel::MB_OK | brisel::MB_ICONERROR);
    }
}

void TFrmNotas::AbrirArchivo()
{
    SClientDataSet *files = QryGnNfile();
    if (!files->active() || files->isEmpty())
        return;
    const Field *ruta = files->findField(QStringLiteral("RUT_FILE"));
    // A row without a path opens nothing and shows no message.
    if (!ruta || ruta->isNull())
        return;
    const QString path = ruta->asString().trimmed();
    QString motivo;
    // A missing file and a file with no program to open it give different messages.
    if (!QFileInfo::exists(path))
        motivo = QStringLiteral("El archivo %1 no existe.").arg(path);
    else if (!brisel::shell().openDocument(path))
        motivo = QStringLiteral("No hay un programa que abra %1.").arg(path);
    if (!motivo.isEmpty())
        brisel::dialogs().messageBox(QStringLiteral("Error al Abrir el Archivo: ") + motivo, kCaptionArchivos, brisel::MB_OK | brisel::MB_ICONERROR);
}

void TFrmNotas::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Keeps the user already shown and renews the date.
    prepararEstado(m_panelUsuario->text());
}

void TFrmNotas::done(int r)
{
    // Closing the form closes the notes.
    CerrarSesion();
    QDialog::done(r);
}
