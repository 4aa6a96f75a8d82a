// The plugin as Designer loads it: the page's entries in order, their icons and headers, the XML of
// a new instance, and instances created with nothing around them touched.
#include "design/DesignWorld.h"

#include "lib/ServerIdentity.h"
#include "platform/appserver/SiblingLibraries.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace brisel::test;

namespace {

struct Expected {
    const char *name;
    bool ownIcon;
};

// The visual classes of the page, in its order; the nine with a picture of their own.
const Expected kPage[] = {
    {"TBSDBQbe", true},       {"TBsDivPol", true},     {"TDrawCalendar", false},  {"TBDrawCalendarNew", false},
    {"TBriselDBgrid", false}, {"TAdjButton", true},    {"TBsCmbCodigo", false},   {"TDBCmbCodigoBox", false},
    {"TBSDBTree", false},     {"TBEmplindi", false},   {"TBNavegador", false},    {"TREditBrisel", false},
    {"TBsFecha", true},       {"TBsHora", true},       {"TBNivel", true},         {"THLLabel", false},
    {"TBPField", true},       {"TBPQuery", true},      {"TMultiProceso", false},  {"TBNotas", true},
    {"TxpButton", false},     {"TxpCheckBox", false},  {"TAdjPaqam", false},      {"TBsListCodigo", false},
};

QList<QDesignerCustomWidgetInterface *> entries()
{
    auto *collection = paletteCollection();
    return collection ? collection->customWidgets() : QList<QDesignerCustomWidgetInterface *>{};
}

struct DomWidget {
    QString className, objectName;
    QSize size;
    bool ok = false;
};

DomWidget parseDomXml(const QString &xml)
{
    DomWidget out;
    QXmlStreamReader r(xml);
    if (!r.readNextStartElement() || r.name() != QLatin1String("ui"))
        return out;
    bool inWidget = false;
    QString element;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            element = r.name().toString();
            if (element == QLatin1String("widget") && !inWidget) {
                inWidget = true;
                out.className = r.attributes().value(QLatin1String("class")).toString();
                out.objectName = r.attributes().value(QLatin1String("name")).toString();
            }
        } else if (r.isCharacters() && !r.isWhitespace()) {
            if (element == QLatin1String("width"))
                out.size.setWidth(r.text().toInt());
            else if (element == QLatin1String("height"))
                out.size.setHeight(r.text().toInt());
        }
    }
    out.ok = !r.hasError() && inWidget;
    return out;
}

} // namespace

TEST(DesignerPalette, PluginLoadsAsOneCollectionWithItsDescription)
{
    QPluginLoader &loader = designerPlugin();
    // An unresolved symbol of the plugin or of the runtime package shows here.
    ASSERT_TRUE(loader.load()) << qPrintable(loader.errorString());
    ASSERT_NE(paletteCollection(), nullptr);
    EXPECT_EQ(loader.metaData().value(QLatin1String("MetaData")).toObject().value(QLatin1String("Description")).toString(),
              QStringLiteral("Brisel Selvane Componentes Design"));
}

TEST(DesignerPalette, EntriesFollowThePageOrderWithTheirHeadersAndIcons)
{
    const auto widgets = entries();
    ASSERT_EQ(widgets.size(), int(std::size(kPage)));
    for (int i = 0; i < widgets.size(); ++i) {
        QDesignerCustomWidgetInterface *w = widgets.at(i);
        SCOPED_TRACE(kPage[i].name);
        EXPECT_EQ(w->name(), QLatin1String(kPage[i].name));
        EXPECT_EQ(w->group(), QStringLiteral("Brisel SV"));
        EXPECT_FALSE(w->isContainer());
        EXPECT_TRUE(QFileInfo::exists(QStringLiteral(BRISEL_SOURCE_DIR "/src/") + w->includeFile())) << qPrintable(w->includeFile());
        EXPECT_EQ(!w->icon().isNull(), kPage[i].ownIcon);
        if (kPage[i].ownIcon) {
            EXPECT_FALSE(w->icon().pixmap(24, 24).toImage().isNull());
        }
        w->initialize(nullptr);
        EXPECT_TRUE(w->isInitialized());
    }
}

TEST(DesignerPalette, DomXmlNamesTheClassAndGivesTheSizeAnInstanceHas)
{
    for (QDesignerCustomWidgetInterface *w : entries()) {
        SCOPED_TRACE(qPrintable(w->name()));
        const DomWidget dom = parseDomXml(w->domXml());
        ASSERT_TRUE(dom.ok) << qPrintable(w->domXml());
        EXPECT_EQ(dom.className, w->name());
        EXPECT_FALSE(dom.objectName.isEmpty());
        EXPECT_TRUE(dom.size.isValid() && !dom.size.isEmpty());
        // A control that fixes its own size must be placed at that size, or the form and the
        // control disagree the first time the form is laid out.
        std::unique_ptr<QWidget> instance(w->createWidget(nullptr));
        if (instance->minimumSize() == instance->maximumSize()) {
            EXPECT_EQ(dom.size, instance->minimumSize());
        } else if (instance->testAttribute(Qt::WA_Resized) && !instance->inherits("QComboBox")) {
            // (An editable combo box is resized by Qt itself when its edit part is made.)
            EXPECT_EQ(dom.size, instance->size());
        }
    }
}

TEST(DesignerPalette, CreatingShowingAndFreeingTouchesNothingOutside)
{
    UntouchedWorld world;
    QWidget form;
    form.resize(800, 600);
    form.show();
    for (QDesignerCustomWidgetInterface *w : entries()) {
        SCOPED_TRACE(qPrintable(w->name()));
        for (QWidget *parent : {static_cast<QWidget *>(nullptr), &form}) {
            QPointer<QWidget> instance = w->createWidget(parent);
            ASSERT_TRUE(instance);
            EXPECT_STREQ(instance->metaObject()->className(), qPrintable(w->name()));
            EXPECT_EQ(instance->parentWidget(), parent);
            // Designer shows and paints what it creates.
            instance->show();
            QCoreApplication::processEvents();
            for (QTimer *t : instance->findChildren<QTimer *>())
                EXPECT_FALSE(t->isActive()) << qPrintable(t->objectName());
            delete instance;
            QCoreApplication::processEvents();
        }
    }
    EXPECT_EQ(world.touched(), QStringList());
}

TEST(DesignerPalette, TheStandInsSeeEveryKindOfTouch)
{
    UntouchedWorld world;
    EXPECT_EQ(world.touched(), QStringList());
    // A library stays mapped once loaded: a repeated run of this test cannot see it load again.
    const bool libraryNew = !loadedSiblingLibraries().join(QLatin1Char(' ')).contains(QLatin1String("libBriselSiblingEmpty"));
    brisel::ShowMessage(QStringLiteral("hola"));
    brisel::shell().openDocument(QStringLiteral("https://example.com"));
    QVariantList args;
    EXPECT_ANY_THROW(brisel::AppServerRegistry::connect(QString(), brisel::server::kServerClassId)->call(QStringLiteral("ProgramLogin"), args));
    brisel::SiblingLibrary library(QStringLiteral("BriselSiblingEmpty"));
    ASSERT_TRUE(library.load());
    world.folders.writeVersionFile(QStringLiteral("textos.ini"), "[GRILLA]\n");
    const QStringList touched = world.touched();
    ASSERT_EQ(touched.size(), libraryNew ? 5 : 4) << qPrintable(touched.join(QLatin1Char('\n')));
    EXPECT_TRUE(touched.at(2).contains(QStringLiteral("connect | call ProgramLogin")));
}
