#pragma once
// Export of chosen fields of a dataset to a new workbook. When the desktop has a program for .xlsx
// files, the workbook is written typed: a title row, per-column number and date formats, widths and
// the data in blocks of 20 rows; it is then shown with that program when no file name was given or
// ShowExcelAfterExport is set. Without such a program every cell is written as text into a file
// the user chooses (names, labels, then the rows) and a closing message says so.
// A wait window shows the elapsed time meanwhile; the dataset's scroll handlers are taken off and its
// controls disabled for the export, and given back at the end, also after a failure.
// The dataset is not owned (watched).
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

namespace brisel {
class DataSet;
class Field;
namespace office {
class WorkbookWriter;
}
} // namespace brisel

/// Raised when a column beyond the sheet's last one is asked for.
class EMaxColumnsReached : public brisel::Exception {
public:
    using brisel::Exception::Exception;
    const char *className() const noexcept override { return "EMaxColumnsReached"; }
    [[noreturn]] void raise() const override { throw *this; }
};

/// Limits of a spreadsheet-program version.
struct RecRestriccionesExcel {
    int MaxNumRows = 1048576;
    int MaxNumCols = 16384;
    int MaxStringLength = 99999;
};

/// Codes of date and time parts in the target's format syntax; the defaults are the file's
/// invariant ones.
struct ExcelDateCodes {
    QString hour = QStringLiteral("h");
    QString minute = QStringLiteral("m");
    QString second = QStringLiteral("s");
    QString dateSeparator = QStringLiteral("/");
    QString timeSeparator = QStringLiteral(":");
    QString year = QStringLiteral("y");
    QString month = QStringLiteral("m");
    QString day = QStringLiteral("d");
};

class TscExcelExport : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList Campos READ Campos WRITE setCampos)
    Q_PROPERTY(brisel::DataSet *Dataset READ Dataset WRITE setDataset)
    Q_MOC_INCLUDE("platform/data/DataSet.h")
    Q_PROPERTY(bool ExcelVisible READ ExcelVisible WRITE setExcelVisible)
    Q_PROPERTY(QString FileName READ FileName WRITE setFileName)
    Q_PROPERTY(QString WorkSheetTitle READ WorkSheetTitle WRITE setWorkSheetTitle)
    Q_PROPERTY(bool ShowExcelAfterExport READ ShowExcelAfterExport WRITE setShowExcelAfterExport)
    Q_DISABLE_COPY(TscExcelExport)

public:
    explicit TscExcelExport(QObject *owner = nullptr);
    ~TscExcelExport() override;

    QStringList Campos() const { return FCampos; }
    /// Copies the names.
    void setCampos(const QStringList &names) { FCampos = names; }
    brisel::DataSet *Dataset() const;
    void setDataset(brisel::DataSet *dataSet);
    bool ExcelVisible() const { return FMostrarExcel; }
    void setExcelVisible(bool on) { FMostrarExcel = on; }
    QString FileName() const { return FFileName; }
    void setFileName(const QString &name) { FFileName = name; }
    QString WorkSheetTitle() const { return FWorkSheetTitle; }
    void setWorkSheetTitle(const QString &title) { FWorkSheetTitle = title; }
    bool ShowExcelAfterExport() const { return FShowExcelAfterExport; }
    void setShowExcelAfterExport(bool on) { FShowExcelAfterExport = on; }

    /// Exports with the dataset's record count and the locale's currency string.
    void ExportDataSet();
    /// Exports; `pInTotRegi` is the caller's record count, `pStCurrSymbol` the company's currency
    /// symbol. Throws brisel::Exception with the suite's texts (see the .cpp for the refusals).
    void ExportDataSet(int pInTotRegi, const QString &pStCurrSymbol);

    /// The spreadsheet-program version found in the registry store (8 to 16), 99 when none.
    static int ExcelVersion();
    /// The limits of a version.
    static RecRestriccionesExcel restrictionsFor(int version);
    /// Limits in force (set by each export; those of version 99 before the first).
    const RecRestriccionesExcel &restrictions() const { return FRecExcelRestrictions; }
    void setRestrictions(const RecRestriccionesExcel &r) { FRecExcelRestrictions = r; }
    /// Letters of a 1-based column; EMaxColumnsReached beyond the limit in force.
    QString ColumnLetters(int column) const;

    /// A number format as the spreadsheet program of this locale reads it: the caller's currency
    /// symbol in place of the locale's, in bracketed currency notation, and the separators swapped to
    /// the locale's ("#,##0.00" -> "#.##0,00" under comma decimals).
    static QString SetNumberSeparator(const QString &format, const QString &currencySymbol,
                                      const brisel::FormatSettings &fs = brisel::formatSettings());
    /// The currency part of SetNumberSeparator alone (the separators stay invariant).
    static QString currencyFormat(const QString &format, const QString &currencySymbol,
                                  const brisel::FormatSettings &fs = brisel::formatSettings());
    /// A date/time format in the suite's letters (d m y h n s z, AMPM; "mm" after "hh" the minutes) in
    /// the target's codes; each letter is replaced once, so a minute code never turns into a month.
    static QString GetDateTimeFormat(const brisel::DateFormat &format, const ExcelDateCodes &codes = {},
                                     const brisel::FormatSettings &fs = brisel::formatSettings());

    /// Where typed workbooks are written (tests record them). Empty restores the .xlsx writer.
    using WriterFactory = std::function<std::unique_ptr<brisel::office::WorkbookWriter>(const QString &fileName)>;
    static void setWriterFactory(WriterFactory factory);

    /// The type the desktop is asked for.
    static QString xlsxMimeType();

private:
    void checkInputs();
    void exportTyped();
    void exportText();
    QString sheetTitle() const;

    QStringList FCampos;
    QPointer<brisel::DataSet> FDataSet;
    bool FMostrarExcel = false;
    int FIntExcelVersion = 99;
    RecRestriccionesExcel FRecExcelRestrictions;
    bool gBoExcelInstalled = false;
    QString FFileName;
    QString FWorkSheetTitle;
    bool FShowExcelAfterExport = true;
    int FInTotalRegistros = 0;
    QString FStCurrencySymbol;
};
