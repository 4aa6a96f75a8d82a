// What the document-service clients put on the wire: requests compared with golden texts as infosets.
#include "DocSvcSupport.h"

#include "components/documents/IntegrationClientLibrary.h"
#include "components/documents/MTOMClientLibrary.h"
#include "components/documents/SMTOMServiceManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/soap/testing/IntegrationStandIn.h"
#include "platform/soap/testing/StorageStandIn.h"
#include "support/Support.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace SMTOMServiceManager;

namespace {

// The SOAP 1.1 envelope namespace used by every expected text.
constexpr const char *kEnv = "http://schemas.xmlsoap.org/soap/envelope/";

// Expected texts are passed through the same infoset function as the sent request. The comparison
// is between the two infosets, not raw bytes.
QByteArray golden(const QByteArray &header, const QByteArray &body)
{
    return "<s:Envelope xmlns:s=\"" + QByteArray(kEnv) + "\"><s:Header>" + header + "</s:Header><s:Body>" + body
        + "</s:Body></s:Envelope>";
}

QByteArray goldenNoHeader(const QByteArray &body)
{
    return "<s:Envelope xmlns:s=\"" + QByteArray(kEnv) + "\"><s:Body>" + body + "</s:Body></s:Envelope>";
}

// Header elements, each with its own default namespace declaration, as the service receives them.
QByteArray h(const char *name, const QByteArray &text)
{
    // Each header element declares its own default namespace instead of inheriting one from an
    // enclosing element.
    return "<" + QByteArray(name) + " xmlns=\"Talvenor.MTOM.Documentation\">" + text + "</" + QByteArray(name) + ">";
}

// The namespace of the members inside object parameters, as opposed to the operation and header
// elements.
const QByteArray kDc = "http://schemas.datacontract.org/2004/07/MTOMServiceManager";

class DocSvcRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT in SetUp stops the test if either service fails to start.
        ASSERT_TRUE(storage.start());
        ASSERT_TRUE(integration.start());
    }
    QString lastEnvelope(const brisel::HttpStandIn &s, brisel::soap::XopPackage *package = nullptr) const
    {
        // envelopeOf takes the envelope out of the last request. When a package is given, it also
        // receives the MTOM parts. Output starting with "unreadable" marks an envelope that could
        // not be read, and setting the environment variable prints each infoset.
        const QString out = doctest::infoset(doctest::envelopeOf(s.requests().last(), package));
        EXPECT_FALSE(out.startsWith(u"unreadable")) << out.toStdString();
        if (qEnvironmentVariableIsSet("BRISEL_DUMP_INFOSET"))
            qInfo().noquote() << out;
        return out;
    }
    QStringList headerNames(const brisel::DocumentCall &c) const
    {
        QStringList out;
        for (const auto &f : c.headers) {
            // Every header must be in the documentation namespace. Names are collected in the
            // order they were sent.
            EXPECT_EQ(f.namespaceUri, QStringLiteral("Talvenor.MTOM.Documentation")) << f.name.toStdString();
            out << f.name;
        }
        return out;
    }

    brisel::StorageStandIn storage;
    brisel::IntegrationStandIn integration;
};

TEST_F(DocSvcRequests, LoadFileOnNativeStorageWritesTheFileHeaderInTheServiceOrder)
{
    TMTOMDBStoreNativeObject client;
    client.setURL(storage.url());
    T_KEY_ATACHINFO &d = *client.DATA();
    d.EMPRESA = 7;
    d.PROGRAMA = QStringLiteral("NMP001");
    d.TABLA = QStringLiteral("NM_EMPLE");
    // The angle brackets must be escaped on the wire as &lt; and &gt;.
    d.LLAVE = QStringLiteral("K<1>");
    d.ARCHIVO = QStringLiteral("contrato ñ.pdf");
    // An empty GUID is still sent, as an empty GUID header.
    d.GUID = QString();
    d.TIPO = 3;
    const T_SALIDA2 r = client.LoadFileOnNativeStorage(QByteArray("\x01\x02\x03", 3));
    ASSERT_EQ(r.CODIGO_SALIDA(), 0) << r.DESCRIPCION_SALIDA().toStdString();

    // The header order is EMPRESA, TABLA, PROGRAMA, LLAVE, FILE, TIPO, GUID, which is not the
    // order assigned above. ARCHIVO travels as FILE, and the body operation is
    // LoadFileOnNativeStorageSelvane.
    const QByteArray expected = golden(
        h("EMPRESA", "7") + h("TABLA", "NM_EMPLE") + h("PROGRAMA", "NMP001") + h("LLAVE", "K&lt;1&gt;")
            + h("FILE", "contrato ñ.pdf") + h("TIPO", "3") + h("GUID", ""),
        "<LoadFileOnNativeStorageSelvane xmlns=\"Talvenor.MTOM.Documentation\"><P_ObjectFileSOAP>AQID</P_ObjectFileSOAP>"
        "</LoadFileOnNativeStorageSelvane>");
    EXPECT_EQ(lastEnvelope(storage), doctest::infoset(expected));
    // The SOAPAction value is sent inside double quotes.
    EXPECT_EQ(storage.requests().last().header("soapaction"),
              "\"Talvenor.MTOM.Documentation/IMTOMServiceManager/LoadFileOnNativeStorageSelvane\"");
}

TEST_F(DocSvcRequests, DetailHeaderAndOperationsWithoutParameters)
{
    TMTOMDBStoreNativeObject client;
    client.setURL(storage.url());
    client.INFO()->EMPRESA = 2;
    client.INFO()->KEY = 41;
    client.INFO()->CURRENT = 3;
    // Dropping sends the INFO() key as EMPRESA, KEY and CURRENT headers with an empty body
    // element.
    client.DropFileOnNativeStorage();
    EXPECT_EQ(lastEnvelope(storage),
              doctest::infoset(golden(h("EMPRESA", "2") + h("KEY", "41") + h("CURRENT", "3"),
                                      "<DropFileOnNativeStorage xmlns=\"Talvenor.MTOM.Documentation\"/>")));

    // CURRENT is unsigned on the wire.
    client.INFO()->CURRENT = -1;
    // -1 goes out as 4294967295, which is 2^32 - 1.
    client.DropAllFilesOnNativeStorage();
    EXPECT_EQ(storage.calls().last().header(QStringLiteral("CURRENT")), QStringLiteral("4294967295"));

    // No header at all where the table names none; a header is never carried into the next call.
    client.IsServiceOnline();
    EXPECT_EQ(lastEnvelope(storage),
              doctest::infoset(goldenNoHeader("<IsServiceOnline xmlns=\"Talvenor.MTOM.Documentation\"/>")));
}

TEST_F(DocSvcRequests, OnlySpecifiedMembersAreWrittenInContractOrder)
{
    // false means no service description is fetched first. The last test of this file shows that
    // true adds a GET for ?singleWsdl.
    const auto service = GetIMTOMServiceManager(false, storage.url());
    T_KEY_COPY_ATACHMENT2 key;
    // PARENT is set before EMPRESA, yet EMPRESA is written first. Only the two members that were
    // set are written at all.
    key.setPARENT(QStringLiteral("G-1"));
    key.setEMPRESA(5);
    service->CopyFileOnNativeStorage(&key);
    EXPECT_EQ(lastEnvelope(storage),
              doctest::infoset(goldenNoHeader("<CopyFileOnNativeStorage xmlns=\"Talvenor.MTOM.Documentation\"><P_KEY_COPY>"
                                              "<EMPRESA xmlns=\"" + kDc + "\">5</EMPRESA><PARENT xmlns=\"" + kDc + "\">G-1</PARENT>"
                                              "</P_KEY_COPY></CopyFileOnNativeStorage>")));

    // A missing object parameter is nil; the secret arguments travel in the body only.
    service->ViewListOfAttachmentsW(nullptr);
    EXPECT_EQ(lastEnvelope(storage),
              doctest::infoset(goldenNoHeader("<ViewListOfAttachmentsW xmlns=\"Talvenor.MTOM.Documentation\">"
                                              "<P_KEY_FILE xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\" i:nil=\"true\"/>"
                                              "</ViewListOfAttachmentsW>")));
}

TEST_F(DocSvcRequests, StampBinaryInlineAndAsMtomAttachment)
{
    const auto service = GetIMTOMServiceManager(false, storage.url());
    // The bytes contain a line break, a "--uuid:" line like a MIME boundary, a NUL and 0xff. The
    // explicit length of 15 keeps the NUL from ending the array.
    const QByteArray bytes("%PDF\r\n--uuid:\0\xff", 15);
    // A fresh message for each send. The members are set as Tipo, FILE_, EMPRESA but written as
    // EMPRESA, FILE, Tipo, and FILE_ travels as FILE.
    auto makeMessage = [] {
        ObjectFileMTOM m;
        auto info = std::make_unique<T_FILE_DATABASE2>();
        info->setTipo(4);
        info->setFILE_(QStringLiteral("firma.pdf"));
        info->setEMPRESA(1);
        m.setInfoFile(std::move(info));
        return m;
    };
    const QByteArray infoFile = "<InfoFile><EMPRESA xmlns=\"" + kDc + "\">1</EMPRESA><FILE xmlns=\"" + kDc
        + "\">firma.pdf</FILE><Tipo xmlns=\"" + kDc + "\">4</Tipo></InfoFile>";

    ObjectFileMTOM inlineMessage = makeMessage();
    // Without an attachment, the bytes go inline as base64 in ObjectFile.
    inlineMessage.setObjectFile(bytes);
    service->StampBinaryOnProvider(inlineMessage);
    EXPECT_EQ(lastEnvelope(storage),
              doctest::infoset(goldenNoHeader("<ObjectFileMTOM xmlns=\"Talvenor.MTOM.Documentation\">" + infoFile
                                              + "<ObjectFile>" + bytes.toBase64() + "</ObjectFile></ObjectFileMTOM>")));
    // The answer is read back into the message.
    ASSERT_TRUE(inlineMessage.InfoMessage());
    EXPECT_EQ(inlineMessage.InfoMessage()->DESCRIPCION_SALIDA(), QStringLiteral("StampBinaryOnProvider"));
    EXPECT_EQ(inlineMessage.ObjectFile(), bytes);

    ObjectFileMTOM mtomMessage = makeMessage();
    // With an attachment, ObjectFile holds an xop:Include that points at the part's content id.
    // The bytes travel in that MIME part.
    auto attachment = std::make_unique<TSOAPAttachmentMTOM>(bytes);
    attachment->setContentId(QStringLiteral("file1@test"));
    mtomMessage.setObjectFileAttachment(std::move(attachment));
    service->StampBinaryOnProvider(mtomMessage);
    brisel::soap::XopPackage package;
    EXPECT_EQ(lastEnvelope(storage, &package),
              doctest::infoset(goldenNoHeader(
                  "<ObjectFileMTOM xmlns=\"Talvenor.MTOM.Documentation\">" + infoFile
                  + "<ObjectFile><xop:Include xmlns:xop=\"http://www.w3.org/2004/08/xop/include\" href=\"cid:file1@test\"/>"
                    "</ObjectFile></ObjectFileMTOM>")));
    EXPECT_EQ(package.parts.value(QStringLiteral("file1@test")), bytes);
    // An MTOM request is multipart/related and names application/xop+xml.
    const QByteArray type = storage.requests().last().header("content-type");
    EXPECT_TRUE(type.startsWith("multipart/related")) << type.constData();
    EXPECT_TRUE(type.contains("application/xop+xml")) << type.constData();
    EXPECT_TRUE(storage.calls().last().mtom);
    EXPECT_EQ(mtomMessage.ObjectFile(), bytes); // the stand-in read the part and sent it back
}

TEST_F(DocSvcRequests, IntegrationHeadersInEachSystemsOrder)
{
    TMTOMQrnClientObject qrn;
    T_KEY_Quarnelle &q = *qrn.KEY();
    q.Empresa = 1;
    q.Plantilla = 2;
    q.Secuencia = 3;
    q.Documento = 4;
    q.Usuario = 1234567890;
    q.Serie = 6;
    q.SubSerie = 7;
    q.Tipo = 8;
    const auto r = qrn.LoadInIntegrationServer(QByteArray("x"), integration.url());
    EXPECT_EQ(r.CODIGO_SALIDA(), 0);
    EXPECT_EQ(qrn.SALIDA()->CODIGO_SALIDA(), 0); // kept
    const brisel::DocumentCall &qc = integration.calls().last();
    // These headers go out in a fixed order unlike the member order, with SECUENCIA before
    // PLANTILLA and SUBSERIE before SERIE. The values below follow the same order.
    EXPECT_EQ(headerNames(qc), QStringList({"EMPRESA", "SECUENCIA", "PLANTILLA", "DOCUMENTO", "SUBSERIE", "SERIE", "USUARIO", "TIPO"}));
    QStringList values;
    for (const auto &f : qc.headers)
        values << f.text;
    // Usuario 1234567890 fits in a 32-bit int (limit 2147483647) and is written in full.
    EXPECT_EQ(values, QStringList({"1", "3", "2", "4", "7", "6", "1234567890", "8"}));

    THTTPrioOrfeoClientObject orfeo;
    orfeo.setURL(integration.url());
    // Medio is not sent at all. Nombre travels as ENOMBRE and FileName as NOMBRE. Radicado, a
    // double, is written without a decimal part or exponent.
    orfeo.KEY()->Medio = 99;
    orfeo.KEY()->Nombre = QStringLiteral("Ana");
    orfeo.KEY()->FileName = QStringLiteral("acta.pdf");
    orfeo.KEY()->Identificacion = 79123456.0;
    orfeo.KEY()->Radicado = 20240000000123.0;
    orfeo.LoadInIntegrationServer(QByteArray("y"));
    const brisel::DocumentCall &oc = integration.calls().last();
    EXPECT_EQ(headerNames(oc),
              QStringList({"EMPRESA", "USUARIO", "DOCUMENTO", "GUID", "FLUJO", "NOMBRE", "TIPO", "DEPENDENCIA", "SERIE",
                           "SUBSERIE", "CONTINENTE", "PAIS", "DEPARTAMENTO", "MUNICIPIO", "DIRECCION", "TELEFONO", "MAIL",
                           "APELLIDO", "TIPORADICADO", "ENOMBRE", "ASUNTO", "RESPONSABLE", "RADICADO", "CUENTA"}));
    EXPECT_FALSE(oc.hasHeader(QStringLiteral("MEDIO")));
    EXPECT_EQ(oc.header(QStringLiteral("NOMBRE")), QStringLiteral("acta.pdf"));
    EXPECT_EQ(oc.header(QStringLiteral("ENOMBRE")), QStringLiteral("Ana"));
    EXPECT_EQ(oc.header(QStringLiteral("RADICADO")), QStringLiteral("20240000000123"));
    EXPECT_EQ(integration.requests().last().header("soapaction"),
              "\"Talvenor.HTTPRIO.Documentation/IHTTPRIOServiceManager/LoadInIntegrationServer\"");
}

TEST(DocSvcFloatText, FifteenDigitsPointWholeValuesWithoutDecimals)
{
    // The guard restores the format settings. The default locale is saved here and set back at the
    // end.
    brisel::test::FormatSettingsGuard guard;
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Both the locale and the decimal separator use a comma, yet floatText must still write '.'.
    brisel::formatSettings().decimalSeparator = QLatin1Char(',');
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {1234567890.0, "1234567890"},
        {9876543210.0, "9876543210"},
        {0.0, "0"},
        {-42.0, "-42"},
        {12.5, "12.5"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.333333333333333"},
        {123456789012345.0, "123456789012345"},
        {1e20, "1E20"},
        {0.000001, "1E-6"},
    };
    // The values are given to 15 significant digits. 0.1 + 0.2 is 0.30000000000000004, which
    // rounds to 0.3, and 1/3 gives fifteen 3s. Very large and very small values use an exponent
    // such as 1E20 and 1E-6.
    for (const auto &c : cases)
        EXPECT_EQ(brisel::docsvc::floatText(c.value), QString::fromLatin1(c.text)) << c.text;

    // And on the wire, in a comma locale.
    brisel::IntegrationStandIn integration;
    ASSERT_TRUE(integration.start());
    THTTPrioDocuWareClientObject dw;
    // A whole double is sent as plain digits even under the comma settings.
    dw.KEY()->Documento = 1032456789.0;
    dw.LoadInIntegrationServer(QByteArray("z"), integration.url());
    EXPECT_EQ(integration.calls().last().header(QStringLiteral("DOCUMENTO")), QStringLiteral("1032456789"));
    QLocale::setDefault(before);
}

TEST_F(DocSvcRequests, EmptyAddressAimsAtTheDefaultPathWithOrWithoutTheDescription)
{
    const QString before = defaultHost();
    // The default host is saved and pointed at storage, so an empty address reaches the local
    // service. It is put back before the HTTPRIO checks.
    setDefaultHost(QStringLiteral("127.0.0.1:%1").arg(storage.port()));
    EXPECT_EQ(defaultEndpoint(false), storage.url());
    EXPECT_EQ(defaultEndpoint(true), storage.url() + QStringLiteral("?singleWsdl"));

    // An empty address uses the default endpoint. The request path is the storage service's path.
    const auto direct = GetIMTOMServiceManager(false, QString());
    const auto version = direct->Version();
    ASSERT_TRUE(version);
    EXPECT_EQ(version->DESCRIPCION_SALIDA(), QStringLiteral("Version"));
    EXPECT_EQ(storage.requests().last().path, QByteArray(brisel::StorageStandIn::kPath));

    storage.clearRequests();
    const auto described = GetIMTOMServiceManager(true, QString());
    ASSERT_TRUE(described->IsSignatureActive());
    // Asking for the description first makes two requests: a GET for ?singleWsdl, then the POST
    // for the call itself.
    ASSERT_EQ(storage.requests().size(), 2);
    EXPECT_EQ(storage.requests().at(0).method, "GET");
    EXPECT_EQ(storage.requests().at(0).path, QByteArray(brisel::StorageStandIn::kPath) + "?singleWsdl");
    EXPECT_EQ(storage.requests().at(1).method, "POST");
    setDefaultHost(before);

    // The HTTPRIO manager's description suffix is ?wsdl, not ?singleWsdl.
    EXPECT_EQ(SHTTPRIOServiceManager::defaultEndpoint(false), QStringLiteral("http://localhost:52057/SHTTPRIOServiceManager.svc"));
    EXPECT_EQ(SHTTPRIOServiceManager::defaultEndpoint(true), QStringLiteral("http://localhost:52057/SHTTPRIOServiceManager.svc?wsdl"));
}

} // namespace

// A fault that echoes what the call sent keeps the secrets out of the message: the password argument
// wherever it stands, and any "Password=" value.
TEST_F(DocSvcRequests, AFaultEchoingTheSecretsShowsThemMasked)
{
    const auto service = GetIMTOMServiceManager(false, storage.url());
    // The fault text repeats the password argument and a connection string containing "Password=".
    // Both values must appear as **** while the rest of the text is kept.
    storage.setFaultText(QStringLiteral("No se pudo suplantar a ana con Zx9#secreta (Server=db;Password=Otra#Clave1;)"));
    // Unlike the client objects, the service interface raises a fault as brisel::Exception.
    // ADD_FAILURE catches a call that returns normally.
    try {
        service->SetImpersonationAppSettings(QStringLiteral("ana"), QStringLiteral("Zx9#secreta"), QStringLiteral("EMPRESA"));
        ADD_FAILURE() << "no fault";
    } catch (const brisel::Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("No se pudo suplantar a ana con **** (Server=db;Password=****;)"));
    }
    storage.setFaultText({});
}
