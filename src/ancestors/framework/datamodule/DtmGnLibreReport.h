#pragma once
// The error report of a batch run, drawn by the project's report engine: a page header with the
// report's variables (title, program, user, definition line, page) and the company, then the run's
// error rows read from the server and the client-side list, one line each. The rows carry the bold
// tags of the error line format; the report shows their text.
#include "ancestors/framework/datamodule/DtmGnLibre.h"
#include "platform/report/ReportEngine.h"

namespace brisel::report {
class Report;
}

namespace errorreport {

/// The design: page header and two list bands, over the datasets "QryGnDloge" and "CdsRptErrores"
/// (and "QryGnEmpre" for the company's name when it has NOM_EMPR).
void design(brisel::report::Report &report, bool withCompany);
/// The pages of the report over `data` (the datasets read from their current rows on).
brisel::report::PreparedReport prepare(const TErrorReportData &data);
/// Prepares it and shows it in the engine's preview (modal, through the dialog service).
void show(const TErrorReportData &data);

} // namespace errorreport
