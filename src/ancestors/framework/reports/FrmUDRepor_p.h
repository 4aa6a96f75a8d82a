#pragma once
// What the three user-report forms share: the statements of GN_DREPO and of the company row, the
// report values and the amount-in-words function, the preview's look, and the server's clock.
#include "platform/report/ReportModel.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace brisel {
class ClientDataSet;
class DataSet;
}

namespace udrepor {

/// The fixed text every stored design carries in RUT_DREP.
inline QString rutaPlantilla() { return QStringLiteral("PLANTILLA DINAMICA FASTREPORTS"); }
/// The program's stored reports (parameter FORDREP, the program code), as the new-report form runs it.
QStringList drepoSqlLines();
/// The same statement as the edit form sets it.
QString drepoSqlEdit();

/// Leaves only the report's name visible in a list of the program's reports, under its Spanish title.
void listReportNamesOnly(brisel::DataSet &dataSet);

/// Opens the company row into `cds`: company `company`, or the default company when it is 0.
void openCompany(brisel::ClientDataSet &cds, qint16 company);

/// The session values a design reads (variables without an expression).
struct ReportValues {
    QString codUsua;
    QString nomProg;
    QString tituloForma;
};
/// Registers the amount-in-words function and answers the template's variables from `values`
/// (read at each call, so later changes count).
void installReportHooks(brisel::report::Report &report, std::function<ReportValues()> values);

/// Loads the letterhead every generated layout starts from. Throws ReportError.
void loadTemplate(brisel::report::Report &report);

/// The application server's date and time, asked of the dataset's server.
QDateTime serverNow(brisel::ClientDataSet &dataSet);

} // namespace udrepor
