// Envelopes written and read back: the exact text on the wire and the values by local name.
#include "platform/soap/SoapMessage.h"
#include "platform/soap/SoapWriter.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace brisel::soap;

namespace {
const QString kNs = QStringLiteral("urn:svc/");
const QString kArr = QStringLiteral("urn:arrays");
} // namespace

// Checks the writer byte for byte: the fixed soap, xsi and xsd declarations come first, then the
// caller's prefixes in the order given. Header text is escaped. Elements still open are closed by
// finish(), which also adds one trailing newline.
TEST(SoapWriter, WritesHeaderFieldsNilAndTypedItemsExactly)
{
    // The prefix list is the only place namespaces get prefixes, so every URI passed to the write
    // calls below must appear here.
    SoapWriter w({{QStringLiteral("tns"), kNs}, {QStringLiteral("arr"), kArr}});
    w.beginHeader();
    w.writeString(kNs, QStringLiteral("Usuario"), QStringLiteral("ADM"));
    w.writeString(kNs, QStringLiteral("Clave"), QStringLiteral("x<y&z"));
    w.endHeader();
    w.beginBody();
    w.startElement(kNs, QStringLiteral("Op"));
    // An empty but non-null string is written as an open and close pair with nothing between them.
    w.writeString(kNs, QStringLiteral("Vacio"), QLatin1String(""));
    // A null QString is the only way to get a self-closing element with xsi:nil="true".
    w.writeString(kNs, QStringLiteral("Nulo"), QString());
    w.writeInt(kNs, QStringLiteral("N"), -7);
    // The bytes include 0x00 and 0xff, so this also covers zero and high bytes; "AAH/" is their
    // standard base64 form.
    w.writeBase64(kNs, QStringLiteral("Datos"), QByteArray("\x00\x01\xff", 3));
    // Each item's xsi:type comes from the QVariant's type: qint16 gives xsd:short, QString gives
    // xsd:string, double gives xsd:double and bool gives xsd:boolean. An invalid QVariant gives a
    // nil item with no type.
    w.writeAnyTypeArray(kNs, QStringLiteral("pDataIN"), kArr, QStringLiteral("anyType"),
                        {QVariant::fromValue<qint16>(3), QStringLiteral("NMPROG"), QVariant(), 2.5, true});
    // No endElement call is made for Op or the body, so finish() must close Op, Body and Envelope
    // itself.
    const QByteArray xml = w.finish();

    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
        " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
        " xmlns:tns=\"urn:svc/\" xmlns:arr=\"urn:arrays\">"
        "<soap:Header><tns:Usuario>ADM</tns:Usuario><tns:Clave>x&lt;y&amp;z</tns:Clave></soap:Header>"
        "<soap:Body><tns:Op><tns:Vacio></tns:Vacio><tns:Nulo xsi:nil=\"true\"/><tns:N>-7</tns:N>"
        "<tns:Datos>AAH/</tns:Datos>"
        "<tns:pDataIN><arr:anyType xsi:type=\"xsd:short\">3</arr:anyType>"
        "<arr:anyType xsi:type=\"xsd:string\">NMPROG</arr:anyType><arr:anyType xsi:nil=\"true\"/>"
        "<arr:anyType xsi:type=\"xsd:double\">2.5</arr:anyType>"
        "<arr:anyType xsi:type=\"xsd:boolean\">true</arr:anyType></tns:pDataIN>"
        "</tns:Op></soap:Body></soap:Envelope>\n";
    EXPECT_EQ(xml, expected);
}

// Lookups use local names only, so the h:, a: and s: prefixes chosen by the server never matter.
TEST(SoapMessage, ReadsByLocalNameWhateverThePrefixes)
{
    const QByteArray xml =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<s:Header><h:Ticket xmlns:h=\"urn:h\">T1</h:Ticket></s:Header>"
        "<s:Body><OpResponse xmlns=\"urn:svc/\"><OpResult xmlns:a=\"urn:dc\" xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">"
        "<a:Texto>hola &amp; adiós</a:Texto><a:Nada i:nil=\"true\"/><a:Codigo> 12 </a:Codigo>"
        "<a:Bin>AAH/</a:Bin></OpResult></OpResponse></s:Body></s:Envelope>";
    QString err;
    const auto msg = SoapMessage::parse(xml, &err);
    ASSERT_TRUE(msg) << err.toStdString();
    EXPECT_FALSE(msg->fault);
    // The header child is found although it carries its own namespace declaration and prefix.
    EXPECT_EQ(msg->header.childText(u"Ticket"), u"T1");
    EXPECT_EQ(msg->body.name, u"OpResponse");
    // body is the first element inside soap:Body; its namespaceUri comes from a default xmlns, not
    // from a prefix.
    EXPECT_EQ(msg->body.namespaceUri, u"urn:svc/");
    const SoapNode *r = msg->body.child(u"OpResult");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->childText(u"Texto"), u"hola & adiós");
    // An xsi:nil element reads back as a null string, the same as a child that is absent (next
    // line). childText alone therefore cannot tell the two apart.
    EXPECT_TRUE(r->childText(u"Nada").isNull());
    EXPECT_TRUE(r->childText(u"Falta").isNull());
    // The surrounding spaces in " 12 " are tolerated; a nil child falls back to the given default.
    EXPECT_EQ(r->childInt(u"Codigo", -1), 12);
    EXPECT_EQ(r->childInt(u"Nada", -1), -1);
    EXPECT_EQ(r->childBase64(u"Bin"), QByteArray("\x00\x01\xff", 3));
}

TEST(SoapMessage, AnyTypeValuesComeBackWithTheirTypes)
{
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 6, 789), Qt::UTC);
    // The values cover every type the round trip must keep. They include an int64 beyond 32 bits
    // and 0.1, which needs full precision to compare equal. There is also text with markup
    // characters and non-ASCII letters, a byte array with an embedded NUL (7 bytes), a null value
    // and an empty string.
    const QVariantList values = {
        QVariant::fromValue<qint16>(-3), 123456, QVariant::fromValue<qint64>(9000000000LL), 0.1, false,
        QStringLiteral("ñandú <b>"), QDate(2023, 12, 31), when, QByteArray("bin\0ary", 7), QVariant(),
        QLatin1String(""),
    };
    SoapWriter w({{QStringLiteral("tns"), kNs}});
    w.beginBody();
    w.writeAnyTypeArray(kNs, QStringLiteral("Items"), kNs, QStringLiteral("anyType"), values);
    const auto msg = SoapMessage::parse(w.finish());
    ASSERT_TRUE(msg);
    const QVariantList back = msg->body.anyTypeItems();
    ASSERT_EQ(back.size(), values.size());
    for (int i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        // The type is compared as well as the value, so a short read back as an int, or a null
        // read back as an empty string, fails here.
        EXPECT_EQ(back[i].metaType(), values[i].metaType());
        EXPECT_EQ(back[i], values[i]);
    }
}

TEST(SoapMessage, ReadsFaultsAndRefusesWhatIsNotAnEnvelope)
{
    const QByteArray fault =
        "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<soap:Fault><faultcode>soap:Server</faultcode><faultstring xml:lang=\"es\">Falla interna</faultstring>"
        "<detail><x>uno</x><y>dos</y></detail></soap:Fault></soap:Body></soap:Envelope>";
    const auto msg = SoapMessage::parse(fault);
    // A fault is a successful parse with fault set, not a parse failure.
    ASSERT_TRUE(msg && msg->fault);
    EXPECT_EQ(msg->fault->faultCode, u"soap:Server");
    // text() returns the faultstring content; the xml:lang attribute does not affect it.
    EXPECT_EQ(msg->fault->text(), u"Falla interna");
    // The detail is the text of its children joined in order: "uno" then "dos".
    EXPECT_EQ(msg->fault->detail, u"unodos");

    struct Case { const char *what; QByteArray xml; };
    // Nesting of 1000 elements inside the body.
    QByteArray deep = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>";
    for (int i = 0; i < 1000; ++i)
        deep += "<a>";
    // Each case must fail with a message: empty input, non-XML, another root element, the SOAP 1.2
    // envelope namespace, and an envelope with a header but no body.
    const Case bad[] = {
        {"empty", ""},
        {"not xml", "<html><body>Service Unavailable"},
        {"other root", "<html><body/></html>"},
        {"soap 1.2 envelope", "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>"},
        {"no body", "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header/></s:Envelope>"},
        {"too deep", deep},
    };
    for (const Case &c : bad) {
        QString err;
        // On failure parse yields a false result and must also fill the error text (checked next).
        EXPECT_FALSE(SoapMessage::parse(c.xml, &err)) << c.what;
        EXPECT_FALSE(err.isEmpty()) << c.what;
    }
}
