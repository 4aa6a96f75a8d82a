#pragma once
// The image viewer of the employee-file attachments ("Visualizador Imagenes"): shows a picture and
// saves the stored file to a folder of the local computer, asking before it replaces a file there.
// Saving is allowed unless the files form says PerRepo "N".
#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class TFrmGnArchi;

class TFrmPuImage : public QDialog {
    Q_OBJECT
public:
    /// `frmGnArchi` is the files form that shows it (not owned; watched): the viewer reads the
    /// current row and PerRepo through it.
    TFrmPuImage(QWidget *owner, TFrmGnArchi *frmGnArchi);
    ~TFrmPuImage() override;
    Q_DISABLE_COPY(TFrmPuImage)

    /// Reads the picture of a local file (bounded in size). Returns false when it is no picture;
    /// the viewer then stays empty.
    bool CargarImagen(const QString &path);
    /// Picks a folder and saves the current row's file there as NOM_PRAR + EXT_ARCH. Throws what
    /// fetching the file throws.
    void Guardar();

    QLabel *ImgArchi() const { return m_image; }
    QPushButton *BtBtnGuardar() const { return m_save; }

    /// Files larger than this are not read as pictures (a hostile or damaged file).
    static constexpr qint64 kMaxImageBytes = 64 * 1024 * 1024;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPointer<TFrmGnArchi> m_form;
    QLabel *m_image;
    QPushButton *m_save;
};
