#pragma once
// The choice of the word processor that opens the merge templates, kept in textos.ini [RUTA]
// WINWORD. "&Aceptar" requires an existing file and writes it there.
#include <QDialog>
#include <memory>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace brisel {
class IniFile;
}

class TFrmArchivoWord : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY(TFrmArchivoWord)

public:
    explicit TFrmArchivoWord(QWidget *AOwner = nullptr);
    ~TFrmArchivoWord() override;

    /// Creates the version folder when missing, opens textos.ini and shows its [RUTA] WINWORD
    /// (default "winword.exe").
    void FormShow();
    /// FormShow, then the form modally through the dialog service.
    int ShowModal();

    QLineEdit *EdtRuta = nullptr;
    QToolButton *SpdBtnBuscar = nullptr;
    QPushButton *BitBtnOk = nullptr;
    QPushButton *BitBtnCancelar = nullptr;

public slots:
    /// "&Aceptar": an existing file is written back and the form closes with OK.
    void BitBtnAceptarClick();
    /// Writes EdtRuta to textos.ini.
    void BitBtnOkClick();
    /// An open dialog for the program.
    void SpdBtnBuscarClick();

protected:
    void done(int r) override;

private:
    std::unique_ptr<brisel::IniFile> m_ini;
};
