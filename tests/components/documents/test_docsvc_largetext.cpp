// Large base64 texts in SOAP messages take a faster road through the writer and the reader; the tree
// read back must be the one the plain road gives, wherever such a run of characters stands.
#include "platform/soap/Base64Text.h"
#include "platform/soap/SoapMessage.h"
#include "platform/soap/SoapWriter.h"

#include <gtest/gtest.h>

namespace {

// By default this gives 20000 'Q' characters, a run far longer than the four-character short case.
// 'Q' is a base64 character, so the run looks like base64 content.
QString longRun(char c = 'Q', qsizetype n = 20000)
{
    return QString(n, QLatin1Char(c));
}

TEST(DocSvcLargeText, RunsReadBackWhereverTheyStand)
{
    const QByteArray run = longRun().toLatin1();
    // Each case gives the XML, the text expected in "b" and the value expected for its attribute
    // x.
    const struct {
        const char *label;
        QByteArray xml;
        QString text;     // of the element "b" (or the root when there is none)
        QString attr;     // of the attribute "x" of "b"
    } cases[] = {
        {"plain element", "<a><b>" + run + "</b></a>", QString::fromLatin1(run), {}},
        {"with blanks and line breaks", "<a><b>\r\n" + run + "\n " + run + "</b></a>",
         QStringLiteral("\r\n") + QString::fromLatin1(run) + QStringLiteral("\n ") + QString::fromLatin1(run), {}},
        {"split by a comment", "<a><b>" + run + "<!--c-->" + run + "</b></a>", QString::fromLatin1(run + run), {}},
        {"inside a comment", "<a><b>x<!-- >" + run + "< -->y</b></a>", QStringLiteral("xy"), {}},
        {"inside CDATA", "<a><b><![CDATA[>" + run + "<]]></b></a>", QStringLiteral(">") + QString::fromLatin1(run) + u'<', {}},
        {"attribute with >", "<a><b x='>" + run + "'>t</b></a>", QStringLiteral("t"), QStringLiteral(">") + QString::fromLatin1(run)},
        {"short run", "<a><b>QQQQ</b></a>", QStringLiteral("QQQQ"), {}},
    };
    // The runs sit beside markup that scanning must still honour. Comment content is dropped, a
    // comment between two runs joins them, CDATA keeps its '>' and '<' literally, and a '>' inside
    // an attribute value does not end the tag.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QString err;
        const auto doc = brisel::soap::SoapMessage::parseDocument(c.xml, &err);
        ASSERT_TRUE(doc.has_value()) << err.toStdString();
        const brisel::soap::SoapNode *b = doc->child(u"b");
        ASSERT_NE(b, nullptr);
        // Lengths are compared first so a mismatch shows two numbers instead of up to 40000
        // characters of text.
        EXPECT_EQ(b->text.size(), c.text.size());
        EXPECT_TRUE(b->text == c.text);
        // An absent attribute reads as an empty QString, which matches the {} in the cases.
        EXPECT_EQ(b->attribute(u"x"), c.attr);
    }
    // Text before the root stays an error.
    EXPECT_FALSE(brisel::soap::SoapMessage::parseDocument("<?xml version=\"1.0\"?>" + run + "<a/>").has_value());
}

TEST(DocSvcLargeText, WriterPutsLongBase64WhereTheElementIs)
{
    // The sizes sit on both sides of 4096 and include a tiny one and a large one. Half of each
    // size, such as 2047 for 4095, exercises a second base64 length.
    for (const qsizetype size : {qsizetype(10), qsizetype(4095), qsizetype(4096), qsizetype(100000)}) {
        QByteArray bytes(size, Qt::Uninitialized);
        // Because 31 is odd, i*31+7 modulo 256 cycles through all 256 byte values. Any size of 256
        // or more therefore contains every byte.
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char(i * 31 + 7);
        brisel::soap::SoapWriter w({{QStringLiteral("t"), QStringLiteral("urn:t")}});
        w.beginBody();
        w.startElement(QStringLiteral("urn:t"), QStringLiteral("Op"));
        w.writeBase64(QStringLiteral("urn:t"), QStringLiteral("First"), bytes);
        // A string containing '<' between the two base64 elements checks escaping, and that each
        // base64 element ends up in its own place.
        w.writeString(QStringLiteral("urn:t"), QStringLiteral("Between"), QStringLiteral("a<b"));
        w.writeBase64(QStringLiteral("urn:t"), QStringLiteral("Second"), bytes.left(size / 2));
        const QByteArray xml = w.finish();
        // Calling finish a second time returns the same text.
        EXPECT_EQ(w.finish(), xml); // finishing again changes nothing
        const auto msg = brisel::soap::SoapMessage::parse(xml);
        ASSERT_TRUE(msg.has_value()) << size;
        EXPECT_EQ(msg->body.childBase64(u"First"), bytes) << size;
        EXPECT_EQ(msg->body.childText(u"Between"), QStringLiteral("a<b"));
        EXPECT_EQ(msg->body.childBase64(u"Second"), bytes.left(size / 2)) << size;
    }
}

TEST(DocSvcLargeText, Base64TextDecodes)
{
    const struct {
        const char *text;
        const char *bytes; // nullptr: refused
    } cases[] = {
        {"", ""},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"QUJD\r\nRA==", "ABCD"},
        {" QUJDRA ", "ABCD"}, // padding left out
        {"QUJDR", nullptr},    // one character cannot be a byte
        {"QU=I", nullptr},     // data after padding
        {"QQ===", nullptr},
        {"QU*D", nullptr},
        {"QUJDRA==\u00e9", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = brisel::soap::decodeBase64Text(QString::fromUtf8(c.text));
        if (!c.bytes) {
            EXPECT_FALSE(got.has_value());
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, QByteArray(c.bytes));
        }
    }
    // 70001 bytes leave 2 over a multiple of 3 (69999), so the base64 text ends with one '='.
    // Because 131 is odd, every byte value appears.
    QByteArray all(70001, Qt::Uninitialized);
    for (qsizetype i = 0; i < all.size(); ++i)
        all[i] = char(i * 131 + 17);
    // value_or gives an empty array if the text is refused, which then fails the comparison.
    EXPECT_EQ(brisel::soap::decodeBase64Text(QString::fromLatin1(all.toBase64())).value_or(QByteArray()), all);
}

} // namespace
