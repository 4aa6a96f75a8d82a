// Any text given to the SQL tokenizer is covered by its tokens and comments in order, without
// overlaps, with parenthesis depths that match the text; and the one quoting helper round-trips it.
#include "platform/sql/SqlText.h"
#include "platform/sql/SqlTokenizer.h"

#include <cstdint>
#include <cstdlib>

using namespace brisel::sql;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const Tokens t = tokenize(text);
    const int n = int(text.size());

    // Tokens and comments in text order, inside the text, never overlapping.
    int last = 0;
    int ti = 0;
    int ci = 0;
    int depth = 0;
    while (ti < t.tokens.size() || ci < t.comments.size()) {
        const bool takeComment = ci < t.comments.size()
            && (ti >= t.tokens.size() || t.comments.at(ci).begin < t.tokens.at(ti).begin);
        const int begin = takeComment ? t.comments.at(ci).begin : t.tokens.at(ti).begin;
        const int end = takeComment ? t.comments.at(ci).end : t.tokens.at(ti).end;
        if (begin < last || end < begin || end > n || (!takeComment && end == begin))
            std::abort();
        if (!takeComment) {
            const Token &k = t.tokens.at(ti);
            if (k.kind == TokenKind::CloseParen && depth > 0)
                --depth;
            if (k.depth != depth)
                std::abort();
            if (k.kind == TokenKind::OpenParen)
                ++depth;
            ++ti;
        } else {
            ++ci;
        }
        last = end;
    }
    // A clean text has balanced parentheses; an error has a position inside the text.
    if (t.ok() && depth != 0)
        std::abort();
    if (!t.ok() && (t.errorPosition < 0 || t.errorPosition > n || tokenizeErrorText(t.error).isEmpty()))
        std::abort();

    // The quoting helper: one string literal whose value is the text.
    const QString quoted = quoteLiteral(text);
    if (unquoteLiteral(quoted) != text)
        std::abort();
    const Tokens q = tokenize(quoted);
    if (!q.ok() || q.tokens.size() != 1 || q.tokens.first().kind != TokenKind::String || !q.comments.isEmpty())
        std::abort();
    return 0;
}
