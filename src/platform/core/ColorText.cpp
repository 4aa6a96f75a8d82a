/*
 * Converts colour codes to and from their text form and to and from screen colours. Text goes
 * through the name table first and then through a number parser. Codes with no name are written as
 * "$" and eight hexadecimal digits. A screen colour is built from the code's bytes in
 * blue-green-red order for plain colours, from the palette or fixed values for system colours, and
 * is invalid for the two specials.
 */
#include "platform/core/ColorText.h"

#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"

#include <QGuiApplication>
#include <QPalette>

namespace brisel {

namespace {

// Pairs a colour code with its constant's name; kNames is searched front to back both ways.
struct Named {
    ColorCode code;
    const char *name;
};

// In the order the text form looks them up: the first name of a code wins.
constexpr Named kNames[] = {
    {clBlack, "clBlack"}, {clMaroon, "clMaroon"}, {clGreen, "clGreen"}, {clOlive, "clOlive"}, {clNavy, "clNavy"},
    {clPurple, "clPurple"}, {clTeal, "clTeal"}, {clGray, "clGray"}, {clSilver, "clSilver"}, {clRed, "clRed"},
    {clLime, "clLime"}, {clYellow, "clYellow"}, {clBlue, "clBlue"}, {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"},
    {clWhite, "clWhite"}, {clMoneyGreen, "clMoneyGreen"}, {clSkyBlue, "clSkyBlue"}, {clCream, "clCream"},
    {clMedGray, "clMedGray"}, {clActiveBorder, "clActiveBorder"}, {clActiveCaption, "clActiveCaption"},
    {clAppWorkSpace, "clAppWorkSpace"}, {clBackground, "clBackground"}, {clBtnFace, "clBtnFace"},
    {clBtnHighlight, "clBtnHighlight"}, {clBtnShadow, "clBtnShadow"}, {clBtnText, "clBtnText"},
    {clCaptionText, "clCaptionText"}, {clDefault, "clDefault"}, {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"}, {clGrayText, "clGrayText"}, {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"}, {clHotLight, "clHotLight"}, {clInactiveBorder, "clInactiveBorder"},
    {clInactiveCaption, "clInactiveCaption"}, {clInactiveCaptionText, "clInactiveCaptionText"}, {clInfoBk, "clInfoBk"},
    {clInfoText, "clInfoText"}, {clMenu, "clMenu"}, {clMenuBar, "clMenuBar"}, {clMenuHighlight, "clMenuHighlight"},
    {clMenuText, "clMenuText"}, {clNone, "clNone"}, {clScrollBar, "clScrollBar"}, {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"}, {clWindow, "clWindow"}, {clWindowFrame, "clWindowFrame"}, {clWindowText, "clWindowText"},
};

// Reads "$" with hexadecimal digits as an unsigned 32-bit value, otherwise a decimal integer;
// surrounding blanks are ignored.
bool parseNumber(const QString &text, ColorCode &out)
{
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('$'))) {
        // Up to 32 bits: the system colours are written with the high bit set.
        const QString digits = t.mid(1);
        // A bare "$" is refused, and so are more than eight digits, which would exceed 32 bits.
        if (digits.isEmpty() || digits.size() > 8)
            return false;
        bool ok = false;
        const quint32 v = digits.toUInt(&ok, 16);
        if (!ok)
            return false;
        // The unsigned value wraps into the signed code: "$FF000018" becomes 0xFF000018, which
        // equals clInfoBk.
        out = ColorCode(v);
        return true;
    }
    int v = 0;
    if (!TryStrToInt(t, v))
        return false;
    out = v;
    return true;
}

// The low byte is red: 0x0000FF gives QColor(255, 0, 0), matching clRed.
QColor bgr(quint32 v)
{
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

} // namespace

bool colorToIdent(ColorCode color, QString &name)
{
    for (const Named &n : kNames) {
        if (n.code == color) {
            name = QString::fromLatin1(n.name);
            return true;
        }
    }
    return false;
}

bool identToColor(const QString &name, ColorCode &color)
{
    const QString t = name.trimmed();
    for (const Named &n : kNames) {
        // Trimmed and compared without regard to case, so " clwhite " yields clWhite.
        if (t.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            color = n.code;
            return true;
        }
    }
    return false;
}

QString colorToString(ColorCode color)
{
    QString name;
    if (colorToIdent(color, name))
        return name;
    // Unnamed codes become eight zero-padded hexadecimal digits, upper case: 0x00E6E6E6 gives
    // "$00E6E6E6", and systemColor(25) gives "$FF000019".
    return QStringLiteral("$%1").arg(quint32(color), 8, 16, QLatin1Char('0')).toUpper();
}

bool tryStringToColor(const QString &text, ColorCode &color)
{
    // The name is tried first; a text that is neither a name nor a number fails both.
    return identToColor(text, color) || parseNumber(text, color);
}

ColorCode stringToColor(const QString &text)
{
    ColorCode c = 0;
    if (!tryStringToColor(text, c))
        throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return c;
}

ColorCode colorFromQColor(const QColor &color)
{
    // toRgb brings other colour specs to RGB; alpha is dropped and the high byte stays zero, so
    // the result is never a system colour.
    const QColor c = color.toRgb();
    return ColorCode(quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16));
}

QColor toQColor(ColorCode color)
{
    return toQColor(color, QGuiApplication::palette());
}

QColor toQColor(ColorCode color, const QPalette &p)
{
    // clNone and clDefault have no screen colour and give an invalid QColor.
    if (color == clNone || color == clDefault)
        return {};
    // Only the low 24 bits are read: 0x00E6E6E6 gives (230, 230, 230).
    if (!isSystemColor(color))
        return bgr(quint32(color) & 0xFFFFFF);
    // Desktop colours: the palette's where it has a role, else the usual desktop values.
    switch (quint32(color) & 0xFF) {
    // The index is the code's low byte; indices the palette has no role for get fixed desktop
    // values written in BGR.
    case 0: return bgr(0xC8C8C8);
    case 1: return bgr(0x000000);
    case 2: return p.color(QPalette::Active, QPalette::Highlight);
    case 3: return bgr(0xDBCDBF);
    case 4: return p.color(QPalette::Window);
    case 5: return p.color(QPalette::Base);
    case 6: return bgr(0x646464);
    case 7: return p.color(QPalette::WindowText);
    case 8: return p.color(QPalette::Text);
    case 9: return p.color(QPalette::HighlightedText);
    case 10: return bgr(0xB4B4B4);
    case 11: return bgr(0xFCF7F4);
    case 12: return p.color(QPalette::Dark);
    case 13: return p.color(QPalette::Active, QPalette::Highlight);
    case 14: return p.color(QPalette::Active, QPalette::HighlightedText);
    case 15: return p.color(QPalette::Button);
    case 16: return p.color(QPalette::Dark);
    case 17: return p.color(QPalette::Disabled, QPalette::Text);
    case 18: return p.color(QPalette::ButtonText);
    case 19: return bgr(0x000000);
    case 20: return p.color(QPalette::Light);
    case 21: return p.color(QPalette::Shadow);
    case 22: return p.color(QPalette::Midlight);
    case 23: return bgr(0x000000);
    case 24: return bgr(0xE1FFFF);
    case 26: return p.color(QPalette::Link);
    case 27: return bgr(0xEAD1B9);
    case 28: return bgr(0xF2E4D7);
    case 29: return p.color(QPalette::Active, QPalette::Highlight);
    case 30: return p.color(QPalette::Window);
    // Index 25, which has no constant, and any index above 30 come out black.
    default: return bgr(0x000000);
    }
}

} // namespace brisel
