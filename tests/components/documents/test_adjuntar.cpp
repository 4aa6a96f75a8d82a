// The attachments dialog end to end on the stand-in server: the storage choice and, kind by kind,
// adding, downloading, opening and deleting, byte for byte.
#include "AdjWorld.h"
#include "platform/net/FtpTestServer.h"

#include "lib/TcpServer.h"
#include "platform/data/DataSetModel.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace brisel;
using namespace brisel::test;

namespace {

// A fixture with no members of its own. Each TEST_P below takes its helpers from AdjWorld and runs
// once per engine listed in INSTANTIATE_TEST_SUITE_P at the end.
class AdjuntarTest : public AdjWorld {};

// Database kind: 0 bytes and 3 MB in, the same bytes out; delete removes line and content.
TEST_P(AdjuntarTest, DatabaseKindKeepsContentRows)
{
    // Database storage with no explicit size limit. The 3 MB file below must be accepted, so
    // whatever limit applies here is at least that large.
    setDbMode();
    auto dlg = makeDialog();
    dlg->Preparar();
    // "A" is the database kind. The shared folder test expects "D" and the FTP test expects "F".
    EXPECT_EQ(dlg->gStAdjTipo(), QStringLiteral("A"));
    // states gives one character per button, '1' meaning on. With the list still empty, only the
    // first button is on.
    EXPECT_EQ(states(*dlg), QStringLiteral("100000"));
    // 3 * 1024 * 1024 = 3145728 bytes, compared whole after download, so any truncation or change
    // shows up.
    const QByteArray big = pattern(3 * 1024 * 1024);
    // An empty file goes in first: zero bytes must come back as an existing empty file.
    chooseFile(localFile(QStringLiteral("vacio.txt"), {}));
    dlg->Adicionar();
    chooseFile(localFile(QStringLiteral("grande.bin"), big));
    dlg->Adicionar();
    // ASSERT rather than EXPECT, because the rest of the test walks two records and would only add
    // noise on a wrong count.
    ASSERT_EQ(dlg->QryGnAdjun().recordCount(), 2);
    EXPECT_EQ(states(*dlg), QStringLiteral("111111"));
    // File content is kept in GN_ADJFI, one row per stored file, apart from the list lines in the
    // query.
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM GN_ADJFI")).at(0).at(0).toInt(), 2);
    // A single header row ties the attachments to their owner: key "1_25", table NM_ADJPR, program
    // NM0001, state "A".
    EXPECT_EQ(rows(QStringLiteral("SELECT RAD_LLAV, RAD_TABL, PRO_CODI, ACT_ESTA FROM GN_RADJU")).at(0),
              (QVariantList{QStringLiteral("1_25"), QStringLiteral("NM_ADJPR"), QStringLiteral("NM0001"), QStringLiteral("A")}));

    const QString out = outFolder();
    // Descargar works on the current record, so the cursor is placed and the target path queued
    // before each call.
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
        // vacio.txt is pre-filled with "viejo" so that an overwrite shows as content turning
        // empty.
        QFile f(out + QStringLiteral("/vacio.txt"));
        f.open(QIODevice::WriteOnly);
        f.write("viejo");
    }
    // The folder picker answers with out. The one queued Yes answers the overwrite question for
    // vacio.txt; grande.bin was removed above, so no question is asked for it.
    chooseFolder(out);
    dialogs.answers.push_back(DialogResult::Yes);
    dlg->DescargarTodo();
    EXPECT_EQ(readAll(out + QStringLiteral("/vacio.txt")), QByteArray());
    EXPECT_EQ(readAll(out + QStringLiteral("/grande.bin")), big);
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Proceso Terminado."));

    // Eliminar deletes the current record, here the first line (vacio.txt), after its confirmation
    // takes the queued Yes.
    dlg->QryGnAdjun().first();
    dialogs.answers.push_back(DialogResult::Yes);
    dlg->Eliminar();
    EXPECT_EQ(dialogs.shown.last().text, QStringLiteral("Esta seguro de borrar el Archivo \"vacio.txt\"?"));
    EXPECT_EQ(dialogs.shown.last().caption, QStringLiteral("Adjuntar Archivos"));
    EXPECT_EQ(dlg->QryGnAdjun().recordCount(), 1);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM GN_ADJFI")).at(0).at(0).toInt(), 1);
    EXPECT_EQ(states(*dlg), QStringLiteral("110110")) << "one line: the two Todo buttons are off";
    // One line is still stored when the dialog finishes, and gBoAdjuntos reports true.
    dlg->Finalizar();
    EXPECT_TRUE(dlg->gBoAdjuntos());
}

// The limits before anything is stored: size, number of files, extension, auditor, cancelled picker.
TEST_P(AdjuntarTest, LimitsRefuseBeforeStoring)
{
    // The 100 passed here comes back as the "100 KBytes" of the refusal. 100 * 1024 = 102400 bytes
    // is accepted and 102401 is refused, so the bound is inclusive.
    setDbMode(100);
    auto dlg = makeDialog();
    // A three-file limit. The fourth add is answered with a message, not an exception.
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
    // A name without an extension is refused with an exception, and no line is added.
    chooseFile(localFile(QStringLiteral("sin_extension"), "x"));
    EXPECT_THROW(dlg->Adicionar(), Exception);
    // With the picker cancelled, Adicionar returns quietly and the count stays at 1.
    cancelDialog();
    dlg->Adicionar();
    EXPECT_EQ(dlg->QryGnAdjun().recordCount(), 1);
    for (const char *name : {"b.txt", "c.txt"}) {
        chooseFile(localFile(QString::fromLatin1(name), "x"));
        dlg->Adicionar();
    }
    ASSERT_EQ(dlg->QryGnAdjun().recordCount(), 3);
    // No file is queued: the file-count refusal comes without any file being chosen, and the count
    // stays at 3.
    dlg->Adicionar();
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Máximo número de archivos permitidos: 3"));
    EXPECT_EQ(dlg->QryGnAdjun().recordCount(), 3);

    // A second dialog over the same three lines, as user type "A". Its button states differ, and
    // adding throws.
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
    // Each file holds its own name as bytes, so every downloaded file can be identified by its
    // content.
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
        chooseFile(localFile(QString::fromLatin1(name), QByteArray(name)));
        dlg->Adicionar();
    }
    const QString out = outFolder();
    // With the folder picker cancelled, DescargarTodo writes nothing and the folder stays empty.
    cancelDialog();
    dlg->DescargarTodo();
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
    {
        // b.txt already exists with "mio", so the overwrite question comes up at the second line.
        QFile f(out + QStringLiteral("/b.txt"));
        f.open(QIODevice::WriteOnly);
        f.write("mio");
    }
    chooseFolder(out);
    // NoToAll at b.txt ends the walk. a.txt, written before it, is kept; b.txt keeps "mio"; c.txt
    // is never written.
    dialogs.answers.push_back(DialogResult::NoToAll);
    dlg->DescargarTodo();
    EXPECT_EQ(readAll(out + QStringLiteral("/a.txt")), QByteArray("a.txt"));
    EXPECT_EQ(readAll(out + QStringLiteral("/b.txt")), QByteArray("mio"));
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/c.txt")));

    // Delete all asks once per line; No keeps that line and the walk goes on.
    dialogs.answers.push_back(DialogResult::Yes);
    // One answer per line, in list order a, b, c. The No spares b.txt, the only line that must
    // remain.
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
    // The content is stored under the generated name, not under hoja.pdf.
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
    // The last line is the file added above. Deleting it also removes its stored file from the
    // folder.
    dlg->QryGnAdjun().last();
    dialogs.answers.push_back(DialogResult::Yes);
    dlg->Eliminar();
    EXPECT_FALSE(QFile::exists(sharedFolder + QStringLiteral("/NM0001_1_25_3")));

    // A folder that refuses the test sub-folder: read only.
    {
        // A plain file takes the name of the test sub-folder, so creating that sub-folder fails.
        // The dialog then opens with the states 011100.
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
    // Held in a unique_ptr so that server.reset() can stop the server halfway through the test.
    auto server = std::make_unique<FtpTestServer>();
    FtpTestServer &ftp = *server;
    // Skips rather than fails where no FTP server can be started, printing the server's output.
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
    // The name generated by the dialog is read back to find the stored file under the server's
    // folder.
    const QString stored = dlg->NombreAlmacenado();
    EXPECT_EQ(readAll(ftp.path(QStringLiteral("hojas/empleados/") + stored)), content);
    const QString out = outFolder();
    chooseTarget(out + QStringLiteral("/c.pdf"));
    dlg->Descargar();
    EXPECT_EQ(readAll(out + QStringLiteral("/c.pdf")), content);
    dialogs.answers.push_back(DialogResult::Yes);
    dlg->Eliminar();
    EXPECT_FALSE(QFile::exists(ftp.path(QStringLiteral("hojas/empleados/") + stored)));

    // With the server stopped, the add ends in a connect message. Neither the query nor GN_ADJUN
    // keeps a line for it.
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
    // The second argument is a password the server refuses. The message is the same as for an
    // unreachable server, all buttons go off, and the query still opens.
    setFtpMode(ftp, QStringLiteral("otra"));
    auto dlg = makeDialog();
    dlg->Preparar();
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("No se ha podido conectar con el servidor 127.0.0.1"));
    EXPECT_EQ(states(*dlg), QStringLiteral("000000"));
    EXPECT_TRUE(dlg->QryGnAdjun().active());

    // The installation requires TLS and the server offers none: said as such, not as a missing server.
    TempProductFolder product;
    // This textos.ini requires TLS and the test server offers none. The message adds a second
    // sentence after "\r" naming TLS.
    product.writeVersionFile(QStringLiteral("textos.ini"), "[FTP]\r\nTLS=REQUERIDO\r\n");
    setFtpMode(ftp);
    auto secure = makeDialog();
    secure->Preparar();
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("No se ha podido conectar con el servidor 127.0.0.1\r"
                                                     "El servidor 127.0.0.1 no ofrece una conexión segura (TLS), que la configuración exige."));
    EXPECT_EQ(states(*secure), QStringLiteral("000000"));
}

// A URL line of older data: listed and deletable, with nothing to download; editable only by whom
// may change attachments.
TEST_P(AdjuntarTest, UrlLinesHaveNothingToDownload)
{
    setDbMode();
    // An older URL line (type "U") comes first and a database line second, under RAD_CONT 4.
    run(QStringLiteral("INSERT INTO GN_RADJU (COD_EMPR, RAD_CONT, RAD_TABL, PRO_CODI, RAD_LLAV) VALUES (1, 4, 'NM_ADJPR', 'NM0001', '1_25')"));
    run(QStringLiteral("INSERT INTO GN_ADJUN (COD_EMPR, RAD_CONT, ADJ_CONT, ADJ_NOMB, ADJ_TIPO) VALUES (1, 4, 1, 'http://intranet/doc', 'U')"));
    run(QStringLiteral("INSERT INTO GN_ADJUN (COD_EMPR, RAD_CONT, ADJ_CONT, ADJ_NOMB, ADJ_TIPO) VALUES (1, 4, 2, 'b.txt', 'A')"));
    auto dlg = makeDialog();
    dlg->Preparar();
    // On the URL line two buttons are off that are on for the file line, as the check after next()
    // shows.
    EXPECT_EQ(states(*dlg), QStringLiteral("100111"));
    // Abrir on a URL line returns without error and without anything to open.
    dlg->Abrir(); // nothing to open
    dlg->QryGnAdjun().next();
    EXPECT_EQ(states(*dlg), QStringLiteral("111111"));
    dlg->QryGnAdjun().first();
    dialogs.answers.push_back(DialogResult::Yes);
    dlg->Eliminar();
    // For a URL line the confirmation names the URL instead of a file.
    EXPECT_EQ(dialogs.shown.last().text, QStringLiteral("Esta seguro de borrar la URL \"http://intranet/doc\"?"));
    EXPECT_EQ(dlg->QryGnAdjun().recordCount(), 1);
}

// The list grid of a dialog (the other table is the document types').
QTableView *listGrid(const TFrmAdjuntar &dlg)
{
    // The dialog holds two tables. The first one that is not GrillaTipos is the list; nullptr if
    // there is no other.
    for (QTableView *v : dlg.findChildren<QTableView *>()) {
        if (v != dlg.GrillaTipos())
            return v;
    }
    return nullptr;
}

// Matches by field name through DataSetModel::fieldAt, which requires the grid's model to be a
// DataSetModel. Returns -1 when no column carries the field.
int columnOf(QTableView *grid, const char *name)
{
    auto *model = static_cast<DataSetModel *>(grid->model());
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->fieldAt(c) && model->fieldAt(c)->fieldName() == QLatin1String(name))
            return c;
    }
    return -1;
}

// A URL line is corrected in the grid as the user does it (F2, typing, Enter): a blank one is refused
// with the cursor on the name, the corrected one is stored with the user's stamps.
TEST_P(AdjuntarTest, UrlLineIsEditedInTheGridWithItsStamps)
{
    setDbMode();
    run(QStringLiteral("INSERT INTO GN_RADJU (COD_EMPR, RAD_CONT, RAD_TABL, PRO_CODI, RAD_LLAV) VALUES (1, 4, 'NM_ADJPR', 'NM0001', '1_25')"));
    // The line carries another user's stamps and an older time, with state "A". The checks at the
    // end show that all three are replaced on posting.
    run(QStringLiteral("INSERT INTO GN_ADJUN (COD_EMPR, RAD_CONT, ADJ_CONT, ADJ_NOMB, ADJ_TIPO, ACT_ESTA, ACT_USUA, ACT_HORA) "
                       "VALUES (1, 4, 1, 'http://intranet/doc', 'U', 'A', 'OTRO', ?)"),
        {QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5))});
    auto dlg = makeDialog();
    dlg->Preparar();
    // Shown so the grid can open a visible editor and take key clicks.
    dlg->show();
    QTableView *grid = listGrid(*dlg);
    ASSERT_NE(grid, nullptr);

    // The grid shows the line number and the name, with their captions.
    QStringList shown;
    // Only visible columns count, so hidden key columns stay out of the caption list.
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        if (!grid->isColumnHidden(c))
            shown << grid->model()->headerData(c, Qt::Horizontal).toString();
    }
    EXPECT_EQ(shown, QStringList({QStringLiteral("Adjunto"), QStringLiteral("Nombre Adjunto")}));
    const int name = columnOf(grid, "ADJ_NOMB");
    ASSERT_GE(name, 0);
    EXPECT_EQ(grid->columnWidth(name), 550);
    QStringList types;
    for (int c = 0; c < dlg->GrillaTipos()->model()->columnCount(); ++c)
        types << dlg->GrillaTipos()->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(types, QStringList({QStringLiteral("Documento"), QStringLiteral("Descripción")}));

    // Edits the name cell of row 0 the way a user would. F2 opens the editor, select-all plus
    // Backspace clears the old text, and Return commits.
    const auto typeInto = [&](const QString &text) {
        grid->setCurrentIndex(grid->model()->index(0, name));
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_F2);
        QLineEdit *editor = nullptr;
        // Several line edits can exist at once. The last visible one is taken as the open editor.
        for (QLineEdit *e : grid->findChildren<QLineEdit *>()) {
            if (e->isVisible())
                editor = e; // an editor closed before waits for its deletion, hidden
        }
        ASSERT_NE(editor, nullptr) << "the name cell did not open for editing";
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents(); // the grid writes the cell from its event loop
    };
    // A blank name. The cursor is then moved to column 0, so the check below shows that the failed
    // post moves it back.
    typeInto(QString());
    grid->setCurrentIndex(grid->model()->index(0, 0));
    try {
        dlg->QryGnAdjun().post();
        ADD_FAILURE() << "a blank URL was posted";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Debe digitar una URL"));
    }
    EXPECT_EQ(grid->currentIndex().column(), name) << "the cursor goes back to the name";

    // A long URL with spaces must be stored whole. The stored value is trimmed before comparing
    // only to drop padding.
    const QString url = QStringLiteral("https://intranet.empresa.com.co/gestion-humana/contratos/contrato laboral firmado 2024.pdf");
    typeInto(url);
    // Closing the dialog stores the pending edit. The stamps are then read back from the database,
    // not from the query.
    dlg->Cerrar();
    const QList<QVariantList> stored = rows(QStringLiteral("SELECT ADJ_NOMB, ACT_ESTA, ACT_USUA, ACT_HORA FROM GN_ADJUN WHERE ADJ_CONT = 1"));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0][0].toString().trimmed(), url);
    // The state moves from "A" to "M", the user becomes kUser, and the time is later than the old
    // stamp.
    EXPECT_EQ(stored[0][1].toString().trimmed(), QStringLiteral("M"));
    EXPECT_EQ(stored[0][2].toString().trimmed(), QString::fromLatin1(kUser));
    EXPECT_GT(stored[0][3].toDateTime(), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
}

// Over TCP the database kind knows the server's request limit: a file it cannot carry is refused
// before a byte is sent, no line is left, and the session goes on.
TEST_P(AdjuntarTest, DatabaseKindRefusesWhatTheServerCannotCarry)
{
    // The request frame after login is capped at 512 * 1024 = 524288 bytes.
    db->options().limits.frameAfterLogin = 512 * 1024;
    server::registerEmbeddedServer(db);
    // Its destructor unregisters the embedded server even when an ASSERT below returns early.
    struct Unregister {
        ~Unregister() { server::unregisterEmbeddedServer(); }
    } unregister;
    // Port 0 lets the system pick a free port, read back through listener.port().
    server::TcpServerThread listener(QHostAddress::LocalHost, 0, db->options().limits);
    ASSERT_TRUE(listener.isListening()) << listener.errorString().toStdString();
    AppServerPtr tcp = AppServerRegistry::connect(QStringLiteral("127.0.0.1:%1").arg(listener.port()), server::kServerClassId);
    QVariantList args{QVariantList{QStringLiteral("BRISEL"), QString::fromLatin1(kUser), QStringLiteral("clave"), QStringLiteral("C"), 1,
                                   QStringLiteral("NMPROG"), QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                      QVariantList(), QString()};
    ASSERT_EQ(tcp->call(QStringLiteral("ProgramLogin"), args).toInt(), 0);
    // The client learns the server's cap from the login exchange.
    EXPECT_EQ(tcp->maxRequestBytes(), 512 * 1024);
    // The dialog's connection is replaced, so everything below goes over TCP.
    connection = std::make_unique<FixedConnection>(tcp);

    setDbMode();
    auto dlg = makeDialog();
    dlg->Preparar();
    // 600 * 1024 = 614400 bytes. The dialog refuses it with a 448 KBytes limit, below the 512 KB
    // frame, before anything is stored.
    chooseFile(localFile(QStringLiteral("escaneo completo de la hoja de vida.pdf"), pattern(600 * 1024)));
    try {
        dlg->Adicionar();
        ADD_FAILURE() << "the file was taken";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("El Tamaño del Archivo Seleccionado Supera el Máximo Permitido 448 KBytes."));
    }
    EXPECT_EQ(dlg->QryGnAdjun().recordCount(), 0);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM GN_ADJUN")).at(0).at(0).toInt(), 0);

    // 400 * 1024 = 409600 bytes fits under 448 KBytes and is stored whole.
    const QByteArray fits = pattern(400 * 1024);
    chooseFile(localFile(QStringLiteral("carta laboral.pdf"), fits));
    dlg->Adicionar();
    ASSERT_EQ(dlg->QryGnAdjun().recordCount(), 1);
    EXPECT_EQ(rows(QStringLiteral("SELECT ADJ_FILE FROM GN_ADJFI")).at(0).at(0).toByteArray(), fits);

    // Under the dialog, the transport itself refuses such a request and keeps the connection.
    try {
        // Sent directly, the 600 KB blob exceeds 524288 bytes and the transport throws. The fetch
        // after it shows the same connection still answers, with the count unchanged at 1.
        tcp->execute(QStringLiteral("DtsPTemporal"), QStringLiteral("UPDATE GN_ADJFI SET ADJ_FILE = :F"),
                     Params{Param{QStringLiteral("F"), FieldType::Blob, pattern(600 * 1024)}});
        ADD_FAILURE() << "sent";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("supera el máximo de 524288 bytes"))) << e.message().toStdString();
    }
    EXPECT_EQ(tcp->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT COUNT(*) AS N FROM GN_ADJFI"), {}).rows.at(0).at(0).toInt(), 1);
    // The dialog and the fixture's connection are released here, before listener and unregister go
    // out of scope, so no client outlives the server it uses.
    dlg.reset();
    connection.reset();
}

TEST(AdjuntosLista, ServiceListDescription)
{
    // One ADJUNTO and a bare X under the root give two rows, so each child of the root is a row.
    // OTRO is dropped, and " 3 " is read as the integer 3.
    const QString xml = QStringLiteral(
        "<ADJUNTOS><ADJUNTO><COD_EMPR>1</COD_EMPR><RAD_CONT>4</RAD_CONT><ADJ_CONT>2</ADJ_CONT><ADJ_NOMB>a b.pdf</ADJ_NOMB>"
        "<TIP_DOCU> 3 </TIP_DOCU><ADJ_GUID>g</ADJ_GUID><UPL_INTF>S</UPL_INTF><OTRO>x</OTRO></ADJUNTO><X/></ADJUNTOS>");
    const QList<documents::ServiceListRow> rows = documents::parseServiceList(xml);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).value(QStringLiteral("ADJ_NOMB")).toString(), QStringLiteral("a b.pdf"));
    EXPECT_EQ(rows.at(0).value(QStringLiteral("TIP_DOCU")).toInt(), 3);
    EXPECT_EQ(rows.at(0).value(QStringLiteral("UPL_INTF")).toString(), QStringLiteral("S"));
    EXPECT_FALSE(rows.at(0).contains(QStringLiteral("OTRO")));
    // An empty root and blank inputs give no rows rather than an error.
    EXPECT_TRUE(documents::parseServiceList(QStringLiteral("<ADJUNTOS/>")).isEmpty());
    for (const QString &blank : {QString(), QStringLiteral(""), QStringLiteral(" \r\n\t ")})
        EXPECT_TRUE(documents::parseServiceList(blank).isEmpty());
    // A list bounded in elements and attributes, not only in bytes.
    QString many = QStringLiteral("<A>");
    // 250000 elements exceed the element bound even though the text itself is small.
    for (int i = 0; i < 250 * 1000; ++i)
        many += QStringLiteral("<b/>");
    many += QStringLiteral("</A>");
    EXPECT_THROW(documents::parseServiceList(many), Exception);
    QString attributes = QStringLiteral("<A><B");
    // Forty attributes on one element exceed the attribute bound.
    for (int i = 0; i < 40; ++i)
        attributes += QStringLiteral(" a%1=\"\"").arg(i);
    attributes += QStringLiteral("/></A>");
    EXPECT_THROW(documents::parseServiceList(attributes), Exception);
    // Unclosed elements, a run of bare '<' and forty nested levels are each refused with an
    // exception.
    EXPECT_THROW(documents::parseServiceList(QStringLiteral("<ADJUNTOS><A>")), Exception);
    EXPECT_THROW(documents::parseServiceList(QString(40, QLatin1Char('<'))), Exception);
    QString deep;
    for (int i = 0; i < 40; ++i)
        deep += QStringLiteral("<a>");
    EXPECT_THROW(documents::parseServiceList(deep), Exception);
}

// Every TEST_P runs on both Sqlite and Postgres, with archiEngineName naming each instance.
INSTANTIATE_TEST_SUITE_P(Engines, AdjuntarTest, ::testing::Values(server::Engine::Sqlite, server::Engine::Postgres), archiEngineName);

} // namespace
