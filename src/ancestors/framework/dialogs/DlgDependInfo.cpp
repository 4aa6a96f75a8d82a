/*
 * Lists, in a read-only grid, where each package of the suite is found on this machine, with its
 * file version and date. The constructor builds an in-memory dataset with four string fields, a
 * data source over it, a model over the source, and a table view. FormCreate then empties the
 * dataset. At each showing, FormShow takes the names from PackageNames and turns each into a file
 * name. It looks each file up with getLibraryInfo, appends one row per package that has a folder,
 * and then sets the column widths again.
 */
#include "ancestors/framework/dialogs/DlgDependInfo.h"

#include "ancestors/framework/dialogs/VersionInfo.h"
#include "platform/core/Exceptions.h"
#include "platform/core/IniFile.h"
#include "platform/core/ProductFolders.h"
#include "platform/core/VersionInfo.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataPacketFile.h"
#include "platform/data/DataSetModel.h"
#include "platform/data/DataSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QTableView>
#include <QVBoxLayout>

using brisel::ClientDataSet;
using brisel::Field;
using brisel::FieldType;

namespace {

// One grid column: the dataset field name, its display label, the field size in characters, and
// the pixel width that applyColumnWidths gives it.
struct Column {
    const char *name;
    const char *label;
    int size;
    int width;
};

// The order here is the order of the dataset's fields and of the grid's columns, so index i in
// applyColumnWidths and kGrowingColumns means entry i.
const Column kColumns[] = {
    {"LIB_NOMB", "Nombre", 255, 140},
    {"LIB_FILE", "Ruta", 1024, 205},
    {"LIB_VERS", "Versión", 80, 78},
    {"LIB_FECH", "Fecha", 80, 147},
};

// Always listed first by PackageNames, before anything read from textos.ini.
const char *const kSystemPackages[] = {
    "BriselComponentsDsg", "BriselComponentsRt", "BriselGnNorma", "BriselGnNrmse", "BriselGnProce",
};
// The default PackageNames passes to the ini read when asking for the sibling list.
const char kDefaultSiblings[] = "BriselGnPse50,BriselParaRep";
// The columns that grow to their widest text: a library's name and its folder.
const int kGrowingColumns[] = {0, 1};

/// The grid's rows, each cell with its whole text as tooltip.
class WholeTextTips : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // Answers a tooltip request with the cell's display text, so a name or folder cut off by its
    // column can be read whole on hover. Other roles pass through unchanged.
    QVariant data(const QModelIndex &index, int role) const override
    {
        return QIdentityProxyModel::data(index, role == Qt::ToolTipRole ? int(Qt::DisplayRole) : role);
    }
};

} // namespace

// The model needs the source and the source needs the dataset, so they are built in that order.
// FormCreate runs last, because applyColumnWidths needs the grid and the model to exist.
TDlgDependInfo::TDlgDependInfo(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("DlgDependInfo"));
    setWindowTitle(QStringLiteral("Librerías Vinculadas"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    resize(613, 160);
    setMinimumSize(613, 160); // the client area of the smallest window

    m_cdsMain = new ClientDataSet(this);
    m_cdsMain->setObjectName(QStringLiteral("cdsMain"));
    // One string field per kColumns entry, in array order, so field index and column index agree.
    for (const Column &c : kColumns)
        m_cdsMain->addField(QString::fromLatin1(c.name), FieldType::String, c.size)
            ->setDisplayLabel(QString::fromUtf8(c.label));
    m_dtsMain = new brisel::DataSource(this);
    m_dtsMain->setObjectName(QStringLiteral("DtsMain"));
    m_dtsMain->setDataSet(m_cdsMain);

    m_dbgMain = new QTableView(this);
    m_dbgMain->setObjectName(QStringLiteral("DbgMain"));
    m_dbgMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_dbgMain->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_model = new brisel::DataSetModel(m_dtsMain, this);
    // The identity proxy keeps the model's rows and columns as they are, so column indexes on the
    // grid match the dataset's field order.
    auto *tips = new WholeTextTips(this);
    tips->setSourceModel(m_model);
    m_dbgMain->setModel(tips);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_dbgMain);

    FormCreate(this);
}

TDlgDependInfo::~TDlgDependInfo() = default;

// Example: an ini value of "A, ,B" gives the five system names, then "A" and "B". Duplicates are
// kept, so a package named twice gets two rows.
QStringList TDlgDependInfo::PackageNames()
{
    QStringList names;
    for (const char *p : kSystemPackages)
        names << QString::fromLatin1(p);
    const brisel::IniFile ini(brisel::textosIniPath());
    const QString siblings = ini.readString(QStringLiteral("LIBRERIAS"), QStringLiteral("Paquetes"),
                                            QString::fromLatin1(kDefaultSiblings));
    // SkipEmptyParts drops ",," gaps. The trimmed check also drops entries made only of spaces.
    for (const QString &s : siblings.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!s.trimmed().isEmpty())
            names << s.trimmed();
    return names;
}

QString TDlgDependInfo::PackageFileName(const QString &packageName)
{
    // Example: "BriselGnNorma" becomes "libBriselGnNorma.so".
    return QStringLiteral("lib%1.so").arg(packageName);
}

TDependInfo TDlgDependInfo::getLibraryInfo(const QString &fileName)
{
    TDependInfo info;
    const QString path = brisel::findLibrary(fileName);
    // A library the lookup cannot find returns with every field empty, which
    // MostrarInfoDependencias takes as a package to skip.
    if (path.isEmpty())
        return info;
    info.FileName = fileName;
    // Only the folder is kept, with native separators and one separator appended. The bare file
    // name goes in FileName.
    info.Ruta = QDir::toNativeSeparators(QFileInfo(path).absolutePath()) + QDir::separator();
    try {
        const TEXEVersionData data = GetEXEVersionData(path);
        info.Version = data.FileVersion;
        info.Fecha = data.DateModified;
    } catch (const brisel::Exception &) {
        // No version information: the row keeps its name and folder.
    }
    return info;
}

// The dataset is emptied first, so each call rebuilds the rows from scratch. Packages with a blank
// folder are skipped, so there can be fewer rows than names.
void TDlgDependInfo::MostrarInfoDependencias()
{
    ClientDataSet &cds = *m_cdsMain;
    cds.emptyDataSet();
    const QStringList names = PackageNames();
    for (const QString &name : names) {
        const TDependInfo info = getLibraryInfo(PackageFileName(name));
        // Ruta is blank only when getLibraryInfo found nothing, since a found path always gets a
        // separator appended.
        if (info.Ruta.trimmed().isEmpty())
            continue;
        if (cds.inEditMode())
            cds.cancel();
        cds.append();
        cds.fieldByName(QStringLiteral("LIB_NOMB"))->setValue(info.FileName);
        cds.fieldByName(QStringLiteral("LIB_FILE"))->setValue(info.Ruta);
        cds.fieldByName(QStringLiteral("LIB_VERS"))->setValue(info.Version);
        cds.fieldByName(QStringLiteral("LIB_FECH"))->setValue(info.Fecha);
        cds.post();
    }
    // Leaves the cursor on the first row, so the grid opens at the top.
    cds.first();
}

void TDlgDependInfo::InicCds(ClientDataSet &cds, bool persist, const QString &fileName)
{
    if (cds.active())
        cds.close();
    cds.fieldDefs().clear();
    cds.createDataSet();
    cds.emptyDataSet();
    if (!persist)
        return;
    QString file = fileName;
    if (file.trimmed().isEmpty()) {
        const QFileInfo program(QCoreApplication::applicationFilePath());
        // Example: a program /opt/app/nomina with a dataset named cdsMain uses
        // /opt/app/nomina_cdsMain.xml.
        file = program.absolutePath() + QLatin1Char('/') + program.completeBaseName() + QLatin1Char('_')
            + cds.objectName() + QStringLiteral(".xml");
    }
    // Writing the empty dataset first means the load below finds a file on the first run too.
    if (!QFileInfo::exists(file))
        brisel::saveToFile(cds, file);
    brisel::loadFromFile(cds, file);
}

// Runs once, from the constructor. The dataset starts empty and unsaved, and the grid gets its
// widths before any row exists.
void TDlgDependInfo::FormCreate(QObject *)
{
    InicCds(*m_cdsMain, false, QString());
    applyColumnWidths();
}

// Runs at every showing, so the rows reflect the libraries found at that moment. Widths are
// applied again because the growing columns depend on the new text.
void TDlgDependInfo::FormShow(QObject *)
{
    MostrarInfoDependencias();
    applyColumnWidths();
}

void TDlgDependInfo::showEvent(QShowEvent *event)
{
    // The rows are filled before the base class shows the window, so it appears with its data.
    FormShow(this);
    QDialog::showEvent(event);
}

// Example: a folder column of 205 whose longest text needs 320 becomes 320, while one whose text
// needs 90 stays at 205.
void TDlgDependInfo::applyColumnWidths()
{
    QHeaderView *header = m_dbgMain->horizontalHeader();
    // Bounded by the model's column count as well, so a model with fewer columns is never indexed
    // past its end.
    for (int i = 0; i < int(std::size(kColumns)) && i < m_model->columnCount(); ++i)
        header->resizeSection(i, kColumns[i].width);
    // A long library name or folder shows whole: its column grows to the widest text, never below its
    // width; the grid scrolls sideways when the columns outgrow the window.
    for (int i : kGrowingColumns) {
        if (i >= m_model->columnCount())
            continue;
        m_dbgMain->resizeColumnToContents(i);
        header->resizeSection(i, qMax(kColumns[i].width, header->sectionSize(i)));
    }
}
