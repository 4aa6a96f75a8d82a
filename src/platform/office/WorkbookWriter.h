#pragma once
// Writing one worksheet of a workbook file, behind an interface so that the exports can be checked
// against a recording writer. The real writer sits on libxlsxwriter in constant-memory mode: rows go
// to disk as they are written, so they must come in order (top to bottom) and each row only once.
// Number formats are given in the file's invariant syntax ("#,##0.00", "dd/mm/yyyy hh:mm"); the
// spreadsheet program shows them in the user's locale. Every failure is an Exception with a text.
#include "platform/core/Exceptions.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace brisel::office {

/// Letters of a 1-based column ("A", "Z", "AA", ...), without any limit check.
QString columnName(int column);

/// One cell to write: a value and the id of its number format (-1: none).
struct Cell {
    QVariant value;
    int format = -1;
};

/// A rectangle of cells, row-major.
class CellBlock {
public:
    CellBlock(int rows, int columns) : m_columns(columns), m_cells(size_t(rows) * size_t(columns)) {}
    int rows() const { return m_columns > 0 ? int(m_cells.size() / size_t(m_columns)) : 0; }
    int columns() const { return m_columns; }
    Cell &at(int row, int column) { return m_cells[size_t(row) * size_t(m_columns) + size_t(column)]; }
    const Cell &at(int row, int column) const { return m_cells[size_t(row) * size_t(m_columns) + size_t(column)]; }
    /// Keeps only the first `rows` rows (the last, partly filled block of an export).
    void truncateRows(int rows) { m_cells.resize(size_t(rows) * size_t(m_columns)); }

private:
    int m_columns;
    std::vector<Cell> m_cells;
};

class WorkbookWriter {
public:
    virtual ~WorkbookWriter() = default;
    /// Starts the sheet the rows go to. Throws when the name is not a valid sheet name.
    virtual void addSheet(const QString &name) = 0;
    /// Id of a number format in the invariant syntax (the same text gives the same id).
    virtual int numberFormat(const QString &format) = 0;
    /// Width of a 1-based column in characters. Throws when the width is refused (above 255).
    virtual void setColumnWidth(int column, double width) = 0;
    /// Writes `block` with its top-left cell at the 1-based `top` row and `left` column. Values: null
    /// leaves the cell empty; bool a logical; numbers a number; QDate, QTime and QDateTime a date
    /// serial; anything else its text (cut to the cell limit of 32,767 characters).
    virtual void writeBlock(int top, int left, const CellBlock &block) = 0;
    /// Finishes the file. Throws when it could not be written. Without close, nothing is kept.
    virtual void close() = 0;
};

/// Characters one text cell of the format holds.
inline constexpr int kMaxCellText = 32767;
/// Widest column the format accepts, in characters.
inline constexpr double kMaxColumnWidth = 255;

/// The date serial of the format (days since 30/12/1899 with the time as a fraction), including its
/// phantom 29/02/1900: dates before 01/03/1900 count one day less.
double dateSerial(const QDateTime &value);

/// A writer of an .xlsx file on libxlsxwriter, constant memory, its scratch files in a private
/// temporary folder. Throws when the file cannot be started.
std::unique_ptr<WorkbookWriter> createXlsxWriter(const QString &fileName);

} // namespace brisel::office
