// The flat-look controls: the banded gradient, the button's accelerator, dialog keys and modal
// result, and the check box's keyboard toggling.
#include "components/controls/XPGraphUtil.h"
#include "components/controls/XpButton.h"
#include "components/controls/XpCheckBox.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QColor kBack(1, 2, 3);

QImage fill(const QRect &r, const QColor &a, const QColor &b, TFillDirection dir, int colours, QSize size = QSize(30, 30))
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(kBack);
    QPainter p(&img);
    GradientFillRect(p, r, a, b, dir, colours);
    return img;
}

TEST(GradientFillRect, SeventeenPixelsFiveColours)
{
    const QRect r(5, 6, 10, 17);
    const QColor a(0, 0, 0), b(200, 100, 40);
    const QImage img = fill(r, a, b, TFillDirection::fdTopToBottom, 5);
    // Five bands of three rows: base + i * total / 4, then a two-row strip in the end colour.
    for (int i = 0; i < 5; ++i) {
        const QColor expected(i * 200 / 4, i * 100 / 4, i * 40 / 4);
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(img.pixelColor(7, r.top() + i * 3 + y), expected) << "band " << i;
    }
    EXPECT_EQ(img.pixelColor(7, r.top() + 15), b);
    EXPECT_EQ(img.pixelColor(7, r.top() + 16), b);
    // Nothing outside the rectangle.
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (!r.contains(x, y)) {
                ASSERT_EQ(img.pixelColor(x, y), kBack) << x << "," << y;
            }
        }
    }
}

TEST(GradientFillRect, DirectionsAndFlatFills)
{
    const QRect r(0, 0, 20, 20);
    const QColor a(10, 20, 30), b(250, 240, 230);
    struct Case {
        TFillDirection dir;
        QPoint first, last; // pixels in the first and last band
        QColor atFirst, atLast;
    } cases[] = {
        {TFillDirection::fdTopToBottom, {5, 0}, {5, 19}, a, b},
        {TFillDirection::fdBottomToTop, {5, 0}, {5, 19}, b, a},
        {TFillDirection::fdLeftToRight, {0, 5}, {19, 5}, a, b},
        {TFillDirection::fdRightToLeft, {0, 5}, {19, 5}, b, a},
    };
    for (const Case &c : cases) {
        const QImage img = fill(r, a, b, c.dir, 4);
        EXPECT_EQ(img.pixelColor(c.first), c.atFirst) << int(c.dir);
        EXPECT_EQ(img.pixelColor(c.last), c.atLast) << int(c.dir);
    }
    // One colour (or none): flat in the start colour.
    for (int n : {0, 1}) {
        const QImage img = fill(r, a, b, TFillDirection::fdBottomToTop, n);
        EXPECT_EQ(img.pixelColor(3, 3), a);
        EXPECT_EQ(img.pixelColor(17, 17), a);
    }
    // An empty rectangle draws nothing; more colours than pixels give one band per pixel.
    EXPECT_EQ(fill(QRect(2, 2, 0, 5), a, b, TFillDirection::fdTopToBottom, 5).pixelColor(2, 2), kBack);
    const QImage fine = fill(QRect(0, 0, 4, 4), QColor(0, 0, 0), QColor(30, 30, 30), TFillDirection::fdTopToBottom, 200);
    EXPECT_EQ(fine.pixelColor(0, 1), QColor(10, 10, 10));
    EXPECT_EQ(fine.pixelColor(0, 3), QColor(30, 30, 30));
}

TEST(GradientFillRect, LargeCountIsCappedNotWrapped)
{
    // A count of 300 would wrap to 44 in one byte; capped at 255 every row of a 600-pixel face
    // is banded (600 div 255 = 2 rows each) and the last band is the end colour.
    const QRect r(0, 0, 2, 600);
    const QImage img = fill(r, QColor(0, 0, 0), QColor(254, 0, 0), TFillDirection::fdTopToBottom, 300, QSize(2, 600));
    EXPECT_EQ(img.pixelColor(0, 2).red(), 1);
    EXPECT_EQ(img.pixelColor(0, 254 * 2).red(), 254);
    EXPECT_EQ(HeightOf(r), 600);
    EXPECT_EQ(WidthOf(r), 2);
}

TEST(XpButton, DefaultsAndAccelerator)
{
    TxpButton button;
    EXPECT_EQ(button.size(), QSize(75, 25));
    EXPECT_EQ(button.Caption(), QStringLiteral("XP Button"));
    EXPECT_EQ(button.NumGlyph(), 1);
    EXPECT_EQ(button.focusPolicy(), Qt::StrongFocus);

    button.setCaption(QStringLiteral("&Aceptar"));
    EXPECT_EQ(button.displayCaption(), QStringLiteral("Aceptar"));
    EXPECT_EQ(button.HotKey(), QChar(u'A'));
    // The accelerator is underlined, below the "A" of the painted caption.
    QImage img(button.size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    button.render(&img);
    const QLine line = button.hotKeyLine();
    ASSERT_FALSE(line.isNull());
    EXPECT_EQ(line.y1(), line.y2());
    EXPECT_LT(line.y1(), button.height() - 3);
    const int textLeft = line.x1();
    EXPECT_EQ(line.x2() - line.x1() + 1, QFontMetrics(button.Font()).horizontalAdvance(QLatin1Char('A')));
    EXPECT_EQ(img.pixelColor((line.x1() + line.x2()) / 2, line.y1()), QColor(Qt::black));
    EXPECT_EQ(textLeft, button.hotKeyLine().x1());
    button.setCaption(QStringLiteral("Sin tecla"));
    EXPECT_TRUE(button.HotKey().isNull());
}

// Alt + the accelerator clicks, Enter clicks the Default button, Escape the Cancel one; a button
// on a panel ends its dialog with its ModalResult.
TEST(XpButton, DialogKeysAndModalResult)
{
    QDialog dialog;
    dialog.resize(300, 120);
    auto *panel = new QFrame(&dialog);
    panel->setGeometry(0, 0, 300, 120);
    auto *ok = new TxpButton(panel);
    ok->setCaption(QStringLiteral("&Aceptar"));
    ok->setDefault(true);
    ok->setModalResult(1);
    ok->move(10, 10);
    auto *cancel = new TxpButton(panel);
    cancel->setCaption(QStringLiteral("&Cancelar"));
    cancel->setCancel(true);
    cancel->setModalResult(2);
    cancel->move(100, 10);
    auto *other = new TxpButton(panel);
    other->setCaption(QStringLiteral("&Otro"));
    other->move(190, 10);
    QSignalSpy okClicks(ok, &QAbstractButton::clicked);
    QSignalSpy otherClicks(other, &QAbstractButton::clicked);

    auto runWith = [&](std::function<void()> keys) {
        QTimer::singleShot(0, &dialog, [&] {
            QApplication::setActiveWindow(&dialog);
            dialog.activateWindow();
            if (!QTest::qWaitForWindowActive(&dialog))
                ADD_FAILURE() << "dialog not active";
            keys();
            if (dialog.isVisible())
                dialog.done(99);
        });
        return dialog.exec();
    };
    EXPECT_EQ(runWith([&] { QTest::keyClick(&dialog, Qt::Key_A, Qt::AltModifier); }), 1);
    EXPECT_EQ(okClicks.count(), 1);
    EXPECT_EQ(runWith([&] { QTest::keyClick(&dialog, Qt::Key_Escape); }), 2);
    EXPECT_EQ(runWith([&] { QTest::keyClick(&dialog, Qt::Key_Return); }), 1);
    EXPECT_EQ(okClicks.count(), 2);
    // A button without ModalResult clicks and leaves the dialog open.
    EXPECT_EQ(runWith([&] { QTest::keyClick(&dialog, Qt::Key_O, Qt::AltModifier); }), 99);
    EXPECT_EQ(otherClicks.count(), 1);
    // Disabled, the accelerator does nothing.
    ok->setEnabled(false);
    EXPECT_EQ(runWith([&] { QTest::keyClick(&dialog, Qt::Key_A, Qt::AltModifier); }), 99);
    EXPECT_EQ(okClicks.count(), 2);
}

// Qt's own click() and animateClick() end the dialog as a press does: after the click handlers, which
// may still change ModalResult.
TEST(XpButton, QtClickEndsTheDialogAfterTheHandlers)
{
    QDialog dialog;
    auto *panel = new QFrame(&dialog);
    auto *button = new TxpButton(panel);
    button->setModalResult(1);
    QStringList seen;
    QObject::connect(button, &QAbstractButton::clicked, [&] { seen << (dialog.result() == 0 ? "handler, dialog open" : "handler, dialog ended"); });
    const auto run = [&](std::function<void()> click) {
        dialog.setResult(0);
        QTimer::singleShot(0, &dialog, [&] {
            click();
            QTimer::singleShot(300, &dialog, [&] {
                if (dialog.isVisible())
                    dialog.done(99);
            });
        });
        return dialog.exec();
    };
    EXPECT_EQ(run([&] { button->click(); }), 1);
    EXPECT_EQ(run([&] { static_cast<QAbstractButton *>(button)->animateClick(); }), 1);
    EXPECT_EQ(seen, QStringList({"handler, dialog open", "handler, dialog open"}));
    // A handler that clears ModalResult keeps the dialog open.
    QObject::connect(button, &QAbstractButton::clicked, [&] { button->setModalResult(0); });
    EXPECT_EQ(run([&] { button->click(); }), 99);
}

TEST(XpButton, MouseAndKeys)
{
    QWidget form;
    TxpButton button(&form);
    form.show();
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(button.isDown());
    EXPECT_TRUE(button.hasFocus() || !form.isActiveWindow());
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(button.isDown());
    EXPECT_EQ(clicks.count(), 1);
    QTest::mouseClick(&button, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1);
    // Space down presses, any key up clicks once.
    QTest::keyPress(&button, Qt::Key_Space);
    EXPECT_TRUE(button.isDown());
    QTest::keyRelease(&button, Qt::Key_X);
    QTest::keyRelease(&button, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 2);
    // Pressed in code, Click releases and clicks.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    button.Click();
    EXPECT_FALSE(button.isDown());
    EXPECT_EQ(clicks.count(), 3);
    button.Click();
    EXPECT_EQ(clicks.count(), 3);
}

TEST(XpButton, HotFrameAndDisabledLook)
{
    TxpButton button;
    QImage cold(button.size(), QImage::Format_RGB32);
    button.render(&cold);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHot());
    QImage hot(button.size(), QImage::Format_RGB32);
    button.render(&hot);
    EXPECT_EQ(hot.pixelColor(2, 12), QColor(248, 179, 48));
    EXPECT_NE(cold.pixelColor(2, 12), QColor(248, 179, 48));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isHot());
    button.setEnabled(false);
    QImage off(button.size(), QImage::Format_RGB32);
    button.render(&off);
    EXPECT_EQ(off.pixelColor(1, 12), QColor(196, 195, 191));
}

TEST(XpCheckBox, DefaultsAndToggles)
{
    QWidget form;
    TxpCheckBox box(&form);
    form.show();
    EXPECT_EQ(box.size(), QSize(97, 17));
    EXPECT_EQ(box.Caption(), QStringLiteral("XP Checkbox"));
    EXPECT_FALSE(box.Checked());
    EXPECT_EQ(box.Alignment(), TCheckBoxAlignment::cbaRight);
    EXPECT_EQ(box.Color(), box.palette().color(QPalette::Button));
    QSignalSpy clicks(&box, &QAbstractButton::clicked);

    // Space down, then another key up: one toggle; the Space coming up later does nothing.
    QTest::keyPress(&box, Qt::Key_Space);
    EXPECT_FALSE(box.Checked());
    QTest::keyRelease(&box, Qt::Key_Tab);
    EXPECT_TRUE(box.Checked());
    QTest::keyRelease(&box, Qt::Key_Space);
    EXPECT_TRUE(box.Checked());
    EXPECT_EQ(clicks.count(), 1);

    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(5, 8));
    EXPECT_FALSE(box.Checked());
    QTest::mouseClick(&box, Qt::RightButton, {}, QPoint(5, 8));
    EXPECT_FALSE(box.Checked());

    // Qt's view of the state is Checked, whichever way it changes.
    QSignalSpy toggles(&box, &QAbstractButton::toggled);
    EXPECT_TRUE(box.isCheckable());
    box.setProperty("Checked", true);
    EXPECT_TRUE(box.isChecked());
    box.click();
    EXPECT_FALSE(box.Checked());
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(clicks.count(), 3);
    EXPECT_EQ(clicks.last().at(0).toBool(), false);
    static_cast<QAbstractButton &>(box).setChecked(true);
    EXPECT_TRUE(box.Checked());
    EXPECT_EQ(toggles.count(), 3);
}

TEST(XpCheckBox, PaintsTickAndCheckArea)
{
    TxpCheckBox box;
    box.setChecked(true);
    QImage img(box.size(), QImage::Format_RGB32);
    box.render(&img);
    const QRect area = box.checkArea();
    EXPECT_EQ(area, QRect(QPoint(1, 1), QPoint(14, 14)));
    EXPECT_EQ(img.pixelColor(area.topLeft()), QColor(28, 81, 128));
    // The tick passes through its middle point.
    EXPECT_EQ(img.pixelColor(area.left() + 5, area.bottom() + 1 - 5), QColor(0, 160, 0));
    box.setAlignment(TCheckBoxAlignment::cbaLeft);
    EXPECT_EQ(box.checkArea().left(), box.width() - 15);
    box.setEnabled(false);
    box.render(&img);
    EXPECT_EQ(img.pixelColor(box.checkArea().topLeft()), QColor(128, 128, 128));
}

TEST(XpCheckBox, AcceleratorToggles)
{
    QWidget form;
    auto *box = new TxpCheckBox(&form);
    box->setCaption(QStringLiteral("&Incluir"));
    EXPECT_EQ(box->HotKey(), QChar(u'I'));
    EXPECT_EQ(box->displayCaption(), QStringLiteral("Incluir"));
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_I, Qt::AltModifier);
    EXPECT_TRUE(box->Checked());
    EXPECT_TRUE(box->hasFocus());
}

} // namespace
