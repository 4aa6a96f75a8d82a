/*
 * A dialog that asks for the path of the word processor's executable and keeps it in textos.ini
 * under [RUTA] "WINWORD". ShowModal loads the stored path into the edit before running the dialog,
 * and the browse button replaces the edit's text with a chosen file. Accepting checks that the
 * trimmed text names an existing file, writes it and closes. The ini object lives only between
 * FormShow and done, which releases it however the dialog ends.
 */
#include "ancestors/framework/merge/FrmArchivoWord.h"

#include "platform/core/ApplicationException.h"
#include "platform/core/Dialogs.h"
#include "platform/core/IniFile.h"
#include "platform/core/ProductFolders.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TFrmArchivoWord::TFrmArchivoWord(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("FrmArchivoWord"));
    setWindowTitle(QStringLiteral("Ruta de Acceso A WinWord"));
    EdtRuta = new QLineEdit(QStringLiteral("WinWord.exe"), this);
    EdtRuta->setObjectName(QStringLiteral("EdtRuta"));
    SpdBtnBuscar = new QToolButton(this);
    SpdBtnBuscar->setObjectName(QStringLiteral("SpdBtnBuscar"));
    SpdBtnBuscar->setText(QStringLiteral("..."));
    BitBtnOk = new QPushButton(QStringLiteral("&Aceptar"), this);
    BitBtnOk->setObjectName(QStringLiteral("BitBtnOk"));
    BitBtnCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    BitBtnCancelar->setObjectName(QStringLiteral("BitBtnCancelar"));
    auto *ruta = new QHBoxLayout;
    ruta->addWidget(EdtRuta, 1);
    ruta->addWidget(SpdBtnBuscar);
    auto *botones = new QHBoxLayout;
    botones->addWidget(BitBtnOk);
    botones->addWidget(BitBtnCancelar);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(ruta);
    layout->addLayout(botones);
    resize(420, 100);
    connect(BitBtnOk, &QPushButton::clicked, this, brisel::guardedSlot([this] { BitBtnAceptarClick(); }));
    connect(BitBtnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(SpdBtnBuscar, &QToolButton::clicked, this, brisel::guardedSlot([this] { SpdBtnBuscarClick(); }));
}

TFrmArchivoWord::~TFrmArchivoWord() = default;

void TFrmArchivoWord::FormShow()
{
    // The version folder is created first so the ini file inside it can be opened.
    QDir().mkpath(brisel::versionFolder());
    m_ini = std::make_unique<brisel::IniFile>(brisel::textosIniPath());
    // With no stored value the edit shows "winword.exe".
    EdtRuta->setText(m_ini->readString(QStringLiteral("RUTA"), QStringLiteral("WINWORD"), QStringLiteral("winword.exe")));
}

int TFrmArchivoWord::ShowModal()
{
    // FormShow must run before execModal so the edit holds the stored path when the dialog
    // appears.
    FormShow();
    return brisel::dialogs().execModal(this);
}

void TFrmArchivoWord::BitBtnAceptarClick()
{
    // A relative name such as the default "winword.exe" passes only when that file exists in the
    // current working directory.
    if (!QFileInfo(EdtRuta->text().trimmed()).isFile()) {
        brisel::ShowMessage(QStringLiteral("La ruta seleccionada no es válida.\rRevise por favor."));
        return;
    }
    // The choice is kept: a path chosen and then dropped would make the form pointless.
    BitBtnOkClick();
    done(QDialog::Accepted);
}

void TFrmArchivoWord::BitBtnOkClick()
{
    // The ini is opened here as well when done has already released it or FormShow was never
    // called.
    if (!m_ini)
        m_ini = std::make_unique<brisel::IniFile>(brisel::textosIniPath());
    m_ini->writeString(QStringLiteral("RUTA"), QStringLiteral("WINWORD"), EdtRuta->text().trimmed());
}

void TFrmArchivoWord::SpdBtnBuscarClick()
{
    QFileDialog dlg(this);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilters({QStringLiteral("Archivos Ejecutables (*.exe)"), QStringLiteral("Todos los Archivos (*)")});
    dlg.setDefaultSuffix(QStringLiteral("exe"));
    if (brisel::dialogs().execModal(&dlg) != QDialog::Accepted)
        return;
    // An empty or blank selection leaves the edit unchanged.
    const QString elegido = dlg.selectedFiles().value(0).trimmed();
    if (!elegido.isEmpty())
        EdtRuta->setText(elegido);
}

void TFrmArchivoWord::done(int r)
{
    // The ini is released on accept and on cancel alike.
    m_ini.reset();
    QDialog::done(r);
}
