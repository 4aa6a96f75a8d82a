#pragma once
// A small reader of rich-text (RTF) templates into a QTextDocument: paragraphs and line breaks,
// alignment, bold, italic, underline, font face and size, text colour, the font and colour tables,
// \uN (with \ucN) and \'hh escapes in the document's ANSI code page (1252 unless it says another one
// it cannot decode, when those bytes are read as Latin-1). Pictures, objects, headers, footers,
// footnotes and every group it does not know are skipped; table cells come out separated by tabs,
// one paragraph per row.
//
// Templates come from files, so the reader bounds what it accepts: its size, the depth of nested
// groups and the length of a control word's number are checked as it reads.
#include <QByteArray>
#include <QString>

class QTextDocument;

namespace rtf {

/// Largest template read (bytes); larger ones are refused before they are parsed.
inline constexpr qsizetype kMaxInput = 32 * 1024 * 1024;
/// Deepest nesting of groups accepted; deeper ones are a damaged or hostile file.
inline constexpr int kMaxDepth = 200;

/// True when the bytes start like rich text ("{\rtf", after blanks).
bool looksLikeRtf(const QByteArray &data);
/// Reads `data` into `doc` (cleared first). Returns false and sets `error` when the text is not
/// rich text or breaks a limit; `doc` then holds what was read up to there.
bool read(const QByteArray &data, QTextDocument &doc, QString *error = nullptr);
/// Bytes in code page 1252, the usual encoding of the suite's plain-text files, as text: 0x80-0x9F are
/// the page's own characters (euro sign, curly quotes, dashes), never control characters; the five
/// bytes the page leaves unassigned read as U+FFFD.
QString fromCp1252(const QByteArray &bytes);

} // namespace rtf
