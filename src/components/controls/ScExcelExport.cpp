/*
 * Exports the chosen fields of a dataset to a workbook by one of two routes, picked per export by
 * whether the desktop has a program for the .xlsx type. The typed route registers one number or
 * date format per column, writes a title row and then the records in blocks, and opens the file
 * afterwards when asked. The text route asks for a file name if none is set and writes every value
 * as formatted text under two header rows. Both routes get their writer from one shared,
 * replaceable factory. Both wrap the dataset walk in an ExportScope.
 */
#include "components/controls/ScExcelExport.h"

#include "components/controls/ScExcelExport_p.h"
#include "components/controls/FrmEspera.h"
#include "platform/core/Dialogs.h"
#include "platform/core/LongWork.h"
#include "platform/core/RegistryStore.h"
#include "platform/core/Shell.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/office/ExportScope.h"
#include "platform/office/FileChooser.h"
#include "platform/office/PendingFile.h"
#include "platform/office/WorkbookWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QWidget>

using namespace brisel;
using namespace brisel::exportfields;

namespace {

// Records per block handed to the writer at once.
constexpr int kBlockRows = 20;
// Records between two working-set trims.
constexpr int kTrimEvery = 10000;
// Columns up to this size (in characters) keep the program's default width; wider ones get their size.
constexpr int kDefaultWidth = 30;

// A function-local static, so the factory set through setWriterFactory is the one every later
// makeWriter call sees, for the whole process.
TscExcelExport::WriterFactory &writerFactory()
{
    static TscExcelExport::WriterFactory factory;
    return factory;
}

std::unique_ptr<office::WorkbookWriter> makeWriter(const QString &fileName)
{
    if (const auto &f = writerFactory())
        return f(fileName);
    return office::createXlsxWriter(fileName);
}

// Workbooks shown without a file name of their own live here until the program ends.
QString privateExportFolder()
{
    // Created once, on the first call, and deleted with its contents when the static is destroyed
    // at program end; if creation failed, every call throws.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/brisel-exportacion-XXXXXX"));
    if (!dir.isValid())
        throw Exception(QStringLiteral("No se pudo crear la carpeta temporal de exportación."));
    return dir.path();
}

// The file is opened to reserve a unique name and closed again at once. Auto-removal is off so the
// empty file, and with it the name, survives the QTemporaryFile object.
QString reserveTemporaryWorkbook()
{
    QTemporaryFile file(privateExportFolder() + QStringLiteral("/exportacion-XXXXXX.xlsx"));
    file.setAutoRemove(false);
    if (!file.open())
        throw Exception(QStringLiteral("No se pudo crear el archivo temporal de exportación: ") + file.errorString());
    const QString name = file.fileName();
    file.close();
    return name;
}

} // namespace

// ---------------------------------------------------------------- fields

namespace brisel::exportfields {

// The explicit cases are checked before the type-family tests, so Guid is always Text. Boolean has
// its own kind, and anything no case or family covers becomes Other.
ValueKind valueKind(const Field &field)
{
    const FieldType t = field.dataType();
    switch (t) {
    case FieldType::Memo: case FieldType::FmtMemo: case FieldType::WideMemo: case FieldType::OraClob:
        return ValueKind::Memo;
    case FieldType::Blob: case FieldType::OraBlob: case FieldType::Graphic: case FieldType::Bytes: case FieldType::VarBytes:
        return ValueKind::Binary;
    case FieldType::Date:
        return ValueKind::Date;
    case FieldType::Time:
        return ValueKind::Time;
    case FieldType::DateTime: case FieldType::TimeStamp:
        return ValueKind::DateTime;
    case FieldType::Boolean:
        return ValueKind::Boolean;
    case FieldType::Guid:
        return ValueKind::Text;
    default:
        break;
    }
    if (isStringType(t))
        return ValueKind::Text;
    if (isFloatType(t))
        return ValueKind::Float;
    if (isIntegerType(t))
        return ValueKind::Integer;
    return ValueKind::Other;
}

bool isBinaryField(const Field &field)
{
    return valueKind(field) == ValueKind::Binary;
}

// Only the two general blob types; Graphic and the byte types are binary but not counted here.
bool isGeneralBlob(FieldType type)
{
    return type == FieldType::Blob || type == FieldType::OraBlob;
}

// Matches three field names exactly, or a label containing the word with or without the accent.
// Both are compared upper-cased, so case does not matter.
bool isIdentification(const Field &field)
{
    const QString name = field.fieldName().toUpper();
    if (name == QLatin1String("COD_EMPL") || name == QLatin1String("COD_RESP") || name == QLatin1String("COD_FREP"))
        return true;
    const QString label = field.displayLabel().toUpper();
    return label.contains(QStringLiteral("IDENTIFICACIÓN")) || label.contains(QLatin1String("IDENTIFICACION"));
}

// For example, 2 decimals gives ".00", and 0 gives an empty string, so "#,##0" gets no trailing
// point.
QString currencyDecimals(const FormatSettings &fs)
{
    // No decimals: no point either (a trailing point would show after every number).
    return fs.currencyDecimals > 0 ? u'.' + QString(fs.currencyDecimals, u'0') : QString();
}

// With fallback false a format passes through currencyFormat. With true it stays plain, for when
// the writer refuses the first. Example: a Currency field with symbol "$" and 2 decimals builds "$
// #,##0.00", which currencyFormat turns into "[$$] #,##0.00".
QString typedFormat(const Field &field, const QString &currencySymbol, bool fallback)
{
    const FormatSettings &fs = formatSettings();
    const QString display = field.displayFormat().trimmed();
    const auto localised = [&](const QString &format) {
        return fallback ? format : TscExcelExport::currencyFormat(format, currencySymbol, fs);
    };
    switch (valueKind(field)) {
    case ValueKind::Text:
    case ValueKind::Memo:
        return QStringLiteral("@");
    case ValueKind::Float:
        // Identification numbers skip currency and grouping and are formatted like integers below.
        if (!isIdentification(field)) {
            if (field.dataType() == FieldType::Currency) {
                // The company's symbol as the caller gives it: the process locale may have none (C).
                // Built with the symbol itself, so nothing is left for the locale's string to replace.
                FormatSettings own = fs;
                own.currencyString = currencySymbol.isEmpty() ? fs.currencyString : currencySymbol;
                const QString format = own.currencyString + QStringLiteral(" #,##0") + currencyDecimals(fs);
                return fallback ? format : TscExcelExport::currencyFormat(format, own.currencyString, own);
            }
            if (!display.isEmpty())
                return localised(display);
            // A float with no display format: "0.00" as the fallback, "#,##0.00" otherwise (with 2
            // decimals).
            return fallback ? u'0' + currencyDecimals(fs) : QStringLiteral("#,##0") + currencyDecimals(fs);
        }
        [[fallthrough]];
    case ValueKind::Integer:
        // Integers, and identification floats, use their display format or plain "0".
        return display.isEmpty() ? QStringLiteral("0") : localised(display);
    case ValueKind::Date:
        // With no display format, the locale's short date; DateTime below joins date and long time
        // with a space.
        return TscExcelExport::GetDateTimeFormat(display.isEmpty() ? fs.shortDateFormat.text() : display);
    case ValueKind::Time:
        return TscExcelExport::GetDateTimeFormat(display.isEmpty() ? fs.longTimeFormat.text() : display);
    case ValueKind::DateTime:
        return TscExcelExport::GetDateTimeFormat(display.isEmpty() ? fs.shortDateFormat.text() + u' ' + fs.longTimeFormat.text() : display);
    default:
        return {};
    }
}

// Null values come back as an empty QVariant, an empty cell. Memo text is cut to kMaxMemoText
// before trimming, and binary fields always give nothing.
QVariant typedValue(const Field &field, ValueKind kind)
{
    const QVariant v = field.value();
    if (v.isNull())
        return {};
    switch (kind) {
    case ValueKind::Date: case ValueKind::Time: case ValueKind::DateTime:
        return field.asDateTime();
    case ValueKind::Text:
        return v.toString().trimmed();
    case ValueKind::Memo:
        return v.toString().left(kMaxMemoText).trimmed();
    case ValueKind::Binary:
        return {};
    default:
        return v;
    }
}

// Returns a null QString for null values, which exportText takes as "leave the cell unset"; other
// results are the value formatted as the program would show it.
QString textValue(const Field &field, const QString &currencySymbol)
{
    const QVariant v = field.value();
    if (v.isNull())
        return {};
    const FormatSettings &fs = formatSettings();
    const QString display = field.displayFormat().trimmed();
    const QString symbol = currencySymbol.isEmpty() ? fs.currencyString : currencySymbol;
    // The company's symbol in place of the locale's, as in the typed workbook.
    const auto withSymbol = [&](QString format) {
        // Only when the caller's symbol differs from the locale's and the format does not already
        // carry the bracketed notation.
        if (!fs.currencyString.isEmpty() && symbol != fs.currencyString && !format.contains(QLatin1String("[$")))
            format.replace(fs.currencyString, symbol, Qt::CaseInsensitive);
        return format;
    };
    switch (valueKind(field)) {
    case ValueKind::Text:
        return v.toString().trimmed();
    case ValueKind::Memo:
        return v.toString().trimmed().left(kMaxMemoText).trimmed();
    case ValueKind::Float:
        if (!isIdentification(field)) {
            QString format;
            if (field.dataType() == FieldType::Currency) {
                // Quoted: a symbol may hold letters the number format reads ("E").
                QString quoted = symbol;
                // Double quotes inside the symbol are removed so the quoted part stays closed.
                // Example: "€" with 2 decimals gives the format "\"€\" #,##0.00".
                format = u'"' + quoted.remove(u'"') + QStringLiteral("\" #,##0") + currencyDecimals(fs);
            } else {
                format = display.isEmpty() ? QStringLiteral("###0") + currencyDecimals(fs) : withSymbol(display);
            }
            return FormatFloat(format, v.toDouble());
        }
        if (!display.isEmpty())
            return FormatFloat(withSymbol(display), v.toDouble());
        return FloatToStr(v.toDouble());
    case ValueKind::Integer:
        if (!display.isEmpty())
            return FormatFloat(withSymbol(display), v.toDouble());
        return QString::number(v.toLongLong());
    case ValueKind::Date: case ValueKind::Time: case ValueKind::DateTime: {
        const QDateTime dt = field.asDateTime();
        // Whole days from the usual spreadsheet base date, and the milliseconds into the day,
        // decide which parts are shown.
        const qint64 whole = QDate(1899, 12, 30).daysTo(dt.date());
        const int ms = dt.time().msecsSinceStartOfDay();
        QString format;
        // Time only when the day is the base day, date only at midnight, both otherwise. On or
        // before the base date with no time, nothing.
        if (whole == 0 && ms > 0)
            format = fs.longTimeFormat.text();
        else if (whole > 0 && ms == 0)
            format = fs.shortDateFormat.text();
        else if (whole > 0 && ms > 0)
            format = fs.shortDateFormat.text() + u' ' + fs.longTimeFormat.text();
        else
            return {}; // zero or before the base date
        // A display format of the field always wins over the chosen locale format.
        return FormatDateTime(display.isEmpty() ? format : display, dt);
    }
    case ValueKind::Binary:
        return {};
    default:
        // Logical and other values: their display text rather than an empty cell.
        return field.textOf(v, true);
    }
}

} // namespace brisel::exportfields

// ---------------------------------------------------------------- component

TscExcelExport::TscExcelExport(QObject *owner) : QObject(owner) {}

TscExcelExport::~TscExcelExport() = default;

DataSet *TscExcelExport::Dataset() const
{
    return FDataSet.data();
}

void TscExcelExport::setDataset(DataSet *dataSet)
{
    // FDataSet is a QPointer, so it reads null once the dataset is destroyed.
    if (FDataSet != dataSet)
        FDataSet = dataSet;
}

void TscExcelExport::setWriterFactory(WriterFactory factory)
{
    // Replaces the process-wide factory; passing an empty one restores the .xlsx writer.
    writerFactory() = std::move(factory);
}

QString TscExcelExport::xlsxMimeType()
{
    return QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
}

int TscExcelExport::ExcelVersion()
{
    // Newest first, so the first key found is the highest installed version.
    static const struct {
        const char *key;
        int version;
    } versions[] = {{"16.0", 16}, {"15.0", 15}, {"14.0", 14}, {"12.0", 12}, {"11.0", 11}, {"10.0", 10}, {"9.0", 9}, {"8.0", 8}};
    const RegistryStore &store = RegistryStore::currentUser();
    for (const auto &v : versions)
        if (store.keyExists(QStringLiteral("Software\\Microsoft\\Office\\%1\\Excel").arg(QLatin1String(v.key))))
            return v.version;
    // 99 when no key exists, which restrictionsFor treats as the large-sheet limits.
    return 99;
}

// Versions above 11 keep the defaults (1048576 rows, 16384 columns). Older ones get 65536 by 256,
// with 99999 string characters for version 9 and 910 for the rest.
RecRestriccionesExcel TscExcelExport::restrictionsFor(int version)
{
    RecRestriccionesExcel r;
    if (version > 11)
        return r; // the large sheets
    r.MaxNumRows = 65536;
    r.MaxNumCols = 256;
    r.MaxStringLength = version == 9 ? 99999 : 910;
    return r;
}

QString TscExcelExport::ColumnLetters(int column) const
{
    // With 256 columns in force, column 256 passes and 257 throws EMaxColumnsReached.
    if (column > FRecExcelRestrictions.MaxNumCols)
        throw EMaxColumnsReached(QStringLiteral("El número máximo de columnas (%1) ha sido alcanzado.").arg(FRecExcelRestrictions.MaxNumCols));
    return office::columnName(column);
}

// Returns formats that already use the bracketed notation untouched. Otherwise it puts the
// caller's symbol in place of the locale's, then wraps the symbol standing before a "#" as
// "[$symbol]".
QString TscExcelExport::currencyFormat(const QString &format, const QString &currencySymbol, const FormatSettings &fs)
{
    QString result = format;
    if (result.contains(QLatin1String("[$")))
        return result;
    const QString symbol = currencySymbol.isEmpty() ? fs.currencyString : currencySymbol;
    if (!fs.currencyString.isEmpty() && result.contains(fs.currencyString) && symbol != fs.currencyString)
        result.replace(fs.currencyString, symbol, Qt::CaseInsensitive);
    // With no symbol there is nothing to bracket.
    if (symbol.isEmpty())
        return result;
    // The symbol in front of the digits goes into the bracketed currency notation.
    static QRegularExpression::PatternOptions options =
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
    // The trailing ".*" with dot-matches-all takes the rest of the text, so only the first symbol
    // before a "#" is bracketed.
    const QRegularExpression re(QStringLiteral("(") + QRegularExpression::escape(symbol) + QStringLiteral(")(\\s*#)(.*)"), options);
    result.replace(re, QStringLiteral("[$\\1]\\2\\3"));
    return result;
}

QString TscExcelExport::SetNumberSeparator(const QString &format, const QString &currencySymbol, const FormatSettings &fs)
{
    QString result = currencyFormat(format, currencySymbol, fs);
    // One pass over the whole text, so a swapped separator is never swapped back.
    for (QChar &c : result) {
        if (c == u'.')
            c = fs.decimalSeparator;
        else if (c == u',')
            c = fs.thousandSeparator;
    }
    return result;
}

QString TscExcelExport::GetDateTimeFormat(const DateFormat &format, const ExcelDateCodes &codes, const FormatSettings &fs)
{
    QString source = format.text();
    bool ampm = false;
    const QString upper = source.toUpper();
    // Everything from the AMPM marker on is dropped and " AM/PM" is appended at the end. For
    // example, "hh:nn AMPM" becomes "hh:mm AM/PM" with the default codes.
    qsizetype cut = upper.indexOf(QLatin1String("AMPM"));
    if (cut < 0)
        cut = upper.indexOf(QLatin1String("AM/PM"));
    if (cut >= 0) {
        source = source.left(cut).trimmed();
        ampm = true;
    }
    QString out;
    out.reserve(source.size() + 8);
    bool afterHour = false; // the last letter written was an hour: "m" there means minutes
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source.at(i);
        // Quoted text goes as it is, in the target's double quotes.
        if (c == u'"' || c == u'\'') {
            // An unclosed quote takes the rest of the text; inner double quotes are removed so the
            // output quote stays closed.
            const qsizetype end = source.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? source.size() : end;
            out += u'"' + source.mid(i + 1, stop - i - 1).remove(u'"') + u'"';
            i = stop;
            continue;
        }
        // Letters are matched without case; anything not matched falls to the separator mapping
        // below.
        const char16_t letter = c.toLower().unicode();
        switch (letter) {
        case u'h': out += codes.hour; afterHour = true; continue;
        case u'n': out += codes.minute; afterHour = false; continue;
        case u's': out += codes.second; afterHour = false; continue;
        case u'y': out += codes.year; afterHour = false; continue;
        case u'd': out += codes.day; afterHour = false; continue;
        // Each "z" becomes one "0".
        case u'z': out += u'0'; continue; // milliseconds: digits after the seconds' point
        case u'm': {
            qsizetype run = 1;
            // A run of "m" after an hour is minutes only when it is one or two letters long. Other
            // characters between, such as ":", leave afterHour as it was, so "hh:mm" gives minutes
            // and "dd/mm" gives a month.
            while (i + run < source.size() && source.at(i + run).toLower() == u'm')
                ++run;
            const QString &code = afterHour && run <= 2 ? codes.minute : codes.month;
            for (qsizetype k = 0; k < run; ++k)
                out += code;
            i += run - 1;
            afterHour = false;
            continue;
        }
        default:
            break;
        }
        // The locale's separators map to the target's codes; every other character is copied as it
        // stands.
        if (c == fs.dateSeparator)
            out += codes.dateSeparator;
        else if (c == fs.timeSeparator)
            out += codes.timeSeparator;
        else
            out += c;
    }
    if (ampm)
        out += QStringLiteral(" AM/PM");
    return out;
}

QString TscExcelExport::sheetTitle() const
{
    const QString title = FWorkSheetTitle.trimmed();
    // A blank title falls back to a fixed prefix plus the dataset's object name; FDataSet must be
    // set, which checkInputs ensures before any route runs.
    return title.isEmpty() ? QStringLiteral("Brisel - ") + FDataSet->objectName() : title;
}

void TscExcelExport::ExportDataSet()
{
    // With no dataset the count is 0, and checkInputs then refuses the export.
    ExportDataSet(FDataSet ? FDataSet->recordCount() : 0, formatSettings().currencyString);
}

void TscExcelExport::checkInputs()
{
    // Refusals in order: no dataset, no fields, inactive or empty dataset, then any binary field
    // among those chosen.
    if (!FDataSet)
        throw Exception(QStringLiteral("Propiedad Dataset no ha sido asignada."));
    if (FCampos.isEmpty())
        throw Exception(QStringLiteral("Los campos a Exportar no han sido asignados."));
    if (!FDataSet->active() || FDataSet->isEmpty())
        throw Exception(QStringLiteral("La consulta no contiene registros para exportar."));
    for (const QString &name : std::as_const(FCampos))
        if (isBinaryField(*FDataSet->fieldByName(name)))
            throw Exception(QStringLiteral("La consulta tiene campos Binarios los cuales no pueden ser exportados a MS Excel.\rValide por favor."));
}

void TscExcelExport::ExportDataSet(int pInTotRegi, const QString &pStCurrSymbol)
{
    // A second export while one runs would walk (and move) the same cursor: refused before anything.
    refuseDuringLongWork();
    FInTotalRegistros = pInTotRegi;
    FStCurrencySymbol = pStCurrSymbol;
    checkInputs();

    bool written = false;
    {
        TFrmEsperaScope wait(parent(), QStringLiteral("Exportando a Excel, espere por favor."));
        // Version and limits are read again on every export, replacing any set through
        // setRestrictions.
        FIntExcelVersion = ExcelVersion();
        FRecExcelRestrictions = restrictionsFor(FIntExcelVersion);
        gBoExcelInstalled = shell().hasProgramFor(xlsxMimeType());
        try {
            if (gBoExcelInstalled) {
                exportTyped();
            } else {
                exportText();
                // The typed route never sets written; it shows the workbook instead of a message.
                written = !FFileName.trimmed().isEmpty(); // no file chosen: nothing written, nothing to tell
            }
        } catch (const Abort &) {
            throw;
        } catch (const Exception &e) {
            throw Exception(QStringLiteral("Se produjo un error durante la exportación: ") + e.message());
        } catch (const std::exception &e) {
            throw Exception(QStringLiteral("Se produjo un error durante la exportación: ") + QString::fromUtf8(e.what()));
        }
    }
    // The wait window is gone before the user is told: it must not stand behind the message.
    if (written)
        MessageBox(QStringLiteral("Se ha generado el archivo Excel correctamente.\rValide por favor."), QString(), MB_ICONINFORMATION);
}

// ---------------------------------------------------------------- typed route

namespace {

// How the cells of one column are written.
struct Column {
    Field *field = nullptr;
    ValueKind kind = ValueKind::Other;
    int format = -1;        ///< the column's format; -1 none
    int dateFormat = -1;    ///< date-time columns without a format of their own: a date without time
    int dateTimeFormat = -1; ///< ... and with time
};

} // namespace

void TscExcelExport::exportTyped()
{
    DataSet &ds = *FDataSet;
    const FormatSettings &fs = formatSettings();
    // With no file name the workbook goes to the private folder and is always shown, since nobody
    // could find it otherwise.
    const bool shown = FFileName.trimmed().isEmpty() || FShowExcelAfterExport;
    const QString target = FFileName.trimmed().isEmpty() ? reserveTemporaryWorkbook() : FFileName.trimmed();
    office::PendingFile file(target);
    std::unique_ptr<office::WorkbookWriter> writer = makeWriter(file.path());
    writer->addSheet(sheetTitle());

    // Title row, formats and widths.
    const int count = int(FCampos.size());
    std::vector<Column> columns(static_cast<size_t>(count));
    office::CellBlock header(1, count);
    for (int i = 0; i < count; ++i) {
        Column &col = columns[size_t(i)];
        col.field = ds.fieldByName(FCampos[i]);
        col.kind = valueKind(*col.field);
        // Called only for its check: it throws when the column is past the limit in force.
        ColumnLetters(i + 1);
        header.at(0, i).value = col.field->displayName();
        const Field &f = *col.field;
        // DateTime columns without a display format get two formats, and each cell later takes the
        // one that matches its time of day.
        if (col.kind == ValueKind::DateTime && f.displayFormat().trimmed().isEmpty()) {
            col.dateFormat = writer->numberFormat(GetDateTimeFormat(fs.shortDateFormat));
            col.dateTimeFormat = writer->numberFormat(GetDateTimeFormat(fs.shortDateFormat.text() + u' ' + fs.longTimeFormat.text()));
        } else {
            const QString format = typedFormat(f, FStCurrencySymbol, false);
            if (!format.isEmpty()) {
                // If the writer refuses the localised format, the plain one is registered; a
                // second refusal propagates.
                try {
                    col.format = writer->numberFormat(format);
                } catch (const Exception &) {
                    const QString second = typedFormat(f, FStCurrencySymbol, true);
                    col.format = writer->numberFormat(second);
                }
            }
        }
        // Only fields wider than 30 characters get their own width; a refused width falls back to
        // 30.
        if (f.size() > kDefaultWidth) {
            try {
                writer->setColumnWidth(i + 1, f.size());
            } catch (const Exception &) {
                writer->setColumnWidth(i + 1, kDefaultWidth);
            }
        }
    }
    writer->writeBlock(1, 1, header);
    QCoreApplication::processEvents();

    // The data.
    {
        // Handlers and controls of the dataset stay off until this block ends, including on a
        // throw.
        office::ExportScope scope(ds);
        office::EventPump pump;
        ds.first();
        int exported = 0;
        int top = 2;
        int filled = 0;
        office::CellBlock block(kBlockRows, count);
        while (!ds.eof()) {
            ++exported;
            // The title row takes one of the sheet's rows.
            if (exported + 1 > FRecExcelRestrictions.MaxNumRows)
                throw Exception(QStringLiteral("Se ha sobrepasado la cantidad de registros permitidos para la versión de Excel."));
            for (int c = 0; c < count; ++c) {
                const Column &col = columns[size_t(c)];
                office::Cell &cell = block.at(filled, c);
                cell.value = typedValue(*col.field, col.kind);
                cell.format = col.format;
                // A non-null value with a zero time of day gets the date-only format.
                if (col.dateFormat >= 0 && !cell.value.isNull())
                    cell.format = cell.value.toDateTime().time().msecsSinceStartOfDay() != 0 ? col.dateTimeFormat : col.dateFormat;
            }
            // A full block goes out at row top. For example, the first fills rows 2 to 21, and the
            // next starts at 22.
            if (++filled == kBlockRows) {
                writer->writeBlock(top, 1, block);
                top += kBlockRows;
                filled = 0;
                block = office::CellBlock(kBlockRows, count);
                // Checked only when a block is written, so the trim happens when the current
                // record number there is a multiple of 10000.
                if (ds.recNo() % kTrimEvery == 0)
                    office::trimWorkingSet();
            }
            pump.maybeRun();
            ds.next();
        }
        // The last partial block is cut to its filled rows so no blank rows are written.
        if (filled > 0) {
            block.truncateRows(filled);
            writer->writeBlock(top, 1, block);
        }
        office::trimWorkingSet();
        pump.run();
    }
    // The writer is closed and released before commit, so it has finished with the file first.
    writer->close();
    writer.reset();
    file.commit();
    // The file is opened only when shown; a failure to open it throws with the native path.
    if (shown && !shell().openDocument(target))
        throw Exception(QStringLiteral("No se pudo abrir el archivo %1.").arg(QDir::toNativeSeparators(target)));
}

// ---------------------------------------------------------------- text route

void TscExcelExport::exportText()
{
    DataSet &ds = *FDataSet;
    // The scope covers the file dialog too, not only the walk over the records.
    office::ExportScope scope(ds);
    if (FFileName.trimmed().isEmpty()) {
        office::SaveFileRequest request;
        request.title = QStringLiteral("Guardar Como");
        request.filter = QStringLiteral("Libro de Excel (*.xlsx)|*.xlsx");
        request.defaultExt = QStringLiteral("xlsx");
        const QString chosen = office::chooseSaveFile(request, qobject_cast<QWidget *>(parent()));
        // The chosen name stays on the component, so the next text export writes there without
        // asking.
        if (!chosen.isEmpty())
            FFileName = chosen; // kept for later exports of this component
    }
    const QString target = FFileName.trimmed();
    // A cancelled dialog ends quietly; ExportDataSet sees the blank name and shows no message.
    if (target.isEmpty())
        return;

    office::PendingFile file(target);
    std::unique_ptr<office::WorkbookWriter> writer = makeWriter(file.path());
    const QString sheet = ds.objectName().trimmed();
    // The sheet takes the dataset's object name or "Hoja1", not sheetTitle.
    writer->addSheet(sheet.isEmpty() ? QStringLiteral("Hoja1") : sheet);

    const int count = int(FCampos.size());
    std::vector<Field *> fields;
    // Row 1 holds the upper-cased field names and row 2 the display labels, so data starts at row
    // 3.
    office::CellBlock names(2, count);
    for (int i = 0; i < count; ++i) {
        Field *f = ds.fieldByName(FCampos[i]);
        fields.push_back(f);
        names.at(0, i).value = f->fieldName().toUpper();
        names.at(1, i).value = f->displayLabel();
    }
    writer->writeBlock(1, 1, names);

    office::EventPump pump;
    int row = 3;
    for (ds.first(); !ds.eof(); ds.next()) {
        office::CellBlock line(1, count);
        for (int i = 0; i < count; ++i) {
            const QString text = textValue(*fields[size_t(i)], FStCurrencySymbol);
            // A null text leaves the cell unset instead of writing an empty string.
            if (!text.isNull())
                line.at(0, i).value = text;
        }
        // Each record is written as its own one-row block.
        writer->writeBlock(row++, 1, line);
        pump.maybeRun();
    }
    writer->close();
    writer.reset();
    file.commit();
}
