/*
 * An about dialog showing an application's title and file name, its client and server file dates
 * and versions, and the machine's total memory, memory in use and free disk space. PGn_Acercade
 * stores the strings. Each showEvent runs FormShow, which fills the labels from those strings and
 * a fresh MachineStatus, then centres the dialog on its screen. The status comes from the function
 * given to setMachineStatusSource when one is set, and otherwise from readMachineStatus. The
 * destructor clears the global FrmGnAcerc when it points at the dialog being destroyed.
 */
#include "components/controls/FrmAcercaRt.h"

#include "platform/core/FormatSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStorageInfo>
#include <QVBoxLayout>

#include <sys/sysinfo.h>

namespace Gn_acerc {

TFrmGnAcerc *FrmGnAcerc = nullptr;

namespace {

std::function<MachineStatus()> &statusSource()
{
    // Empty until setMachineStatusSource is called, and FormShow then reads the machine itself.
    static std::function<MachineStatus()> source;
    return source;
}

// "MemTotal:  16303428 kB" -> bytes; 0 when the line is missing.
quint64 meminfoBytes(const QByteArray &meminfo, const char *key)
{
    for (const QByteArray &line : meminfo.split('\n')) {
        if (!line.startsWith(key))
            continue;
        // The figure is the first word after the key. Its kB value is multiplied by 1024, and a
        // line without a number gives 0.
        const QList<QByteArray> parts = line.mid(qsizetype(qstrlen(key))).simplified().split(' ');
        bool ok = false;
        const quint64 kb = parts.value(0).toULongLong(&ok);
        return ok ? kb * 1024 : 0;
    }
    return 0;
}

QLabel *captionLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(QFont(QStringLiteral("Arial"), 8));
    return l;
}

QLabel *valueLabel(const char *name, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

MachineStatus readMachineStatus()
{
    MachineStatus st;
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    quint64 available = 0;
    if (meminfo.open(QIODevice::ReadOnly)) {
        // At most 64 KiB of the file are read.
        const QByteArray text = meminfo.read(64 * 1024);
        st.totalPhysicalBytes = meminfoBytes(text, "MemTotal:");
        available = meminfoBytes(text, "MemAvailable:");
    }
    // Without MemTotal, sysinfo supplies total RAM and counts free plus buffer memory as
    // available, both scaled by mem_unit.
    if (st.totalPhysicalBytes == 0) {
        struct sysinfo si {};
        if (sysinfo(&si) == 0) {
            st.totalPhysicalBytes = quint64(si.totalram) * si.mem_unit;
            available = (quint64(si.freeram) + si.bufferram) * si.mem_unit;
        }
    }
    // Used memory as a whole percentage: 16 GiB total with 4 GiB available gives 75. The check
    // keeps the unsigned subtraction from wrapping; if it fails, memoryLoad keeps its default.
    if (st.totalPhysicalBytes > 0 && available <= st.totalPhysicalBytes)
        st.memoryLoad = int((st.totalPhysicalBytes - available) * 100 / st.totalPhysicalBytes);
    const QStorageInfo storage(QDir::currentPath());
    // The free space is that of the volume holding the current directory, and a negative count
    // becomes 0.
    if (storage.isValid())
        st.freeDiskBytes = quint64(qMax<qint64>(storage.bytesAvailable(), 0));
    return st;
}

void setMachineStatusSource(std::function<MachineStatus()> source)
{
    statusSource() = std::move(source);
}

TFrmGnAcerc::TFrmGnAcerc(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmGnAcerc"));
    setWindowTitle(QStringLiteral("Acerca de BRISEL HCM"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(357, 424);

    auto *image = new QLabel(QStringLiteral("BRISEL HCM"), this);
    image->setObjectName(QStringLiteral("ImgBrisel"));
    image->setAlignment(Qt::AlignCenter);
    QFont imageFont(QStringLiteral("Arial"), 16);
    imageFont.setBold(true);
    image->setFont(imageFont);
    image->setMinimumHeight(90);

    LblCaption = valueLabel("LblCaption", this);
    lblArchivo = valueLabel("lblArchivo", this);
    LblFechaCliente = valueLabel("LblFechaCliente", this);
    LblFechaServidor = valueLabel("LblFechaServidor", this);
    nVersionCliente = valueLabel("nVersionCliente", this);
    nVersionServidor = valueLabel("nVersionServidor", this);
    LblMemoriaTotal = valueLabel("LblMemoriaTotal", this);
    LblMemoriaUsada = valueLabel("LblMemoriaUsada", this);
    lblLibre = valueLabel("lblLibre", this);
    lblArchivo->setWordWrap(true);

    auto *grid = new QGridLayout;
    int row = 0;
    // Each row has a right-aligned caption in column 0 and its value across columns 1 and 2.
    const auto addRow = [&](const QString &caption, QLabel *value) {
        grid->addWidget(captionLabel(caption, this), row, 0, Qt::AlignRight | Qt::AlignTop);
        grid->addWidget(value, row, 1, 1, 2);
        ++row;
    };
    addRow(QStringLiteral("Título:"), LblCaption);
    addRow(QStringLiteral("Nombre del Archivo:"), lblArchivo);
    addRow(QStringLiteral("Fecha Archivo Cliente:"), LblFechaCliente);
    addRow(QStringLiteral("Fecha Archivo Servidor:"), LblFechaServidor);
    addRow(QStringLiteral("Versión Cliente:"), nVersionCliente);
    addRow(QStringLiteral("Versión Servidor:"), nVersionServidor);
    // The memory block takes two rows: captions over columns 1 and 2, then the total and used
    // values beneath them.
    grid->addWidget(captionLabel(QStringLiteral("Memoria:"), this), row, 0, Qt::AlignRight);
    grid->addWidget(captionLabel(QStringLiteral("Memoria Sistema"), this), row, 1);
    grid->addWidget(captionLabel(QStringLiteral("Memoria Usada"), this), row, 2);
    ++row;
    grid->addWidget(LblMemoriaTotal, row, 1);
    grid->addWidget(LblMemoriaUsada, row, 2);
    ++row;
    addRow(QStringLiteral("Libre:"), lblLibre);

    OkButton = new QPushButton(QStringLiteral("&Cerrar"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    connect(OkButton, &QPushButton::clicked, this, [this] { OKButtonClick(OkButton); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(image);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(buttons);
}

TFrmGnAcerc::~TFrmGnAcerc()
{
    // Clears the global only while it still names this dialog.
    if (FrmGnAcerc == this)
        FrmGnAcerc = nullptr;
}

void TFrmGnAcerc::PGn_Acercade(const QString &pApplicationName, const QString &pFileName, const QString &pFechaCliente,
                               const QString &pVersionCliente, const QString &pFechaServidor, const QString &pVersionServidor)
{
    FApplicationName = pApplicationName;
    FFileName = pFileName;
    FFechaCliente = pFechaCliente;
    FVersionCliente = pVersionCliente;
    FFechaServidor = pFechaServidor;
    FVersionServidor = pVersionServidor;
}

QString TFrmGnAcerc::fileNameText(const QString &fileName) const
{
    return fileName.toLower();
}

void TFrmGnAcerc::FormShow(QObject *)
{
    // Read anew on each show, so reopening the dialog shows current figures.
    const MachineStatus st = statusSource() ? statusSource()() : readMachineStatus();
    // Bytes / 1024 gives KB here; the free disk below divides twice for MB.
    LblMemoriaTotal->setText(brisel::FormatFloat(QStringLiteral("#,###"), double(st.totalPhysicalBytes) / 1024)
                             + QStringLiteral(" KB"));
    LblMemoriaUsada->setText(QString::asprintf("%d %%", st.memoryLoad));
    lblLibre->setText(brisel::FormatFloat(QStringLiteral("#,#"), double(st.freeDiskBytes) / 1024 / 1024)
                      + QStringLiteral(" MB libres"));

    // The title is the text after the application name's last '-', trimmed, so "Suite - Payroll"
    // gives "Payroll". Without a file name the caption keeps its old text, and the file row shows
    // this executable's path in lower case.
    if (!FFileName.isEmpty()) {
        QString title = FApplicationName;
        const qsizetype dash = title.lastIndexOf(QLatin1Char('-'));
        if (dash >= 0)
            title = title.mid(dash + 1);
        LblCaption->setText(title.trimmed());
        lblArchivo->setText(fileNameText(FFileName));
    } else {
        lblArchivo->setText(QCoreApplication::applicationFilePath().toLower());
    }
    LblFechaCliente->setText(FFechaCliente);
    LblFechaServidor->setText(FFechaServidor);
    nVersionCliente->setText(FVersionCliente);
    nVersionServidor->setText(FVersionServidor);
}

void TFrmGnAcerc::OKButtonClick(QObject *)
{
    close();
}

void TFrmGnAcerc::showEvent(QShowEvent *event)
{
    // Labels are filled before the dialog appears. Its fixed 357 x 424 size is then centred on the
    // screen's available area.
    FormShow(this);
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    QDialog::showEvent(event);
}

} // namespace Gn_acerc
