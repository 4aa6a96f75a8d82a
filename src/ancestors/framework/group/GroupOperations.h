#pragma once
// The group operations of the master forms, without widgets: the DELETE statement for every record
// the selection brought, the inputs of the server's EjecutarSQL for a group statement, the GN_LOGBO
// row that records a group statement, the record-by-record walks, and the copy, paste and cut of a
// whole record. Both master forms build on these; each form keeps its own questions, rights and
// controls. Nothing here owns a dataset or a connection.
#include "ancestors/framework/base/CliAncestro.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <utility>

class SClientDataSet;

namespace brisel {
class ClientDataSet;
class DataSet;
class RemoteConnection;
} // namespace brisel

namespace brisel::groupops {

/// What the delete statement is built from.
struct DeleteRequest {
    QString engine;        ///< "ORA", "MSSQL", "PG" or "POSTGRESQL"
    QString mainTable;     ///< SMainTable of the master query; blank is refused
    QString sql;           ///< the master query's text, in its own case
    /// The main table's whole primary key as the server's catalogue knows it (mainTableKey()), never
    /// what the query happens to select: several tables are paired on every one of its columns.
    QStringList keyFields;
    /// The form without company deletes from one table only: several tables or a JOIN are refused
    /// with "La consulta principal debe ser de una única tabla." instead of the EXISTS form.
    bool singleTableOnly = false;
    /// The working company, set when the main table has COD_EMPR: the statement keeps to that
    /// company's rows whatever the query's own condition says.
    std::optional<qint64> company = std::nullopt;
};

/// The main table's primary key and whether it has the company column, as the server's catalogue
/// gives them (a structure read of the table through DtsPTemporal on `query`'s server).
struct MainTableKey {
    QStringList keyFields; ///< upper case, in column order
    bool hasCompany = false;
};
/// Throws what the server throws for a table it does not know.
MainTableKey mainTableKey(const brisel::ClientDataSet &query, const QString &mainTable);

/// Whether the master query holds a live selection: open with at least one record. The group
/// statements are built from its text, which says nothing once it is closed or empty.
bool liveSelection(const brisel::DataSet *query);
/// The refusals of a group delete and a group update without a live selection.
inline const QString kNoSelectionDelete = QStringLiteral("No ha seleccionado registros para Borrar.");
inline const QString kNoSelectionUpdate = QStringLiteral("No ha seleccionado registros para Actualizar.");

/// The lines of the DELETE statement. Clauses come from the statement analysis in the query's own
/// case (literals untouched); the table keeps its whole name. Throws brisel::Exception:
/// "No se ha asignado la tabla principal en la consulta del programa." for a blank main table, the
/// single-table text above, or the group update's refusals (not one SELECT, a UNION, the main table
/// not among the tables or only inside a derived table, several tables and a main table without key).
QStringList GenerarSqlBorrado(const DeleteRequest &request);
/// The lines as one statement: joined by CR LF and trimmed.
QString joinStatement(const QStringList &lines);

/// LOG_TABL of a group statement: the upper-case statement up to its first "WHERE" (kind "D") or
/// first "SET" (any other kind), without every "DELETE"/"UPDATE" (by kind) and "FROM", trimmed.
QString logTableText(const QString &statement, const QString &kind);

/// The GN_LOGBO command the log row is written through (CR LF breaks).
QString logCommandText();

/// Who writes a log row.
struct LogContext {
    QString user;    ///< gStCodiUsua
    QString ip;      ///< gStDirIP
    QString machine; ///< gStMaquina
};

/// Writes the GN_LOGBO row of a group statement through `temporal` (closed, given the log command,
/// opened, one row appended, posted and applied, closed); LOG_FECH is the server's time. Any
/// failure on the way is ignored: the operation itself has already happened.
void GenerarLog(SClientDataSet *temporal, const QString &statement, const QString &kind, const LogContext &who);

/// The server's date and time (BuscarFechaServidor). Throws brisel::Exception when the call fails.
QDateTime serverDateTime(brisel::RemoteConnection *connection);

/// A parameter value converted to its TIP_DATO (a null stays null).
QVariant convertToTipDato(const TBParams &param);

/// The first input of EjecutarSQL: item 0 the statement, then `leading` (the update's user, time
/// and "M"), then one value for each further distinct parameter of the statement in order of first
/// appearance, taken by name (case-insensitive) from `params` and converted to its TIP_DATO (a name
/// without a value gives an empty item); when the dictionary has any parameter, an empty last item.
QVariantList ejecutarSqlInputs(const QString &statement, const QVariantList &leading, const TBDiccParams *params);

/// Calls EjecutarSQL on the connection's server. Returns the server's result (only 1 is a failure)
/// and its error text in `error`. A failed call itself propagates.
int EjecutarSQL(brisel::RemoteConnection *connection, const QVariantList &inputs, QString &error);

/// The record-by-record group delete: deletes the current record until the dataset is empty; each
/// delete runs the dataset's chain and is applied at once. A refused delete propagates and stops.
void deleteAllRecords(brisel::DataSet &dataSet);

/// What the record-by-record group update did.
struct WalkResult {
    int applied = 0; ///< records the walk posted that the server took
    int refused = 0; ///< records the server refused (each keeps what the server holds)
    bool stopped = false; ///< the user chose "Cancelar" on a refused record
};

/// The record-by-record group update: from the first record, each record is put in edit, every
/// pair's field (by name, trimmed) takes the value as text, the record is posted once, then the
/// cursor moves on. A record the server refuses goes to the dataset's reconcile handler once: its
/// "Cancelar" (the choice or the dialog's own button) stops the walk; any other answer leaves the
/// record as the server holds it and the walk goes on. A post that throws propagates before any move
/// (the edit is cancelled first).
WalkResult updateAllRecords(brisel::DataSet &dataSet, const QList<std::pair<QString, QString>> &changes);

/// Disables the dataset's controls for its life; enables them again and closes the dataset when it
/// ends, and clears `flag` (when given), also on failure.
class GroupWalkScope {
public:
    explicit GroupWalkScope(brisel::DataSet &dataSet, bool *flag = nullptr, bool closeAtEnd = true);
    ~GroupWalkScope();
    Q_DISABLE_COPY(GroupWalkScope)

private:
    brisel::DataSet &m_dataSet;
    bool *m_flag;
    bool m_close;
};

/// ArrCopia at start: bounds 0 to 1 (two empty items).
QVariant initialCopyBuffer();

/// The copy of the current record: one item per field by index, plus one empty item (upper bound =
/// field count).
QVariant copyRecord(const brisel::DataSet &dataSet);

/// The values the paste writes itself; an invalid value leaves that field to the copy.
struct PasteStamps {
    QString user;          ///< ACT_USUA
    QDateTime serverTime;  ///< ACT_HORA
    QVariant company;      ///< COD_EMPR (the working company); invalid: copied like any field
    /// The form without company stops at a field that refuses its value; this one skips it.
    bool stopOnRefusal = false;
};

/// Fills the record in insert (the caller inserts) by index: ACT_USUA, ACT_HORA, ACT_ESTA "A" and
/// COD_EMPR from the stamps (names compared in upper case), every other field the copied value of
/// its index when the buffer has one; a field that refuses its value is skipped (or stops the paste,
/// rethrown, with stopOnRefusal). Returns the names of the skipped fields.
QStringList pasteRecord(brisel::DataSet &dataSet, const QVariant &copy, const PasteStamps &stamps);

/// The cut: the record is put in edit, every field's value copied into the buffer at its index, and
/// then set to null (a field that refuses null keeps its value). Returns the buffer.
QVariant cutRecord(brisel::DataSet &dataSet);

} // namespace brisel::groupops
