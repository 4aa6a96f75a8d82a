#pragma once
// Shared pieces of the report tests: an in-memory dataset of people, a list report over it in the
// shape the user-report forms generate, and a query component over in-memory rows.
#include "platform/data/ClientDataSet.h"
#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportModel.h"
#include "platform/report/ReportRegistry.h"
#include "platform/report/ReportXml.h"

#include <QProcess>
#include <QStandardPaths>
#include <memory>

namespace brisel::report::test {

/// NOMBRE, VALOR, FECHA; rows "Persona 001".. with VALOR = n * 1.5 and FECHA 2024-01-n.
inline std::unique_ptr<ClientDataSet> people(int count)
{
    auto ds = std::make_unique<ClientDataSet>();
    ds->setObjectName(QStringLiteral("CdsPersonas"));
    ds->fieldDefs().add(QStringLiteral("NOMBRE"), FieldType::String, 60);
    ds->fieldDefs().add(QStringLiteral("VALOR"), FieldType::Float);
    ds->fieldDefs().add(QStringLiteral("FECHA"), FieldType::Date);
    ds->createDataSet();
    ds->setLogChanges(false);
    for (int i = 1; i <= count; ++i)
        ds->appendRecord({QStringLiteral("Persona %1").arg(i, 3, 10, QLatin1Char('0')), i * 1.5, QDate(2024, 1, 1).addDays(i - 1)});
    ds->first();
    return ds;
}

inline ReportObject memo(const QString &name, double left, double top, double width, double height, const QString &text)
{
    ReportObject o;
    o.kind = ObjectKind::Memo;
    o.name = name;
    o.left = left;
    o.top = top;
    o.width = width;
    o.height = height;
    o.text = text;
    o.fontSize = 8;
    return o;
}

/// Letter paper, 10 mm margins: a page header with the page number, a header with a caption and a
/// data band over "QryDatos" with the name.
inline void listReport(Report &r)
{
    Page p;
    p.name = QStringLiteral("Page1");
    p.paperWidth = 215.9;
    p.paperHeight = 279.4;
    Band ph;
    ph.kind = BandKind::PageHeader;
    ph.name = QStringLiteral("PageHeader1");
    ph.height = 30;
    ph.width = p.printableWidth();
    ph.objects << memo(QStringLiteral("MemoPagina"), 500, 0, 200, 16, QStringLiteral("Página: [PAGE#]"));
    Band h;
    h.kind = BandKind::Header;
    h.name = QStringLiteral("Header1");
    h.height = 15.11812;
    h.width = p.printableWidth();
    h.objects << memo(QStringLiteral("MemoTitulo"), 0, 0, 300, 15.11812, QStringLiteral("Nombre del empleado"));
    Band d;
    d.kind = BandKind::MasterData;
    d.name = QStringLiteral("MasterData1");
    d.dataSet = QStringLiteral("QryDatos");
    d.height = 15.11812;
    d.width = p.printableWidth();
    ReportObject m = memo(QStringLiteral("MemoNombre"), 0, 0, 300, 15.11812, {});
    m.dataSet = QStringLiteral("QryDatos");
    m.dataField = QStringLiteral("NOMBRE");
    d.objects << m;
    p.bands << ph << h << d;
    r.pages << p;
    r.dataSetNames << QStringLiteral("QryDatos");
}

/// A query component over in-memory rows (the engine's own tests have no server).
class MemoryQuery : public ReportQuery {
public:
    MemoryQuery() { m_source.setDataSet(rows.get()); }
    QString className() const override { return QStringLiteral("TMemoryQuery"); }
    bool active() const override { return rows->active(); }
    void setActive(bool on) override { on ? (void)0 : rows->close(); }
    ReportDataSource *dataSource() override { return &m_source; }
    std::unique_ptr<ClientDataSet> rows = people(3);

private:
    DataSetSource m_source;
};

struct MemoryQueryType {
    MemoryQueryType()
    {
        registerObjectType({QStringLiteral("TMemoryQuery"), QStringLiteral("consulta en memoria"), {},
                            [] { return std::unique_ptr<ReportComponent>(new MemoryQuery); }});
    }
    ~MemoryQueryType() { unregisterObjectType(QStringLiteral("TMemoryQuery")); }
};

/// Runs a poppler tool; empty output when it is not installed.
inline QByteArray runTool(const QString &tool, const QStringList &args, bool *found = nullptr)
{
    const QString exe = QStandardPaths::findExecutable(tool);
    if (found)
        *found = !exe.isEmpty();
    if (exe.isEmpty())
        return {};
    QProcess p;
    p.start(exe, args);
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

} // namespace brisel::report::test
