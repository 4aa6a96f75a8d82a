/*
 * Turns a Report model into one display list per page. prepareReport runs a Preparer, which calls
 * each component's BeforeStartReport hook and then walks each page's bands, repeating a
 * master-data band once per record of its dataset. Each band is built by make: it fetches memo
 * texts and pictures, measures stretched memos with measureText and layoutText against a fixed 96
 * dpi device, and then moves overlapped objects down through shiftOverlapped and its
 * GrowthByColumn segment tree. place appends a band's items at a running vertical cursor. When a
 * row would cross the bottom margin, startPage opens a new page and places its page header and
 * header bands first.
 */
#include "platform/report/ReportEngine.h"

#include "platform/report/ReportExpression.h"
#include "platform/report/ReportLimits.h"
#include "platform/report/ReportText_p.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <algorithm>

namespace brisel::report {

namespace detail {

namespace {
/// A device of exactly 96 dpi: fonts resolved against it measure in report units.
QPaintDevice *unitDevice()
{
    // Built once, on first use; the lambda runs under the language's thread-safe initialization of
    // function statics.
    static QImage device = [] {
        QImage img(1, 1, QImage::Format_ARGB32);
        // 3780 dots per metre is 96 dots per inch rounded (96 / 0.0254 ≈ 3779.5).
        img.setDotsPerMeterX(3780);
        img.setDotsPerMeterY(3780);
        return img;
    }();
    return &device;
}
} // namespace

// Builds the QFont for a style, calling installFontSubstitutes before each one. Hinting is turned
// off so glyph widths are not snapped to the pixel grid, which keeps measured widths proportional
// to the point size.
QFont memoFont(const TextStyle &style)
{
    installFontSubstitutes();
    QFont f(style.family);
    f.setPointSizeF(style.size);
    f.setBold(style.bold);
    f.setItalic(style.italic);
    f.setUnderline(style.underline);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// Lays the text out line by line at `width` and returns the sum of the line heights in units of
// the 96 dpi device. Carriage returns are dropped and newlines become Unicode line separators, so
// both \r\n and \n break a line inside the single paragraph that QTextLayout handles.
double layoutText(QTextLayout &layout, const QString &text, const TextStyle &style, double width)
{
    QString t = text;
    t.remove(QLatin1Char('\r'));
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(t);
    // Resolving a font is the dearest step of a short memo: the last one is kept, as consecutive
    // memos mostly share it.
    // Never freed: a font must not outlive the application's font database in a static destructor.
    struct FontCache {
        TextStyle style;
        QFont font;
        const QObject *application = nullptr;
    };
    // There is one cache per thread, so threads laying out at the same time never share a QFont.
    // The application pointer is part of the key, so a new QCoreApplication instance forces the
    // font to be rebuilt.
    static thread_local FontCache *cache = new FontCache;
    // Only the fields that shape the font are compared; colour, alignment and wrap mode leave the
    // font unchanged.
    if (cache->application != QCoreApplication::instance() || style.family != cache->style.family || style.size != cache->style.size
        || style.bold != cache->style.bold || style.italic != cache->style.italic || style.underline != cache->style.underline) {
        // Resolving against the 96 dpi image makes point sizes map to that device's pixels; for
        // example, a 10 pt font comes out about 13.3 units tall.
        cache->font = QFont(memoFont(style), unitDevice());
        cache->style = style;
        cache->application = QCoreApplication::instance();
    }
    layout.setFont(cache->font);
    QTextOption opt;
    // Breaks fall at word boundaries, and inside a word only when that word alone is wider than
    // the line.
    opt.setWrapMode(style.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    Qt::Alignment a = Qt::AlignLeft;
    switch (style.hAlign) {
    case HAlign::Left: a = Qt::AlignLeft; break;
    case HAlign::Center: a = Qt::AlignHCenter; break;
    case HAlign::Right: a = Qt::AlignRight; break;
    case HAlign::Justify: a = Qt::AlignJustify; break;
    }
    opt.setAlignment(a);
    // Design metrics keep advances free of device hinting, which matches the unhinted font.
    opt.setUseDesignMetrics(true);
    layout.setTextOption(opt);
    layout.beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width is kept at 1 unit or more, so a memo narrower than its gaps (measureText
        // subtracts 4 units) still gets lines.
        line.setLineWidth(qMax(1.0, width));
        if (style.hAlign == HAlign::Justify && line.textLength() > 0) {
            // Justifying a line without a blank inside would spread its letters apart ("R O J A S"):
            // such a line keeps its natural width and stays at the left.
            const QString shown = t.mid(line.textStart(), line.textLength()).trimmed();
            if (std::none_of(shown.cbegin(), shown.cend(), [](QChar c) { return c.isSpace(); })) {
                const int length = line.textLength();
                const double natural = line.naturalTextWidth();
                // The line shrinks to its natural width, so justification has no slack to spread.
                // For example, a 40-unit word in a 100-unit memo gets a 40-unit line.
                line.setLineWidth(qMin(qMax(1.0, width), natural));
                if (line.textLength() != length) // rounding lost a letter: a hair more room
                    line.setLineWidth(qMin(qMax(1.0, width), natural + 0.5));
            }
        }
        // Lines stack from y = 0, so the running total is the height of the whole layout.
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

} // namespace detail

// The width loses 2 × kMemoGapX (4 units) before layout, and the height gains 2 × kMemoGapY (2
// units). For example, three 15-unit lines in a 100-unit memo are laid out at 96 units and measure
// 47. Empty text measures only the gaps and builds no layout.
double measureText(const QString &text, const TextStyle &style, double width)
{
    if (text.isEmpty())
        return 2 * kMemoGapY;
    QTextLayout layout;
    return detail::layoutText(layout, text, style, width - 2 * kMemoGapX) + 2 * kMemoGapY;
}

namespace {

// Copies the object's font, colour, alignment and wrap settings. make uses this one style both to
// measure a memo and for its Text item.
TextStyle styleOf(const ReportObject &o)
{
    TextStyle s;
    s.family = o.fontFamily;
    s.size = o.fontSize;
    s.bold = o.bold;
    s.italic = o.italic;
    s.underline = o.underline;
    s.color = o.textColor;
    s.hAlign = o.hAlign;
    s.vAlign = o.vAlign;
    s.wordWrap = o.wordWrap;
    return s;
}

// Decodes the bytes of a picture field. Each of these gives a null image, which make then skips:
// empty bytes, more than kMaxPictureBytes bytes, a header announcing more than 64 × 1024 × 1024
// pixels, or data that cannot be decoded.
QImage pictureFrom(const QVariant &v, const ReportObject &o)
{
    const QByteArray bytes = v.toByteArray();
    if (bytes.isEmpty() || bytes.size() > kMaxPictureBytes)
        return {};
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    // size() reads only the image header, so an oversized picture is refused before its pixels are
    // decoded. An invalid size lets the read go ahead.
    const QSize size = reader.size();
    // The product is taken in qint64 so that two large int dimensions cannot overflow before the
    // comparison.
    if (size.isValid() && qint64(size.width()) * size.height() > 64LL * 1024 * 1024)
        return {};
    QImage img = reader.read();
    if (img.isNull())
        return {};
    if (o.transparent) {
        // Converting to ARGB32 gives every source format one 32-bit QRgb per pixel, so each scan
        // line can be read as an array.
        img = img.convertToFormat(QImage::Format_ARGB32);
        // Alpha is masked off on both sides. A key of 0xffffffff therefore clears white pixels
        // whatever their alpha, and each match becomes fully transparent black.
        const QRgb key = o.transparentColor & 0x00ffffff;
        for (int y = 0; y < img.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if ((line[x] & 0x00ffffff) == key)
                    line[x] = 0;
        }
    }
    return img;
}

/// The largest growth among the objects placed so far over a horizontal stretch of the band: a
/// segment tree over the objects' distinct left and right edges, raised by range and read by range.
class GrowthByColumn {
public:
    // Edges are sorted and deduplicated: n distinct edges make n − 1 segments, with at least one.
    // Four nodes per segment is enough for a 1-based binary tree over that many leaves.
    explicit GrowthByColumn(QList<double> edges) : m_edges(std::move(edges))
    {
        std::sort(m_edges.begin(), m_edges.end());
        m_edges.erase(std::unique(m_edges.begin(), m_edges.end()), m_edges.end());
        m_segments = qMax<int>(1, int(m_edges.size()) - 1);
        // m_max holds the largest growth anywhere in a node's range. m_tag holds a growth raised
        // over the node's whole range, which applies to every point beneath it.
        m_max.fill(0, 4 * m_segments);
        m_tag.fill(0, 4 * m_segments);
    }
    /// Raises every point of [left, right) to at least `growth`.
    void raise(double left, double right, double growth)
    {
        // Growth of zero or less is never stored, since every node already starts at 0.
        const auto [from, to] = span(left, right);
        if (from < to && growth > 0)
            raise(1, 0, m_segments, from, to, growth);
    }
    /// The largest growth over [left, right).
    double largest(double left, double right) const
    {
        const auto [from, to] = span(left, right);
        return from < to ? largest(1, 0, m_segments, from, to) : 0;
    }

private:
    // Maps [left, right) to segment indices by binary search over the edges. With edges {0, 50,
    // 100}, span(0, 50) is segments [0, 1) and span(50, 100) is [1, 2). A right edge beyond the
    // last edge is clamped to the segment count.
    std::pair<int, int> span(double left, double right) const
    {
        const auto at = [this](double x) { return int(std::lower_bound(m_edges.begin(), m_edges.end(), x) - m_edges.begin()); };
        int from = at(left);
        int to = qMin(at(right), m_segments);
        if (to <= from && from < m_segments)
            to = from + 1; // an object without width still stands in the column it starts
        return {from, to};
    }
    // Every node that touches the range has its m_max raised on the way down, so a later read of a
    // wider range sees the growth. A node wholly inside the range also takes the tag and stops
    // without visiting its children.
    void raise(int node, int lo, int hi, int from, int to, double growth)
    {
        if (to <= lo || hi <= from)
            return;
        m_max[node] = qMax(m_max[node], growth);
        if (from <= lo && hi <= to) {
            m_tag[node] = qMax(m_tag[node], growth);
            return;
        }
        const int mid = (lo + hi) / 2;
        raise(2 * node, lo, mid, from, to, growth);
        raise(2 * node + 1, mid, hi, from, to, growth);
    }
    // A fully covered node answers with its m_max. A partly covered node also adds its own tag,
    // because a raise that covered that node whole never reached its children.
    double largest(int node, int lo, int hi, int from, int to) const
    {
        if (to <= lo || hi <= from)
            return 0;
        if (from <= lo && hi <= to)
            return m_max[node];
        const int mid = (lo + hi) / 2;
        return qMax(m_tag[node], qMax(largest(2 * node, lo, mid, from, to), largest(2 * node + 1, mid, hi, from, to)));
    }

    QList<double> m_edges;
    int m_segments = 1;
    QList<double> m_max, m_tag;
};

/// Objects marked to shift move down by as much as the objects above them, that share some of their
/// width, grew (in top order, so that shifts chain). One sweep down the band: an object joins the
/// columns' growth once the sweep passes its designed bottom.
void shiftOverlapped(const QList<ReportObject> &objects, QList<double> &tops, const QList<double> &heights)
{
    const int n = int(objects.size());
    bool any = false;
    for (const ReportObject &o : objects)
        any = any || o.shiftWhenOverlapped;
    // When no object asks to shift, every top stays as designed.
    if (!any)
        return;
    QList<int> order(n), byBottom(n);
    QList<double> edges;
    edges.reserve(2 * n);
    for (int i = 0; i < n; ++i) {
        order[i] = byBottom[i] = i;
        edges << objects[i].left << objects[i].left + objects[i].width;
    }
    // Stable sorts keep design order among equal tops and equal bottoms, so ties resolve the same
    // way on every run.
    std::stable_sort(order.begin(), order.end(), [&](int a, int c) { return objects[a].top < objects[c].top; });
    std::stable_sort(byBottom.begin(), byBottom.end(),
                     [&](int a, int c) { return objects[a].top + objects[a].height < objects[c].top + objects[c].height; });
    GrowthByColumn growth(std::move(edges));
    QList<bool> counted(n, false);
    // Growth is how far an object's current bottom lies below its designed bottom. For example, an
    // object designed at top 10 with height 20, moved to top 15 and stretched to 30, grew 15.
    const auto growthOf = [&](int i) { return tops[i] + heights[i] - (objects[i].top + objects[i].height); };
    const auto count = [&](int i) {
        counted[i] = true;
        growth.raise(objects[i].left, objects[i].left + objects[i].width, growthOf(i));
    };
    int next = 0;
    for (int j : order) {
        const ReportObject &oj = objects[j];
        if (!oj.shiftWhenOverlapped)
            continue;
        // Everything whose designed bottom lies above this top counts, but never the object itself.
        bool selfDue = false;
        // The 0.01 tolerance lets an object ending exactly at this top, up to rounding, count as
        // lying above it.
        while (next < n && objects[byBottom[next]].top + objects[byBottom[next]].height <= oj.top + 0.01) {
            if (byBottom[next] == j)
                selfDue = true;
            else
                count(byBottom[next]);
            ++next;
        }
        // The new top is the designed top plus the largest growth over the object's own width.
        // Objects not marked to shift keep their designed tops.
        tops[j] = oj.top + growth.largest(oj.left, oj.left + oj.width);
        // If the sweep has already passed this object's bottom, it is raised again at its shifted
        // place. Otherwise it is counted later, when the sweep reaches its bottom, by which time
        // tops[j] already holds the new top.
        if (selfDue || counted[j])
            count(j); // its new place is what later objects see
    }
}

/// A band made for one record: its height and its items relative to the band's top left corner.
struct BandInstance {
    double height = 0;
    QList<DisplayItem> items;
};

// Holds one run's state: the output, the vertical cursor m_y, the current page's left margin and
// the top of the body below the headers.
class Preparer {
public:
    explicit Preparer(Report &r) : m_report(r) {}

    // Pages run in model order. After the last one, the report's current page is set back to 0.
    PreparedReport run()
    {
        for (const auto &c : m_report.components())
            c->BeforeStartReport();
        for (const Page &p : m_report.pages)
            runPage(p);
        m_report.setCurrentPage(0);
        // The output is moved out, which leaves this Preparer's m_out moved-from after run.
        return std::move(m_out);
    }

private:
    // Looks a dataset up by name and throws ReportError naming the asking object when none exists.
    // A dataset that is not yet open is opened here, so the first lookup opens it.
    ReportDataSource *source(const QString &name, const QString &who)
    {
        ReportDataSource *s = m_report.findDataSet(name);
        if (!s)
            throw ReportError(QStringLiteral("%1: conjunto de datos desconocido: %2").arg(who, name));
        if (!s->isOpen())
            s->open();
        return s;
    }

    // A memo bound to a field shows that field's value in its displayFormat, and an unknown field
    // throws. Otherwise the memo's text is expanded, with each bracketed expression evaluated by
    // the report under the memo's name.
    QString memoText(const ReportObject &o)
    {
        if (!o.dataField.isEmpty()) {
            ReportDataSource *s = source(o.dataSet, o.name);
            if (!s->hasField(o.dataField))
                throw ReportError(QStringLiteral("%1: campo desconocido: %2.\"%3\"").arg(o.name, o.dataSet, o.dataField));
            return valueToText(s->value(o.dataField), o.displayFormat);
        }
        return expandText(o.text, [&](const QString &e) { return valueToText(m_report.evaluate(e, o.name), o.displayFormat); });
    }

    // Builds one band for the current record in three passes. The first fetches texts and pictures
    // and measures stretched memos, the second shifts overlapped objects, and the third emits
    // Fill, Text and Image items with the final geometry.
    BandInstance make(const Band &b)
    {
        const int n = int(b.objects.size());
        QList<double> tops(n), heights(n);
        QStringList texts;
        // texts gets one entry per object, an empty one for pictures, so texts[i] lines up with
        // objects[i].
        texts.reserve(n);
        QList<QImage> images(n);
        for (int i = 0; i < n; ++i) {
            const ReportObject &o = b.objects[i];
            tops[i] = o.top;
            heights[i] = o.height;
            if (o.kind == ObjectKind::Memo) {
                texts << memoText(o);
                if (o.stretch != StretchMode::None)
                    heights[i] = qMax(o.height, measureText(texts.last(), styleOf(o), o.width));
            } else {
                texts << QString();
                if (!o.dataField.isEmpty()) {
                    ReportDataSource *s = source(o.dataSet, o.name);
                    // A picture bound to a missing field yields no image, whereas a memo throws
                    // for the same case.
                    if (s->hasField(o.dataField))
                        images[i] = pictureFrom(s->value(o.dataField), o);
                }
            }
        }
        shiftOverlapped(b.objects, tops, heights);
        double height = b.height;
        // A stretching band grows to reach the lowest object bottom but never falls below its
        // designed height.
        if (b.stretch)
            for (int i = 0; i < n; ++i)
                height = qMax(height, tops[i] + heights[i]);
        BandInstance inst;
        inst.height = height;
        for (int i = 0; i < n; ++i) {
            const ReportObject &o = b.objects[i];
            // A MaxHeight memo reaches down to the band's bottom. For example, in a band 100 units
            // high, a memo at top 20 with height 30 becomes 80 high.
            if (o.kind == ObjectKind::Memo && o.stretch == StretchMode::MaxHeight)
                heights[i] = qMax(heights[i], height - tops[i]);
            const QRectF r(o.left, tops[i], o.width, heights[i]);
            if (o.kind == ObjectKind::Memo) {
                if (qAlpha(o.fillColor) > 0) {
                    DisplayItem f;
                    f.kind = DisplayItem::Kind::Fill;
                    f.rect = r;
                    f.color = o.fillColor;
                    inst.items << f;
                }
                // Empty text adds no Text item, though a fill is still added.
                if (!texts[i].isEmpty()) {
                    DisplayItem t;
                    t.kind = DisplayItem::Kind::Text;
                    t.rect = r;
                    t.text = texts[i];
                    t.style = styleOf(o);
                    inst.items << t;
                }
            } else if (!images[i].isNull()) {
                QSizeF s = images[i].size();
                // Aspect scaling fits the image inside the rectangle. For example, a 200×100 image
                // in a 50×50 frame becomes 50×25, placed at the top left unless centred.
                if (o.keepAspect)
                    s.scale(r.size(), Qt::KeepAspectRatio);
                else
                    s = r.size();
                QRectF target(r.topLeft(), s);
                if (o.center)
                    target.moveCenter(r.center());
                DisplayItem p;
                p.kind = DisplayItem::Kind::Image;
                p.rect = target;
                p.image = images[i];
                inst.items << p;
            }
        }
        return inst;
    }

    // Items are counted across the whole run before they are appended, and the run throws once the
    // total passes kMaxPreparedItems. Each item moves to page coordinates by the left margin and
    // the cursor, and the cursor then advances by the band height.
    void place(BandInstance &&inst)
    {
        m_items += inst.items.size();
        if (m_items > kMaxPreparedItems)
            throw ReportError(QStringLiteral("el reporte supera %1 elementos dibujados: reduzca la selección").arg(kMaxPreparedItems));
        PreparedPage &page = m_out.pages.last();
        for (DisplayItem &item : inst.items) {
            item.rect.translate(m_left, m_y);
            page.items.append(std::move(item));
        }
        m_y += inst.height;
    }

    void startPage(const Page &p)
    {
        // The check runs before the page is added, so at most kMaxPreparedPages pages are ever
        // created.
        if (m_out.pages.size() >= kMaxPreparedPages)
            throw ReportError(QStringLiteral("el reporte supera %1 páginas").arg(kMaxPreparedPages));
        PreparedPage page;
        page.widthMm = p.layoutWidth();
        page.heightMm = p.layoutHeight();
        m_out.pages << page;
        // The report receives the 1-based number of the new page before its header bands are made.
        m_report.setCurrentPage(int(m_out.pages.size()));
        m_y = p.topMargin * kUnitsPerMm;
        for (const Band &b : p.bands)
            if (b.kind == BandKind::PageHeader)
                place(make(b));
        for (const Band &b : p.bands)
            if (b.kind == BandKind::Header)
                place(make(b));
        // Rows start below the page header and header bands, which are placed in that order and
        // each in design order.
        m_bodyTop = m_y;
    }

    void runPage(const Page &p)
    {
        m_left = p.leftMargin * kUnitsPerMm;
        // The bottom margin is subtracted in millimetres before converting to units.
        const double bottom = (p.layoutHeight() - p.bottomMargin) * kUnitsPerMm;
        startPage(p);
        for (const Band &b : p.bands) {
            if (b.kind != BandKind::MasterData)
                continue;
            auto emitRow = [&] {
                BandInstance inst = make(b);
                // A row that would end past the bottom moves to a new page unless no row has been
                // placed on this page yet. In that case it is placed even though it overflows, so
                // a row taller than the page does not open one page after another. The row is made
                // again once the current page has advanced.
                if (m_y + inst.height > bottom + 0.01 && m_y > m_bodyTop + 0.01) {
                    startPage(p);
                    inst = make(b);
                }
                place(std::move(inst));
            };
            // A master band without a dataset is emitted exactly once.
            if (b.dataSet.isEmpty()) {
                emitRow();
                continue;
            }
            ReportDataSource *s = source(b.dataSet, b.name);
            // Rows follow the dataset from its first record until eof.
            for (s->first(); !s->eof(); s->next())
                emitRow();
        }
    }

    Report &m_report;
    PreparedReport m_out;
    double m_left = 0, m_y = 0, m_bodyTop = 0;
    qint64 m_items = 0;
};

} // namespace

// Calls installFontSubstitutes once before the run, then returns the output of a fresh Preparer.
PreparedReport prepareReport(Report &report)
{
    installFontSubstitutes();
    return Preparer(report).run();
}

} // namespace brisel::report
