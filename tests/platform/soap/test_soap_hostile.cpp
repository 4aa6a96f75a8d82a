// Replies a hostile or broken server may send: each one fails the call with a clear text, without the
// client holding more than the size limit or waiting longer than the total time.
#include "platform/soap/HttpSoapClient.h"
#include "platform/soap/SoapMessage.h"
#include "platform/soap/SoapSettings.h"
#include "platform/soap/SoapWriter.h"
#include "platform/soap/XopPackage.h"
#include "platform/soap/testing/HttpStandIn.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

using namespace brisel;
using namespace brisel::soap;

namespace {

class ScriptedEndpoint : public HttpStandIn {
public:
    StandInResponse response;

protected:
    StandInResponse answer(const StandInRequest &) override { return response; }
};

// Restores every limit the cases change.
struct LimitsGuard {
    ~LimitsGuard()
    {
        setTransferTimeout(0);
        setTotalTimeout(0);
        setMaxReplySize(0);
    }
};

const QByteArray kOpen = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><R>";
const QByteArray kClose = "</R></s:Body></s:Envelope>";

QByteArray request()
{
    SoapWriter w;
    w.beginBody();
    w.startElement(QStringLiteral("urn:t/"), QStringLiteral("Ping"));
    return w.finish();
}

// One entity of 4,000 characters used 100,000 times: about 300 KB that would expand to 400 MB.
QByteArray entityExpansion()
{
    QByteArray refs;
    refs.reserve(300000);
    for (int i = 0; i < 100000; ++i)
        refs += "&e;";
    return "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>" + kOpen + refs
        + kClose;
}

// A package whose envelope names its one 1 MB part a hundred times.
QByteArray repeatedPart()
{
    QByteArray includes;
    for (int i = 0; i < 100; ++i)
        includes += "<F><xop:Include xmlns:xop=\"http://www.w3.org/2004/08/xop/include\" href=\"cid:p\"/></F>";
    return "--b\r\nContent-ID: <root>\r\n\r\n" + kOpen + includes + kClose + "\r\n--b\r\nContent-ID: <p>\r\n\r\n"
        + QByteArray(1024 * 1024, 'z') + "\r\n--b--\r\n";
}

// The process's memory now and at its peak since resetPeakResident(), in bytes (Linux).
qint64 statusBytes(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}
qint64 residentBytes() { return statusBytes("VmRSS:"); }
qint64 peakResidentBytes() { return statusBytes("VmHWM:"); }
void resetPeakResident()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace

TEST(HostileReplies, FailClearlyWithinTheLimits)
{
    LimitsGuard restore;
    struct Case {
        const char *what;
        StandInResponse response;
        qint64 fillerMegabytes; ///< the body is followed by this many megabytes
        bool sendLength;
        int trickleBytes;       ///< bytes sent every 100 ms (0: at once)
        QString expected;       ///< contained in the error text
        bool timedOut;
    };
    const QByteArray megabyte(1024 * 1024, 'x');
    QByteArray manyAttributes = "<e";
    for (int i = 0; i < 100 * 1000; ++i)
        manyAttributes += " a" + QByteArray::number(i) + "=\"\"";
    manyAttributes += "/>";
    // Where a redirect points: nothing may reach it.
    ScriptedEndpoint elsewhere;
    ASSERT_TRUE(elsewhere.start());
    elsewhere.response = {200, "OK", "text/xml", kOpen + "ok" + kClose};
    const QByteArray elsewhereUrl = elsewhere.baseUrl().toLatin1() + "/otro";
    const QByteArray echoedFault = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault><faultcode>s:Server</faultcode>"
                                   "<faultstring>Login failed: Server=db;User Id=sa;Password=Secreto#99;Pooling=true</faultstring></s:Fault>"
                                   "</s:Body></s:Envelope>";
    const QByteArray twoParts = "--b\r\nContent-ID: <root>\r\n\r\n" + kOpen
        + "<F><xop:Include xmlns:xop=\"http://www.w3.org/2004/08/xop/include\" href=\"cid:p\"/></F>" + kClose
        + "\r\n--b\r\nContent-ID: <p>\r\n\r\nprimera\r\n--b\r\nContent-ID: <p>\r\n\r\nsegunda\r\n--b--\r\n";
    const Case cases[] = {
        {"redirect of a post", {307, "Temporary Redirect", "text/xml", ""}, 0, true, 0,
         QStringLiteral("redirige la petición a \"%1\" (HTTP 307)").arg(QString::fromLatin1(elsewhereUrl)), false},
        {"fault echoing a password", {500, "Internal Server Error", "text/xml", echoedFault}, 0, true, 0,
         QStringLiteral("Login failed: Server=db;User Id=sa;Password=****;Pooling=true"), false},
        {"two parts with one identifier", {200, "OK", "multipart/related; start=\"<root>\"; boundary=\"b\"", twoParts}, 0, true, 0,
         QStringLiteral("repite la parte \"p\""), false},
        {"12 MB of empty elements", {200, "OK", "text/xml", kOpen + QByteArray("<e/>").repeated(3 * 1000 * 1000) + kClose}, 0, true, 0,
         QStringLiteral("más de 200000 elementos"), false},
        {"one element with 100,000 attributes", {200, "OK", "text/xml", kOpen + manyAttributes + kClose}, 0, true, 0,
         QStringLiteral("más de 32 atributos"), false},
        {"entity expansion", {200, "OK", "text/xml", entityExpansion()}, 0, true, 0, QStringLiteral("DTD"), false},
        {"plain DTD", {200, "OK", "text/xml", "<!DOCTYPE s:Envelope>" + kOpen + "ok" + kClose}, 0, true, 0,
         QStringLiteral("DTD"), false},
        {"external entity",
         {200, "OK", "text/xml", "<!DOCTYPE s:Envelope [<!ENTITY f SYSTEM \"file:///etc/passwd\">]>" + kOpen + "&f;" + kClose}, 0,
         true, 0, QStringLiteral("DTD"), false},
        {"undeclared entity", {200, "OK", "text/xml", kOpen + "&f;" + kClose}, 0, true, 0,
         QStringLiteral("Respuesta no válida del servicio"), false},
        {"invalid UTF-8", {200, "OK", "text/xml; charset=utf-8", kOpen + "a\xC3\x28z\xFF" + kClose}, 0, true, 0,
         QStringLiteral("Respuesta no válida del servicio"), false},
        {"100 MB body with its length", {200, "OK", "text/xml", kOpen}, 100, true, 0,
         QStringLiteral("excede el tamaño máximo permitido (16777216 bytes)"), false},
        {"100 MB body without a length", {200, "OK", "text/xml", kOpen}, 100, false, 0,
         QStringLiteral("excede el tamaño máximo permitido (16777216 bytes)"), false},
        {"fault of 100 MB in an HTTP 500", {500, "Internal Server Error", "text/xml", kOpen}, 100, false, 0,
         QStringLiteral("excede el tamaño máximo permitido"), false},
        {"one part named a hundred times", {200, "OK", "multipart/related; start=\"<root>\"; boundary=\"b\"", repeatedPart()}, 0,
         true, 0, QStringLiteral("más datos de los que trae"), false},
        {"server trickling bytes", {200, "OK", "text/xml", kOpen + QByteArray(8000, 'x') + kClose}, 0, true, 200,
         QStringLiteral("Tiempo total de espera agotado (2 s)"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the trickling server is judged by the clock: the others get room enough that a loaded
        // machine never turns their refusal into a time-out.
        setTransferTimeout(c.timedOut ? 1000 : 20000);
        setTotalTimeout(c.timedOut ? 2000 : 30000);
        ScriptedEndpoint ep;
        ASSERT_TRUE(ep.start());
        ep.response = c.response;
        ep.setFiller(megabyte, c.fillerMegabytes);
        ep.setSendLength(c.sendLength);
        ep.setTrickle(c.trickleBytes, 100);
        if (c.response.status == 307)
            ep.setExtraHeaders({{"Location", elsewhereUrl}});
        HttpSoapClient client;
        client.setURL(ep.baseUrl());
        const qint64 before = residentBytes();
        resetPeakResident();
        QElapsedTimer clock;
        clock.start();
        const SoapCallResult r = client.call(QStringLiteral("urn:t/Ping"), request());
        const qint64 took = clock.elapsed();
        const qint64 held = peakResidentBytes() - before;
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.errorText.contains(c.expected)) << r.errorText.toStdString();
        EXPECT_FALSE(r.errorText.contains(u"Secreto#99")) << r.errorText.toStdString();
        EXPECT_EQ(r.timedOut, c.timedOut);
        EXPECT_TRUE(r.message.body.isNull() || r.message.fault); // a fault comes back as it was read, masked
        if (r.message.fault) {
            EXPECT_FALSE(r.message.fault->faultString.contains(u"Secreto#99"));
        }
        // The call is cut as soon as the limit is passed: the client never holds the 100 MB (what the
        // server got out meanwhile sits in the loopback's buffers, which a loaded machine lets grow).
        if (c.fillerMegabytes > 0) {
            EXPECT_LT(held, 64 * 1024 * 1024);
        }
        // Every call ends at its limit: the trickle at the total time, the others long before theirs.
        if (c.timedOut) {
            EXPECT_GE(took, 1900);
        }
        EXPECT_LT(took, 25 * 1000);
    }
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST(HostileReplies, LimitsAreSettingsAndAReplyWithinThemPasses)
{
    LimitsGuard restore;
    ScriptedEndpoint ep;
    ASSERT_TRUE(ep.start());
    ep.response = {200, "OK", "text/xml", kOpen};
    ep.setFiller(QByteArray(1024, 'x'), 64);
    ep.setSendLength(false);

    HttpSoapClient client;
    client.setURL(ep.baseUrl());
    SoapCallResult r = client.call(QStringLiteral("urn:t/Ping"), request());
    ASSERT_FALSE(r.ok); // the filler leaves the envelope open
    EXPECT_TRUE(r.errorText.contains(u"Respuesta no válida")) << r.errorText.toStdString();

    ep.setFiller({}, 0);
    ep.setSendLength(true);
    ep.response = {200, "OK", "text/xml", kOpen + QByteArray(64 * 1024, 'x') + kClose};
    r = client.call(QStringLiteral("urn:t/Ping"), request());
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    EXPECT_EQ(r.message.body.text.size(), 64 * 1024);

    setMaxReplySize(32 * 1024);
    EXPECT_EQ(maxReplySize(), 32 * 1024);
    r = client.call(QStringLiteral("urn:t/Ping"), request());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.errorText.contains(u"(32768 bytes)")) << r.errorText.toStdString();

    // A slow but steady server within the total time is read whole.
    setMaxReplySize(0);
    EXPECT_EQ(maxReplySize(), kDefaultMaxReplySize);
    setTransferTimeout(500);
    setTotalTimeout(5000);
    ep.response = {200, "OK", "text/xml", kOpen + "ok" + kClose};
    ep.setTrickle(16, 50);
    r = client.call(QStringLiteral("urn:t/Ping"), request());
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    EXPECT_EQ(r.message.body.text, u"ok");

    // The total time is never shorter than the idle time.
    setTotalTimeout(100);
    EXPECT_EQ(totalTimeout(), 500);
    setTotalTimeout(0);
    EXPECT_EQ(totalTimeout(), kDefaultTotalTimeoutMs);
}

TEST(HostileReplies, TheReaderRefusesDeclarationsAndKeepsAnOrdinaryEnvelope)
{
    QString error;
    EXPECT_FALSE(SoapMessage::parse(entityExpansion(), &error));
    EXPECT_TRUE(error.contains(u"DTD")) << error.toStdString();
    EXPECT_FALSE(SoapMessage::parseDocument("<!DOCTYPE a [<!ENTITY b \"c\">]><a>&b;</a>", &error));
    EXPECT_TRUE(error.contains(u"DTD")) << error.toStdString();
    // Attributes inside comments, CDATA sections and quoted values are not counted; a tag's own are.
    QByteArray quoted = "<a><!--";
    for (int i = 0; i < 100; ++i)
        quoted += " x=1";
    quoted += "--><![CDATA[<b c=1 d=2 e=3>]]><c t='";
    for (int i = 0; i < 100; ++i)
        quoted += "=";
    quoted += "'/></a>";
    EXPECT_TRUE(SoapMessage::parseDocument(quoted, &error)) << error.toStdString();
    // Predefined entities and character references are plain XML, not declarations.
    const auto msg = SoapMessage::parse(kOpen + "&lt;&amp;&#233;" + kClose, &error);
    ASSERT_TRUE(msg) << error.toStdString();
    EXPECT_EQ(msg->body.text, u"<&é");
}

// An empty part named in very many includes of one element brings no bytes in, so the byte budget
// does not stop it: the includes are resolved in one pass over the element's children.
TEST(HostileReplies, ManyIncludesOfOneElementResolveInOnePass)
{
    QByteArray includes;
    for (int i = 0; i < 150 * 1000; ++i)
        includes += "<xop:Include xmlns:xop=\"http://www.w3.org/2004/08/xop/include\" href=\"cid:p\"/>";
    const QByteArray body = "--b\r\nContent-ID: <root>\r\n\r\n" + kOpen + "<F>" + includes + "</F>" + kClose
        + "\r\n--b\r\nContent-ID: <p>\r\n\r\n\r\n--b--\r\n";
    QString error;
    const auto package = XopPackage::parse("multipart/related; start=\"<root>\"; boundary=\"b\"", body, &error);
    ASSERT_TRUE(package) << error.toStdString();
    auto msg = SoapMessage::parse(package->root, &error);
    ASSERT_TRUE(msg) << error.toStdString();
    ASSERT_TRUE(package->resolve(msg->body, &error)) << error.toStdString();
    const SoapNode *f = msg->body.child(u"F");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->children.isEmpty());
    EXPECT_TRUE(f->text.isEmpty());
}
