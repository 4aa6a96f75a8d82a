// The .xlsx writer on libxlsxwriter. The library's C header is included here only.
#include "platform/office/WorkbookWriter.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <xlsxwriter.h>

namespace brisel::office {

// Base 26 with no zero digit. For 28, (27 % 26) = 1 gives 'B', then column 27 / 26 = 1 gives 'A',
// so the result is "AB"; 0 or less gives an empty string.
QString columnName(int column)
{
    QString letters;
    while (column > 0) {
        letters.prepend(QChar(u'A' + (column - 1) % 26));
        column = (column - 1) / 26;
    }
    return letters;
}

double dateSerial(const QDateTime &value)
{
    static const QDate base(1899, 12, 30);
    const QDate d = value.date();
    qint64 days = base.daysTo(d);
    // Accounts for the phantom day: 01/01/1900 is 2 days from the base and is stored as 1, while
    // 01/03/1900 is 61 and left alone.
    if (d >= QDate(1900, 1, 1) && d < QDate(1900, 3, 1))
        --days;
    // The time is a fraction of 86,400,000 ms, so 12:00 adds 0.5.
    return double(days) + double(value.time().msecsSinceStartOfDay()) / 86400000.0;
}

namespace {

// Gives Spanish texts for the sheet-name, file and memory errors; anything else falls back to the
// library's own message.
QString errorText(lxw_error error)
{
    switch (error) {
    case LXW_ERROR_SHEETNAME_LENGTH_EXCEEDED:
        return QStringLiteral("El nombre de la hoja supera los 31 caracteres.");
    case LXW_ERROR_INVALID_SHEETNAME_CHARACTER:
        return QStringLiteral("El nombre de la hoja contiene caracteres no válidos ([ ] : * ? / \\).");
    case LXW_ERROR_SHEETNAME_START_END_APOSTROPHE:
        return QStringLiteral("El nombre de la hoja no puede empezar ni terminar con un apóstrofo.");
    case LXW_ERROR_SHEETNAME_ALREADY_USED:
        return QStringLiteral("El nombre de la hoja ya está en uso.");
    case LXW_ERROR_CREATING_XLSX_FILE:
        return QStringLiteral("No se pudo crear el archivo.");
    case LXW_ERROR_CREATING_TMPFILE:
        return QStringLiteral("No se pudo crear un archivo temporal.");
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return QStringLiteral("Memoria insuficiente.");
    default:
        return QString::fromUtf8(lxw_strerror(error));
    }
}

[[noreturn]] void fail(lxw_error error)
{
    throw Exception(errorText(error));
}

class XlsxWriter : public WorkbookWriter {
public:
    explicit XlsxWriter(const QString &fileName) : m_fileName(fileName)
    {
        // A temporary folder that could not be made is reported as a temporary-file error, and a
        // null workbook as a memory failure.
        if (!m_scratch.isValid())
            fail(LXW_ERROR_CREATING_TMPFILE);
        // Kept as a member, so the text that options.tmpdir points at lives as long as the writer.
        m_scratchPath = QFile::encodeName(QDir::toNativeSeparators(m_scratch.path()));
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = m_scratchPath.data();
        // Constant memory streams rows to the scratch folder, and zip64 lets the package grow past
        // the plain zip size limits.
        options.use_zip64 = LXW_TRUE;
        m_book = workbook_new_opt(QFile::encodeName(fileName).constData(), &options);
        if (!m_book)
            fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
    }

    ~XlsxWriter() override
    {
        // m_book is still set only when close never ran, because close clears it first.
        if (m_book) {
            // Never closed: drop everything; a file the library may have begun is removed.
            lxw_workbook_free(m_book);
            QFile::remove(m_fileName);
        }
    }

    void addSheet(const QString &name) override
    {
        const QByteArray utf8 = name.toUtf8();
        // The name is validated first so that a bad name gets its own message rather than a null
        // sheet reported as a memory failure.
        if (const lxw_error e = workbook_validate_sheet_name(m_book, utf8.constData()); e != LXW_NO_ERROR)
            fail(e);
        m_sheet = workbook_add_worksheet(m_book, utf8.constData());
        if (!m_sheet)
            fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
    }

    int numberFormat(const QString &format) override
    {
        // The same text always gets the same id. Ids are indices into m_formats, so the first
        // format is 0, the second 1, and so on.
        if (const auto it = m_formatIds.constFind(format); it != m_formatIds.cend())
            return *it;
        lxw_format *f = workbook_add_format(m_book);
        if (!f)
            fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
        format_set_num_format(f, format.toUtf8().constData());
        m_formats.push_back(f);
        const int id = int(m_formats.size()) - 1;
        m_formatIds.insert(format, id);
        return id;
    }

    void setColumnWidth(int column, double width) override
    {
        // Calls sheet() first, so a closed book throws and a missing sheet is started. The column
        // goes to the library 0-based, so column 1 is its column 0.
        sheet();
        if (width < 0 || width > kMaxColumnWidth)
            throw Exception(QStringLiteral("El ancho de columna %1 no es válido.").arg(width));
        check(worksheet_set_column(m_sheet, lxw_col_t(column - 1), lxw_col_t(column - 1), width, nullptr));
    }

    void writeBlock(int top, int left, const CellBlock &block) override
    {
        sheet();
        for (int r = 0; r < block.rows(); ++r) {
            // Library rows and columns are 0-based: top 3 with r 2 goes to row 4, the fifth row of
            // the sheet.
            const auto row = lxw_row_t(top - 1 + r);
            for (int c = 0; c < block.columns(); ++c)
                writeCell(row, lxw_col_t(left - 1 + c), block.at(r, c));
        }
    }

    void close() override
    {
        // The pointers are cleared before workbook_close, so a failed close is not freed again by
        // the destructor, and later calls throw as closed.
        lxw_workbook *book = m_book;
        m_book = nullptr;
        m_sheet = nullptr;
        if (const lxw_error e = workbook_close(book); e != LXW_NO_ERROR) {
            // A failed close may leave a partial file at the name, so it is removed before the
            // throw.
            QFile::remove(m_fileName);
            fail(e);
        }
    }

private:
    void sheet()
    {
        if (!m_book)
            throw Exception(QStringLiteral("El libro ya fue cerrado."));
        // Writing before addSheet starts a sheet with an empty name.
        if (!m_sheet)
            addSheet({});
    }

    static void check(lxw_error e)
    {
        if (e != LXW_NO_ERROR)
            fail(e);
    }

    lxw_format *formatOf(const Cell &cell) const
    {
        // Any id outside m_formats, -1 included, means no format.
        return cell.format >= 0 && cell.format < int(m_formats.size()) ? m_formats[size_t(cell.format)] : nullptr;
    }

    void writeText(lxw_row_t row, lxw_col_t col, const QString &text, lxw_format *format)
    {
        // Longer texts are cut to kMaxCellText characters, counted in UTF-16 units.
        const QString cut = text.size() > kMaxCellText ? text.left(kMaxCellText) : text;
        check(worksheet_write_string(m_sheet, row, col, cut.toUtf8().constData(), format));
    }

    void writeCell(lxw_row_t row, lxw_col_t col, const Cell &cell)
    {
        const QVariant &v = cell.value;
        // A null value writes nothing and leaves the cell empty.
        if (v.isNull())
            return;
        lxw_format *format = formatOf(cell);
        switch (v.typeId()) {
        case QMetaType::Bool:
            check(worksheet_write_boolean(m_sheet, row, col, v.toBool(), format));
            return;
        case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
        case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
        case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
        case QMetaType::Double: case QMetaType::Float:
            check(worksheet_write_number(m_sheet, row, col, v.toDouble(), format));
            return;
        case QMetaType::QDate:
            // A date is taken at its midnight, so its serial is a whole number.
            writeDate(row, col, v.toDate().startOfDay(), format);
            return;
        case QMetaType::QTime:
            // A time alone is set on the base day, so only its fraction remains: 06:00 gives 0.25.
            writeDate(row, col, QDateTime(QDate(1899, 12, 30), v.toTime()), format);
            return;
        case QMetaType::QDateTime:
            writeDate(row, col, v.toDateTime(), format);
            return;
        case QMetaType::QString:
            writeText(row, col, v.toString(), format);
            return;
        default:
            writeText(row, col, v.toString(), format);
            return;
        }
    }

    void writeDate(lxw_row_t row, lxw_col_t col, const QDateTime &value, lxw_format *format)
    {
        // The format has no dates before its base day: such a value goes as text rather than as a
        // negative serial the program would show as "#####".
        if (!value.isValid() || value.date() < QDate(1899, 12, 30)) {
            // The text is written without the cell's format, since that format is meant for a
            // number.
            writeText(row, col, value.toString(Qt::ISODate), nullptr);
            return;
        }
        check(worksheet_write_number(m_sheet, row, col, dateSerial(value), format));
    }

    QString m_fileName;
    QTemporaryDir m_scratch;
    QByteArray m_scratchPath;
    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    std::vector<lxw_format *> m_formats;
    QHash<QString, int> m_formatIds;
};

} // namespace

// The concrete class stays private to this file, so callers see only the WorkbookWriter interface.
std::unique_ptr<WorkbookWriter> createXlsxWriter(const QString &fileName)
{
    return std::make_unique<XlsxWriter>(fileName);
}

} // namespace brisel::office
