// Prepared pages read back from the PDF the engine writes (poppler's pdftotext and pdftoppm): order
// of records, page header and header on every page, a growing memo pushing its neighbour and its
// band, and margins measured in pixels.
#include "ReportFixtures.h"

#include "platform/report/ReportEngine.h"
#include "platform/report/ReportOutput.h"
#include "platform/report/ReportPreview.h"
#include "support/Support.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

using namespace brisel;
using namespace brisel::report;
using namespace brisel::report::test;

namespace {

// Builds the fixture list report over count people rows, registered as QryDatos. Declaration order
// ensures rows exists before source stores its pointer. dir holds every file the run writes and is
// removed together with the run.
struct ReportRun {
    QTemporaryDir dir;
    std::unique_ptr<ClientDataSet> rows;
    DataSetSource source;
    Report report;
    explicit ReportRun(int count) : rows(people(count)), source(rows.get())
    {
        listReport(report);
        report.registerDataSet(QStringLiteral("QryDatos"), &source);
    }
    // Each call writes to the same reporte.pdf, replacing any earlier export from this run.
    QString pdf(const PreparedReport &prepared)
    {
        const QString file = dir.filePath(QStringLiteral("reporte.pdf"));
        exportPdf(prepared, file, QStringLiteral("Prueba"));
        return file;
    }
    /// Text of the PDF, pages separated by form feeds; skips the test without poppler.
    QStringList pages(const PreparedReport &prepared)
    {
        bool found = false;
        const QString text = QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {pdf(prepared), QStringLiteral("-")}, &found));
        // Returns an empty list when pdftotext cannot be run. Callers check havePoppler first, so
        // this case does not arise in the tests.
        if (!found)
            return {};
        // pdftotext ends each page with a form feed, so splitting leaves an empty piece after the
        // last page. Dropping that piece makes the list size equal the page count.
        QStringList out = text.split(QLatin1Char('\f'));
        if (!out.isEmpty() && out.last().trimmed().isEmpty())
            out.removeLast();
        return out;
    }
};

// Looks only for pdftotext on the path. The same check is used before the pdffonts and pdftoppm
// calls.
bool havePoppler() { return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(); }

} // namespace

// Three records fit on one page. In the extracted text the records must appear in record order,
// and the column caption must come before the first record.
TEST(ReportOutput, ThreeRecordsGiveTheirTextsInOrder)
{
    if (!havePoppler())
        GTEST_SKIP() << "poppler-utils not installed";
    ReportRun run(3);
    const PreparedReport prepared = prepareReport(run.report);
    ASSERT_EQ(prepared.pages.size(), 1);
    const QStringList pages = run.pages(prepared);
    ASSERT_EQ(pages.size(), 1);
    const QString &t = pages[0];
    const qsizetype a = t.indexOf(QStringLiteral("Persona 001")), b = t.indexOf(QStringLiteral("Persona 002")),
                    c = t.indexOf(QStringLiteral("Persona 003"));
    EXPECT_TRUE(a >= 0 && a < b && b < c) << t.toStdString();
    EXPECT_TRUE(t.contains(QStringLiteral("Página: 1")));
    EXPECT_LT(t.indexOf(QStringLiteral("Nombre del empleado")), a);
    // "Arial" of the design is drawn with its metric twin.
    const QByteArray fonts = runTool(QStringLiteral("pdffonts"), {run.dir.filePath(QStringLiteral("reporte.pdf"))});
    EXPECT_TRUE(fonts.contains("LiberationSans")) << fonts.constData();
}

TEST(ReportOutput, EveryPageRepeatsPageHeaderAndHeader)
{
    if (!havePoppler())
        GTEST_SKIP() << "poppler-utils not installed";
    // 200 records are enough to force more than two pages.
    ReportRun run(200);
    const PreparedReport prepared = prepareReport(run.report);
    const int n = int(prepared.pages.size());
    ASSERT_GT(n, 2);
    const QStringList pages = run.pages(prepared);
    ASSERT_EQ(pages.size(), n);
    // next is the lowest record number not yet seen. It moves on only while consecutive records
    // are found on the current page, so a lost or reordered record stops it short of 201.
    // arg(next, 3, 10, '0') formats 7 as "Persona 007".
    int next = 1;
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Página: %1").arg(i + 1))) << pages[i].left(200).toStdString();
        EXPECT_EQ(pages[i].count(QStringLiteral("Nombre del empleado")), 1);
        // records continue where the last page stopped
        while (next <= 200 && pages[i].contains(QStringLiteral("Persona %1").arg(next, 3, 10, QLatin1Char('0'))))
            ++next;
    }
    EXPECT_EQ(next, 201);
    // No page may claim a page number beyond the count.
    EXPECT_FALSE(pages.last().contains(QStringLiteral("Página: %1").arg(n + 1)));
}

TEST(ReportOutput, FiveLineMemoGrowsItsBandAndMovesTheObjectBelow)
{
    ReportRun run(2);
    // The objects added to this band repeat once per record. The two "Persona" rects collected
    // below, one per row, are used to measure the band's printed height.
    Band &data = run.report.pages[0].bands[2];
    data.stretch = true;
    // Five lines of text in a box one line high (15.11812 units). ActualHeight lets the box grow
    // to fit the measured text.
    ReportObject tall = memo(QStringLiteral("MemoLargo"), 320, 0, 200, 15.11812, QStringLiteral("uno\ndos\ntres\ncuatro\ncinco"));
    tall.stretch = StretchMode::ActualHeight;
    // Designed to start at 16, just under tall's designed bottom at about 15.12. It should
    // therefore move down by exactly as much as tall grows.
    ReportObject below = memo(QStringLiteral("MemoDebajo"), 320, 16, 200, 14, QStringLiteral("DEBAJO"));
    below.shiftWhenOverlapped = true;
    ReportObject side = memo(QStringLiteral("MemoLado"), 530, 0, 100, 15.11812, QStringLiteral("lado"));
    // MaxHeight stretches this memo to the band's final height, whatever its own text needs.
    side.stretch = StretchMode::MaxHeight;
    data.objects << tall << below << side;
    const PreparedReport prepared = prepareReport(run.report);
    ASSERT_EQ(prepared.pages.size(), 1);
    QList<QRectF> tallRects, belowRects, sideRects, names;
    for (const DisplayItem &it : prepared.pages[0].items) {
        if (it.text.startsWith(QStringLiteral("uno")))
            tallRects << it.rect;
        else if (it.text == QLatin1String("DEBAJO"))
            belowRects << it.rect;
        else if (it.text == QLatin1String("lado"))
            sideRects << it.rect;
        else if (it.text.startsWith(QStringLiteral("Persona")))
            names << it.rect;
    }
    ASSERT_EQ(tallRects.size(), 2);
    ASSERT_EQ(belowRects.size(), 2);
    ASSERT_EQ(names.size(), 2);
    const double grown = tallRects[0].height();
    // The lower bound requires more than four designed line heights at 0.8, so a memo that stayed
    // one line high fails.
    EXPECT_GT(grown, 4 * 15.11812 * 0.8); // five lines of 8 pt
    EXPECT_GE(belowRects[0].top(), tallRects[0].bottom() - 0.01);
    // The shift equals the growth. For example, if tall grows from 15.12 to 75.6, below sits 16 +
    // 60.48 = 76.48 under tall's top.
    EXPECT_NEAR(belowRects[0].top() - tallRects[0].top(), 16 + (grown - 15.11812), 0.01);
    // The band grew: the next record starts below the moved object.
    const double bandHeight = names[1].top() - names[0].top();
    EXPECT_NEAR(bandHeight, belowRects[0].bottom() - names[0].top(), 0.01);
    // A memo stretched to the band's maximum ends with the band.
    EXPECT_NEAR(sideRects[0].bottom(), names[0].top() + bandHeight, 0.01);
}

// Objects that shift when overlapped land where the plain rule puts them: each moves down by the most
// that any object above it, sharing some of its width, grew or moved (in top order, so moves chain).
// Random bands of growing and shifting memos against that rule written out pair by pair.
TEST(ReportOutput, OverlappedObjectsShiftAsThePairwiseRuleSays)
{
    // A fixed seed with the test's own generator makes all 20 rounds the same on every run and
    // every platform.
    quint32 seed = 12345;
    const auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        // Drops the low 8 bits of the state, then reduces modulo n to get a value in 0..n-1.
        return int((seed >> 8) % quint32(n));
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Report report;
        Page p;
        Band b;
        b.kind = BandKind::MasterData;
        b.name = QStringLiteral("Datos");
        b.height = 10;
        b.stretch = true;
        for (int i = 0; i < 60; ++i) {
            // Lefts step by 8 up to 472, tops step by 4 up to 236, widths range from 10 to 66 and
            // heights from 4 to 13. About two in three memos get one letter; the rest get a long
            // text that wraps and grows when stretched.
            ReportObject o = memo(QStringLiteral("M%1").arg(i), 8 * next(60), 4 * next(60), 10 + 8 * next(8), 4 + next(10),
                                  next(3) ? QStringLiteral("x") : QStringLiteral("una línea que crece y crece más"));
            o.stretch = next(2) ? StretchMode::ActualHeight : StretchMode::None;
            o.shiftWhenOverlapped = next(2);
            b.objects << o;
        }
        p.bands << b;
        report.pages << p;
        const PreparedReport prepared = prepareReport(report);
        ASSERT_EQ(prepared.pages.size(), 1);

        // The rule, pair by pair.
        const int n = int(b.objects.size());
        // tops starts at the design tops. heights holds final heights: the design height for
        // unstretched memos, otherwise the larger of the design height and the text measured in
        // the memo's font at its width.
        QList<double> tops(n), heights(n);
        for (int i = 0; i < n; ++i) {
            const ReportObject &o = b.objects[i];
            tops[i] = o.top;
            TextStyle style;
            style.family = o.fontFamily;
            style.size = o.fontSize;
            heights[i] = o.stretch == StretchMode::None ? o.height : qMax(o.height, measureText(o.text, style, o.width));
        }
        QList<int> order(n);
        for (int i = 0; i < n; ++i)
            order[i] = i;
        // stable_sort keeps equal tops in index order. Working in top order lets an object's new
        // top feed the shifts of the objects below it, so moves chain.
        std::stable_sort(order.begin(), order.end(), [&](int a, int c) { return b.objects[a].top < b.objects[c].top; });
        for (int j : order) {
            const ReportObject &oj = b.objects[j];
            if (!oj.shiftWhenOverlapped)
                continue;
            double shift = 0;
            for (int i : order) {
                const ReportObject &oi = b.objects[i];
                // An object counts as above j only if its design bottom is at or above j's design
                // top, within 0.01. j itself is skipped.
                if (i == j || oi.top + oi.height > oj.top + 0.01)
                    continue;
                // The horizontal spans must overlap strictly. A memo at left 0 with width 10 and
                // one at left 10 only touch, so they do not count.
                if (oi.left < oj.left + oj.width && oj.left < oi.left + oi.width)
                    shift = qMax(shift, tops[i] + heights[i] - (oi.top + oi.height));
            }
            // Objects that do not shift keep their design top, even when something above them
            // grew.
            tops[j] = oj.top + shift;
        }
        // Printed tops are measured from the page's top margin, converted from millimetres to
        // report units.
        const double top = p.topMargin * kUnitsPerMm;
        QList<const DisplayItem *> texts;
        // Only text items are compared. They are expected one per memo, in the order the memos
        // were added.
        for (const DisplayItem &it : prepared.pages[0].items)
            if (it.kind == DisplayItem::Kind::Text)
                texts << &it;
        ASSERT_EQ(texts.size(), n);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(texts[i]->rect.top() - top, tops[i], 0.01) << b.objects[i].name.toStdString();
    }
}

// A justified line that holds one word, or the piece of a word broken across lines, keeps its letters
// together: drawn exactly as the same text aligned left.
TEST(ReportOutput, JustifiedLinesWithoutBlanksAreNotLetterSpaced)
{
    // The cases are two words, one word too wide for a 70-unit box so it breaks across lines, and
    // one short word.
    for (const QString &text : {QStringLiteral("RODRÍGUEZ HERNÁNDEZ"), QStringLiteral("ADMINISTRACIONDEPERSONAL"), QStringLiteral("ROJAS")}) {
        SCOPED_TRACE(text.toStdString());
        QList<QImage> pictures;
        for (const HAlign align : {HAlign::Left, HAlign::Justify}) {
            Report report;
            Page p;
            Band b;
            b.kind = BandKind::MasterData;
            b.name = QStringLiteral("Datos");
            b.height = 40;
            b.stretch = true;
            ReportObject o = memo(QStringLiteral("Nombre"), 0, 0, 70, 15, text);
            o.hAlign = align;
            o.stretch = StretchMode::ActualHeight;
            b.objects << o;
            p.bands << b;
            report.pages << p;
            // Each alignment is rendered at 96 dpi, and the whole images are compared pixel for
            // pixel.
            pictures << renderPage(prepareReport(report).pages.first(), 96);
        }
        EXPECT_EQ(pictures[0], pictures[1]);
    }
    // A line with a blank inside is still justified to the box's width.
    Report report;
    Page p;
    Band b;
    b.kind = BandKind::MasterData;
    b.name = QStringLiteral("Datos");
    b.height = 40;
    b.stretch = true;
    // The first copy is appended before hAlign is set. QList stores a copy, so it keeps memo's
    // alignment, while the second copy is justified and moved to left 300.
    ReportObject o = memo(QStringLiteral("Nombre"), 0, 0, 200, 15, QStringLiteral("uno dos tres cuatro cinco seis siete ocho nueve diez"));
    b.objects << o;
    o.hAlign = HAlign::Justify;
    o.left = 300;
    b.objects << o;
    p.bands << b;
    report.pages << p;
    const QImage picture = renderPage(prepareReport(report).pages.first(), 96);
    // Returns the rightmost dark pixel in the column range, relative to the range start. The
    // result is -1 - from when the range has no ink.
    const auto rightmostInk = [&](int from, int to) {
        int last = -1;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = from; x < to; ++x)
                if (qGray(picture.pixel(x, y)) < 128)
                    last = qMax(last, x);
        return last - from;
    };
    const int left = int(p.leftMargin * kUnitsPerMm);
    // The column ranges treat report units as pixels at 96 dpi. Justified lines run to the box's
    // right edge, so their ink must reach more than 5 px further right than the other copy's.
    EXPECT_GT(rightmostInk(left + 300, left + 500), rightmostInk(left, left + 200) + 5);
}

TEST(ReportOutput, MarginsLandWhereTheyShould)
{
    // With no rows and the bands cleared, the only band holds one block as wide as the printable
    // area.
    ReportRun run(0);
    Page &p = run.report.pages[0];
    p.bands.clear();
    Band b;
    b.kind = BandKind::MasterData;
    b.height = 40;
    ReportObject block = memo(QStringLiteral("Bloque"), 0, 0, p.printableWidth(), 40, {});
    // Opaque black in ARGB, so every pixel of the block falls under the gray threshold.
    block.fillColor = 0xff000000;
    b.objects << block;
    p.bands << b;
    const PreparedReport prepared = prepareReport(run.report);
    ASSERT_EQ(prepared.pages.size(), 1);

    // Finds the leftmost, topmost and rightmost dark pixels. The rect's bottom is not used.
    auto bounds = [](const QImage &img) {
        int left = img.width(), top = img.height(), right = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 128) {
                    left = qMin(left, x);
                    right = qMax(right, x);
                    top = qMin(top, y);
                }
        return QRect(QPoint(left, top), QPoint(right, top));
    };
    const double margin = 10 * 96 / 25.4;                  // 37.8 px at 96 dpi
    // The right edge sits 10 mm in from a page expected to be 215.9 mm wide.
    const double rightEdge = (215.9 - 10) * 96 / 25.4;     // 778.1 px
    const QRect own = bounds(renderPage(prepared.pages[0], 96));
    EXPECT_NEAR(own.left(), margin, 1.0);
    EXPECT_NEAR(own.top(), margin, 1.0);
    // right() is the last dark pixel, so its right edge lies one pixel further.
    EXPECT_NEAR(own.right() + 1, rightEdge, 1.0);
    // The in-process rendering checks still run without poppler. Only the PDF comparison is
    // skipped.
    if (!havePoppler())
        GTEST_SKIP() << "poppler-utils not installed";
    const QString file = run.pdf(prepared);
    const QString png = run.dir.filePath(QStringLiteral("pagina"));
    // -singlefile writes pagina.png with no page-number suffix.
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"), QStringLiteral("-singlefile"), file, png});
    const QImage img(png + QStringLiteral(".png"));
    ASSERT_FALSE(img.isNull());
    // At 96 dpi, 215.9 mm is about 816 px.
    EXPECT_NEAR(img.width(), 215.9 * 96 / 25.4, 1.0);
    const QRect r = bounds(img);
    EXPECT_NEAR(r.left(), margin, 1.0);
    EXPECT_NEAR(r.top(), margin, 1.0);
    EXPECT_NEAR(r.right() + 1, rightEdge, 1.0);
}

TEST(ReportOutput, PreviewRunsTheHookAndExportsThroughTheDialogService)
{
    // Modal dialogs are answered by the queued handlers in order: first the preview, then the file
    // dialog opened from its export.
    brisel::test::ScriptedDialogs dialogs;
    ReportRun run(3);
    bool hooked = false;
    run.report.onPreview = [&](Report &, QWidget *w) {
        hooked = true;
        w->setWindowTitle(QStringLiteral("Título de la aplicación"));
    };
    const QString file = run.dir.filePath(QStringLiteral("desde-vista.pdf"));
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *preview = qobject_cast<ReportPreview *>(d);
        EXPECT_NE(preview, nullptr);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Título de la aplicación"));
        EXPECT_EQ(preview->pageCount(), 1);
        // The report has only one page, so nextPage stays on page 0 (pages are counted from zero).
        preview->nextPage();
        EXPECT_EQ(preview->currentPage(), 0);
        preview->setZoom(1.5);
        // The export opens its file dialog while this handler is still running. The second handler
        // answers it.
        preview->exportToPdf(); // answered by the next handler
        return int(QDialog::Accepted);
    });
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *fd = qobject_cast<QFileDialog *>(d);
        EXPECT_NE(fd, nullptr);
        fd->selectFile(file);
        return int(QDialog::Accepted);
    });
    // showReport returns the preview's result, which the first handler sets to Accepted.
    EXPECT_EQ(showReport(run.report), int(QDialog::Accepted));
    EXPECT_TRUE(hooked);
    EXPECT_TRUE(QFileInfo(file).size() > 0);
}

TEST(ReportOutput, PictureFromABlobIsCentredKeepsItsAspectAndDropsTheTransparentColour)
{
    // A 20×10 logo: the left half is white and the right half is red.
    QImage logo(20, 10, QImage::Format_RGB32);
    logo.fill(Qt::white);
    for (int y = 0; y < 10; ++y)
        for (int x = 10; x < 20; ++x)
            logo.setPixel(x, y, qRgb(200, 0, 0));
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    logo.save(&buf, "PNG");
    ClientDataSet company;
    company.fieldDefs().add(QStringLiteral("BMP_REPO"), FieldType::Blob);
    company.createDataSet();
    company.setLogChanges(false);
    company.appendRecord({png});
    DataSetSource source(&company);

    Report r;
    r.pages << Page();
    Band b;
    b.kind = BandKind::PageHeader;
    b.height = 100;
    ReportObject pic;
    pic.kind = ObjectKind::Picture;
    pic.name = QStringLiteral("Picture1");
    pic.width = 100;
    pic.height = 100;
    pic.dataSet = QStringLiteral("QryGnEmpre");
    pic.dataField = QStringLiteral("BMP_REPO");
    pic.transparent = true;
    b.objects << pic;
    r.pages[0].bands << b;
    r.registerDataSet(QStringLiteral("QryGnEmpre"), &source);
    const PreparedReport prepared = prepareReport(r);
    ASSERT_EQ(prepared.pages[0].items.size(), 1);
    const DisplayItem &item = prepared.pages[0].items[0];
    EXPECT_EQ(item.kind, DisplayItem::Kind::Image);
    // The 2:1 logo is fitted into the 100×100 box as 100×50 and centred vertically. That puts its
    // top (100 - 50) / 2 = 25 below the margin.
    const double m = 10 * kUnitsPerMm;
    EXPECT_NEAR(item.rect.left(), m, 0.01);
    EXPECT_NEAR(item.rect.top(), m + 25, 0.01);
    EXPECT_NEAR(item.rect.width(), 100, 0.01);
    EXPECT_NEAR(item.rect.height(), 50, 0.01);
    // The image is checked at the logo's own pixel coordinates. (2, 2) is in the white half and
    // has become fully transparent, while (15, 5) keeps its red.
    EXPECT_EQ(qAlpha(item.image.pixel(2, 2)), 0);
    EXPECT_EQ(item.image.pixel(15, 5), qRgb(200, 0, 0));

    // Something that is not a picture leaves the space blank instead of failing the run.
    company.edit();
    // Bytes that are not an image still let the report prepare, but no item is produced for the
    // picture.
    company.fieldByName(QStringLiteral("BMP_REPO"))->setValue(QByteArray("no es una imagen"));
    company.post();
    EXPECT_TRUE(prepareReport(r).pages[0].items.isEmpty());
}

TEST(ReportOutput, PrinterGetsTheSamePagesAtItsResolution)
{
    if (!havePoppler())
        GTEST_SKIP() << "poppler-utils not installed";
    ReportRun run(3);
    const PreparedReport prepared = prepareReport(run.report);
    // A high-resolution printer writing to PDF. Its text positions are checked against the 96-dpi
    // layout.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString file = run.dir.filePath(QStringLiteral("impreso.pdf"));
    printer.setOutputFileName(file);
    printReport(prepared, printer);
    const QString text = QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {file, QStringLiteral("-")}));
    EXPECT_TRUE(text.contains(QStringLiteral("Persona 003"))) << text.toStdString();
    // The header's caption starts at the left margin at 96 dpi, whatever the printer's resolution.
    const QString bbox = QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")}));
    // pdftotext -bbox writes each word with its box in PDF points. This captures the xMin of the
    // first "Nombre".
    const QRegularExpression word(QStringLiteral("xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"[0-9.]+\" yMax=\"[0-9.]+\">Nombre<"));
    const QRegularExpressionMatch m = word.match(bbox);
    ASSERT_TRUE(m.hasMatch()) << bbox.left(500).toStdString();
    const double leftPt = m.captured(1).toDouble();               // PDF points, 72 per inch
    // The expected left edge is the margin plus the memo's horizontal gap, in report units, times
    // 72/96 to get points. The tolerance is 1.5 pt.
    EXPECT_NEAR(leftPt, (10 * kUnitsPerMm + kMemoGapX) * 72 / 96, 1.5);
}
