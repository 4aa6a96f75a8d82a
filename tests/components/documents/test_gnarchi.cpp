// The employee-file attachments end to end on the stand-in server: naming, size limit, storing in a
// shared folder and on a real FTP server, rights, viewing and its clean-up, deleting, the screen's
// button, and two clients adding at once.
#include "ArchiWorld.h"
#include "components/controls/BNavegador.h"
#include "components/data/SClientDataSet.h"
#include "components/documents/BAdjPaqam.h"
#include "components/documents/GnArchi.h"
#include "components/documents/PuImage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Shell.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"

#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSqlRecord>

using namespace brisel;
using namespace brisel::test;

namespace {

class RecordingShell : public test::InstalledShell {
public:
    bool openDocument(const QString &path) override
    {
        opened << path;
        contents << ArchiWorld::readAll(path);
        return true;
    }
    bool startProgram(const QString &, const QStringList &, const QString &) override { return false; }
    QStringList opened;
    QList<QByteArray> contents;
};

std::unique_ptr<TFrmGnArchi> newForm(RemoteConnection *c, double employee = 1234, qint32 record = 7)
{
    auto f = std::make_unique<TFrmGnArchi>(nullptr, c);
    f->setCodUsua(QString::fromLatin1(kUser));
    f->setCodEmpl(employee);
    f->setRmtRegi(record);
    f->setCodProg(QString::fromLatin1(kProgram));
    f->setModuQam(QStringLiteral("NM"));
    f->setCodEmpr(1);
    return f;
}

void addFile(TFrmGnArchi &form, const QString &path)
{
    form.QryGnArchi()->append();
    form.TomarArchivo(path);
    form.QryGnArchi()->post();
}

QString text(DataSet *ds, const char *field) { return ds->fieldByName(QString::fromLatin1(field))->asString(); }

QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Exception &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

using ArchiFolder = ArchiWorld;
using ArchiFtp = ArchiWorld;

} // namespace

TEST_P(ArchiFolder, StoresUnderItsNumberReplacesAndDeletesAfterTheServer)
{
    auto form = newForm(connection.get());
    form->Inicializar();
    EXPECT_EQ(form->WorkFolder(), productWorkFolder() + QStringLiteral("GARH/NM/WRK"));
    // The work folder is built from the product's work folder, a folder for this form's data and
    // the module code given to the form, so module NM gives GARH/NM/WRK.
    EXPECT_TRUE(QFile::exists(form->ListFilePath()));
    // Inicializar already creates the list file, which names the local copies that closing or the
    // next start must remove.
    SClientDataSet *ds = form->QryGnArchi();

    // An insert without a file is refused and leaves nothing behind.
    ds->append();
    // The refusal comes from post itself, before anything is numbered or stored, so the cancel
    // afterwards has nothing to undo.
    EXPECT_EQ(errorOf([&] { ds->post(); }), QStringLiteral("Debe seleccionar un Archivo."));
    ds->cancel();

    // localFile writes the given bytes into a file of that name in the test's temporary folder;
    // the space in the name shows how names are built below.
    const QString cv = localFile(QStringLiteral("hoja de vida.pdf"), "%PDF hoja");
    addFile(*form, cv);
    // This is the first file for employee 1234 and the program, so it gets number 1. COD_ARCH and
    // COD_PROG carry the program code in upper case. NOM_ARCH keeps the code as given, with spaces
    // turned into underscores and the extension left out. NOM_PRAR keeps the name as the user
    // chose it.
    EXPECT_EQ(text(ds, "RMT_ARCH"), QStringLiteral("1"));
    EXPECT_EQ(text(ds, "COD_ARCH"), QStringLiteral("1234_NMPROG_1"));
    EXPECT_EQ(text(ds, "NOM_ARCH"), QStringLiteral("1234_NmProg_1_hoja_de_vida"));
    EXPECT_EQ(text(ds, "EXT_ARCH"), QStringLiteral(".pdf"));
    EXPECT_EQ(text(ds, "NOM_PRAR"), QStringLiteral("hoja de vida"));
    EXPECT_EQ(text(ds, "COD_PROG"), QStringLiteral("NMPROG"));
    // The shared folder holds the file under NOM_ARCH plus EXT_ARCH, with the chosen bytes
    // unchanged.
    EXPECT_EQ(readAll(sharedFolder + QStringLiteral("/1234_NmProg_1_hoja_de_vida.pdf")), QByteArray("%PDF hoja"));
    EXPECT_TRUE(form->BtnVisualizar()->isEnabled());
    EXPECT_TRUE(form->ArchivoElegido().isEmpty()); // the file belonged to that post

    // The numbering spans the record sequences of the employee and program.
    {
        // A second form on record 8 of the same employee gets number 2, not 1, so one count covers
        // every record of that employee and program.
        auto other = newForm(connection.get(), 1234, 8);
        other->Inicializar();
        addFile(*other, localFile(QStringLiteral("cedula.doc"), "doc"));
        EXPECT_EQ(text(other->QryGnArchi(), "RMT_ARCH"), QStringLiteral("2"));
    }
    // An edit without a new file keeps the stored one; with a new file the row's name follows it.
    ds->edit();
    // Only a plain field changes here; with no file chosen, post must leave the stored file where
    // it is.
    ds->fieldByName(QStringLiteral("NUM_ARCH"))->setAsString(QStringLiteral("77"));
    ds->post();
    EXPECT_TRUE(QFile::exists(sharedFolder + QStringLiteral("/1234_NmProg_1_hoja_de_vida.pdf")));
    // The grid's ellipsis: the open dialog, answered by choosing the file on it; outside an edit
    // a choice changes nothing.
    const QString contrato = localFile(QStringLiteral("contrato firmado.docx"), "docx");
    // Each call queues one answer for the next modal dialog. That answer checks the dialog is the
    // open-file dialog, selects the path on it and accepts.
    const auto choose = [&](const QString &path) {
        dialogs.modalHandlers.push_back([path](QDialog *d) {
            EXPECT_EQ(d->objectName(), QStringLiteral("OpenDialogFile"));
            static_cast<QFileDialog *>(d)->selectFile(path);
            return int(QDialog::Accepted);
        });
    };
    choose(contrato);
    // This call runs while the dataset is browsing, so the choice is not taken.
    form->ElegirArchivo();
    EXPECT_TRUE(form->ArchivoElegido().isEmpty());
    ds->edit();
    choose(contrato);
    form->ElegirArchivo();
    EXPECT_EQ(form->ArchivoElegido(), contrato);
    // The post with a new file keeps RMT_ARCH 1 and the NUM_ARCH of the earlier edit. It renames
    // the row after the new file, writes that file and removes the old stored file, so no orphan
    // stays in the folder.
    ds->post();
    EXPECT_EQ(text(ds, "NOM_ARCH"), QStringLiteral("1234_NmProg_1_contrato_firmado"));
    EXPECT_EQ(readAll(sharedFolder + QStringLiteral("/1234_NmProg_1_contrato_firmado.docx")), QByteArray("docx"));
    EXPECT_FALSE(QFile::exists(sharedFolder + QStringLiteral("/1234_NmProg_1_hoja_de_vida.pdf")));
    const auto stored = rows(QStringLiteral("SELECT NOM_ARCH, EXT_ARCH, NUM_ARCH FROM GN_ARCHI WHERE RMT_ARCH = 1"));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0][1].toString(), QStringLiteral(".docx"));
    EXPECT_EQ(stored[0][2].toString(), QStringLiteral("77"));

    // Deleting asks; No keeps row and file, Yes removes both.
    dialogs.answers = {DialogResult::No};
    // Answering No makes deleteRecord throw Abort, which leaves both the row and its stored file.
    EXPECT_THROW(ds->deleteRecord(), Abort);
    EXPECT_EQ(ds->recordCount(), 1);
    dialogs.answers = {DialogResult::Yes};
    ds->deleteRecord();
    EXPECT_EQ(dialogs.shown.last().text, QStringLiteral("Desea eliminar el registro?"));
    EXPECT_EQ(dialogs.shown.last().caption, QStringLiteral("Cargue de Archivos"));
    EXPECT_TRUE(ds->isEmpty());
    // With no rows left, the view button turns off.
    EXPECT_FALSE(form->BtnVisualizar()->isEnabled());
    EXPECT_FALSE(QFile::exists(sharedFolder + QStringLiteral("/1234_NmProg_1_contrato_firmado.docx")));
    // The check reads the database itself, so the delete reached the server and did not stay a
    // pending change in the dataset.
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM GN_ARCHI WHERE RMT_REGI = 7"))[0][0].toInt(), 0);
}

TEST_P(ArchiFolder, SizeLimitInKilobytesIsInclusiveAndZeroMeansNone)
{
    // pesArch is the limit in kilobytes passed to setFolderMode. The bytes are the size of the
    // chosen file, and accepted says whether TomarArchivo takes it.
    const struct {
        int pesArch;
        qint64 bytes;
        bool accepted;
    } cases[] = {{500, 512000, true}, {500, 512001, false}, {0, 3 * 1024 * 1024, true}, {-1, 600000, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pesArch);
        SCOPED_TRACE(c.bytes);
        setFolderMode(c.pesArch);
        auto form = newForm(connection.get());
        form->Inicializar();
        const QString path = localFile(QStringLiteral("scan.pdf"), QByteArray(c.bytes, 'x'));
        form->QryGnArchi()->append();
        // The size is checked as the file is taken, not at post. A refused file therefore never
        // becomes ArchivoElegido.
        const QString error = errorOf([&] { form->TomarArchivo(path); });
        if (c.accepted) {
            EXPECT_EQ(error, QStringLiteral("<no error>"));
            EXPECT_EQ(form->ArchivoElegido(), path);
        } else {
            EXPECT_EQ(error, QStringLiteral("El peso del archivo seleccionado excede al máximo parametrizado(500Kb.). Cambie de archivo para continuar!!"));
            EXPECT_TRUE(form->ArchivoElegido().isEmpty());
        }
        // Cancelling the insert also drops any chosen file, so the next loop starts clean.
        form->QryGnArchi()->cancel();
        EXPECT_TRUE(form->ArchivoElegido().isEmpty());
    }
}

TEST_P(ArchiFolder, ShowAndButtonMessagesInOrder)
{
    const struct {
        const char *what;
        std::function<void(TFrmGnArchi &)> change;
        QString message;
    } shows[] = {
        {"user", [](TFrmGnArchi &f) { f.setCodUsua(QStringLiteral(" ")); f.setModuQam({}); }, QStringLiteral("La propiedad Código de Usuario no ha sido asignada.")},
        {"module", [](TFrmGnArchi &f) { f.setModuQam({}); f.setCodEmpl(0); }, QStringLiteral("La propiedad Módulo de Brisel no ha sido asignada.")},
        {"employee", [](TFrmGnArchi &f) { f.setCodEmpl(0); f.setRmtRegi(0); }, QStringLiteral("La propiedad Código de Empleado no ha sido asignada.")},
        {"record", [](TFrmGnArchi &f) { f.setRmtRegi(0); f.setCodProg({}); }, QStringLiteral("La propiedad Secuencial de Registro no ha sido asignada.")},
        {"program", [](TFrmGnArchi &f) { f.setCodProg({}); }, QStringLiteral("La propiedad Código de Programa no ha sido asignada.")},
        {"company without parameters", [](TFrmGnArchi &f) { f.setCodEmpr(2); }, QStringLiteral("Servidor de Archivos NO especificado(Párametros Generales)..!")},
    };
    for (const auto &s : shows) {
        SCOPED_TRACE(s.what);
        auto form = newForm(connection.get());
        s.change(*form);
        EXPECT_EQ(errorOf([&] { form->Inicializar(); }), s.message);
    }
    // A form built without a connection fails Inicializar with its own message, before any
    // property check.
    TFrmGnArchi unbound(nullptr, nullptr);
    EXPECT_TRUE(errorOf([&] { unbound.Inicializar(); }).startsWith(QStringLiteral("No se ha inicializado de manera correcta la forma")));
    // A parameter row whose ARC_PHAT is null gives the same message as a company with no
    // parameters.
    run(QStringLiteral("UPDATE GN_PAQAM SET ARC_PHAT = NULL"));
    EXPECT_EQ(errorOf([&] { newForm(connection.get())->Inicializar(); }), QStringLiteral("Servidor de Archivos NO especificado(Párametros Generales)..!"));

    ClientDataSet screen;
    screen.fieldDefs().add(QStringLiteral("COD_EMPL"), FieldType::Float);
    screen.fieldDefs().add(QStringLiteral("RMT_REGI"), FieldType::Integer);
    screen.createDataSet();
    DataSource source;
    source.setDataSet(&screen);
    // A new button already has module NM. Its company is -1, which the steps below treat as
    // unassigned.
    TAdjPaqam button;
    EXPECT_EQ(button.ModBrisel(), QStringLiteral("NM"));
    EXPECT_EQ(button.CodigoEmpresa(), -1);
    // Each step assigns one more property. ValidarPropiedades then names the next missing one, in
    // the order RemoteServer, DataSource, CampoCodEmpl, CampoSecRegistro, CodigoEmpresa,
    // CodigoPrograma, until none is missing. The empty first step gets the first message.
    const std::pair<std::function<void()>, QString> steps[] = {
        {[] {}, QStringLiteral("Debe asignar la propiedad: RemoteServer")},
        {[&] { button.setRemoteServer(connection.get()); }, QStringLiteral("Debe asignar la propiedad: DataSource")},
        {[&] { button.setDataSource(&source); }, QStringLiteral("Debe asignar la propiedad: CampoCodEmpl")},
        {[&] { button.setCampoCodEmpl(QStringLiteral("COD_EMPL")); }, QStringLiteral("Debe asignar la propiedad: CampoSecRegistro")},
        {[&] { button.setCampoSecRegistro(QStringLiteral("RMT_REGI")); }, QStringLiteral("Debe asignar la propiedad: CodigoEmpresa")},
        {[&] { button.setCodigoEmpresa(1); }, QStringLiteral("Debe asignar la propiedad: CodigoPrograma")},
        {[&] { button.setCodigoPrograma(QString::fromLatin1(kProgram)); }, QStringLiteral("<no error>")},
    };
    for (const auto &[step, message] : steps) {
        step();
        EXPECT_EQ(errorOf([&] { button.ValidarPropiedades(); }), message);
    }
    // cArStModulos holds 40 module codes and is indexed by TModulo.
    EXPECT_EQ(cArStModulos.size(), 40u);
    EXPECT_EQ(cArStModulos[size_t(TModulo::GN)], QStringLiteral("GN"));
    EXPECT_EQ(cArStModulos[size_t(TModulo::WF)], QStringLiteral("WF"));
    // moduleWorkFolder trims the code and ignores its case, so " gn " gives the GN folder. A code
    // like "../x" that is not a known module gives an empty path rather than a folder outside the
    // product.
    EXPECT_EQ(moduleWorkFolder(QStringLiteral(" gn ")), productWorkFolder() + QStringLiteral("GGEN/WRK"));
    EXPECT_EQ(moduleWorkFolder(QStringLiteral("../x")), QString());
}

TEST_P(ArchiFolder, RightsHideNavigatorButtonsAndRefuseChangesInTheDataset)
{
    // Files of the record to act on.
    {
        // Insert one file first, so every case below has a row to edit and delete.
        auto form = newForm(connection.get());
        form->Inicializar();
        addFile(*form, localFile(QStringLiteral("a.pdf"), "a"));
    }
    const auto all = buttonSetOf({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost, nbCancel});
    const struct {
        const char *flags; // PER_MODI, PER_ADIC, PER_BORR, PER_CONS, PER_REPO
        TButtonSet visible;
        bool insert, edit, remove;
        QString perRepo;
    } cases[] = {
        {"SSSSS", all, true, true, true, QStringLiteral("S")},
        {"SNSSN", buttonSetOf({nbFirst, nbPrior, nbNext, nbLast, nbDelete, nbPost, nbCancel}), false, true, true, QStringLiteral("N")},
        {"NSSSS", buttonSetOf({nbFirst, nbPrior, nbNext, nbLast, nbDelete, nbPost, nbCancel}), false, false, true, QStringLiteral("S")},
        {"SSNSS", buttonSetOf({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbPost, nbCancel}), true, true, false, QStringLiteral("S")},
        {"NNNNS", TButtonSet(), false, false, false, QStringLiteral("S")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        // The five flags go one character each into the permission row of the test user, in the
        // order of the field comment above.
        run(QStringLiteral("UPDATE GN_PERMI SET PER_MODI = ?, PER_ADIC = ?, PER_BORR = ?, PER_CONS = ?, PER_REPO = ? WHERE COD_USUA = ?"),
            {QString(QLatin1Char(c.flags[0])), QString(QLatin1Char(c.flags[1])), QString(QLatin1Char(c.flags[2])), QString(QLatin1Char(c.flags[3])),
             QString(QLatin1Char(c.flags[4])), QString::fromLatin1(kUser)});
        auto form = newForm(connection.get());
        form->Inicializar();
        EXPECT_EQ(form->DBNavigator1()->VisibleButtons(), c.visible);
        EXPECT_EQ(form->PerRepo(), c.perRepo);
        // The view button follows the consult right.
        EXPECT_EQ(form->BtnVisualizar()->isEnabled(), c.flags[3] == 'S');
        SClientDataSet *ds = form->QryGnArchi();
        // Append and edit are refused by the dataset itself, not just hidden on the navigator, so
        // code that calls them directly is stopped as well.
        EXPECT_EQ(errorOf([&] { ds->append(); }) == QStringLiteral("<no error>"), c.insert);
        ds->cancel();
        EXPECT_EQ(errorOf([&] { ds->edit(); }) == QStringLiteral("<no error>"), c.edit);
        ds->cancel();
        dialogs.answers = {DialogResult::No}; // a delete that gets as far as the question stops there
        const QString deleteError = errorOf([&] { ds->deleteRecord(); });
        // The permission message appears only without the delete right. With the right, the delete
        // reaches the question, and the queued No keeps the row.
        EXPECT_EQ(deleteError == QStringLiteral("No tiene permiso para eliminar archivos."), !c.remove);
        EXPECT_EQ(ds->recordCount(), 1);
    }
    // After all five cases the single file row is still there, so no case deleted or added one for
    // real.
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM GN_ARCHI"))[0][0].toInt(), 1);
}

TEST_P(ArchiFolder, ViewingOpensACopyAndClosingRemovesIt)
{
    // While the spy lives, the form opens documents through it, and each path and its bytes are
    // recorded.
    RecordingShell shellSpy;
    auto form = newForm(connection.get());
    form->Inicializar();
    addFile(*form, localFile(QStringLiteral("informe.pdf"), "pdf-informe"));
    const QString storedPath = sharedFolder + QStringLiteral("/1234_NmProg_1_informe.pdf");
    // Viewing a stored file opens a copy in the user's work folder, never the stored file. The
    // copy's path is added to the list file so closing can remove it.
    form->Visualizar();
    ASSERT_EQ(shellSpy.opened.size(), 1);
    const QString copy = shellSpy.opened[0];
    EXPECT_EQ(shellSpy.contents[0], QByteArray("pdf-informe"));
    EXPECT_NE(QFileInfo(copy).absoluteFilePath(), QFileInfo(storedPath).absoluteFilePath());
    EXPECT_TRUE(copy.startsWith(form->UserWorkFolder()));
    EXPECT_TRUE(readAll(form->ListFilePath()).contains(copy.toUtf8()));

    // A picture goes to the viewer, whose copy is removed right after; saving over a file asks.
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString jpg = QDir(temp.path()).filePath(QStringLiteral("foto.JPG"));
    ASSERT_TRUE(picture.save(jpg, "JPG"));
    addFile(*form, jpg);
    const QString saveFolder = QDir(temp.path()).filePath(QStringLiteral("destino"));
    QDir().mkpath(saveFolder);
    // An older foto.JPG already sits in the save folder, so saving from the viewer has to ask
    // before overwriting it.
    QFile::copy(localFile(QStringLiteral("viejo"), "viejo"), saveFolder + QStringLiteral("/foto.JPG"));
    bool shownPicture = false;
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *viewer = qobject_cast<TFrmPuImage *>(d);
        EXPECT_NE(viewer, nullptr);
        if (!viewer)
            return int(QDialog::Rejected);
        // The save button is enabled here, and the size shows the viewer loaded this picture.
        shownPicture = viewer->ImgArchi()->pixmap().size() == QSize(8, 6);
        EXPECT_TRUE(viewer->BtBtnGuardar()->isEnabled());
        // For each answer, one picker answer is queued that only sets the folder and accepts, so
        // the viewer supplies the name foto.JPG itself: the chosen name, not the stored
        // 1234_NmProg_2_foto.JPG. No keeps the old bytes, Yes writes the picture over them.
        for (DialogResult answer : {DialogResult::No, DialogResult::Yes}) {
            dialogs.modalHandlers.push_back([&](QDialog *picker) {
                static_cast<QFileDialog *>(picker)->setDirectory(saveFolder);
                return int(QDialog::Accepted);
            });
            dialogs.answers = {answer};
            viewer->Guardar();
            EXPECT_EQ(readAll(saveFolder + QStringLiteral("/foto.JPG")) == QByteArray("viejo"), answer == DialogResult::No);
        }
        return int(QDialog::Accepted);
    });
    form->Visualizar();
    EXPECT_TRUE(shownPicture);
    EXPECT_EQ(readAll(saveFolder + QStringLiteral("/foto.JPG")), readAll(jpg));
    EXPECT_TRUE(dialogs.texts().contains(QStringLiteral(
        "El archivo seleccionado ya fue descargado. Desea sobreescribirlo en caso Afirmativo se sobreescribira el archivo del equipo de lo contrario no se "
        "realizara ninguna operación.")));
    // The viewer's copy in the work folder is gone once the viewer closes, without waiting for
    // Cerrar.
    EXPECT_FALSE(QFile::exists(form->UserWorkFolder() + QStringLiteral("/1234_NmProg_2_foto.JPG")));

    // Closing removes every listed copy and the list itself, while the stored file in the shared
    // folder is untouched.
    form->Cerrar();
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_FALSE(QFile::exists(form->ListFilePath()));
    EXPECT_EQ(readAll(storedPath), QByteArray("pdf-informe"));

    // A run that never reached its closing (a crash) left a copy and its list: the next start removes
    // the copy; a path outside the user's work folder named there stays.
    const QString outside = localFile(QStringLiteral("ajeno.txt"), "ajeno");
    // The path starts with the work folder as text but climbs out of it through "..". It must
    // survive, so the clean-up has to compare resolved paths and not text prefixes.
    const QString escaping = form->UserWorkFolder() + QStringLiteral("/../escapado.txt");
    {
        QFile f(escaping);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("fuera de la carpeta");
    }
    {
        QFile leftover(copy);
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.write("copia de una corrida anterior");
        QFile list(form->ListFilePath());
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write((copy + QLatin1Char('\n') + outside + QLatin1Char('\n') + escaping + QLatin1Char('\n')).toUtf8());
    }
    auto next = newForm(connection.get());
    // Starting again reads the stale list. It deletes only the copy inside the user's work folder,
    // then leaves the list empty.
    next->Inicializar();
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(escaping));
    EXPECT_TRUE(readAll(next->ListFilePath()).isEmpty());
    next->Cerrar();
}

TEST_P(ArchiFolder, TwoClientsDrawingTheSameNumberNeverShareAFile)
{
    // The first client talks to the server through a hook, while the second uses the test's usual
    // connection to the same database.
    auto hooked = std::make_shared<HookedServer>(newServer());
    FixedConnection first(hooked);
    auto a = newForm(&first);
    auto b = newForm(connection.get());
    a->Inicializar();
    b->Inicializar();
    // Same chosen name: were A's file stored, it would overwrite B's.
    const QString fileB = localFile(QStringLiteral("hoja.pdf"), "de B");
    // A's file has the same name as B's but sits in another folder. Both would get the name
    // 1234_NmProg_1_hoja.pdf, so storing A's file would replace B's bytes.
    const QString otherFolder = QDir(temp.path()).filePath(QStringLiteral("otro"));
    QDir().mkpath(otherFolder);
    const QString pathA = otherFolder + QStringLiteral("/hoja.pdf");
    {
        QFile f(pathA);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("de A");
    }

    // B's whole add runs after A has drawn number 1 but before A's change is applied, so B takes
    // number 1 first.
    hooked->beforeApply = [&] { addFile(*b, fileB); }; // B posts between A's numbering and A's apply
    a->QryGnArchi()->append();
    a->TomarArchivo(pathA);
    const QString error = errorOf([&] { a->QryGnArchi()->post(); });
    EXPECT_TRUE(error.contains(QStringLiteral("Otro usuario cambió al mismo tiempo los archivos de este registro; intente de nuevo."))) << error.toStdString();
    // A's failed post leaves its dataset empty, with no pending change that a later post could
    // send again.
    EXPECT_TRUE(a->QryGnArchi()->isEmpty());
    EXPECT_EQ(a->QryGnArchi()->changeCount(), 0);

    const auto stored = rows(QStringLiteral("SELECT NOM_ARCH, EXT_ARCH FROM GN_ARCHI"));
    ASSERT_EQ(stored.size(), 1);
    // Only B's row and B's bytes exist, and only one file is in the folder: A's file was never
    // written under the shared name.
    EXPECT_EQ(readAll(sharedFolder + u'/' + stored[0][0].toString() + stored[0][1].toString()), QByteArray("de B"));
    EXPECT_EQ(QDir(sharedFolder).entryList(QDir::Files).size(), 1);

    // A tries again and gets the next number.
    a->QryGnArchi()->append();
    a->TomarArchivo(pathA);
    a->QryGnArchi()->post();
    // Retrying draws again and sees B's row, so A gets number 2 and its own file name.
    EXPECT_EQ(text(a->QryGnArchi(), "RMT_ARCH"), QStringLiteral("2"));
    EXPECT_EQ(readAll(sharedFolder + QStringLiteral("/1234_NmProg_2_hoja.pdf")), QByteArray("de A"));
}

TEST_P(ArchiFolder, ButtonShowsFilesGuardsDeletesAndGivesHandlersBack)
{
    ClientDataSet screen;
    screen.fieldDefs().add(QStringLiteral("COD_EMPL"), FieldType::Float);
    screen.fieldDefs().add(QStringLiteral("RMT_REGI"), FieldType::Integer);
    screen.createDataSet();
    // Two screen records of the same employee: record 7 gets a file below, record 8 stays without
    // one.
    screen.appendRecord({1234.0, 7});
    screen.appendRecord({1234.0, 8});
    QStringList calls;
    // The screen's own scroll and delete handlers log their calls, so the test can see the button
    // still runs them and gives them back.
    screen.afterScroll().set([&](DataSet &) { calls << QStringLiteral("scroll"); });
    screen.beforeDelete().set([&](DataSet &) { calls << QStringLiteral("delete"); });
    DataSource source;
    source.setDataSet(&screen);

    auto button = std::make_unique<TAdjPaqam>();
    button->setRemoteServer(connection.get());
    button->setCampoCodEmpl(QStringLiteral("COD_EMPL"));
    button->setCampoSecRegistro(QStringLiteral("RMT_REGI"));
    button->setCodigoEmpresa(1);
    button->setCodigoPrograma(QStringLiteral("nmprog")); // counted without regard to case
    button->setCodigoUsuario(QString::fromLatin1(kUser));
    button->setDataSource(&source);
    // ADJUNA is the glyph for a record with no files. The button is 22×22.
    EXPECT_EQ(button->GlyphName(), QStringLiteral("ADJUNA"));
    EXPECT_EQ(button->size(), QSize(22, 22));

    // A click opens the form for the current record; files added there change the glyph.
    screen.first();
    bool clicked = false;
    button->OnClick().set([&](TAdjPaqam &) { clicked = true; });
    // The click shows the file form as a modal dialog. This answer checks the form was given the
    // current screen row's employee and record, the button's module and the program code as typed,
    // then adds a file through it.
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *form = qobject_cast<TFrmGnArchi *>(d);
        EXPECT_NE(form, nullptr);
        if (!form)
            return int(QDialog::Rejected);
        EXPECT_EQ(form->CodEmpl(), 1234.0);
        EXPECT_EQ(form->RmtRegi(), 7);
        EXPECT_EQ(form->ModuQam(), QStringLiteral("NM"));
        EXPECT_EQ(form->CodProg(), QStringLiteral("nmprog"));
        addFile(*form, localFile(QStringLiteral("acta.pdf"), "acta"));
        return int(QDialog::Accepted);
    });
    button->Click();
    EXPECT_TRUE(clicked);
    // After the dialog closes, the button rechecks the record, and finding a file there switches
    // to ADJUNB. The row stores the program code in upper case.
    EXPECT_EQ(button->GlyphName(), QStringLiteral("ADJUNB"));
    EXPECT_EQ(rows(QStringLiteral("SELECT COD_PROG FROM GN_ARCHI"))[0][0].toString(), QStringLiteral("NMPROG"));

    calls.clear();
    screen.next();
    EXPECT_EQ(button->GlyphName(), QStringLiteral("ADJUNA"));
    screen.first();
    EXPECT_EQ(button->GlyphName(), QStringLiteral("ADJUNB"));
    // Each scroll updates the glyph for the new record and still calls the screen's own handler
    // exactly once.
    EXPECT_EQ(calls, QStringList({QStringLiteral("scroll"), QStringLiteral("scroll")}));

    // The button's guard refuses to delete a screen record that has files, before the screen's
    // handler runs, and the record stays.
    EXPECT_EQ(errorOf([&] { screen.deleteRecord(); }), QStringLiteral("El registro tiene archivos asociados.\rValide por favor."));
    EXPECT_EQ(screen.recordCount(), 2);
    screen.next();
    // Record 8 has no files, so the guard lets the delete through to the screen's own handler.
    screen.deleteRecord(); // no files: the screen's own handler runs
    EXPECT_EQ(screen.recordCount(), 1);
    EXPECT_TRUE(calls.contains(QStringLiteral("delete")));

    // Freed, the button gives the screen its handlers back.
    button.reset();
    calls.clear();
    screen.first();
    EXPECT_EQ(calls, QStringList({QStringLiteral("scroll")}));
    EXPECT_TRUE(screen.beforeDelete().isAssigned());
    EXPECT_EQ(screen.beforeDelete().owner(), nullptr);
    screen.deleteRecord();
    EXPECT_TRUE(calls.contains(QStringLiteral("delete")));
    EXPECT_EQ(screen.recordCount(), 0);
}

TEST_P(ArchiFtp, StoresViewsAndDeletesOnARealServer)
{
    FtpTestServer ftp;
    // The local FTP server must be running. Otherwise its output is shown to explain why the test
    // stopped.
    ASSERT_TRUE(ftp.ready()) << ftp.output().toStdString();
    ASSERT_TRUE(ftp.makeFolder(QStringLiteral("hojas/empleados")));
    // setFtpMode points the company's parameters at this server, so UsaFtp is true after
    // Inicializar.
    setFtpMode(ftp);
    RecordingShell shellSpy;
    auto form = newForm(connection.get());
    form->Inicializar();
    EXPECT_TRUE(form->UsaFtp());
    SClientDataSet *ds = form->QryGnArchi();

    addFile(*form, localFile(QStringLiteral("hoja de vida.pdf"), "pdf por ftp"));
    addFile(*form, localFile(QStringLiteral("carta.doc"), "doc por ftp"));
    // The files go into the server's hojas/empleados folder under the same numbered names used in
    // the shared folder.
    const QString remote = ftp.path(QStringLiteral("hojas/empleados/"));
    EXPECT_EQ(readAll(remote + QStringLiteral("1234_NmProg_1_hoja_de_vida.pdf")), QByteArray("pdf por ftp"));
    EXPECT_EQ(readAll(remote + QStringLiteral("1234_NmProg_2_carta.doc")), QByteArray("doc por ftp"));

    // Downloads replace a local copy and are all removed, with the list, at closing.
    ds->first();
    // A stale 100-byte file with the copy's name is already in the work folder. Viewing must
    // replace it with the server's bytes rather than open it.
    const QString localCopy = form->UserWorkFolder() + QStringLiteral("/1234_NmProg_1_hoja_de_vida.pdf");
    QFile stale(localCopy);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(100, 'z'));
    stale.close();
    form->Visualizar();
    ds->next();
    form->Visualizar();
    ASSERT_EQ(shellSpy.contents.size(), 2);
    EXPECT_EQ(shellSpy.contents[0], QByteArray("pdf por ftp"));
    EXPECT_EQ(shellSpy.contents[1], QByteArray("doc por ftp"));

    // A picture is downloaded for the viewer, saved from the server over a local file only when the
    // user agrees, and its download removed after viewing.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString jpg = QDir(temp.path()).filePath(QStringLiteral("retrato.jpg"));
    ASSERT_TRUE(picture.save(jpg, "JPG"));
    // The new picture is the third file, so its stored name has number 3.
    ds->last();
    addFile(*form, jpg);
    const QString saveFolder = QDir(temp.path()).filePath(QStringLiteral("guardadas"));
    QDir().mkpath(saveFolder);
    {
        QFile old(saveFolder + QStringLiteral("/retrato.jpg"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("viejo");
    }
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *viewer = qobject_cast<TFrmPuImage *>(d);
        if (!viewer)
            return int(QDialog::Rejected);
        // As with the shared folder, No keeps the old file and Yes writes the picture from the
        // server over it. The picker only sets the folder, so the viewer supplies the name.
        for (DialogResult answer : {DialogResult::No, DialogResult::Yes}) {
            dialogs.modalHandlers.push_back([&](QDialog *picker) {
                static_cast<QFileDialog *>(picker)->setDirectory(saveFolder);
                return int(QDialog::Accepted);
            });
            dialogs.answers = {answer};
            viewer->Guardar();
            EXPECT_EQ(readAll(saveFolder + QStringLiteral("/retrato.jpg")) == QByteArray("viejo"), answer == DialogResult::No);
        }
        return int(QDialog::Accepted);
    });
    form->Visualizar();
    EXPECT_EQ(readAll(saveFolder + QStringLiteral("/retrato.jpg")), readAll(jpg));
    // The download made for the viewer is removed once viewing ends.
    EXPECT_FALSE(QFile::exists(form->UserWorkFolder() + QStringLiteral("/1234_NmProg_3_retrato.jpg")));
    dialogs.answers = {DialogResult::Yes};
    ds->deleteRecord();
    // Deleting with Yes removes the row and its file on the server.
    EXPECT_FALSE(QFile::exists(remote + QStringLiteral("1234_NmProg_3_retrato.jpg")));
    // Move to the second row, whose file is about to vanish from the server.
    ds->first();
    ds->next();

    // The file of a row went missing on the server: the user is asked; No keeps the row.
    QFile::remove(remote + QStringLiteral("1234_NmProg_2_carta.doc"));
    // Answers are taken in the order asked. The first confirms the delete, and the second answers
    // the missing-file question. No there ends the delete with an error and keeps the row.
    dialogs.answers = {DialogResult::Yes, DialogResult::No};
    EXPECT_EQ(errorOf([&] { ds->deleteRecord(); }), QStringLiteral("Archivo no encontrado en el FTP."));
    EXPECT_TRUE(dialogs.texts().contains(QStringLiteral("No se Encontró el Archivo en el FTP.\r¿Desea Eliminar el Registro?")));
    EXPECT_EQ(ds->recordCount(), 2);
    // Yes to both removes the row even though its file is gone from the server.
    dialogs.answers = {DialogResult::Yes, DialogResult::Yes};
    ds->deleteRecord();
    EXPECT_EQ(ds->recordCount(), 1);

    // A refused log-in fails the post with the connection message and removes the new row again.
    setFtpMode(ftp, QStringLiteral("otra-clave"));
    // The form keeps the FTP parameters it read in this query. Reopening it makes the wrong
    // password take effect.
    form->QryGnPaqam()->close();
    form->QryGnPaqam()->open();
    const QString error = errorOf([&] { addFile(*form, localFile(QStringLiteral("tarde.pdf"), "x")); });
    // The message names only the host, never the password that was refused.
    EXPECT_EQ(error, QStringLiteral("No se ha podido conectar con el servidor 127.0.0.1"));
    EXPECT_FALSE(error.contains(QStringLiteral("otra-clave")));
    EXPECT_EQ(ds->recordCount(), 1);
    // The failed post leaves one row in the dataset and in the database: the new row is taken out
    // again, not left pending.
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM GN_ARCHI"))[0][0].toInt(), 1);
    // An edited row whose new file cannot be stored keeps its earlier values.
    ds->first();
    // An edit with a new file that cannot be uploaded goes back to browsing, with the earlier
    // names in the row and in the database and no chosen file left.
    ds->edit();
    form->TomarArchivo(localFile(QStringLiteral("nueva version.pdf"), "nueva"));
    EXPECT_EQ(errorOf([&] { ds->post(); }), QStringLiteral("No se ha podido conectar con el servidor 127.0.0.1"));
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    EXPECT_EQ(text(ds, "NOM_PRAR"), QStringLiteral("hoja de vida"));
    EXPECT_EQ(text(ds, "NOM_ARCH"), QStringLiteral("1234_NmProg_1_hoja_de_vida"));
    const auto kept = rows(QStringLiteral("SELECT NOM_PRAR, NOM_ARCH FROM GN_ARCHI"));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0][0].toString(), QStringLiteral("hoja de vida"));
    EXPECT_EQ(kept[0][1].toString(), QStringLiteral("1234_NmProg_1_hoja_de_vida"));
    EXPECT_TRUE(form->ArchivoElegido().isEmpty());

    form->Cerrar();
    // Closing removes every download from this run, the replaced stale copy included, and the
    // list. The stored file on the server stays.
    EXPECT_FALSE(QFile::exists(localCopy));
    EXPECT_FALSE(QFile::exists(form->UserWorkFolder() + QStringLiteral("/1234_NmProg_2_carta.doc")));
    EXPECT_FALSE(QFile::exists(form->ListFilePath()));
    EXPECT_TRUE(QFile::exists(remote + QStringLiteral("1234_NmProg_1_hoja_de_vida.pdf")));
}

// A new version with the stored name goes up under a name of its own: a disk that fills up part-way
// ("426 ... transfer aborted") leaves the old version and the row as they were.
TEST_P(ArchiFtp, ANewVersionThatFailsPartWayLeavesTheOldOne)
{
    // The server is given 64 KiB to store, so an upload of 200 KiB stops part-way.
    FtpTestServer ftp(64 * 1024);
    ASSERT_TRUE(ftp.ready()) << ftp.output().toStdString();
    ASSERT_TRUE(ftp.makeFolder(QStringLiteral("hojas/empleados")));
    setFtpMode(ftp);
    auto form = newForm(connection.get());
    form->Inicializar();
    SClientDataSet *ds = form->QryGnArchi();
    addFile(*form, localFile(QStringLiteral("hoja de vida.pdf"), "version anterior"));
    const QString folder = ftp.path(QStringLiteral("hojas/empleados"));
    const QString stored = folder + QStringLiteral("/1234_NmProg_1_hoja_de_vida.pdf");
    ASSERT_EQ(readAll(stored), QByteArray("version anterior"));

    // Each new version sits in its own folder under the original name, "hoja de vida.pdf", so the
    // stored name does not change. The file is written and closed before the lambda returns its
    // path.
    const auto newVersion = [&](const char *sub, const QByteArray &content) {
        const QString dir = QDir(temp.path()).filePath(QString::fromLatin1(sub));
        QDir().mkpath(dir);
        QFile f(dir + QStringLiteral("/hoja de vida.pdf"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    };
    ds->edit();
    form->TomarArchivo(newVersion("grande", QByteArray(200 * 1024, 'n')));
    // The failed upload leaves the old bytes and no partial file in the folder. The row still has
    // its old NOM_ARCH, and the dataset is back to browsing.
    EXPECT_NE(errorOf([&] { ds->post(); }), QStringLiteral("<no error>"));
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    EXPECT_EQ(readAll(stored), QByteArray("version anterior"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("1234_NmProg_1_hoja_de_vida.pdf")});
    EXPECT_EQ(rows(QStringLiteral("SELECT NOM_ARCH FROM GN_ARCHI")).at(0).at(0).toString().trimmed(), QStringLiteral("1234_NmProg_1_hoja_de_vida"));

    ds->edit();
    form->TomarArchivo(newVersion("pequena", "version nueva"));
    // A version that fits replaces the stored bytes under the same name, and again only one file
    // remains.
    ds->post();
    EXPECT_EQ(readAll(stored), QByteArray("version nueva"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
    form->Cerrar();
}

// A chosen name with accents that would pass the 255 bytes a stored name may take is cut by bytes, a
// letter kept whole with its accent; it stores and is replaced, on FTP and in the shared folder.
TEST_P(ArchiFtp, ALongAccentedNameIsCutByBytesAndStoresAndIsReplaced)
{
    // ñ (U+00F1) takes 2 bytes in UTF-8. The 'n' plus combining tilde (U+0303) takes 1 + 2 = 3.
    const QString tilde = QStringLiteral("n\u0303"); // a letter and its combining accent: 3 bytes
    // The chosen name is 80 × 2 + 26 × 3 = 238 bytes. Adding the 14-byte prefix "1234_NmProg_1_"
    // and ".pdf" gives 256, one over 255.
    const QString chosen = QString(80, QChar(0x00F1)) + tilde.repeated(26);
    // Dropping the last pair gives 14 + 160 + 75 + 4 = 253. Keeping its 'n' alone would fit in
    // 254, but the whole pair is dropped, so no letter loses its accent.
    const QString expected = QStringLiteral("1234_NmProg_1_") + QString(80, QChar(0x00F1)) + tilde.repeated(25);
    ASSERT_EQ((expected + QStringLiteral(".pdf")).toUtf8().size(), 253);
    FtpTestServer ftp;
    ASSERT_TRUE(ftp.ready()) << ftp.output().toStdString();
    ASSERT_TRUE(ftp.makeFolder(QStringLiteral("hojas/empleados")));
    for (bool onFtp : {true, false}) {
        SCOPED_TRACE(onFtp ? "FTP" : "shared folder");
        // Emptying the table makes each mode start again at number 1, so both expect the same
        // stored name.
        run(QStringLiteral("DELETE FROM GN_ARCHI"));
        if (onFtp)
            setFtpMode(ftp);
        else
            setFolderMode(0);
        const QString stored = (onFtp ? ftp.path(QStringLiteral("hojas/empleados")) : sharedFolder) + u'/' + expected + QStringLiteral(".pdf");
        auto form = newForm(connection.get());
        form->Inicializar();
        SClientDataSet *ds = form->QryGnArchi();
        addFile(*form, localFile(chosen + QStringLiteral(".pdf"), "primera"));
        EXPECT_EQ(text(ds, "NOM_ARCH"), expected);
        EXPECT_EQ(readAll(stored), QByteArray("primera"));
        ds->edit();
        form->TomarArchivo(localFile(chosen + QStringLiteral(".pdf"), "segunda"));
        ds->post();
        EXPECT_EQ(readAll(stored), QByteArray("segunda"));
        // After the replace, the folder holds only the stored file, hidden files included, so no
        // upload under a temporary name is left behind.
        EXPECT_EQ(QDir(QFileInfo(stored).path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(stored).fileName()});
        form->Cerrar();
    }
}

// Both suites run once against SQLite and once against PostgreSQL, and archiEngineName names each
// run after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, ArchiFolder, ::testing::Values(server::Engine::Sqlite, server::Engine::Postgres), archiEngineName);
INSTANTIATE_TEST_SUITE_P(Engines, ArchiFtp, ::testing::Values(server::Engine::Sqlite, server::Engine::Postgres), archiEngineName);
