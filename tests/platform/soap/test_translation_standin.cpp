// The loopback stand-in of the translation service, spoken to with the bare SOAP layer.
#include "platform/soap/HttpSoapClient.h"
#include "platform/soap/SoapWriter.h"
#include "platform/soap/testing/TranslationStandIn.h"

#include <gtest/gtest.h>

using namespace brisel;
using namespace brisel::soap;

namespace {

// Used both as the element namespace and as the start of the SOAPAction string.
const QString kTns = QStringLiteral("http://tempuri.org/");

// Builds the request envelope with the language and program as string children; finish() closes
// the open operation element and the envelope.
QByteArray especificacion(const QString &lang, const QString &program)
{
    SoapWriter w({{QStringLiteral("tns"), kTns}});
    w.beginBody();
    w.startElement(kTns, QStringLiteral("GetEspecificactionByLenguage"));
    w.writeString(kTns, QStringLiteral("LangId"), lang);
    w.writeString(kTns, QStringLiteral("ProgramId"), program);
    return w.finish();
}

// Uses a fresh client for each call. The result carries ok, httpStatus, errorText and the parsed
// message.
SoapCallResult post(const QString &url, const QString &action, const QByteArray &envelope)
{
    HttpSoapClient client;
    client.setURL(url);
    return client.call(action, envelope);
}

} // namespace

TEST(TranslationStandIn, AnswersStoredDictionariesPerProgramAndLanguage)
{
    TranslationStandIn svc;
    ASSERT_TRUE(svc.start());
    svc.setDictionary(QStringLiteral("GnPrueba"), QStringLiteral("3"), QStringLiteral("{\"texto\":{}}"));
    // The action is the namespace, then the service interface name, then the operation.
    const QString action = kTns + QStringLiteral("IBWsLingv/GetEspecificactionByLenguage");

    const SoapCallResult found = post(svc.url(), action, especificacion(QStringLiteral("3"), QStringLiteral("GNPRUEBA")));
    ASSERT_TRUE(found.ok) << found.errorText.toStdString();
    const SoapNode *result = found.message.body.child(u"GetEspecificactionByLenguageResult");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->childText(u"Especification"), u"{\"texto\":{}}");
    // ExitCode 0 marks a dictionary that was found.
    EXPECT_EQ(result->childInt(u"ExitCode", -1), 0);

    // A language with no stored dictionary is still a successful SOAP call; only ExitCode (1)
    // reports the miss.
    const SoapCallResult other = post(svc.url(), action, especificacion(QStringLiteral("4"), QStringLiteral("GNPRUEBA")));
    ASSERT_TRUE(other.ok);
    EXPECT_EQ(other.message.body.child(u"GetEspecificactionByLenguageResult")->childInt(u"ExitCode", -1), 1);

    // An unknown action is answered with HTTP 500 and a fault containing "cannot be processed".
    const SoapCallResult wrongAction = post(svc.url(), kTns + QStringLiteral("IBWsLingv/Translate"),
                                            especificacion(QStringLiteral("3"), QStringLiteral("GNPRUEBA")));
    EXPECT_FALSE(wrongAction.ok);
    EXPECT_EQ(wrongAction.httpStatus, 500);
    EXPECT_TRUE(wrongAction.errorText.contains(u"cannot be processed")) << wrongAction.errorText.toStdString();

    // Any path other than the service URL gives HTTP 404.
    const SoapCallResult wrongPath = post(svc.baseUrl() + QStringLiteral("/otro"), action,
                                          especificacion(QStringLiteral("3"), QStringLiteral("GNPRUEBA")));
    EXPECT_FALSE(wrongPath.ok);
    EXPECT_EQ(wrongPath.httpStatus, 404);

    // Once a fault text is set, calls fail and errorText equals that text exactly.
    svc.setFaultText(QStringLiteral("Servicio en mantenimiento"));
    const SoapCallResult faulted = post(svc.url(), action, especificacion(QStringLiteral("3"), QStringLiteral("GNPRUEBA")));
    EXPECT_FALSE(faulted.ok);
    EXPECT_EQ(faulted.errorText, u"Servicio en mantenimiento");
    // All five posts are recorded, including the refused action, the wrong path and the faulted
    // call.
    EXPECT_EQ(svc.requests().size(), 5);
}
