#pragma once
// Colours as the suite stores them: a 32-bit code, $00BBGGRR for plain colours (blue in the high
// byte), $FF0000nn for the system colour with index nn, and two specials (clNone, clDefault). Their
// text form is the colour constant's name when it has one ("clInfoBk", "clWhite"), else a
// $-prefixed eight-digit hexadecimal number; ini files and saved settings keep that text.
#include <QColor>
#include <QString>
#include <QtGlobal>

class QPalette;

namespace brisel {

using ColorCode = qint32;

/// Plain colours.
inline constexpr ColorCode clBlack = 0x000000;
inline constexpr ColorCode clMaroon = 0x000080;
inline constexpr ColorCode clGreen = 0x008000;
inline constexpr ColorCode clOlive = 0x008080;
inline constexpr ColorCode clNavy = 0x800000;
inline constexpr ColorCode clPurple = 0x800080;
inline constexpr ColorCode clTeal = 0x808000;
inline constexpr ColorCode clGray = 0x808080;
inline constexpr ColorCode clSilver = 0xC0C0C0;
inline constexpr ColorCode clRed = 0x0000FF;
inline constexpr ColorCode clLime = 0x00FF00;
inline constexpr ColorCode clYellow = 0x00FFFF;
inline constexpr ColorCode clBlue = 0xFF0000;
inline constexpr ColorCode clFuchsia = 0xFF00FF;
inline constexpr ColorCode clAqua = 0xFFFF00;
inline constexpr ColorCode clWhite = 0xFFFFFF;
inline constexpr ColorCode clMoneyGreen = 0xC0DCC0;
inline constexpr ColorCode clSkyBlue = 0xF0CAA6;
inline constexpr ColorCode clCream = 0xF0FBFF;
inline constexpr ColorCode clMedGray = 0xA4A0A0;
inline constexpr ColorCode clNone = 0x1FFFFFFF;
inline constexpr ColorCode clDefault = 0x20000000;

/// System colours: the flag in the high byte and the index of the desktop colour.
inline constexpr ColorCode clSystemColor = ColorCode(0xFF000000u);
inline constexpr ColorCode systemColor(int index) { return ColorCode(0xFF000000u | quint32(index)); }
inline constexpr ColorCode clScrollBar = systemColor(0);
inline constexpr ColorCode clBackground = systemColor(1);
inline constexpr ColorCode clActiveCaption = systemColor(2);
inline constexpr ColorCode clInactiveCaption = systemColor(3);
inline constexpr ColorCode clMenu = systemColor(4);
inline constexpr ColorCode clWindow = systemColor(5);
inline constexpr ColorCode clWindowFrame = systemColor(6);
inline constexpr ColorCode clMenuText = systemColor(7);
inline constexpr ColorCode clWindowText = systemColor(8);
inline constexpr ColorCode clCaptionText = systemColor(9);
inline constexpr ColorCode clActiveBorder = systemColor(10);
inline constexpr ColorCode clInactiveBorder = systemColor(11);
inline constexpr ColorCode clAppWorkSpace = systemColor(12);
inline constexpr ColorCode clHighlight = systemColor(13);
inline constexpr ColorCode clHighlightText = systemColor(14);
inline constexpr ColorCode clBtnFace = systemColor(15);
inline constexpr ColorCode clBtnShadow = systemColor(16);
inline constexpr ColorCode clGrayText = systemColor(17);
inline constexpr ColorCode clBtnText = systemColor(18);
inline constexpr ColorCode clInactiveCaptionText = systemColor(19);
inline constexpr ColorCode clBtnHighlight = systemColor(20);
inline constexpr ColorCode cl3DDkShadow = systemColor(21);
inline constexpr ColorCode cl3DLight = systemColor(22);
inline constexpr ColorCode clInfoText = systemColor(23);
inline constexpr ColorCode clInfoBk = systemColor(24);
inline constexpr ColorCode clHotLight = systemColor(26);
inline constexpr ColorCode clGradientActiveCaption = systemColor(27);
inline constexpr ColorCode clGradientInactiveCaption = systemColor(28);
inline constexpr ColorCode clMenuHighlight = systemColor(29);
inline constexpr ColorCode clMenuBar = systemColor(30);

inline constexpr bool isSystemColor(ColorCode c) { return (quint32(c) & 0xFF000000u) == 0xFF000000u; }

/// The constant's name of a code ("clInfoBk"); false when the code has none.
bool colorToIdent(ColorCode color, QString &name);
/// The code of a constant's name, matched without regard to case; false when it names none.
bool identToColor(const QString &name, ColorCode &color);
/// The text form: the name when the code has one, else "$" and eight hexadecimal digits ("$00E6E6E6").
QString colorToString(ColorCode color);
/// A name, a $-prefixed hexadecimal number (up to eight digits; "$FF000018" is clInfoBk) or a decimal
/// number. Throws ConvertError "'<text>' is not a valid integer value" for anything else.
ColorCode stringToColor(const QString &text);
/// As stringToColor, answering false instead of throwing.
bool tryStringToColor(const QString &text, ColorCode &color);

/// The code of an opaque screen colour ($00BBGGRR).
ColorCode colorFromQColor(const QColor &color);
/// The screen colour of a code: system colours from `palette` (the application's when none is
/// given), plain colours from their bytes. clNone and clDefault give an invalid QColor.
QColor toQColor(ColorCode color);
QColor toQColor(ColorCode color, const QPalette &palette);

} // namespace brisel
