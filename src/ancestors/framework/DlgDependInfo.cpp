/*
 * Shows a dialog listing the program's packages that can be found, each with its file name,
 * folder, version and date, in a grid over an in-memory dataset. The names are the fixed system
 * packages followed by the list in the LIBRERIAS/Paquetes key of the texts ini file. Every showing
 * calls FormShow, which empties the dataset and adds one row per library that findLibrary locates,
 * reading its version through GetEXEVersionData. The helpers save and load a dataset as an XML
 * data packet; InicCds uses them only when asked to persist.
 */
#include "ancestors/framework/DlgDependInfo.h"

#include "ancestors/framework/VersionInfo.h"
#include "platform/core/Exceptions.h"
#include "platform/core/IniFile.h"
#include "platform/core/ProductFolders.h"
#include "platform/core/VersionInfo.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSetModel.h"
#include "platform/data/DataSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QSaveFile>
#include <QTableView>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

using brisel::ClientDataSet;
using brisel::Field;
using brisel::FieldType;

namespace {

// One grid column: the field name, the display label in UTF-8, the field size and the section
// width in pixels.
struct Column {
    const char *name;
    const char *label;
    int size;
    int width;
};

// This order is the dataset's field order and therefore the grid's column order; applyColumnWidths
// sizes section i from entry i.
const Column kColumns[] = {
    {"LIB_NOMB", "Nombre", 255, 140},
    {"LIB_FILE", "Ruta", 1024, 205},
    {"LIB_VERS", "Versión", 80, 78},
    {"LIB_FECH", "Fecha", 80, 147},
};

const char *const kSystemPackages[] = {
    "BriselComponentsDsg", "BriselComponentsRt", "BriselGnNorma", "BriselGnNrmse", "BriselGnProce",
};
// Comma-separated, like the ini value; used when the key is absent.
const char kDefaultSiblings[] = "BriselGnPse50,BriselParaRep";

// A dataset kept in a file in the platform's XML data-packet form: the field list, then one ROW per
// record with the values as attributes.
QString packetType(FieldType t)
{
    // Word maps to i2 here. Types not listed, memo and binary included, are written as string.
    switch (t) {
    case FieldType::SmallInt: case FieldType::ShortInt: case FieldType::Byte: case FieldType::Word: return QStringLiteral("i2");
    case FieldType::Integer: case FieldType::AutoInc: case FieldType::LongWord: return QStringLiteral("i4");
    case FieldType::LargeInt: return QStringLiteral("i8");
    case FieldType::Float: case FieldType::Single: case FieldType::Currency: case FieldType::BCD:
    case FieldType::FMTBcd: case FieldType::Extended: return QStringLiteral("r8");
    case FieldType::Boolean: return QStringLiteral("boolean");
    case FieldType::Date: return QStringLiteral("date");
    case FieldType::Time: return QStringLiteral("time");
    case FieldType::DateTime: case FieldType::TimeStamp: return QStringLiteral("dateTime");
    default: return QStringLiteral("string");
    }
}

// TRUE in any case gives true and any other text gives false. A date or time that does not match
// its format gives an invalid value. All other types are passed to the field as text.
QVariant fromPacketValue(FieldType t, const QString &text)
{
    switch (t) {
    case FieldType::Boolean: return text.compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0;
    case FieldType::Date: return QDate::fromString(text, QStringLiteral("yyyyMMdd"));
    case FieldType::Time: return QTime::fromString(text, QStringLiteral("HH:mm:sszzz"));
    case FieldType::DateTime: case FieldType::TimeStamp:
        return QDateTime::fromString(text, QStringLiteral("yyyyMMdd'T'HH:mm:sszzz"));
    default: return text;
    }
}

// The file of an empty dataset: its fields and no rows.
void saveEmptyPacket(const ClientDataSet &cds, const QString &fileName)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw brisel::IOError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    QXmlStreamWriter xml(&file);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("DATAPACKET"));
    xml.writeAttribute(QStringLiteral("Version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("METADATA"));
    xml.writeStartElement(QStringLiteral("FIELDS"));
    for (const Field *f : cds.fields()) {
        // Only fields of data kind are listed.
        if (f->fieldKind() != brisel::FieldKind::Data)
            continue;
        xml.writeEmptyElement(QStringLiteral("FIELD"));
        xml.writeAttribute(QStringLiteral("attrname"), f->fieldName());
        xml.writeAttribute(QStringLiteral("fieldtype"), packetType(f->dataType()));
        if (packetType(f->dataType()) == QLatin1String("string"))
            xml.writeAttribute(QStringLiteral("WIDTH"), QString::number(f->size()));
    }
    xml.writeEndElement(); // FIELDS
    xml.writeEmptyElement(QStringLiteral("PARAMS"));
    xml.writeEndElement(); // METADATA
    xml.writeEmptyElement(QStringLiteral("ROWDATA"));
    xml.writeEndElement(); // DATAPACKET
    xml.writeEndDocument();
    if (xml.hasError() || !file.commit())
        throw brisel::IOError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
}

void loadPacket(ClientDataSet &cds, const QString &fileName)
{
    // Appends one record for each ROW element found anywhere in the file and sets each data field
    // whose name matches an attribute. Attributes with no matching field are ignored, and fields
    // with no attribute are not set.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw brisel::IOError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("ROW"))
            continue;
        cds.append();
        for (const QXmlStreamAttribute &a : xml.attributes()) {
            if (Field *f = cds.findField(a.name().toString()); f && f->fieldKind() == brisel::FieldKind::Data)
                f->setValue(fromPacketValue(f->dataType(), a.value().toString()));
        }
        cds.post();
    }
    // On malformed XML, a record still being edited is cancelled and the error is reported through
    // databaseError. Rows posted before the error stay in the dataset.
    if (xml.hasError()) {
        if (cds.inEditMode())
            cds.cancel();
        cds.databaseError(QStringLiteral("%1: %2").arg(fileName, xml.errorString()));
    }
    cds.first();
}

} // namespace

// Builds the dataset, its data source, the grid's model and the layout before FormCreate, which
// works on the dataset and the model.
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
    // Each column becomes a String field of its size, and its label is what the grid shows as the
    // header.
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
    m_dbgMain->setModel(m_model);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_dbgMain);

    FormCreate(this);
}

TDlgDependInfo::~TDlgDependInfo() = default;

// The system packages always come first, followed by the ini's names, each trimmed, with empty
// entries skipped and duplicates kept. For example, the value " A, ,B" adds A and B after the five
// system names.
QStringList TDlgDependInfo::PackageNames()
{
    QStringList names;
    for (const char *p : kSystemPackages)
        names << QString::fromLatin1(p);
    const brisel::IniFile ini(brisel::textosIniPath());
    const QString siblings = ini.readString(QStringLiteral("LIBRERIAS"), QStringLiteral("Paquetes"),
                                            QString::fromLatin1(kDefaultSiblings));
    for (const QString &s : siblings.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!s.trimmed().isEmpty())
            names << s.trimmed();
    return names;
}

QString TDlgDependInfo::PackageFileName(const QString &packageName)
{
    // For example, BriselGnNorma gives libBriselGnNorma.so.
    return QStringLiteral("lib%1.so").arg(packageName);
}

// A library that is not found returns an empty TDependInfo, and its empty Ruta tells the caller to
// skip it. Ruta ends with the native separator. If the version block cannot be read, Version and
// Fecha stay empty.
TDependInfo TDlgDependInfo::getLibraryInfo(const QString &fileName)
{
    TDependInfo info;
    const QString path = brisel::findLibrary(fileName);
    if (path.isEmpty())
        return info;
    info.FileName = fileName;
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

void TDlgDependInfo::MostrarInfoDependencias()
{
    ClientDataSet &cds = *m_cdsMain;
    // Emptied first so that each showing lists the packages afresh instead of piling up rows.
    cds.emptyDataSet();
    const QStringList names = PackageNames();
    for (const QString &name : names) {
        const TDependInfo info = getLibraryInfo(PackageFileName(name));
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
    cds.first();
}

// Closes the dataset, clears its field definitions and recreates it empty. With persist, the
// records come from fileName or, when that is blank, from <program>_<object name>.xml beside the
// executable; for example, cdsMain under a program named brisel uses brisel_cdsMain.xml. A missing
// file is first created holding the fields and no rows.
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
        file = program.absolutePath() + QLatin1Char('/') + program.completeBaseName() + QLatin1Char('_')
            + cds.objectName() + QStringLiteral(".xml");
    }
    if (!QFileInfo::exists(file))
        saveEmptyPacket(cds, file);
    loadPacket(cds, file);
}

void TDlgDependInfo::FormCreate(QObject *)
{
    // Without persist the dataset stays empty and no file is read or written.
    InicCds(*m_cdsMain, false, QString());
    applyColumnWidths();
}

void TDlgDependInfo::FormShow(QObject *)
{
    MostrarInfoDependencias();
    applyColumnWidths();
}

// FormShow runs before the base class shows the dialog, so the rows are refilled at every showing,
// not only the first.
void TDlgDependInfo::showEvent(QShowEvent *event)
{
    FormShow(this);
    QDialog::showEvent(event);
}

void TDlgDependInfo::applyColumnWidths()
{
    // Stops at the shorter of the column table and the model's column count, so a model with fewer
    // columns is never overrun.
    for (int i = 0; i < int(std::size(kColumns)) && i < m_model->columnCount(); ++i)
        m_dbgMain->horizontalHeader()->resizeSection(i, kColumns[i].width);
}
