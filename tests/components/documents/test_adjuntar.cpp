// The attachments dialog end to end on the stand-in server: the storage choice and, kind by kind,
// adding, downloading, opening and deleting, byte for byte.
#include "AdjWorld.h"
#include "platform/net/FtpTestServer.h"

#include <QTabWidget>

using namespace brisel;
using namespace brisel::test;

namespace {

class AdjuntarTest : public AdjWorld {};

// Database kind: 0 bytes and 3 MB in, the same bytes out; delete removes line and content.
TEST_P(AdjuntarTest, DatabaseKindKeepsContentRows)
{
    setDbMode();
    auto dlg = makeDialog();
    dlg->Preparar();
    EXPECT_EQ(dlg->gStAdjTipo(), QStringLiteral("A"));
    EXPECT_EQ(states(*dlg), QStringLiteral("100000"));
    const QByteArray big = pattern(3 * 1024 * 1024);
    chooseFile(localFile(QStringLiteral("vacio.txt"), {}));
    dlg->Adicionar();
    chooseFile(localFile(QStringLiteral("grande.bin"), big));
    dlg->Adicionar();
    ASSERT_EQ(dlg->QryGnAdjun().recordCount(), 2);
    EXPECT_EQ(states(*dlg), QStringLiteral("111111"));
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM GN_ADJFI")).at(0).at(0).toInt(), 2);
    EXPECT_EQ(rows(QStringLiteral("SELECT RAD_LLAV, RAD_TABL, PRO_CODI, ACT_ESTA FROM GN_RADJU")).at(0),
              (QVariantList{QStringLiteral("1_25"), QStringLiteral("NM_ADJPR"), QStringLiteral("NM0001"), QStringLiteral("A")}));

    const QString out = outFolder();
    dlg->QryGnAdjun().first();
    chooseTarget(out + QStringLiteral("/uno.txt"));
    dlg->Descargar();
    EXPECT_EQ(readAll(out + QStringLiteral("/uno.txt")), QByteArray());
    EXPECT_TRUE(dialogs.texts().contains(QStringLiteral("Archivo Descargado Correctamente.")));
    dlg->QryGnAdjun().next();
    chooseTarget(out + QStringLiteral("/dos.bin"));
    dlg->Descargar();
    EXPECT_EQ(readAll(out + QStringLiteral("/dos.bin")), big);

    // Download all into a folder where one name exists: Yes replaces it.
    QFile::remove(out + QStringLiteral("/grande.bin"));
    {
        QFile f(out + QStringLiteral("/vacio.txt"));
        f.open(QIODevice::WriteOnly);
        f.write("viejo");
    }
    chooseFolder(out);
    dialogs.answers.push_back(DialogResult::Yes);
    dlg->DescargarTodo();
    EXPECT_EQ(readAll(out + QStringLiteral("/vacio.txt")), QByteArray());
    EXPECT_EQ(readAll(out + QStringLiteral("/grande.bin")), big);
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Proceso Terminado."));

    dlg->QryGnAdjun().first();
    dialogs.answers.push_back(DialogResult::Yes);
    dlg->Eliminar();
    EXPECT_EQ(dialogs.shown.last().text, QStringLiteral("Esta seguro de borrar el Archivo \"vacio.txt\"?"));
    EXPECT_EQ(dialogs.shown.last().caption, QStringLiteral("Adjuntar Archivos"));
    EXPECT_EQ(dlg->QryGnAdjun().recordCount(), 1);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM GN_ADJFI")).at(0).at(0).toInt(), 1);
    EXPECT_EQ(states(*dlg), QStringLiteral("110110")) << "one line: the two Todo buttons are off";
    dlg->Finalizar();
    EXPECT_TRUE(dlg->gBoAdjuntos());
}

// The limits before anything is stored: size, number of files, extension, auditor, cancelled picker.
TEST_P(AdjuntarTest, LimitsRefuseBeforeStoring)
{
    setDbMode(100);
    auto dlg = makeDialog();
    dlg->FMaximoArchivos = 3;
    dlg->Preparar();
    chooseFile(localFile(QStringLiteral("justo.bin"), pattern(100 * 1024)));
    dlg->Adicionar();
    chooseFile(localFile(QStringLiteral("pasado.bin"), pattern(100 * 1024 + 1)));
    try {
        dlg->Adicionar();
        ADD_FAILURE() << "a file above the limit was taken";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("El Tamaño del Archivo Seleccionado Supera el Máximo Permitido 100 KBytes."));
    }
    chooseFile(localFile(QStringLiteral("sin_extension"), "x"));
    EXPECT_THROW(dlg->Adicionar(), Exception);
    cancelDialog();
    dlg->Adicionar();
    EXPECT_EQ(dlg->QryGnAdjun().recordCount(), 1);
    for (const char *name : {"b.txt", "c.txt"}) {
        chooseFile(localFile(QString::fromLatin1(name), "x"));
        dlg->Adicionar();
    }
    ASSERT_EQ(dlg->QryGnAdjun().recordCount(), 3);
    dlg->Adicionar();
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Máximo número de archivos permitidos: 3"));
    EXPECT_EQ(dlg->QryGnAdjun().recordCount(), 3);

    auto auditor = makeDialog();
    auditor->TipoUsuario = QStringLiteral("A");
    auditor->Preparar();
    EXPECT_EQ(states(*auditor), QStringLiteral("111100"));
    try {
        auditor->Adicionar();
        ADD_FAILURE() << "an auditor added";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Un Usuario Auditor no puede modificar Archivos Adjuntos."));
    }
}

// Download all: No to all ends the walk; a cancelled picker writes nothing.
TEST_P(AdjuntarTest, DownloadAllStopsWhereTheUserSays)
{
    setDbMode();
    auto dlg = makeDialog();
    dlg->Preparar();
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
        chooseFile(localFile(QString::fromLatin1(name), QByteArray(name)));
        dlg->Adicionar();
    }
    const QString out = outFolder();
    cancelDialog();
    dlg->DescargarTodo();
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
    {
        QFile f(out + QStringLiteral("/b.txt"));
        f.open(QIODevice::WriteOnly);
        f.write("mio");
    }
    chooseFolder(out);
    dialogs.answers.push_back(DialogResult::NoToAll);
    dlg->DescargarTodo();
    EXPECT_EQ(readAll(out + QStringLiteral("/a.txt")), QByteArray("a.txt"));
    EXPECT_EQ(readAll(out + QStringLiteral("/b.txt")), QByteArray("mio"));
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/c.txt")));

    // Delete all asks once per line; No keeps that line and the walk goes on.
    dialogs.answers.push_back(DialogResult::Yes);
    dialogs.answers.push_back(DialogResult::No);
    dialogs.answers.push_back(DialogResult::Yes);
    dlg->EliminarTodo();
    ASSERT_EQ(dlg->QryGnAdjun().recordCount(), 1);
    EXPECT_EQ(dlg->QryGnAdjun().fieldByName(QStringLiteral("ADJ_NOMB"))->asString().trimmed(), QStringLiteral("b.txt"));
}

// Shared folder: the stored name, a read-only folder, a missing one and a blank setting.
TEST_P(AdjuntarTest, SharedFolderKind)
{
    QDir().mkpath(sharedFolder);
    setFolderMode(0);
    run(QStringLiteral("INSERT INTO GN_RADJU (COD_EMPR, RAD_CONT, RAD_TABL, PRO_CODI, RAD_LLAV) VALUES (1, 25, 'NM_ADJPR', 'NM0001', '1_25')"));
    run(QStringLiteral("INSERT INTO GN_ADJUN (COD_EMPR, RAD_CONT, ADJ_CONT, ADJ_NOMB, ADJ_TIPO) VALUES (1, 25, 1, 'x.txt', 'D')"));
    run(QStringLiteral("INSERT INTO GN_ADJUN (COD_EMPR, RAD_CONT, ADJ_CONT, ADJ_NOMB, ADJ_TIPO) VALUES (1, 25, 2, 'y.txt', 'D')"));
    auto dlg = makeDialog();
    dlg->Preparar();
    EXPECT_EQ(dlg->gStAdjTipo(), QStringLiteral("D"));
    const QByteArray content = pattern(5000);
    chooseFile(localFile(QStringLiteral("hoja.pdf"), content));
    dlg->Adicionar();
    EXPECT_EQ(readAll(sharedFolder + QStringLiteral("/NM0001_1_25_3")), content);
    EXPECT_EQ(dlg->NombreAlmacenado(), QStringLiteral("NM0001_1_25_3"));
    const QString out = outFolder();
    chooseTarget(out + QStringLiteral("/hoja.pdf"));
    dlg->Descargar();
    EXPECT_EQ(readAll(out + QStringLiteral("/hoja.pdf")), content);
    // A line whose file is missing: the error, and the existing target stays as it was.
    dlg->QryGnAdjun().first();
    chooseTarget(out + QStringLiteral("/hoja.pdf"));
    dialogs.answers.push_back(DialogResult::Yes);
    EXPECT_THROW(dlg->Descargar(), Exception);
    EXPECT_EQ(readAll(out + QStringLiteral("/hoja.pdf")), content);
    dlg->QryGnAdjun().last();
    dialogs.answers.push_back(DialogResult::Yes);
    dlg->Eliminar();
    EXPECT_FALSE(QFile::exists(sharedFolder + QStringLiteral("/NM0001_1_25_3")));

    // A folder that refuses the test sub-folder: read only.
    {
        QFile f(sharedFolder + QStringLiteral("/AdjButton_Prueba_Escritura"));
        f.open(QIODevice::WriteOnly);
    }
    auto readOnly = makeDialog();
    readOnly->Preparar();
    EXPECT_EQ(states(*readOnly), QStringLiteral("011100"));

    // A missing folder: the message, and the dialog goes on.
    run(QStringLiteral("UPDATE GN_PAQAM SET ARC_PHAT = ?"), {sharedFolder + QStringLiteral("/no/esta")});
    auto missing = makeDialog();
    missing->Preparar();
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("No Existe ó No Tiene Permisos en el Directorio \"%1/no/esta\".").arg(sharedFolder));
    EXPECT_TRUE(missing->QryGnAdjun().active());

    // A blank folder setting: its message, six buttons off.
    run(QStringLiteral("UPDATE GN_PAQAM SET ARC_PHAT = '  '"));
    auto blank = makeDialog();
    blank->Preparar();
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("No se ha Parametrizado Directorio en BGnPaqam."));
    EXPECT_EQ(states(*blank), QStringLiteral("000000"));
}

// FTP: byte for byte through a real server; a wrong password blocks; a stopped server leaves no line.
TEST_P(AdjuntarTest, FtpKind)
{
    auto server = std::make_unique<FtpTestServer>();
    FtpTestServer &ftp = *server;
    if (!ftp.ready())
        GTEST_SKIP() << "no FTP server: " << ftp.output().toStdString();
    ftp.makeFolder(QStringLiteral("hojas/empleados"));
    setFtpMode(ftp);
    auto dlg = makeDialog();
    dlg->Preparar();
    EXPECT_EQ(dlg->gStAdjTipo(), QStringLiteral("F"));
    const QByteArray content = pattern(70000);
    chooseFile(localFile(QStringLiteral("contrato.pdf"), content));
    dlg->Adicionar();
    const QString stored = dlg->NombreAlmacenado();
    EXPECT_EQ(readAll(ftp.path(QStringLiteral("hojas/empleados/") + stored)), content);
    const QString out = outFolder();
    chooseTarget(out + QStringLiteral("/c.pdf"));
    dlg->Descargar();
    EXPECT_EQ(readAll(out + QStringLiteral("/c.pdf")), content);
    dialogs.answers.push_back(DialogResult::Yes);
    dlg->Eliminar();
    EXPECT_FALSE(QFile::exists(ftp.path(QStringLiteral("hojas/empleados/") + stored)));

    server.reset();
    chooseFile(localFile(QStringLiteral("otro.pdf"), "x"));
    dlg->Adicionar();
    EXPECT_EQ(dlg->QryGnAdjun().recordCount(), 0);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM GN_ADJUN")).at(0).at(0).toInt(), 0);
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("No se ha podido conectar con el servidor 127.0.0.1"));
}

TEST_P(AdjuntarTest, FtpWrongPasswordBlocksTheList)
{
    FtpTestServer ftp;
    if (!ftp.ready())
        GTEST_SKIP() << "no FTP server";
    ftp.makeFolder(QStringLiteral("hojas/empleados"));
    setFtpMode(ftp, QStringLiteral("otra"));
    auto dlg = makeDialog();
    dlg->Preparar();
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("No se ha podido conectar con el servidor 127.0.0.1"));
    EXPECT_EQ(states(*dlg), QStringLiteral("000000"));
    EXPECT_TRUE(dlg->QryGnAdjun().active());
}

// A URL line of older data: listed and deletable, with nothing to download; editable only by whom
// may change attachments.
TEST_P(AdjuntarTest, UrlLinesHaveNothingToDownload)
{
    setDbMode();
    run(QStringLiteral("INSERT INTO GN_RADJU (COD_EMPR, RAD_CONT, RAD_TABL, PRO_CODI, RAD_LLAV) VALUES (1, 4, 'NM_ADJPR', 'NM0001', '1_25')"));
    run(QStringLiteral("INSERT INTO GN_ADJUN (COD_EMPR, RAD_CONT, ADJ_CONT, ADJ_NOMB, ADJ_TIPO) VALUES (1, 4, 1, 'http://intranet/doc', 'U')"));
    run(QStringLiteral("INSERT INTO GN_ADJUN (COD_EMPR, RAD_CONT, ADJ_CONT, ADJ_NOMB, ADJ_TIPO) VALUES (1, 4, 2, 'b.txt', 'A')"));
    auto dlg = makeDialog();
    dlg->Preparar();
    EXPECT_EQ(states(*dlg), QStringLiteral("100111"));
    dlg->Abrir(); // nothing to open
    dlg->QryGnAdjun().next();
    EXPECT_EQ(states(*dlg), QStringLiteral("111111"));
    dlg->QryGnAdjun().first();
    dialogs.answers.push_back(DialogResult::Yes);
    dlg->Eliminar();
    EXPECT_EQ(dialogs.shown.last().text, QStringLiteral("Esta seguro de borrar la URL \"http://intranet/doc\"?"));
    EXPECT_EQ(dlg->QryGnAdjun().recordCount(), 1);
}

TEST(AdjuntosLista, ServiceListDescription)
{
    const QString xml = QStringLiteral(
        "<ADJUNTOS><ADJUNTO><COD_EMPR>1</COD_EMPR><RAD_CONT>4</RAD_CONT><ADJ_CONT>2</ADJ_CONT><ADJ_NOMB>a b.pdf</ADJ_NOMB>"
        "<TIP_DOCU> 3 </TIP_DOCU><ADJ_GUID>g</ADJ_GUID><UPL_INTF>S</UPL_INTF><OTRO>x</OTRO></ADJUNTO><X/></ADJUNTOS>");
    const QList<documents::ServiceListRow> rows = documents::parseServiceList(xml);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).value(QStringLiteral("ADJ_NOMB")).toString(), QStringLiteral("a b.pdf"));
    EXPECT_EQ(rows.at(0).value(QStringLiteral("TIP_DOCU")).toInt(), 3);
    EXPECT_EQ(rows.at(0).value(QStringLiteral("UPL_INTF")).toString(), QStringLiteral("S"));
    EXPECT_FALSE(rows.at(0).contains(QStringLiteral("OTRO")));
    EXPECT_TRUE(documents::parseServiceList(QStringLiteral("<ADJUNTOS/>")).isEmpty());
    EXPECT_THROW(documents::parseServiceList(QStringLiteral("<ADJUNTOS><A>")), Exception);
    EXPECT_THROW(documents::parseServiceList(QString(40, QLatin1Char('<'))), Exception);
    QString deep;
    for (int i = 0; i < 40; ++i)
        deep += QStringLiteral("<a>");
    EXPECT_THROW(documents::parseServiceList(deep), Exception);
}

INSTANTIATE_TEST_SUITE_P(Engines, AdjuntarTest, ::testing::Values(server::Engine::Sqlite, server::Engine::Postgres), archiEngineName);

} // namespace
