// brisel-paises-checks: the countries screen of examples/module in the shapes a module program takes
// on the installed package, with no error handler of its own and no BRISEL_LIBRARY_DIR.
//   --exit    the database in a static, a log-in, and a return from main() without unregistering
//   --early   the database in main(), a refused log-in, and examples/module's early return
//   --errors  a few errors of the ancestor's actions, each of which must reach the user through the
//             dialog service (recorded here; the program shows them no other way)
// Prints what it saw and exits 0 when it saw what it should.
#include "PaisesScreen.h"

#include "ancestors/framework/session/LaunchValues.h"
#include "components/data/SClientDataSet.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/core/ConsoleText.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ProductFolders.h"
#include "platform/core/RegistryStore.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// As the program kept it: destroyed after main() has returned and the application is gone.
std::shared_ptr<brisel::server::ServerDatabase> gDatabase;

// Records what the program's users would have read; answers Yes/Ok.
class RecordedDialogs : public brisel::DialogService {
public:
    QStringList texts;
    brisel::DialogResult messageBox(const QString &text, const QString &caption, unsigned flags) override
    {
        texts << caption + QStringLiteral(" | ") + text;
        return (flags & 0xF) == brisel::MB_YESNO || (flags & 0xF) == brisel::MB_YESNOCANCEL ? brisel::DialogResult::Yes
                                                                                          : brisel::DialogResult::Ok;
    }
    brisel::DialogResult messageDlg(const QString &text, brisel::DialogType, brisel::DialogButtons buttons) override
    {
        texts << text;
        return (buttons & brisel::BtnYes) ? brisel::DialogResult::Yes : brisel::DialogResult::Ok;
    }
    void showMessage(const QString &text) override { texts << text; }
    int execModal(QDialog *dialog) override
    {
        texts << QStringLiteral("(ventana) ") + dialog->objectName();
        if (onModal)
            onModal(dialog);
        return QDialog::Rejected;
    }
    std::function<void(QDialog *)> onModal; ///< what the user does in the next window
    bool inputQuery(const QString &, const QString &, QString &) override { return false; }
};

void launch(const QString &password)
{
    brisel::session::LaunchValues values;
    values.user = QStringLiteral("DEMO");
    values.password = password;
    values.rights = QStringLiteral("1CSSSSSSSSS");
    values.program = QStringLiteral("GNPAISES");
    values.clientVersion = QStringLiteral("1.0.0");
    brisel::session::setLaunchValues(values);
}

void keepFilesIn(const QString &root)
{
    QDir dir(root);
    dir.mkpath(QStringLiteral("Version"));
    dir.mkpath(QStringLiteral("Consultas"));
    brisel::setVersionFolder(dir.filePath(QStringLiteral("Version")) + QLatin1Char('/'));
    brisel::setConsultasFolder(dir.filePath(QStringLiteral("Consultas")) + QLatin1Char('/'));
    brisel::RegistryStore::setStoreFile(dir.filePath(QStringLiteral("registry.ini")));
}

std::shared_ptr<brisel::server::ServerDatabase> openDatabase(const QString &root)
{
    auto db = brisel::server::ServerDatabase::open(QDir(root).filePath(QStringLiteral("paises.db")));
    db->createSchema();
    db->seed(QStringLiteral("DEMO"), QStringLiteral("demo"));
    return db;
}

// Whether one of the texts shown holds every part.
bool shown(const RecordedDialogs &dialogs, const QStringList &parts)
{
    for (const QString &t : dialogs.texts) {
        bool all = true;
        for (const QString &p : parts)
            all = all && t.contains(p);
        if (all)
            return true;
    }
    return false;
}

int runErrors(PaisesScreen &screen, RecordedDialogs &dialogs, bool libraryMissing)
{
    int failures = 0;
    const auto expect = [&](const char *what, const QStringList &parts) {
        QStringList wanted = parts;
        if (libraryMissing)
            wanted << QStringLiteral("No se ha sido posible cargar la librería de Errores: BSvError.dll.");
        const bool ok = shown(dialogs, wanted);
        std::printf("%s: %s\n", what, ok ? "mostrado" : "NO MOSTRADO");
        if (!ok) {
            for (const QString &t : std::as_const(dialogs.texts))
                std::printf("  visto: %s\n", qPrintable(t));
            ++failures;
        }
        dialogs.texts.clear();
    };

    // The audit-date filter with the end before the start.
    screen.SpFiltroFecha->click();
    screen.EdtFecIfil->setText(QDate(2024, 1, 11).toString(QStringLiteral("dd/MM/yyyy")));
    screen.EdtFecFfil->setText(QDate(2024, 1, 10).toString(QStringLiteral("dd/MM/yyyy")));
    screen.SpFecFiltr->click();
    expect("filtro de fechas de auditoría",
           {QStringLiteral("Fechas de Auditoria inconsistentes: La fecha inicial no puede ser mayor a la final")});

    // A group delete of one country, then the text export of the closed selection.
    {
        QSqlDatabase c = gDatabase->openConnection();
        QSqlQuery(c).exec(QStringLiteral("INSERT INTO GN_PAISE (COD_PAIS, NOM_PAIS, ABR_PAIS) VALUES (901, 'PRUEBA', 'PR')"));
        brisel::server::ServerDatabase::closeConnection(c);
    }
    SClientDataSet *paises = screen.dataSet();
    paises->close();
    paises->setCommandText(QStringLiteral("SELECT T.COD_PAIS, T.NOM_PAIS, T.ABR_PAIS FROM GN_PAISE T WHERE T.COD_PAIS = 901"));
    paises->open();
    screen.LogGeneral1->trigger();
    dialogs.texts.clear();
    screen.Texto1->trigger();
    expect("exportar tras el borrado en grupo", {QStringLiteral("No ha seleccionado registros para Exportar.")});

    // The merge edit: a definition of the program, renamed to a data file outside its folder.
    {
        QSqlDatabase c = gDatabase->openConnection();
        QSqlQuery q(c);
        q.prepare(QStringLiteral("INSERT INTO GN_CWORD (FOR_CWOR, RMT_CWOR, NOM_CWOR, RUT_PLAN, RUT_DATA, CAM_GENE) VALUES (?, 1, ?, ?, ?, ?)"));
        const QString folder = QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/');
        for (const QString &v : {QStringLiteral("GNPAISES"), QStringLiteral("Cartas"), folder + QStringLiteral("CW_Plan01_FrmGnPaises.docx"),
                                 folder + QStringLiteral("CW_Data01_FrmGnPaises.txt"), QStringLiteral("NOM_PAIS")})
            q.addBindValue(v);
        q.exec();
        q.finish();
        brisel::server::ServerDatabase::closeConnection(c);
    }
    QAction *editMerge = nullptr;
    for (QMenu *menu : screen.findChildren<QMenu *>()) {
        if (menu->title() != QStringLiteral("Combinación con &Word"))
            continue;
        for (QAction *a : menu->actions())
            if (a->text() == QStringLiteral("E&ditar"))
                editMerge = a;
    }
    if (editMerge) {
        dialogs.onModal = [](QDialog *d) {
            auto *list = d->findChild<QListWidget *>(QStringLiteral("BLC"));
            auto *datos = d->findChild<QLineEdit *>(QStringLiteral("EdtFileDatos"));
            auto *aceptar = d->findChild<QPushButton *>(QStringLiteral("BitBtnAceptar"));
            if (!list || !datos || !aceptar || list->count() == 0)
                return;
            list->setCurrentRow(0);
            list->item(0)->setSelected(true);
            datos->setText(QStringLiteral("../fuera.txt"));
            aceptar->click();
        };
        editMerge->trigger();
        dialogs.onModal = nullptr;
    }
    expect("editar la combinación con ../fuera.txt", {QStringLiteral("Nombre Archivo de Datos Inválido.")});

    if (!libraryMissing) {
        // The mail button of a stand-in library says it cannot do the job.
        screen.selectAll();
        dialogs.texts.clear();
        screen.SpdBttnCorreo->click();
        expect("correo electrónico", {QStringLiteral("Correo Electrónico"), QStringLiteral("no está disponible")});
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTemporaryDir scratch;
    keepFilesIn(scratch.path());

    if (args.contains(QStringLiteral("--early"))) {
        // examples/module's own shape: the database in main(), registered, and a return on a start
        // that failed, with everything still registered.
        std::shared_ptr<brisel::server::ServerDatabase> db = openDatabase(scratch.path());
        brisel::server::registerEmbeddedServer(db);
        launch(QStringLiteral("otra clave"));
        RecordedDialogs dialogs;
        brisel::setDialogService(std::shared_ptr<brisel::DialogService>(&dialogs, [](brisel::DialogService *) {}));
        PaisesScreen screen;
        screen.show();
        brisel::setDialogService(nullptr);
        if (!screen.sessionStarted()) {
            std::printf("sesión rechazada\n");
            return 0;
        }
        std::printf("la sesión no debía iniciarse\n");
        return 1;
    }

    gDatabase = openDatabase(scratch.path());
    brisel::server::registerEmbeddedServer(gDatabase);
    launch(QStringLiteral("demo"));

    auto dialogs = std::make_shared<RecordedDialogs>();
    brisel::setDialogService(dialogs);
    PaisesScreen screen;
    screen.show();
    if (!screen.sessionStarted()) {
        brisel::printError(QStringLiteral("No se inició la sesión."));
        for (const QString &t : std::as_const(dialogs->texts))
            brisel::printError(t);
        return 1;
    }
    screen.selectAll();
    std::printf("Países: %d\n", screen.dataSet()->recordCount());

    if (args.contains(QStringLiteral("--errors")))
        return runErrors(screen, *dialogs, args.contains(QStringLiteral("--library-missing")));
    // --exit: back from main() with the server registered, the session open and the database in a static.
    return 0;
}
