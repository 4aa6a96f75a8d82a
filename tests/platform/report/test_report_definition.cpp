// The stored definition: an exact round trip of every property, and hostile or foreign files
// refused with the engine's message and nothing kept.
#include "ReportFixtures.h"

#include <QBuffer>
#include <gtest/gtest.h>

using namespace brisel;
using namespace brisel::report;
using namespace brisel::report::test;

namespace {

// Nearly every property is given a value other than its default, so a round trip that drops or
// resets one shows up as a difference. Examples are landscape orientation, four different margins,
// a transparent picture, bold, italic and underline, justified text and both stretch modes.
void fullReport(Report &r)
{
    r.name = QStringLiteral("Reporte completo");
    r.dataSetNames << QStringLiteral("QryGnEmpre") << QStringLiteral("QryDatos");
    r.variables << Variable{QStringLiteral(" Globales"), QStringLiteral("gStCodUsua"), {}}
                << Variable{QStringLiteral(" Reporte"), QStringLiteral("gStTitulo"), QStringLiteral("'Reporte Dinámico ' + 'X'")};
    Page p;
    p.name = QStringLiteral("Page1");
    p.paperWidth = 215.9;
    p.paperHeight = 279.4;
    p.leftMargin = 11.5;
    p.topMargin = 12;
    p.rightMargin = 9;
    p.bottomMargin = 8.25;
    p.orientation = Orientation::Landscape;
    Band ph{BandKind::PageHeader, QStringLiteral("PageHeader1"), 0, 94.48825, 980.4, true, {}, {}};
    ReportObject pic;
    pic.kind = ObjectKind::Picture;
    pic.name = QStringLiteral("Picture1");
    pic.width = 151.1812;
    pic.height = 94.48825;
    pic.dataSet = QStringLiteral("QryGnEmpre");
    pic.dataField = QStringLiteral("BMP_REPO");
    pic.center = true;
    pic.keepAspect = false;
    pic.transparent = true;
    pic.transparentColor = 0xfffefefe;
    // The top 45.23623999999999 needs 16 significant digits, so reading it back exactly (checked
    // later) proves numbers are stored without rounding.
    ReportObject m = memo(QStringLiteral("Memo1"), 151.1812, 45.23623999999999, 453.5436, 15.11812,
                          QStringLiteral("NIT: [QryGnEmpre.\"NIT_EMPR\"]\nsegunda línea <b> & \"comillas\""));
    m.fontFamily = QStringLiteral("Courier New");
    m.fontSize = 6.5;
    m.bold = m.italic = m.underline = true;
    m.textColor = 0xff102030;
    m.fillColor = 0xffc0c0c0;
    m.hAlign = HAlign::Justify;
    m.vAlign = VAlign::Center;
    m.wordWrap = false;
    m.displayFormat = QStringLiteral("#,##0.00");
    m.stretch = StretchMode::MaxHeight;
    m.shiftWhenOverlapped = true;
    ph.objects << pic << m;
    Band h{BandKind::Header, QStringLiteral("Header1"), 100, 15.11812, 980.4, false, {}, {memo(QStringLiteral("Memo2"), 0, 0, 740.40047818, 16, {})}};
    ReportObject dm = memo(QStringLiteral("Memo3"), 0, 0, 98.04, 15.12, {});
    dm.dataSet = QStringLiteral("QryDatos");
    dm.dataField = QStringLiteral("NOM_EMPL");
    dm.stretch = StretchMode::ActualHeight;
    Band d{BandKind::MasterData, QStringLiteral("MasterData1"), 130, 15.11812, 980.4, true, QStringLiteral("QryDatos"), {dm}};
    p.bands << ph << h << d;
    r.pages << p;

    auto q = std::make_unique<MemoryQuery>();
    q->setName(QStringLiteral("Consulta1"));
    // The parameters named :EMPRESA and :DESDE are looked up right after setting the SQL and used
    // without a null check, so SetSQL has to have created them.
    q->SetSQL({QStringLiteral("SELECT * FROM BI_EMPLE"), QStringLiteral("WHERE COD_EMPR = :EMPRESA AND FEC_NACI > :DESDE")});
    q->findParam(QStringLiteral("EMPRESA"))->type = FieldType::SmallInt;
    q->findParam(QStringLiteral("EMPRESA"))->expression = QStringLiteral("gSmCodEmpr");
    q->findParam(QStringLiteral("DESDE"))->type = FieldType::Date;
    // One parameter gets an expression and the other a date value, so both kinds of parameter
    // source go through the round trip.
    q->findParam(QStringLiteral("DESDE"))->value = QDate(1990, 5, 17);
    r.addComponent(std::move(q));
}

} // namespace

TEST(ReportDefinition, RoundTripKeepsEveryProperty)
{
    // The query type stays registered only for this test; reading the component back needs the
    // registry to know "TMemoryQuery", and the destructor unregisters it afterwards.
    MemoryQueryType type;
    Report a;
    fullReport(a);
    const QByteArray xml = writeReport(a);
    // On failure, the first 200 bytes are printed to show what was written instead.
    ASSERT_TRUE(xml.contains("<report version=\"1\"")) << xml.left(200).constData();

    Report b;
    readReport(b, xml);
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.dataSetNames, a.dataSetNames);
    EXPECT_EQ(b.variables, a.variables);
    ASSERT_EQ(b.pages.size(), 1);
    EXPECT_TRUE(b.pages == a.pages);
    EXPECT_EQ(b.pages[0].bands[0].objects[1].top, 45.23623999999999); // stored numbers come back exactly
    EXPECT_EQ(b.pages[0].bands[0].objects[1].text, a.pages[0].bands[0].objects[1].text);
    ASSERT_EQ(b.components().size(), 1u);
    auto *q = dynamic_cast<MemoryQuery *>(b.components()[0].get());
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->name(), QStringLiteral("Consulta1"));
    auto *qa = dynamic_cast<MemoryQuery *>(a.components()[0].get());
    EXPECT_EQ(q->GetSQL(), qa->GetSQL());
    EXPECT_EQ(q->params(), qa->params());
    // Writing the copy that was read back gives identical bytes, so writing is deterministic and
    // reading loses nothing it writes.
    EXPECT_EQ(writeReport(b), xml);
}

TEST(ReportDefinition, NamesAreMadeUniqueByTheEngine)
{
    Report r;
    listReport(r);
    // Two memos without names are added to the data band so that the engine has to name them.
    r.pages[0].bands[2].objects << memo({}, 0, 0, 10, 10, {}) << memo({}, 0, 0, 10, 10, {});
    r.nameUnnamed();
    QStringList names;
    for (const Band &b : r.pages[0].bands)
        for (const ReportObject &o : b.objects)
            names << o.name;
    // Unnamed objects get the lowest free number for their kind, Memo1 and then Memo2, and named
    // objects keep their names.
    EXPECT_EQ(names, (QStringList{"MemoPagina", "MemoTitulo", "MemoNombre", "Memo1", "Memo2"}));
    EXPECT_EQ(r.uniqueName(QStringLiteral("Memo")), QStringLiteral("Memo3"));
    // MasterData1 is taken by the data band, so the next free name is MasterData2.
    EXPECT_EQ(r.uniqueName(QStringLiteral("MasterData")), QStringLiteral("MasterData2"));
}

TEST(ReportDefinition, HostileAndForeignDefinitionsAreRefused)
{
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report version=\"1\">";
    const QByteArray page = "<page name=\"P\">";
    struct Case {
        const char *name;
        QByteArray xml;
        const char *reason;
    };
    // Ten thousand nested, unclosed page elements; the reader must stop at its nesting limit.
    QByteArray deep = "<report version=\"1\">";
    for (int i = 0; i < 10000; ++i)
        deep += "<page>";
    // A million empty memo elements, about 7 MB, to hit the element count limit and not the size
    // limit.
    QByteArray many = head + page + "<band kind=\"masterData\" name=\"B\">";
    many.reserve(many.size() + 1000000 * 8);
    for (int i = 0; i < 1000000; ++i)
        many += "<memo/>";
    // An attribute value of 50 MB that is never closed; the size limit must refuse it before it is
    // parsed.
    QByteArray huge = head + "<variable name=\"v\" expression=\"";
    huge += QByteArray(50 * 1024 * 1024, 'x');
    const Case cases[] = {
        {"depth 10,000", deep, "anidamiento"},
        {"a million objects", many, "demasiados elementos"},
        {"50 MB", huge, "tamaño máximo"},
        {"entity declaration", "<?xml version=\"1.0\"?><!DOCTYPE report [<!ENTITY x \"yyyy\">]><report version=\"1\" name=\"&x;\"/>", "DTD"},
        {"undeclared entity", head + "<variable name=\"&x;\"/></report>", "no válida"},
        {"not a number", head + page + "<band kind=\"header\" height=\"abc\"/></page></report>", "número no válido"},
        {"infinite", head + page + "<band kind=\"header\" height=\"1e400\"/></page></report>", "número no válido"},
        {"NaN", head + page + "<band kind=\"header\" height=\"nan\"/></page></report>", "número no válido"},
        {"huge coordinate", head + page + "<band kind=\"header\"><memo left=\"1e12\"/></band></page></report>", "número no válido"},
        {"bad enum", head + page + "<band kind=\"footer\"/></page></report>", "valor no válido"},
        {"unknown element", head + "<script>x</script></report>", "elemento desconocido: script"},
        {"unknown component", head + "<component class=\"TShell\" name=\"c\"/></report>", "tipo de objeto desconocido"},
        {"margins eat the page", head + "<page leftMargin=\"150\" rightMargin=\"100\"/></report>", "márgenes"},
        {"other version", "<report version=\"2\"/>", "versión no admitida"},
        {"stored by the former engine", "<?xml version=\"1.0\"?><TReportDesign Version=\"6.0\"><TReportPage/></TReportDesign>", "no es una definición"},
        {"binary stream", QByteArray("TPF0\x0dTReportDesign\x00\x01", 20), "no válida"},
        {"truncated", head + page, "XML mal formado"},
        {"empty", {}, "no válida"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Report r;
        // The report is filled first, so the empty checks at the end show that a refused read
        // clears it and keeps nothing parsed before the error.
        listReport(r);
        try {
            readReport(r, c.xml);
            ADD_FAILURE() << "accepted";
        } catch (const ReportError &e) {
            // Every refusal uses the same prefix, and the reason word tells the cases apart.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Definición de reporte no válida: "))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason))) << e.message().toStdString();
        }
        EXPECT_TRUE(r.pages.isEmpty());
        EXPECT_TRUE(r.dataSetNames.isEmpty());
    }
}

TEST(ReportDefinition, DeviceReaderStopsAtTheLimit)
{
    QByteArray big(20 * 1024 * 1024, ' ');
    QBuffer buf(&big);
    buf.open(QIODevice::ReadOnly);
    Report r;
    EXPECT_THROW(readReport(r, buf), ReportError);
    // The reader takes at most 16 MiB plus one byte from the device, enough to see that the limit
    // is passed without reading all 20 MiB.
    EXPECT_LE(buf.pos(), 16 * 1024 * 1024 + 1);
}
