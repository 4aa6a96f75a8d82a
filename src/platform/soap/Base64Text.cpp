/*
 * Turns base64 text into bytes in one pass over the UTF-16 characters. A table built once sorts
 * each ASCII character into a value, a blank, padding or a refusal. decodeBase64Text packs six
 * bits per character into an accumulator, writing three bytes per full group of four and one or
 * two for a final partial group.
 */
#include "platform/soap/Base64Text.h"

#include <array>

namespace brisel::soap {

namespace {

// 0..63 the value; 64 a blank; 65 padding; 255 anything else.
const std::array<quint8, 128> &table()
{
    static const std::array<quint8, 128> t = [] {
        std::array<quint8, 128> a{};
        // Every slot starts at 255, so any character not set below is refused.
        a.fill(255);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            a[uchar(alphabet[i])] = quint8(i);
        for (char c : {' ', '\t', '\r', '\n'})
            a[uchar(c)] = 64;
        a[uchar('=')] = 65;
        return a;
    }();
    return t;
}

} // namespace

std::optional<QByteArray> decodeBase64Text(QStringView text)
{
    const auto &t = table();
    // There is room for every full group plus one partial group: 6 characters reserve 6 bytes, of
    // which 4 are used, and the rest is cut at the end.
    QByteArray out(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    char *o = out.data();
    quint32 acc = 0;
    int have = 0;
    int padding = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        const quint8 v = c < 128 ? t[c] : 255;
        if (v < 64) {
            if (padding)
                return std::nullopt; // data after padding
            acc = (acc << 6) | v;
            if (++have == 4) {
                *o++ = char(acc >> 16);
                *o++ = char(acc >> 8);
                *o++ = char(acc);
                acc = 0;
                have = 0;
            }
        } else if (v == 65) {
            ++padding;
            if (padding > 2)
                return std::nullopt;
        } else if (v != 64) {
            return std::nullopt;
        }
    }
    // What is left: 2 or 3 characters give 1 or 2 bytes; 1 cannot be base64.
    if (have == 1 || (padding && have + padding != 4))
        return std::nullopt;
    // Two leftover characters hold 12 bits, of which the top 8 are one byte; three hold 18 bits,
    // whose top 16 are two bytes. The low 4 or 2 bits are dropped.
    if (have == 2) {
        *o++ = char(acc >> 4);
    } else if (have == 3) {
        *o++ = char(acc >> 10);
        *o++ = char(acc >> 2);
    }
    out.truncate(o - out.data());
    return out;
}

} // namespace brisel::soap
