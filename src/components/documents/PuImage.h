#pragma once
// The image viewer of the employee-file attachments ("Visualizador Imagenes"): shows a picture and
// saves the stored file to a folder of the local computer, asking before it replaces a file there.
// Saving is allowed unless the files form says PerRepo "N". The form hands the viewer what saving
// needs, so the viewer does not depend on the form.
#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

class TFrmPuImage : public QDialog {
    Q_OBJECT
public:
    /// What saving needs from the files form that shows the viewer; the form keeps these safe to call
    /// after it is gone. `allowed`: whether the user may save (PerRepo is not "N"); `fileName`: the
    /// name the current row's file is saved under (empty: nothing to save); `saveTo`: writes that file
    /// to a path, throwing what fetching the file throws.
    struct Saving {
        std::function<bool()> allowed;
        std::function<QString()> fileName;
        std::function<void(const QString &target)> saveTo;
    };

    TFrmPuImage(QWidget *owner, Saving saving);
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
    Saving m_saving;
    QLabel *m_image;
    QPushButton *m_save;
};
