// The colour text codec the grid colours are stored in.
#include "platform/core/ColorText.h"
#include "platform/core/Exceptions.h"

#include <QPalette>
#include <gtest/gtest.h>

using namespace brisel;

namespace {

// Each text must parse to its code, and the code must be written back in the given form: a name
// where the code has one, otherwise "$" with eight hex digits. Case and a leading space are
// ignored on reading, hex text of a named colour comes back as the name, and plain decimal is
// accepted too, so "12345" is written as "$00003039".
TEST(ColorText, TextAndCodeBothWays)
{
    const struct {
        const char *text;      // as read
        ColorCode code;
        const char *written;   // as written back
    } cases[] = {
        {"clInfoBk", clInfoBk, "clInfoBk"},
        {"CLINFOBK", clInfoBk, "clInfoBk"},
        {" clWhite", clWhite, "clWhite"},
        {"clHighlight", ColorCode(0xFF00000D), "clHighlight"},
        {"clInactiveCaption", ColorCode(0xFF000003), "clInactiveCaption"},
        {"clScrollBar", ColorCode(0xFF000000), "clScrollBar"},
        {"clGray", 0x808080, "clGray"},
        {"clBlue", 0xFF0000, "clBlue"},
        {"clNone", 0x1FFFFFFF, "clNone"},
        {"$00E6E6E6", 0xE6E6E6, "$00E6E6E6"},
        {"$e9e9e9", 0xE9E9E9, "$00E9E9E9"},
        {"$FF000018", clInfoBk, "clInfoBk"},
        {"$00FFFFFF", clWhite, "clWhite"},
        {"255", clRed, "clRed"},
        {"12345", 12345, "$00003039"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(stringToColor(QString::fromLatin1(c.text)), c.code);
        EXPECT_EQ(colorToString(c.code), QString::fromLatin1(c.written));
    }
}

TEST(ColorText, TextThatIsNoColour)
{
    // Empty text, unknown names, a bare "$", hex past eight digits, non-hex and mixed digits are
    // all refused. The throwing form refuses them with the integer-conversion message, even when
    // the text looks like a colour name.
    for (const char *bad : {"", "clVerde", "$", "$123456789", "$GG", "12a", "clInfoBk2"}) {
        SCOPED_TRACE(bad);
        ColorCode c = 77;
        EXPECT_FALSE(tryStringToColor(QString::fromLatin1(bad), c));
        try {
            stringToColor(QString::fromLatin1(bad));
            ADD_FAILURE() << "accepted";
        } catch (const ConvertError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(bad)));
        }
    }
}

// The code keeps red in its low byte and blue in its high byte, so 0x302010 becomes QColor(0x10,
// 0x20, 0x30) and converts back the same way.
TEST(ColorText, ScreenColours)
{
    // blue in the high byte
    EXPECT_EQ(toQColor(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(toQColor(0xFF0000), QColor(0, 0, 255));
    EXPECT_EQ(toQColor(0x302010), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(colorFromQColor(QColor(0x10, 0x20, 0x30)), 0x302010);
    // system colours from the palette where it has the role
    QPalette p;
    p.setColor(QPalette::Active, QPalette::Highlight, QColor(1, 2, 3));
    p.setColor(QPalette::Base, QColor(4, 5, 6));
    // System codes are resolved through the given palette: highlight from the active Highlight
    // role, window from Base. clInfoBk still comes out as (255, 255, 225) with this palette.
    EXPECT_EQ(toQColor(clHighlight, p), QColor(1, 2, 3));
    EXPECT_EQ(toQColor(clWindow, p), QColor(4, 5, 6));
    EXPECT_EQ(toQColor(clInfoBk, p), QColor(255, 255, 225));
    // clNone has no screen colour and gives an invalid QColor.
    EXPECT_FALSE(toQColor(clNone).isValid());
    EXPECT_TRUE(isSystemColor(clInfoBk));
    EXPECT_FALSE(isSystemColor(clWhite));
}

} // namespace
