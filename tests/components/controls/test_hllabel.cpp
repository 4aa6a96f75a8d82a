// The hyperlink label: what a click opens for each kind, and the look while the mouse is over it.
#include "components/controls/HLLabel.h"
#include "platform/core/Shell.h"
#include "support/Support.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

using namespace brisel;

namespace {

// Records each shell request as one string and reports failure, so a test can compare the whole
// sequence of requests.
class HlShell : public test::InstalledShell {
public:
    bool openDocument(const QString &pathOrUrl) override
    {
        calls << QStringLiteral("open ") + pathOrUrl;
        return false; // failures are not reported
    }
    bool startProgram(const QString &program, const QStringList &arguments, const QString &) override
    {
        // The format is "run ", the program, then '|' and the arguments joined by '|'. With no
        // arguments the string ends in a lone '|'.
        calls << QStringLiteral("run ") + program + u'|' + arguments.join(u'|');
        return false;
    }
    QStringList calls;
};

// A press followed by a release at (2, 2). The release carries NoButton in its buttons because the
// left button is no longer held.
void clickOn(THLLabel &l)
{
    const QPointF p(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, p, l.mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, p, l.mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&l, &press);
    QApplication::sendEvent(&l, &release);
}

} // namespace

TEST(HLLabel, DefaultsAtCreation)
{
    THLLabel l;
    EXPECT_TRUE(l.FontUnderline());
    EXPECT_EQ(l.FontColorIn(), QColor(Qt::blue));
    EXPECT_EQ(l.FontColorOut(), QColor(Qt::white));
    EXPECT_EQ(l.LType(), THLLabel::Normal);
    EXPECT_EQ(l.textColor(), QColor(Qt::white));
    EXPECT_TRUE(l.font().bold());
    EXPECT_EQ(l.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(l.property("LType").toString(), QStringLiteral("Normal")); // enum names reach the designer
    l.setTipo("t");
    l.setValor("v");
    EXPECT_EQ(l.property("Tipo").toString(), "t");
    EXPECT_EQ(l.property("Valor").toString(), "v");
}

TEST(HLLabel, ClickOpensByKind)
{
    struct Case {
        THLLabel::TLType type;
        QString caption;
        QStringList calls;
    };
    const QList<Case> cases = {
        {THLLabel::URL, "www.empresa.com", {"open http://www.empresa.com"}},
        {THLLabel::URL, "http://www.empresa.com/a?b=1", {"open http://www.empresa.com/a?b=1"}},
        {THLLabel::URL, "https://x.org", {"open https://x.org"}},
        {THLLabel::Mail, "nomina@empresa.com", {"open mailto:nomina@empresa.com"}},
        {THLLabel::Exe, "/opt/brisel/bin/nomina; rm -rf x", {"run /opt/brisel/bin/nomina; rm -rf x|"}},
        {THLLabel::Normal, "www.empresa.com", {}},
    };
    for (const Case &c : cases) {
        // A fresh shell and label per case keep the calls of one case out of the next.
        HlShell shell;
        THLLabel l;
        // The label is resized so that the point (2, 2) clicked by clickOn lies inside it.
        l.resize(100, 20);
        l.setText(c.caption);
        l.setLType(c.type);
        int clicks = 0;
        QStringList order;
        // The check inside the slot shows that OnClick is emitted before any shell request is
        // made.
        QObject::connect(&l, &THLLabel::OnClick, [&] {
            ++clicks;
            EXPECT_TRUE(shell.calls.isEmpty()) << "the click event runs before the shell";
        });
        clickOn(l);
        EXPECT_EQ(clicks, 1) << c.caption.toStdString();
        EXPECT_EQ(shell.calls, c.calls) << c.caption.toStdString();
    }
}

// The slots read the colour and underline while the signals are emitted, so the expected "in
// #ff0000 u" / "out #008000" proves the look changes before OnMouseEnter and OnMouseLeave fire.
TEST(HLLabel, EnterAndLeaveRecolourAfterRepainting)
{
    THLLabel l;
    l.setFontColorIn(QColor(255, 0, 0));
    l.setFontColorOut(QColor(0, 128, 0));
    QStringList seen;
    QObject::connect(&l, &THLLabel::OnMouseEnter, [&] { seen << QStringLiteral("in ") + l.textColor().name() + (l.font().underline() ? " u" : ""); });
    QObject::connect(&l, &THLLabel::OnMouseLeave, [&] { seen << QStringLiteral("out ") + l.textColor().name() + (l.font().underline() ? " u" : ""); });
    // The three points are the local, scene and global positions.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&l, &enter);
    EXPECT_TRUE(l.isMouseOver());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&l, &leave);
    EXPECT_FALSE(l.isMouseOver());
    EXPECT_EQ(seen, QStringList({"in #ff0000 u", "out #008000"}));
}

// With FontUnderline off, entering and leaving keep whatever underline the font already had, while
// the colour still switches between the defaults blue and white.
TEST(HLLabel, UnderlineOffLeavesTheFontAlone)
{
    for (bool underlined : {false, true}) {
        THLLabel l;
        l.setFontUnderline(false);
        QFont f = l.font();
        f.setUnderline(underlined);
        l.setFont(f);
        l.MouseEnter();
        EXPECT_EQ(l.font().underline(), underlined);
        EXPECT_EQ(l.textColor(), QColor(Qt::blue));
        l.MouseLeave();
        EXPECT_EQ(l.font().underline(), underlined);
        EXPECT_EQ(l.textColor(), QColor(Qt::white));
    }
}
