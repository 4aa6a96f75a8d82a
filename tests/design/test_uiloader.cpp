// Forms that hold the suite's controls: read at run time through the plugin, and compiled by uic
// (which checks every header the palette gives).
#include "design/DesignWorld.h"

#include "components/controls/BNavegador.h"
#include "components/controls/HLLabel.h"
#include "components/controls/XpButton.h"
#include "ui_AllWidgets.h"

#include <QFile>
#include <QUiLoader>
#include <gtest/gtest.h>

using namespace brisel::test;

namespace {

// Returns an empty list when the plugin fails to load, which the size check below catches.
QStringList paletteNames()
{
    QStringList names;
    if (auto *collection = paletteCollection()) {
        for (QDesignerCustomWidgetInterface *w : collection->customWidgets())
            names << w->name();
    }
    return names;
}

void expectFormContents(QWidget *form)
{
    for (const QString &name : paletteNames()) {
        SCOPED_TRACE(qPrintable(name));
        // The object name drops the class's first letter and appends 1, so TBNavegador becomes
        // BNavegador1.
        auto *child = form->findChild<QWidget *>(name.mid(1) + QLatin1Char('1'));
        ASSERT_NE(child, nullptr);
        EXPECT_STREQ(child->metaObject()->className(), qPrintable(name));
    }
    auto *label = form->findChild<THLLabel *>(QStringLiteral("HLLabel1"));
    auto *navigator = form->findChild<TBNavegador *>(QStringLiteral("BNavegador1"));
    auto *button = form->findChild<TxpButton *>(QStringLiteral("xpButton1"));
    // One null pointer stops the checks, because each line below dereferences them.
    ASSERT_TRUE(label && navigator && button);
    EXPECT_EQ(label->LType(), THLLabel::URL);
    EXPECT_EQ(navigator->property("VisibleButtons").toInt(), 15);
    EXPECT_EQ(button->Caption(), QStringLiteral("Aceptar"));
}

} // namespace

TEST(DesignerForms, UiLoaderOffersThePaletteAndBuildsTheFormWithItsProperties)
{
    const QStringList names = paletteNames();
    // 24 matches the page length checked in the palette test.
    ASSERT_EQ(names.size(), 24);
    UntouchedWorld world;
    QUiLoader loader;
    // QUiLoader finds custom widgets only in plugin paths, so the built plugin's own folder is
    // added.
    loader.addPluginPath(QFileInfo(designerPluginFile()).absolutePath());
    const QStringList available = loader.availableWidgets();
    for (const QString &name : names)
        EXPECT_TRUE(available.contains(name)) << qPrintable(name);

    QFile file(QStringLiteral(BRISEL_ALLWIDGETS_UI));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // load returns null on failure and leaves the reason in errorString.
    std::unique_ptr<QWidget> form(loader.load(&file));
    ASSERT_TRUE(form) << qPrintable(loader.errorString());
    expectFormContents(form.get());
    EXPECT_EQ(world.touched(), QStringList());
}

TEST(DesignerForms, CompiledFormBuildsTheSameControls)
{
    UntouchedWorld world;
    QWidget form;
    Ui::AllWidgets ui;
    // The uic-generated setupUi builds the form directly, with no plugin lookup at run time.
    ui.setupUi(&form);
    EXPECT_EQ(ui.HLLabel1->LType(), THLLabel::URL);
    expectFormContents(&form);
    // Neither reading path may touch files, libraries, dialogs, the shell or the server.
    EXPECT_EQ(world.touched(), QStringList());
}
