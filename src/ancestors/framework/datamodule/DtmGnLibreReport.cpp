/*
 * Builds a report of error lines, then prepares or shows it. design lays out one page: a page
 * header, then a band of server errors from QryGnDloge and a band of client errors from
 * CdsRptErrores, each printing TXT_ERRO in a memo that grows with its text. withReport builds a
 * fresh Report for each call and adds the company line only when QryGnEmpre is open and has
 * NOM_EMPR. It registers adapters for the three datasets, answers report variables through the
 * caller's GetValue and hands the report to prepare or show, all within that one call.
 */
#include "ancestors/framework/datamodule/DtmGnLibreReport.h"

#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportModel.h"
#include "platform/report/ReportPreview.h"

using namespace brisel::report;

namespace {

/// The rows of an error list as the report prints them: the line format's bold tags are markup of
/// the former engine, not text.
class ErrorLines : public DataSetSource {
public:
    using DataSetSource::DataSetSource;
    QVariant value(const QString &field) const override
    {
        // Only string values lose their <b> and </b> tags, matched in any case.
        QVariant v = DataSetSource::value(field);
        if (v.metaType().id() == QMetaType::QString) {
            QString t = v.toString();
            t.remove(QLatin1String("<b>"), Qt::CaseInsensitive);
            t.remove(QLatin1String("</b>"), Qt::CaseInsensitive);
            v = t;
        }
        return v;
    }
};

ReportObject memo(const char *name, const QString &text, double top, double height, double width)
{
    ReportObject o;
    o.name = QLatin1String(name);
    o.text = text;
    o.top = top;
    o.height = height;
    o.width = width;
    o.fontSize = 9;
    return o;
}

ReportObject line(const char *name, const char *dataSet, double width)
{
    ReportObject o = memo(name, QString(), 0, 18, width);
    o.dataSet = QLatin1String(dataSet);
    o.dataField = QStringLiteral("TXT_ERRO");
    // ActualHeight lets the line grow past its height of 18 to fit long error text.
    o.stretch = StretchMode::ActualHeight;
    return o;
}

/// The page header: the title, the company when there is one, program and user, then the
/// definition line and the page number.
Band pageHeader(double width, bool withCompany)
{
    Band header;
    header.kind = BandKind::PageHeader;
    header.name = QStringLiteral("Encabezado");
    ReportObject title = memo("Titulo", QStringLiteral("[gStTituloReporte]"), 0, 24, width);
    title.fontSize = 14;
    title.bold = true;
    title.hAlign = HAlign::Center;
    header.objects << title;
    // Without a company, program and user sit at 26, definition and page at 46, and the band is 70
    // high. With a company, each row moves down 20 and the band is 90 high.
    double top = 26;
    if (withCompany) {
        ReportObject company = memo("Empresa", QString(), top, 18, width);
        company.dataSet = QStringLiteral("QryGnEmpre");
        company.dataField = QStringLiteral("NOM_EMPR");
        company.hAlign = HAlign::Center;
        header.objects << company;
        top += 20;
    }
    header.objects << memo("Programa", QStringLiteral("Programa: [gStNomProg]"), top, 18, width / 2)
                   << memo("Usuario", QStringLiteral("Usuario: [gStCodUsua]"), top, 18, width / 2);
    // last() is the user memo just added, which this moves to the right half.
    header.objects.last().left = width / 2;
    top += 20;
    ReportObject definition = memo("Definicion", QStringLiteral("[gStRptDefinicion]"), top, 18, width * 3 / 4);
    ReportObject pageNo = memo("Pagina", QStringLiteral("Página [PAGE#]"), top, 18, width / 4);
    pageNo.left = width * 3 / 4;
    pageNo.hAlign = HAlign::Right;
    header.objects << definition << pageNo;
    header.height = top + 24;
    header.width = width;
    return header;
}

/// A data band of one error line per row of a dataset, growing with its text.
Band lineBand(const char *name, const char *dataSet, const char *object, double width)
{
    Band band;
    band.kind = BandKind::MasterData;
    band.name = QLatin1String(name);
    band.dataSet = QLatin1String(dataSet);
    band.height = 18;
    band.width = width;
    band.stretch = true;
    band.objects << line(object, dataSet, width);
    return band;
}

/// Whoever holds the datasets keeps them; the adapters leave the report before they go.
struct Registered {
    Report &report;
    QStringList names;
    ~Registered()
    {
        for (const QString &n : names)
            report.unregisterDataSet(n);
    }
};

} // namespace

namespace errorreport {

void design(Report &report, bool withCompany)
{
    report.clear();
    report.name = QStringLiteral("RptErrores");
    Page page;
    page.name = QStringLiteral("Page1");
    const double width = page.printableWidth();
    page.bands << pageHeader(width, withCompany) << lineBand("ErroresServidor", "QryGnDloge", "TxtErro", width)
               << lineBand("ErroresCliente", "CdsRptErrores", "TxtErroCli", width);
    report.pages << page;
    // The variables are declared empty; their values arrive at run time through onGetValue.
    report.dataSetNames = {QStringLiteral("CdsRptErrores"), QStringLiteral("QryGnDloge"), QStringLiteral("QryGnEmpre")};
    for (const char *name : {"gStTituloReporte", "gStNomProg", "gStCodUsua", "gStRptDefinicion"})
        report.variables << Variable{QStringLiteral("Errores"), QLatin1String(name), QString()};
}

namespace {

template <typename Use>
auto withReport(const TErrorReportData &data, Use use)
{
    Report report;
    const bool withCompany = data.QryGnEmpre && data.QryGnEmpre->active() && data.QryGnEmpre->findField(QStringLiteral("NOM_EMPR"));
    design(report, withCompany);
    ErrorLines server(data.QryGnDloge), client(data.CdsRptErrores);
    DataSetSource company(data.QryGnEmpre);
    // Declared after the adapters, registered is destroyed first, so the datasets leave the report
    // while the adapters still exist.
    Registered registered{report, {}};
    report.registerDataSet(QStringLiteral("QryGnDloge"), &server);
    report.registerDataSet(QStringLiteral("CdsRptErrores"), &client);
    report.registerDataSet(QStringLiteral("QryGnEmpre"), &company);
    registered.names = report.dataSetNames;
    // Capturing data by reference works because the report lives only inside this call. With no
    // callback, or a value left invalid, the lambda returns false and sets nothing.
    report.onGetValue = [&data](const QString &name, QVariant &value) {
        if (!data.GetValue)
            return false;
        QVariant v;
        data.GetValue(name, v);
        if (!v.isValid())
            return false;
        value = v;
        return true;
    };
    return use(report);
}

} // namespace

PreparedReport prepare(const TErrorReportData &data)
{
    return withReport(data, [](Report &report) { return prepareReport(report); });
}

void show(const TErrorReportData &data)
{
    withReport(data, [](Report &report) { return showReport(report); });
}

} // namespace errorreport
