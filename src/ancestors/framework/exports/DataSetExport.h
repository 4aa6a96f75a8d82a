#pragma once
// The text and XML exports of the dataset a screen shows: which fields go out (never calculated or
// lookup fields; the audit columns only for an auditor) and the two writers. The text is one line per
// record, values separated by tabs, no header; the XML is the client dataset's data-packet document
// (metadata, then one ROW element per record). Both walk the dataset with its controls disabled and
// put it back where it was, also after a failure.
#include <QString>

namespace brisel {
class DataSet;
class Field;
} // namespace brisel

namespace brisel::exporting {

/// The audit columns that only an auditor exports.
bool isAuditColumn(const QString &fieldName);
/// False for calculated and lookup fields; for a non-auditor also false for the audit columns (any case).
bool admitsField(const brisel::Field &field, bool auditor);

/// Writes the admitted fields of every record to `fileName`, one line per record. Tabs and line
/// breaks inside a value become a blank, so every line keeps one column per field. A failure while
/// walking still writes the lines gathered so far, then propagates; a file that cannot be written
/// raises brisel::Exception.
void exportText(brisel::DataSet &dataSet, const QString &fileName, bool auditor);

/// Writes the admitted fields of every record as a data-packet XML document. Raises brisel::Exception
/// when the file cannot be written.
void exportXmlPacket(brisel::DataSet &dataSet, const QString &fileName, bool auditor);

} // namespace brisel::exporting
