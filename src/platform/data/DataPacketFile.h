#pragma once
// A dataset kept in a file as an XML data packet, the form the suite's client datasets save themselves
// in: METADATA/FIELDS (one FIELD per column: attrname, fieldtype, SUBTYPE, WIDTH, DECIMALS), PARAMS,
// then ROWDATA with one ROW per record, the values as attributes and nulls left out. Every field type
// is written so that reading the file back gives the same type and value. A file to read is outside
// input: its size, its depth, its columns and its rows are limited while it is read.
#include <QString>
#include <QtGlobal>
#include <functional>

namespace brisel {

class ClientDataSet;
class DataSet;
class Field;

/// Files larger than this are refused before they are read (a dataset kept by a screen is far smaller).
inline constexpr qint64 kMaxPacketFileBytes = 512 * 1024 * 1024;
/// Columns beyond this make the document invalid (no screen shows so many).
inline constexpr int kMaxPacketFileFields = 4096;
/// Element nesting beyond this makes the document invalid (a packet is four levels deep).
inline constexpr int kMaxPacketFileDepth = 8;

/// Which fields go into the file; all data fields when empty.
using PacketFieldFilter = std::function<bool(const Field &)>;

/// Writes every record of `dataSet` (its data fields that `admit` passes; calculated and lookup fields
/// never) to `fileName`. The dataset is walked with its controls disabled and goes back to the record
/// it was on, also after a failure. Throws brisel::Exception "No fue posible crear el archivo ..." or
/// "No fue posible escribir el archivo ..." when the file cannot be written; the file is then left as
/// it was.
void saveToFile(DataSet &dataSet, const QString &fileName, const PacketFieldFilter &admit = {});

/// Opens `cds` on the rows of a file written by saveToFile, with no pending changes. A dataset without
/// data fields takes the file's columns; one with fields keeps them, takes each file column of the
/// same name (any case) and leaves the others null. Throws brisel::IOError when the file cannot be
/// opened and DatabaseError "<file>: <reason>" for a document that is not a data packet or exceeds the
/// limits; the dataset is then left closed.
void loadFromFile(ClientDataSet &cds, const QString &fileName);

} // namespace brisel
