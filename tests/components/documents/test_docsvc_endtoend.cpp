// The client objects against the loopback stand-ins: a whole attachment group's life on the storage
// service, uploads on the integration service, and the file helpers.
#include "components/documents/IntegrationClientLibrary.h"
#include "components/documents/MTOMClientLibrary.h"
#include "platform/core/Exceptions.h"
#include "platform/soap/SoapMessage.h"
#include "platform/soap/SoapSettings.h"
#include "platform/soap/testing/IntegrationStandIn.h"
#include "platform/soap/testing/StorageStandIn.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One attachment as readList fills it from a list reply. Every field is text, so numeric keys such
// as group and line must go through toInt before they can be used in INFO(). The members are
// filled by position from the brace list in readList, so their order has to match the order of the
// childText calls there.
struct ListedFile {
    QString company, group, line, name, type, guid, outside;
};

// The list document as the attachments dialog reads it: every child of the root is one attachment.
QList<ListedFile> readList(const QString &xml)
{
    QList<ListedFile> out;
    // A blank or whitespace-only reply means no attachments rather than a parse failure. This lets
    // an emptied group read back as an empty list without tripping the EXPECT below.
    if (xml.trimmed().isEmpty())
        return out;
    const auto doc = brisel::soap::SoapMessage::parseDocument(xml.toUtf8());
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value. A reply that cannot be read marks the test failed, and an empty list is
    // returned.
    EXPECT_TRUE(doc.has_value());
    if (!doc)
        return out;
    for (const auto &a : doc->children) {
        // Each child element becomes one entry, in document order. COD_EMPR fills company,
        // RAD_CONT group, ADJ_CONT line, ADJ_NOMB name, TIP_DOCU type, ADJ_GUID guid and UPL_INTF
        // outside.
        out.append({a.childText(u"COD_EMPR"), a.childText(u"RAD_CONT"), a.childText(u"ADJ_CONT"), a.childText(u"ADJ_NOMB"),
                    a.childText(u"TIP_DOCU"), a.childText(u"ADJ_GUID"), a.childText(u"UPL_INTF")});
    }
    return out;
}

QByteArray randomBytes(qsizetype size)
{
    // The array is left uninitialised because the loop overwrites every byte. For size 0 the loop
    // does not run and the result is an empty array.
    QByteArray b(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run and in every call. Two calls with the same
    // size therefore produce equal arrays, and any failure can be repeated. Each byte is the low 8
    // bits of one 32-bit draw.
    QRandomGenerator gen(42);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char(gen.generate() & 0xff);
    return b;
}

// The parameter is a pair: the content size, and whether the service sends its replies as MTOM
// packages instead of inline.
class DocSvcStorageLife : public ::testing::TestWithParam<std::tuple<qsizetype, bool>> {
};

TEST_P(DocSvcStorageLife, StoreListGetDropLeavesAnEmptyList)
{
    const auto [size, mtom] = GetParam();
    brisel::StorageStandIn storage;
    ASSERT_TRUE(storage.start());
    // The same store, list, fetch and drop flow runs once for each reply format, so both of the
    // client's reading paths are exercised.
    storage.setMtomReplies(mtom);
    QList<brisel::StorageEvent> events;
    // The hook records each store and drop the service performs, in order. The check at the end
    // expects exactly these two and nothing from listing or fetching.
    storage.setHook([&](const brisel::StorageEvent &e) { events.append(e); });
    const QByteArray content = randomBytes(size);

    QString guid;
    {
        // The storing object lives only in this block. The later list and fetch objects find the
        // file, which shows the group lives on the service and not in the client object.
        TMTOMDBStoreNativeObject store;
        store.setURL(storage.url());
        // DATA() is the file header sent with the upload. GUID is left empty, so the service opens
        // a new group and returns its identifier in DESCRIPCION_SALIDA.
        T_KEY_ATACHINFO &d = *store.DATA();
        d.EMPRESA = 3;
        d.TABLA = QStringLiteral("BI_HOJAS");
        d.PROGRAMA = QStringLiteral("BIP010");
        d.ARCHIVO = QStringLiteral("cédula.pdf");
        d.TIPO = 12;
        // On success the code is 0 and the description carries the group GUID rather than a
        // message. On failure the description holds the reason, which the ASSERT prints.
        const auto r = store.LoadFileOnNativeStorage(content);
        ASSERT_EQ(r.CODIGO_SALIDA(), 0) << r.DESCRIPCION_SALIDA().toStdString();
        guid = r.DESCRIPCION_SALIDA();
        EXPECT_FALSE(guid.isEmpty()); // a new group for an empty identifier
        // The returned value is also kept in SALIDA().
        EXPECT_EQ(store.SALIDA()->DESCRIPCION_SALIDA(), guid);
    }

    TMTOMDBStoreNativeObject list;
    list.setURL(storage.url());
    // Listing is keyed through KEY() by company and GUID. This is separate from the DATA() header
    // used when storing.
    list.KEY()->EMPRESA = 3;
    list.KEY()->GUID = guid;
    auto r = list.ViewListOfAttachments();
    ASSERT_EQ(r.CODIGO_SALIDA(), 0);
    const QList<ListedFile> files = readList(r.DESCRIPCION_SALIDA());
    ASSERT_EQ(files.size(), 1);
    const ListedFile &f = files.first();
    // Numbers come back as text: EMPRESA 3 reads "3" and TIPO 12 reads "12".
    EXPECT_EQ(f.company, QStringLiteral("3"));
    EXPECT_EQ(f.name, QStringLiteral("cédula.pdf"));
    EXPECT_EQ(f.type, QStringLiteral("12"));
    EXPECT_EQ(f.guid, guid);
    EXPECT_EQ(f.outside, QStringLiteral("N"));

    TMTOMDBStoreNativeObject get;
    get.setURL(storage.url());
    // Fetching uses INFO(): the company, plus the group and line numbers taken from the listed
    // entry. The GUID plays no part here.
    get.INFO()->EMPRESA = 3;
    get.INFO()->KEY = f.group.toInt();
    get.INFO()->CURRENT = f.line.toInt();
    // The bytes are the return value. The call's status goes to RESULT(), not SALIDA().
    const QByteArray fetched = get.GetFileFromNativeStorage();
    EXPECT_EQ(get.RESULT()->CODIGO_SALIDA(), 0) << get.RESULT()->DESCRIPCION_SALIDA().toStdString();
    // Sizes are compared first so a mismatch shows two lengths. The == inside EXPECT_TRUE avoids
    // printing up to 5 MiB of content.
    EXPECT_EQ(fetched.size(), content.size());
    EXPECT_TRUE(fetched == content);

    // The drop reuses the INFO() key already set on this object, so it removes exactly the line
    // that was just fetched.
    const auto dropped = get.DropFileOnNativeStorage();
    EXPECT_EQ(dropped.CODIGO_SALIDA(), 0);
    r = list.ViewListOfAttachments();
    ASSERT_EQ(r.CODIGO_SALIDA(), 0);
    // After the only file is dropped, the reply is either blank or has no children. readList gives
    // an empty list in both cases.
    EXPECT_TRUE(readList(r.DESCRIPCION_SALIDA()).isEmpty());

    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.at(0).kind, brisel::StorageEvent::Stored);
    EXPECT_EQ(events.at(0).file.guid, guid);
    EXPECT_EQ(events.at(0).file.table, QStringLiteral("BI_HOJAS"));
    EXPECT_EQ(events.at(1).kind, brisel::StorageEvent::Dropped);
    // The drop event names the file by its line number, the same line the list reported.
    EXPECT_EQ(events.at(1).file.line, f.line.toInt());
}

// Three sizes times two reply formats make six instances. Size 0 checks that an empty file
// survives the round trip, size 1 checks a single byte, and 5*1024*1024 = 5242880 bytes checks a
// large file.
INSTANTIATE_TEST_SUITE_P(Sizes, DocSvcStorageLife,
                         ::testing::Combine(::testing::Values(qsizetype(0), qsizetype(1), qsizetype(5 * 1024 * 1024)),
                                            ::testing::Bool()));

TEST(DocSvcStorage, SecondFileJoinsTheGroupAndDropAllEmptiesIt)
{
    brisel::StorageStandIn storage;
    ASSERT_TRUE(storage.start());
    TMTOMDBStoreNativeObject c;
    c.setURL(storage.url());
    // The first store has no GUID, so a new group is made. Its GUID is then put into DATA() so the
    // second store joins that group instead of opening another.
    c.DATA()->EMPRESA = 1;
    c.DATA()->ARCHIVO = QStringLiteral("a.txt");
    const QString guid = c.LoadFileOnNativeStorage("a").DESCRIPCION_SALIDA();
    c.DATA()->GUID = guid;
    c.DATA()->ARCHIVO = QStringLiteral("b.txt");
    // Joining an existing group returns that group's GUID, not a new one.
    EXPECT_EQ(c.LoadFileOnNativeStorage("b").DESCRIPCION_SALIDA(), guid);
    ASSERT_EQ(storage.files(1, guid).size(), 2);
    EXPECT_EQ(storage.files(1, guid).at(1).line, 2);

    c.INFO()->EMPRESA = 1;
    // groupNumber turns company and GUID into the numeric group key that INFO() needs. CURRENT is
    // not set because dropping all removes every line of the group.
    c.INFO()->KEY = storage.groupNumber(1, guid);
    EXPECT_EQ(c.DropAllFilesOnNativeStorage().CODIGO_SALIDA(), 0);
    EXPECT_EQ(storage.fileCount(), 0);
    // Dropping what is gone is the service's own failure, kept as it came.
    c.INFO()->CURRENT = 1;
    const auto again = c.DropFileOnNativeStorage();
    // The service's own failure code 1 comes back unchanged. It is not turned into -1, the code
    // the client uses for its own failures, such as an unreachable address or a file over the size
    // limit.
    EXPECT_EQ(again.CODIGO_SALIDA(), 1);
    EXPECT_EQ(c.SALIDA()->CODIGO_SALIDA(), 1);
}

// One size limit both ways: what the client stores it can fetch back (the reply limit set small so
// the edge is cheap to reach), and one byte more is refused before it is sent.
TEST(DocSvcStorage, StoreAndFetchAgreeAtTheSizeLimit)
{
    // The destructor sets the reply limit back to 0 even when an ASSERT leaves the test early, so
    // later tests do not inherit the 1 MiB limit.
    struct Restore {
        ~Restore() { brisel::soap::setMaxReplySize(0); }
    } restore;
    // maxServiceFileSize is read after this call, so it reflects the small reply limit. The
    // ASSERT_GT requires that limit to stay above 512 KiB.
    brisel::soap::setMaxReplySize(1024 * 1024);
    const qint64 limit = brisel::documents::maxServiceFileSize();
    ASSERT_GT(limit, 512 * 1024);
    for (const bool mtom : {false, true}) {
        SCOPED_TRACE(mtom ? "MTOM replies" : "inline replies");
        brisel::StorageStandIn storage;
        ASSERT_TRUE(storage.start());
        storage.setMtomReplies(mtom);
        // Both limit - 1 and limit itself must survive the round trip. One byte more is refused
        // below.
        for (const qint64 size : {limit - 1, limit}) {
            SCOPED_TRACE(size);
            const QByteArray content = randomBytes(size);
            TMTOMDBStoreNativeObject c;
            c.setURL(storage.url());
            c.DATA()->EMPRESA = 1;
            c.DATA()->ARCHIVO = QStringLiteral("planilla de aportes.pdf");
            const auto stored = c.LoadFileOnNativeStorage(content);
            ASSERT_EQ(stored.CODIGO_SALIDA(), 0) << stored.DESCRIPCION_SALIDA().toStdString();
            const QString guid = stored.DESCRIPCION_SALIDA();
            c.INFO()->EMPRESA = 1;
            c.INFO()->KEY = storage.groupNumber(1, guid);
            // Each store here has an empty GUID and so opens a new group. The file is the first
            // and only line of that group.
            c.INFO()->CURRENT = storage.files(1, guid).at(0).line;
            EXPECT_TRUE(c.GetFileFromNativeStorage() == content) << c.RESULT()->DESCRIPCION_SALIDA().toStdString();
            EXPECT_EQ(c.RESULT()->CODIGO_SALIDA(), 0);
        }
        const int before = storage.fileCount();
        // Calls are cleared so the check below sees only what the refused store sent, which must
        // be nothing.
        storage.clearCalls();
        TMTOMDBStoreNativeObject c;
        c.setURL(storage.url());
        c.DATA()->EMPRESA = 1;
        // Content of limit + 1 bytes is refused before sending. The code is -1, the text is
        // serviceFileTooLargeText for that size, and the service's file count does not change.
        const auto refused = c.LoadFileOnNativeStorage(randomBytes(limit + 1));
        EXPECT_EQ(refused.CODIGO_SALIDA(), -1);
        EXPECT_EQ(refused.DESCRIPCION_SALIDA(), brisel::documents::serviceFileTooLargeText(limit + 1));
        EXPECT_EQ(c.SALIDA()->CODIGO_SALIDA(), -1);
        EXPECT_TRUE(storage.calls().isEmpty()) << "nothing sent";
        EXPECT_EQ(storage.fileCount(), before);
    }
}

TEST(DocSvcStorage, FailedDownloadWritesAnEmptyFileAndResultSaysWhy)
{
    // Listening on a free local port and then closing it leaves a port where nothing listens.
    // Connecting is then refused at once instead of waiting for a timeout.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1/MTOMServiceManager/SMTOMServiceManager.svc").arg(closed.serverPort());
    closed.close();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bajado.pdf"));
    {
        // The file starts with content, so a size of 0 afterwards shows that ByteArrayToFile
        // truncated it and did not leave the old bytes.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("contenido anterior");
    }

    TMTOMDBStoreNativeObject c;
    c.setURL(unreachable);
    // The failed fetch returns empty bytes and ByteArrayToFile writes them over the old file. The
    // reason, with code -1, is in RESULT().
    c.ByteArrayToFile(c.GetFileFromNativeStorage(), path);
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_EQ(c.RESULT()->CODIGO_SALIDA(), -1);
    EXPECT_FALSE(c.RESULT()->DESCRIPCION_SALIDA().isEmpty());

    // Storing against the same address: the result and SALIDA say why, nothing is raised.
    const auto r = c.LoadFileOnNativeStorage("x");
    EXPECT_EQ(r.CODIGO_SALIDA(), -1);
    EXPECT_EQ(c.SALIDA()->CODIGO_SALIDA(), -1);
    // On a failed store, SALIDA() and the returned value carry the same text.
    EXPECT_EQ(c.SALIDA()->DESCRIPCION_SALIDA(), r.DESCRIPCION_SALIDA());
    EXPECT_FALSE(r.DESCRIPCION_SALIDA().isEmpty());
}

TEST(DocSvcStorage, DatabaseObjectKeepsWhatTheTableSays)
{
    brisel::StorageStandIn storage;
    ASSERT_TRUE(storage.start());
    TMTOMDBStorageObject c;
    c.setURL(storage.url());
    c.INFO()->EMPRESA = 2;
    c.INFO()->ARCHIVO = QStringLiteral("nomina.xlsx");
    // The content is the four bytes "xlsx". The description returned carries the group identifier
    // that groupNumber resolves below.
    const auto stored = c.LoadFileInDataBaseServer("xlsx");
    EXPECT_EQ(stored.CODIGO_SALIDA(), 0);
    EXPECT_EQ(c.SALIDA()->DESCRIPCION_SALIDA(), stored.DESCRIPCION_SALIDA());

    c.KEY()->EMPRESA = 2;
    // ADJUNTO is the group number and REGISTRO the line, 1 for the group's only file.
    c.KEY()->ADJUNTO = storage.groupNumber(2, stored.DESCRIPCION_SALIDA());
    c.KEY()->REGISTRO = 1;
    EXPECT_EQ(c.GetFileUploadFromDataBase(), QByteArray("xlsx"));
    // The local service answers this call with the operation's own name as the file name, and the
    // test checks the client passes that text through.
    EXPECT_EQ(c.GetFileNameFromDataBase(), QStringLiteral("GetFileNameFromDataBase"));
    // The key travels as headers: ADJUNTO is sent as the decimal text of the group number.
    EXPECT_EQ(storage.calls().last().header(QStringLiteral("ADJUNTO")), QString::number(c.KEY()->ADJUNTO));

    EXPECT_EQ(c.DeleteFileOnDataBase().DESCRIPCION_SALIDA(), QStringLiteral("DeleteFileOnDataBase"));
    EXPECT_EQ(c.SALIDA()->DESCRIPCION_SALIDA(), QStringLiteral("DeleteFileOnDataBase"));
    c.DeleteAllFileOnDataBase();
    // DeleteAllFileOnDataBase does not update SALIDA(), which still holds the text from
    // DeleteFileOnDataBase.
    EXPECT_EQ(c.SALIDA()->DESCRIPCION_SALIDA(), QStringLiteral("DeleteFileOnDataBase")); // not kept
}

TEST(DocSvcIntegration, UploadThenFetchAndNameByTheSameKeys)
{
    brisel::IntegrationStandIn integration;
    ASSERT_TRUE(integration.start());
    // The unique_ptr takes ownership of the object that GetHTTPrioClientObject returns.
    std::unique_ptr<THTTPrioClientObject> c(GetHTTPrioClientObject());
    // k refers to the object's own key, so changing REGISTRO below changes the key of every later
    // call.
    T_KEY_HEADER &k = *c->KEY();
    k.EMPRESA = 4;
    k.EMPLEADO = 1001;
    k.REGISTRO = 7;
    k.PROGRAMA = QStringLiteral("NMP100");
    k.TIPOLOGIA = 2;
    k.PID = 9;
    k.USUARIO = QStringLiteral("ana");
    k.PASSWORD = QStringLiteral("s3creta");
    const QByteArray content = randomBytes(70000);

    // These integration calls take the address on each call instead of through setURL.
    const auto up = c->LoadInIntegrationServer(content, integration.url());
    EXPECT_EQ(up.CODIGO_SALIDA(), 0);
    // The upload's result is returned but not copied into SALIDA(), whose code stays unspecified.
    EXPECT_FALSE(c->SALIDA()->CODIGO_SALIDA_Specified()); // not kept
    EXPECT_EQ(c->GetFileUploadByKey(integration.url()), content);
    EXPECT_EQ(c->GetFileNameByKey(integration.url()), QStringLiteral("documento-1.bin"));

    const brisel::DocumentCall &call = integration.calls().first();
    QStringList names;
    for (const auto &f : call.headers)
        names << f.name;
    // The headers follow this fixed order, one per key member set above.
    EXPECT_EQ(names, QStringList({"EMPRESA", "EMPLEADO", "REGISTRO", "PROGRAMA", "TIPOLOGIA", "PID", "USUARIO", "PASSWORD"}));
    EXPECT_EQ(call.header(QStringLiteral("PASSWORD")), QStringLiteral("s3creta")); // travels as the peer requires

    // Another record's key finds nothing: no bytes and an empty name, nothing raised.
    k.REGISTRO = 8;
    // Only REGISTRO differs from the upload's key, and that alone is enough for the lookup to
    // miss.
    EXPECT_TRUE(c->GetFileUploadByKey(integration.url()).isEmpty());
    EXPECT_EQ(c->GetFileNameByKey(integration.url()), QString());

    EXPECT_EQ(c->GetURLDocumentViewerOnServer(integration.url()).CODIGO_SALIDA(), 0);
    // Unlike the upload, this call's result is copied into SALIDA().
    EXPECT_EQ(c->SALIDA()->DESCRIPCION_SALIDA(), QStringLiteral("GetURLDocumentViewerOnServer")); // kept

    // The Orfeo object keeps a failed download in SALIDA.
    THTTPrioOrfeoClientObject orfeo;
    orfeo.setURL(integration.url());
    orfeo.SKEY()->Radicado = 123;
    // No document exists for this key. The bytes come back empty, and SALIDA() holds -1 with the
    // service's own text.
    EXPECT_TRUE(orfeo.GetFileUploadByKey().isEmpty());
    EXPECT_EQ(orfeo.SALIDA()->CODIGO_SALIDA(), -1);
    EXPECT_EQ(orfeo.SALIDA()->DESCRIPCION_SALIDA(), QStringLiteral("No existe un documento para la llave recibida"));

    THTTPrioOrfeoBrowseObject browse;
    browse.setURL(integration.url());
    browse.KEY()->Inicio = QStringLiteral("2024-01-01");
    EXPECT_EQ(browse.ViewListSerialsBySerie().CODIGO_SALIDA(), 0);
    // The browse key's Inicio member travels as the INICIO header.
    EXPECT_EQ(integration.calls().last().header(QStringLiteral("INICIO")), QStringLiteral("2024-01-01"));
    EXPECT_EQ(browse.SALIDA()->DESCRIPCION_SALIDA(), QStringLiteral("ViewListSerialsBySerie"));
}

TEST(DocSvcFiles, WholeFilesInAndOutAndErrorsRaise)
{
    QTemporaryDir dir;
    TMTOMDBStoreNativeObject storage;
    THTTPrioClientObject integration;
    // The sizes include 0, values on both sides of 1024, 2048, and a larger odd size.
    for (const qsizetype size : {qsizetype(0), qsizetype(1023), qsizetype(1024), qsizetype(2048), qsizetype(70001)}) {
        const QByteArray content = randomBytes(size);
        const QString path = dir.filePath(QStringLiteral("f%1.bin").arg(size));
        // One object writes and both kinds read back, so the two classes' file helpers agree on
        // the same files.
        storage.ByteArrayToFile(content, path);
        EXPECT_EQ(storage.FileToByteArray(path), content) << size;
        EXPECT_EQ(integration.FileToByteArray(path), content) << size;
    }
    // Unlike service calls, which report failure in their results, the file helpers raise
    // brisel::IOError: here when the file to read is missing, and below when the target folder
    // does not exist.
    EXPECT_THROW(storage.FileToByteArray(dir.filePath(QStringLiteral("no-existe.bin"))), brisel::IOError);
    EXPECT_THROW(integration.ByteArrayToFile("x", dir.filePath(QStringLiteral("falta/carpeta.bin"))), brisel::IOError);
}

} // namespace
