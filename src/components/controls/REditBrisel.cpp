#include "components/controls/REditBrisel.h"

#include "components/controls/RtfReader.h"
#include "components/data/SClientDataSet.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/data/Field.h"

#include <QFile>
#include <QPointer>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <memory>

namespace {

const QString kSinDatos = QStringLiteral("No Existe Set de Datos Para Generar Documento!!!");
const QString kSinPlantilla = QStringLiteral("Plantilla Para Documento No Existe!!!");
const QString kPlantillaIlegible = QStringLiteral("Problemas Abriendo Plantilla Para Generar Documento!!!");

// Marks the text of inserted values that hold a detail marker ("@"), so that it is never taken for one
// of the template's own. Only those: a value in its own format would be laid out and shaped as a run of
// its own, and a document of many values would cost several times as much to show.
constexpr int kValueMark = QTextFormat::UserProperty + 0x150;

// True when the character at `pos` of the block belongs to an inserted value.
bool isValueAt(const QTextBlock &block, int pos)
{
    const int abs = block.position() + pos;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        if (abs >= frag.position() && abs < frag.position() + frag.length())
            return frag.charFormat().boolProperty(kValueMark);
    }
    return false;
}

// True when the characters from `from` to `to` (exclusive) of the block share one format.
bool sameFormatThroughout(const QTextBlock &block, int from, int to)
{
    const int absFrom = block.position() + from;
    const int absTo = block.position() + to;
    int index = -1;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        if (frag.position() + frag.length() <= absFrom || frag.position() >= absTo)
            continue;
        if (index >= 0 && frag.charFormatIndex() != index)
            return false;
        index = frag.charFormatIndex();
    }
    return true;
}

// The format of the character at `pos` (the one the replacement keeps).
QTextCharFormat formatAt(QTextDocument &doc, int pos)
{
    QTextCursor c(&doc);
    c.setPosition(pos + 1);
    return c.charFormat();
}

} // namespace

TREditBrisel::TREditBrisel(QWidget *owner)
    : QTextEdit(owner)
{
}

TREditBrisel::~TREditBrisel() = default;

QString TREditBrisel::fitToWidth(const QString &value, int w)
{
    QString out;
    appendFitted(out, value, w);
    return out;
}

void TREditBrisel::appendFitted(QString &out, QStringView value, int w)
{
    if (value.size() > w) {
        out += value.first(w);
        return;
    }
    out += value;
    out.resize(out.size() + w + 1 - value.size(), QLatin1Char(' '));
}

bool TREditBrisel::loadTemplate(const QByteArray &content, QTextDocument &doc)
{
    if (content.size() > kMaxTemplateSize)
        return false;
    if (rtf::looksLikeRtf(content))
        return rtf::read(content, doc);
    // UTF-8 when the bytes are UTF-8 (with or without a byte-order mark); otherwise the code page the
    // suite's files are written in.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(content);
    if (utf8.hasError())
        text = rtf::fromCp1252(content);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QString head = text.left(1024).trimmed().toLower();
    if (head.startsWith(QLatin1String("<!doctype html")) || head.startsWith(QLatin1String("<html")) || Qt::mightBeRichText(text.left(1024)))
        doc.setHtml(text);
    else
        doc.setPlainText(text);
    return true;
}

SClientDataSet *TREditBrisel::EstablecerSetDatos(brisel::DataSet *ds) const
{
    auto *cds = qobject_cast<SClientDataSet *>(ds);
    if (!cds)
        throw brisel::Exception(kSinDatos);
    return cds;
}

void TREditBrisel::AbrirPlantillaDocumento(QTextDocument &doc) const
{
    if (m_plantilla.isEmpty())
        throw brisel::Exception(kSinPlantilla);
    QFile file(m_plantilla);
    // The size is checked before the file is read.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxTemplateSize)
        throw brisel::Exception(kPlantillaIlegible);
    const QByteArray content = file.read(kMaxTemplateSize + 1);
    if (file.error() != QFileDevice::NoError || !loadTemplate(content, doc))
        throw brisel::Exception(kPlantillaIlegible);
}

void TREditBrisel::CrearDocumento()
{
    m_queryDatos = nullptr;
    m_queryDetalle = nullptr;
    m_queryDatos = EstablecerSetDatos(m_setDatos);
    if (m_incluirDetalle)
        m_queryDetalle = EstablecerSetDatos(m_setDetalle);

    // The working document is laid out only once, by the edit that shows it: without a page size its
    // layout lays out nothing while it is built, and waits for the size the edit gives it.
    auto work = std::make_unique<QTextDocument>();
    work->setPageSize(QSizeF(0, 0));
    (void)work->documentLayout();
    work->setDefaultFont(font());
    work->setUndoRedoEnabled(false);
    AbrirPlantillaDocumento(*work);
    try {
        // One edit block: the document reports its changes once, at the end.
        QTextCursor batch(work.get());
        batch.beginEditBlock();
        GenerarDocumentoBase(*work);
        batch.endEditBlock();
    } catch (const brisel::Exception &e) {
        throw brisel::Exception(e.message());
    } catch (const std::exception &e) {
        throw brisel::Exception(QString::fromLocal8Bit(e.what()));
    }

    // Only a finished document replaces the one shown.
    work->setUndoRedoEnabled(true);
    // The replaced document goes with it unless the edit already freed it.
    QPointer<QTextDocument> old = document();
    work->setParent(this);
    setDocument(work.release());
    if (old && old->parent() == this)
        delete old.data();
}

void TREditBrisel::GenerarDocumentoBase(QTextDocument &doc)
{
    // Master placeholders, one line after the other; values are never scanned again.
    for (QTextBlock b = doc.begin(); b.isValid();) {
        const QTextBlock next = b.next();
        GenerarDocumento(doc, b);
        b = next;
    }
    if (!m_queryDetalle)
        return;

    // Detail blocks: markers alternate; the line of an opening one becomes the detail lines.
    bool dentro = false;
    for (QTextBlock b = doc.begin(); b.isValid();) {
        int from = 0;
        bool replaced = false;
        for (int at = ExisteDetalle(b, from); at >= 0; at = ExisteDetalle(b, from)) {
            dentro = !dentro;
            BorrarCabezaDetalle(doc, b, at);
            if (dentro) {
                // The detail line is the marker's own line (an "@" in a value is never a marker).
                b = InsertarDetalle(doc, UBicarLineaDetalle(b));
                replaced = true;
                break;
            }
            from = at;
        }
        if (!replaced)
            b = b.next();
    }
}

bool TREditBrisel::ExisteCampo(const QString &line, int from, int *open, int *close)
{
    while (from < line.size()) {
        const int o = int(line.indexOf(QLatin1Char('['), from));
        if (o < 0)
            return false;
        const int c = int(line.indexOf(QLatin1Char(']'), o + 1));
        if (c < 0)
            return false;
        // A placeholder does not run over a line break.
        const int br = int(line.indexOf(QChar(QChar::LineSeparator), o + 1));
        if (br >= 0 && br < c) {
            from = br + 1;
            continue;
        }
        *open = o;
        *close = c;
        return true;
    }
    return false;
}

void TREditBrisel::GenerarDocumento(QTextDocument &doc, const QTextBlock &block)
{
    const QString line = block.text();
    struct Span {
        int open, close;
        QString value;
    };
    QList<Span> spans;
    int o = 0, c = 0;
    for (int from = 0; ExisteCampo(line, from, &o, &c); from = c + 1)
        spans.append({o, c, textoMaestro(line.mid(o, c - o + 1))});
    if (spans.isEmpty())
        return;
    const int base = block.position();
    QTextCursor cursor(&doc);

    // Placeholders that all lie in text of one format, with no value to mark, are replaced in one
    // edit of the line: the same text in the same format as one edit per placeholder gives.
    const int from = spans.first().open;
    const int to = spans.last().close + 1;
    const bool marked = std::any_of(spans.cbegin(), spans.cend(), [](const Span &sp) { return sp.value.contains(QLatin1Char('@')); });
    if (!marked && sameFormatThroughout(block, from, to)) {
        QString text;
        int at = from;
        for (const Span &sp : std::as_const(spans)) {
            text += QStringView(line).sliced(at, sp.open - at);
            text += sp.value;
            at = sp.close + 1;
        }
        cursor.setPosition(base + from + 1);
        const QTextCharFormat fmt = cursor.charFormat();
        cursor.setPosition(base + from);
        cursor.setPosition(base + to, QTextCursor::KeepAnchor);
        cursor.insertText(text, fmt);
        return;
    }
    // From the right, so the positions found to the left stay valid.
    for (auto it = spans.crbegin(); it != spans.crend(); ++it) {
        cursor.setPosition(base + it->open + 1);
        QTextCharFormat fmt = cursor.charFormat();
        if (it->value.contains(QLatin1Char('@')))
            fmt.setProperty(kValueMark, true);
        cursor.setPosition(base + it->open);
        cursor.setPosition(base + it->close + 1, QTextCursor::KeepAnchor);
        cursor.insertText(it->value, fmt);
    }
}

QTextBlock TREditBrisel::UBicarLineaDetalle(const QTextBlock &markerBlock)
{
    return markerBlock;
}

void TREditBrisel::BorrarCabezaDetalle(QTextDocument &doc, const QTextBlock &block, int at)
{
    QTextCursor c(&doc);
    c.setPosition(block.position() + at);
    c.setPosition(block.position() + at + 1, QTextCursor::KeepAnchor);
    c.removeSelectedText();
}

QString TREditBrisel::textoCampo(const brisel::Field &field) const
{
    // A null value's text is empty, so only a date in the given format asks for it first.
    if (brisel::isDateTimeType(field.dataType()) && !m_formatoFecha.isEmpty())
        return field.isNull() ? QString() : brisel::FormatDateTime(m_formatoFecha, field.asDateTime());
    return field.asString().trimmed();
}

QString TREditBrisel::textoMaestro(const QString &placeholder) const
{
    const int w = int(placeholder.size());
    const QString inner = placeholder.mid(1, w - 2);
    const qsizetype blank = inner.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return textoCampo(*m_queryDatos->fieldByName(inner));
    return fitToWidth(textoCampo(*m_queryDatos->fieldByName(inner.left(blank))), w);
}

int TREditBrisel::ExisteDetalle(const QTextBlock &block, int from) const
{
    const QString text = block.text();
    for (qsizetype at = text.indexOf(QLatin1Char('@'), from); at >= 0; at = text.indexOf(QLatin1Char('@'), at + 1)) {
        if (!isValueAt(block, int(at)))
            return int(at);
    }
    return -1;
}

QList<TREditBrisel::CampoDetalle> TREditBrisel::AnalizarDetalle(const QString &plantillaLinea) const
{
    // The line is consumed from the left: the text before each placeholder becomes as many blanks,
    // and the text after the last one is dropped.
    QList<CampoDetalle> campos;
    qsizetype from = 0;
    for (;;) {
        const qsizetype o = plantillaLinea.indexOf(QLatin1Char('{'), from);
        if (o < 0)
            break;
        const qsizetype c = plantillaLinea.indexOf(QLatin1Char('}'), o + 1);
        if (c < 0)
            break;
        const int w = int(c - o + 1);
        const QString inner = plantillaLinea.mid(o + 1, w - 2);
        const qsizetype blank = inner.indexOf(QLatin1Char(' '));
        const brisel::Field *field = m_queryDetalle->fieldByName(blank < 0 ? inner : inner.left(blank));
        campos.append({int(o - from), field, w, blank >= 0});
        from = c + 1;
    }
    return campos;
}

void TREditBrisel::GenerarDetalle(const QList<CampoDetalle> &campos, QString &out) const
{
    for (const CampoDetalle &c : campos) {
        out.resize(out.size() + c.blancos, QLatin1Char(' '));
        // A null value is empty text and fills its width like one, so later columns stay in place.
        const QString value = !c.conBlancos && brisel::isStringType(c.campo->dataType()) ? c.campo->asString() : textoCampo(*c.campo);
        appendFitted(out, value, c.ancho);
    }
}

QTextBlock TREditBrisel::InsertarDetalle(QTextDocument &doc, const QTextBlock &line)
{
    const QString plantillaLinea = line.text();
    const QTextBlock next = line.next();
    const QList<CampoDetalle> campos = AnalizarDetalle(plantillaLinea);
    // Every line into one text, inserted at once.
    QString lines;
    bool any = false;
    while (!m_queryDetalle->eof()) {
        if (any)
            lines += QLatin1Char('\n');
        any = true;
        GenerarDetalle(campos, lines);
        m_queryDetalle->next();
    }
    QTextCursor c(&doc);
    if (!any) {
        // No records: the detail line goes, with its line break.
        if (next.isValid()) {
            c.setPosition(line.position());
            c.setPosition(next.position(), QTextCursor::KeepAnchor);
        } else if (line.previous().isValid()) {
            c.setPosition(line.position() - 1);
            c.setPosition(line.position() + line.length() - 1, QTextCursor::KeepAnchor);
        } else {
            c.setPosition(line.position());
            c.setPosition(line.position() + line.length() - 1, QTextCursor::KeepAnchor);
        }
        c.removeSelectedText();
        return next;
    }
    const QTextCharFormat fmt = plantillaLinea.isEmpty() ? c.charFormat() : formatAt(doc, line.position());
    c.setPosition(line.position());
    c.setPosition(line.position() + line.length() - 1, QTextCursor::KeepAnchor);
    c.insertText(lines, fmt);
    return next;
}
