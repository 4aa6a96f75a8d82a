// The template rich edit: master placeholders plain and fitted, dates in the given format, detail
// lines at their columns, null values, missing detail records, values that look like markers, the
// three messages, and one template read as RTF, HTML and plain text.
#include "components/controls/REditBrisel.h"
#include "components/controls/RtfReader.h"
#include "components/data/SClientDataSet.h"
#include "platform/core/Exceptions.h"
#include "support/Support.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace brisel;

namespace {

FieldMeta meta(const char *name, FieldType type, int size = 0)
{
    FieldMeta m;
    m.name = QString::fromLatin1(name);
    m.type = type;
    m.size = size;
    return m;
}

// An open client dataset on the given fields and rows (no server).
void load(SClientDataSet &ds, const QList<FieldMeta> &fields, const QList<QVariantList> &rows)
{
    Packet p;
    p.fields = fields;
    p.rows = rows;
    ds.setData(p);
    ds.open();
}

class RichEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        load(master,
             {meta("NOMBRE", FieldType::String, 40),
              meta("COD", FieldType::String, 20),
              meta("FECHA", FieldType::DateTime),
              meta("DIA", FieldType::Date),
              meta("SUELDO", FieldType::Float),
              meta("MAIL", FieldType::String, 40)},
             {{QStringLiteral("Ana"), QStringLiteral("123"), QDateTime(QDate(2024, 3, 5), QTime(14, 30)), QDate(2024, 12, 1), 1500.5,
               QStringLiteral("ana@empresa.com")}});
        load(detail, {meta("COD", FieldType::Integer), meta("NOMBRE", FieldType::String, 30)},
             {{1, QStringLiteral("Uno")}, {22, QStringLiteral("Dos")}, {333, QStringLiteral("Tres")}});
        edit.setSetDatos(&master);
        edit.setSetDetalle(&detail);
    }

    QString writeTemplate(const QByteArray &content, const QString &name = QStringLiteral("plantilla.txt"))
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }

    QString generate(const QString &templ, bool detalle = false)
    {
        edit.setPlantilla(writeTemplate(templ.toUtf8()));
        edit.setIncluirDetalle(detalle);
        edit.CrearDocumento();
        return edit.toPlainText();
    }

    test::FormatSettingsGuard guard;
    QTemporaryDir dir;
    SClientDataSet master;
    SClientDataSet detail;
    TREditBrisel edit;
};

TEST_F(RichEditTest, MasterPlaceholders)
{
    struct Case {
        const char *templ;
        QString expected;
        QString format;
    } cases[] = {
        {"Señor [NOMBRE],", QStringLiteral("Señor Ana,"), QString()},
        {"[COD     ]|", QStringLiteral("123        |"), QString()}, // width 10: 123 and 8 blanks (11 characters)
        {"[NOMBRE][COD]", QStringLiteral("Ana123"), QString()},
        {"Fecha: [FECHA]", QStringLiteral("Fecha: 05/03/2024"), QStringLiteral("dd/mm/yyyy")},
        {"Fecha: [FECHA   ]|", QStringLiteral("Fecha: 05/03/2024 |"), QStringLiteral("dd/mm/yyyy")},
        {"[DIA]", QStringLiteral("01/12/2024"), QStringLiteral("dd/mm/yyyy")},
        {"[SUELDO]", QStringLiteral("1500.5"), QString()},
        {"a [ b\nc [NOMBRE] d", QStringLiteral("a [ b\nc Ana d"), QString()}, // an unmatched "[" stays on its line
        {"[NOMBRE] y ]", QStringLiteral("Ana y ]"), QString()},
    };
    for (const Case &c : cases) {
        edit.setFormatoFecha(c.format);
        EXPECT_EQ(generate(QString::fromUtf8(c.templ)), c.expected) << c.templ;
    }
    // A 15-character value in a width-10 placeholder keeps its first 10 characters.
    master.edit();
    master.fieldByName("COD")->setAsString(QStringLiteral("ABCDEFGHIJKLMNO"));
    EXPECT_EQ(generate(QStringLiteral("[COD     ]|")), QStringLiteral("ABCDEFGHIJ|"));
    master.cancel();
    EXPECT_EQ(TREditBrisel::fitToWidth(QString(), 3), QStringLiteral("    "));
}

TEST_F(RichEditTest, ValuesAreNeverScannedAgain)
{
    master.edit();
    master.fieldByName("NOMBRE")->setAsString(QStringLiteral("[NOMBRE] [COD"));
    // Each value is inserted once; the scan goes on after it.
    EXPECT_EQ(generate(QStringLiteral("A [NOMBRE] B [COD]")), QStringLiteral("A [NOMBRE] [COD B 123"));
    // An "@" in a master value is not a detail marker.
    master.cancel();
    EXPECT_EQ(generate(QStringLiteral("Correo: [MAIL]\n@{COD}\nfin"), true), QStringLiteral("Correo: ana@empresa.com\n1     \n22    \n333   \nfin"));
}

TEST_F(RichEditTest, DetailLinesAtTheirColumns)
{
    // "@", COD, two blanks, NOMBRE with three blanks: values start at the columns of their
    // placeholders plus one for every placeholder before them.
    const QString out = generate(QStringLiteral("Detalle:\n@{COD}  {NOMBRE   }\n@Total"), true);
    const QStringList lines = out.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5) << out.toStdString();
    EXPECT_EQ(lines.at(0), QStringLiteral("Detalle:"));
    EXPECT_EQ(lines.at(1), QStringLiteral("1       Uno         "));
    EXPECT_EQ(lines.at(2), QStringLiteral("22      Dos         "));
    EXPECT_EQ(lines.at(3), QStringLiteral("333     Tres        "));
    EXPECT_EQ(lines.at(4), QStringLiteral("Total"));
    // NOMBRE sits at column 7 of the line without its marker, plus one for the placeholder before it.
    EXPECT_EQ(lines.at(1).indexOf(QStringLiteral("Uno")), 8);
    EXPECT_TRUE(detail.eof()); // left at its end
}

TEST_F(RichEditTest, NullDetailValueKeepsTheColumns)
{
    load(detail, {meta("COD", FieldType::Integer), meta("NOMBRE", FieldType::String, 30)},
         {{1, QStringLiteral("Uno")}, {QVariant(), QStringLiteral("Dos")}});
    const QStringList lines = generate(QStringLiteral("@{COD}{NOMBRE}"), true).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0), QStringLiteral("1     Uno      "));
    EXPECT_EQ(lines.at(1), QStringLiteral("      Dos      "));
}

TEST_F(RichEditTest, NoDetailRecordLeavesNoTemplateLine)
{
    load(detail, {meta("COD", FieldType::Integer), meta("NOMBRE", FieldType::String, 30)}, {});
    EXPECT_EQ(generate(QStringLiteral("Antes\n@{COD} {NOMBRE}\n@Despues"), true), QStringLiteral("Antes\nDespues"));
    // A second block after the first has read every record gets no lines either.
    load(detail, {meta("COD", FieldType::Integer), meta("NOMBRE", FieldType::String, 30)}, {{7, QStringLiteral("Siete")}});
    EXPECT_EQ(generate(QStringLiteral("@{COD}\n@@{NOMBRE}\n@fin"), true), QStringLiteral("7     \nfin"));
}

TEST_F(RichEditTest, MessagesAndNothingLostOnFailure)
{
    edit.setPlainText(QStringLiteral("antes"));
    auto message = [&](auto &&fn) {
        try {
            fn();
        } catch (const Exception &e) {
            return e.message();
        }
        return QString();
    };
    // Datasets.
    TREditBrisel bare;
    bare.setPlantilla(writeTemplate("x"));
    EXPECT_EQ(message([&] { bare.CrearDocumento(); }), QStringLiteral("No Existe Set de Datos Para Generar Documento!!!"));
    ClientDataSet plain;
    bare.setSetDatos(&plain);
    EXPECT_EQ(message([&] { bare.CrearDocumento(); }), QStringLiteral("No Existe Set de Datos Para Generar Documento!!!"));
    bare.setSetDatos(&master);
    bare.setIncluirDetalle(true);
    EXPECT_EQ(message([&] { bare.CrearDocumento(); }), QStringLiteral("No Existe Set de Datos Para Generar Documento!!!"));
    // Template.
    edit.setPlantilla(QString());
    EXPECT_EQ(message([&] { edit.CrearDocumento(); }), QStringLiteral("Plantilla Para Documento No Existe!!!"));
    edit.setPlantilla(dir.filePath(QStringLiteral("no-existe.rtf")));
    EXPECT_EQ(message([&] { edit.CrearDocumento(); }), QStringLiteral("Problemas Abriendo Plantilla Para Generar Documento!!!"));
    edit.setPlantilla(writeTemplate("{\\rtf1 {{{{", QStringLiteral("roto.rtf")));
    EXPECT_EQ(message([&] { edit.CrearDocumento(); }), QString()); // an unclosed group ends the text
    edit.setPlainText(QStringLiteral("antes"));
    // An unknown field: its own message, and the control keeps its text.
    edit.setPlantilla(writeTemplate("Hola [NADA]"));
    EXPECT_TRUE(message([&] { edit.CrearDocumento(); }).contains(QStringLiteral("NADA")));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("antes"));
}

TEST_F(RichEditTest, RtfHtmlAndPlainTemplatesGiveOneText)
{
    const QString expected = QStringLiteral("Señor Ana, código 123 ñandú\nSegunda línea");
    const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1 Times New Roman;}}"
                           "{\\colortbl;\\red255\\green0\\blue0;}"
                           "{\\*\\generator Prueba;}{\\info{\\title Carta}}"
                           "\\pard\\f0\\fs24 Se\\'f1or {\\b [NOMBRE]}, c\\u243?digo {\\cf1 [COD]} \\'f1and\\u250\\'fa"
                           "{\\pict\\wmetafile8 0102030405}\\par Segunda l\\'ednea}";
    const QByteArray html = "<html><body><p>Se&ntilde;or <b>[NOMBRE]</b>, c\xc3\xb3" "digo [COD] \xc3\xb1" "and\xc3\xba</p><p>Segunda l\xc3\xad" "nea</p></body></html>";
    const QByteArray plain = "Se\xc3\xb1or [NOMBRE], c\xc3\xb3" "digo [COD] \xc3\xb1" "and\xc3\xba\nSegunda l\xc3\xad" "nea";
    for (const auto &[name, content] : {std::pair{"t.rtf", rtf}, std::pair{"t.html", html}, std::pair{"t.txt", plain}}) {
        edit.setPlantilla(writeTemplate(content, QString::fromLatin1(name)));
        edit.CrearDocumento();
        EXPECT_EQ(edit.toPlainText(), expected) << name;
    }
    // The RTF template's formatting stays on the value that replaced its placeholder.
    edit.setPlantilla(writeTemplate(rtf, QStringLiteral("t.rtf")));
    edit.CrearDocumento();
    QTextCursor c(edit.document());
    c.setPosition(int(edit.toPlainText().indexOf(QStringLiteral("Ana"))) + 1);
    EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
    c.setPosition(int(edit.toPlainText().indexOf(QStringLiteral("123"))) + 1);
    EXPECT_EQ(c.charFormat().foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(c.charFormat().fontFamilies().toStringList().value(0), QStringLiteral("Arial"));
    // A line in one format throughout keeps it on every value and on the text between them.
    edit.setPlantilla(writeTemplate("{\\rtf1 Antes {\\i Hola [NOMBRE] y [COD]} fin}", QStringLiteral("i.rtf")));
    edit.CrearDocumento();
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("Antes Hola Ana y 123 fin"));
    QTextCursor ci(edit.document());
    for (const char *part : {"Ana", " y ", "123"}) {
        ci.setPosition(int(edit.toPlainText().indexOf(QString::fromLatin1(part))) + 1);
        EXPECT_TRUE(ci.charFormat().fontItalic()) << part;
    }
    ci.setPosition(int(edit.toPlainText().indexOf(QStringLiteral("fin"))) + 1);
    EXPECT_FALSE(ci.charFormat().fontItalic());

    // The generated document is laid out to the edit's width and paints its text.
    edit.resize(400, 200);
    edit.show();
    QImage img(edit.viewport()->size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    edit.viewport()->render(&img);
    EXPECT_GT(edit.document()->pageSize().width(), 0);
    EXPECT_GT(edit.document()->documentLayout()->documentSize().height(), 0);
    bool inked = false;
    for (int y = 0; y < img.height() && !inked; ++y)
        for (int x = 0; x < img.width() && !inked; ++x)
            inked = img.pixelColor(x, y).lightness() < 128;
    EXPECT_TRUE(inked);
}

TEST_F(RichEditTest, PlainTextInUtf8OrTheSuitesCodePage)
{
    // The same letter saved three ways; the code page's 0x80-0x9F row holds the euro sign, the curly
    // quotes and the dash, which Latin-1 would turn into invisible control characters.
    const QString expected = QStringLiteral("Señor Ana: “Nómina” – 1.500 € y más");
    const QByteArray utf8 = "Se\xc3\xb1or [NOMBRE]: \xe2\x80\x9cN\xc3\xb3mina\xe2\x80\x9d \xe2\x80\x93 1.500 \xe2\x82\xac y m\xc3\xa1s";
    const QByteArray cp1252 = "Se\xf1or [NOMBRE]: \x93N\xf3mina\x94 \x96 1.500 \x80 y m\xe1s";
    struct Case {
        const char *name;
        QByteArray content;
        QString expected;
    } cases[] = {
        {"utf8", utf8, expected},
        {"utf8 bom", "\xef\xbb\xbf" + utf8, expected},
        {"cp1252", cp1252, expected},
        {"cp1252 html", "<html><body>" + cp1252 + "</body></html>", expected},
        {"cp1252 unassigned", "a\x81" "b", QStringLiteral("a\uFFFDb")},
    };
    for (const Case &c : cases) {
        edit.setPlantilla(writeTemplate(c.content));
        edit.CrearDocumento();
        EXPECT_EQ(edit.toPlainText(), c.expected) << c.name;
    }
}

TEST(RtfReader, LimitsAndEscapes)
{
    QTextDocument doc;
    QString error;
    EXPECT_FALSE(rtf::read("hola", doc, &error));
    EXPECT_FALSE(rtf::read(QByteArray("{\\rtf1 ") + QByteArray(rtf::kMaxDepth + 5, '{'), doc, &error));
    EXPECT_FALSE(rtf::read("{\\rtf1 \\fs12345678901 x}", doc, &error));
    ASSERT_TRUE(rtf::read("{\\rtf1 a\\{b\\}c\\\\d\\tab e\\line f\\uc2\\u8364??g\\uc0\\u-3916h\\~i\\'80}", doc, &error));
    EXPECT_EQ(doc.toRawText(), QStringLiteral("a{b}c\\d\te") + QChar(QChar::LineSeparator) + QStringLiteral("f€g") + QChar(0xF0B4) + QStringLiteral("h") + QChar(0xA0) + QStringLiteral("i€"));
    // Unknown destinations and tables.
    ASSERT_TRUE(rtf::read("{\\rtf1 {\\*\\unknown oculto}{\\header cabecera}\\trowd\\cellx100\\cellx200 A\\cell B\\cell\\row fin}", doc, &error));
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("A\tB\t\nfin"));
    EXPECT_TRUE(rtf::looksLikeRtf("  \r\n{\\rtf1}"));
}

} // namespace
