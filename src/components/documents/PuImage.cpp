/*
 * A dialog that shows one picture in a fixed 595×585 label, with a button that saves the current
 * row's file to a local folder. The caller loads the picture with CargarImagen. It rejects files
 * that are too large, too many pixels or not decodable, and leaves the label empty when it does.
 * The Saving callbacks given at construction decide whether the button is enabled, which name the
 * file gets and how its bytes are written. Guardar runs from the button's slot, which turns an
 * Exception into an error box and ignores Abort.
 */
#include "components/documents/PuImage.h"

#include "components/documents/FileChoosers.h"
#include "components/documents/WorkFolders.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ProductFolders.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

using namespace brisel;

TFrmPuImage::TFrmPuImage(QWidget *owner, Saving saving)
    : QDialog(owner), m_saving(std::move(saving))
{
    setObjectName(QStringLiteral("FrmPuImage"));
    setWindowTitle(QStringLiteral("Visualizador Imagenes"));
    m_image = new QLabel(this);
    m_image->setObjectName(QStringLiteral("ImgArchi"));
    m_image->setFixedSize(595, 585);
    m_image->setAlignment(Qt::AlignCenter);
    // With scaled contents the pixmap is stretched to fill the whole fixed label, so pictures of
    // any aspect ratio are drawn at 595×585.
    m_image->setScaledContents(true);
    m_save = new QPushButton(QStringLiteral("&Guardar Imagen Equipo Local"), this);
    m_save->setObjectName(QStringLiteral("BtBtnGuardar"));
    m_save->setToolTip(QStringLiteral("Cargue de Archivos"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_image);
    layout->addWidget(m_save, 0, Qt::AlignRight);
    // Abort is swallowed silently and an Exception becomes an error box titled with the window
    // title; any other exception type leaves the slot unhandled.
    connect(m_save, &QPushButton::clicked, this, [this] {
        try {
            Guardar();
        } catch (const Abort &) {
        } catch (const Exception &e) {
            MessageBox(e.message(), windowTitle(), MB_OK | MB_ICONERROR);
        }
    });
    // Whether saving is allowed is evaluated here and again on every show, because the answer from
    // the callback can change between showings of the same dialog.
    m_save->setEnabled(m_saving.allowed());
}

TFrmPuImage::~TFrmPuImage() = default;

void TFrmPuImage::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_save->setEnabled(m_saving.allowed());
}

bool TFrmPuImage::CargarImagen(const QString &path)
{
    // Clearing first means that every early return below leaves the viewer empty rather than
    // showing the previous picture.
    m_image->clear();
    // QFileInfo reports size 0 for a missing file, so a missing file passes this check and then
    // fails at read().
    if (QFileInfo(path).size() > kMaxImageBytes)
        return false;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // A picture that claims more pixels than a screen could ever show is not decoded.
    const QSize size = reader.size();
    // The product is computed in 64 bits because width times height can exceed int. For example,
    // 50000×50000 is 2.5 billion, while a 12000×9000 picture gives 108 million, which is over the
    // limit and is rejected.
    if (size.isValid() && qint64(size.width()) * size.height() > 100'000'000)
        return false;
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    m_image->setPixmap(QPixmap::fromImage(image));
    return true;
}

void TFrmPuImage::Guardar()
{
    // Checked again here because Guardar is public and can be called without going through the
    // enabled button.
    if (!m_saving.allowed())
        return;
    const QString name = m_saving.fileName();
    if (name.isEmpty())
        return;
    // Starts the folder chooser in the product work folder only when that path is an existing
    // directory; otherwise an empty start is passed.
    const QString start = QFileInfo(productWorkFolder()).isDir() ? productWorkFolder() : QString();
    const QString folder = documents::chooseFolder(this, QStringLiteral("Seleccionar Directorio Destino"), start);
    if (folder.isEmpty())
        return;
    const QString target = confinedPath(folder, name);
    // An empty confined path is reported as an invalid file name, and the button's slot shows it
    // in a message box.
    if (target.isEmpty())
        throw Exception(QStringLiteral("El nombre del archivo \"%1\" no es válido.").arg(name));
    // When the target already exists, any answer other than Yes leaves the file untouched and
    // returns without saving.
    if (QFileInfo::exists(target)
        && MessageDlg(QStringLiteral("El archivo seleccionado ya fue descargado. Desea sobreescribirlo en caso Afirmativo se sobreescribira el archivo del "
                                     "equipo de lo contrario no se realizara ninguna operación."),
                      DialogType::Confirmation, BtnYes | BtnNo)
               != DialogResult::Yes)
        return;
    // Anything saveTo throws propagates to the button's slot.
    m_saving.saveTo(target);
}
