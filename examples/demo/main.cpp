// brisel-demo: the sample module program. Starts the embedded application server on an SQLite file in
// the user's data folder (created and filled on first run), or reaches a brisel-appserver over TCP,
// hands the launch values to the employees screen as the suite's menu program would, and shows it.
#include "DemoData.h"
#include "DemoScreen.h"
#include "UnattendedDialogs.h"

#include "lib/EmbeddedServer.h"
#include "platform/core/CommandLineHelp.h"
#include "platform/core/ConsoleText.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ProductFolders.h"
#include "platform/core/QtTranslation.h"
#include "platform/core/RegistryStore.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    // A screenshot, the help and the version need no display.
    bool screenshot = false;
    bool textOnly = false;
    for (int i = 1; i < argc; ++i) {
        screenshot = screenshot || std::strcmp(argv[i], "--screenshot") == 0 || std::strncmp(argv[i], "--screenshot=", 13) == 0;
        for (const char *option : {"-h", "--help", "-?", "--help-all", "-v", "--version"})
            textOnly = textOnly || std::strcmp(argv[i], option) == 0;
    }
    if (textOnly || (screenshot && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Brisel"));
    QApplication::setApplicationName(QStringLiteral("brisel-demo"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    // Qt's own texts (the help below, file dialogs, message-box buttons) in Spanish, as the screen's.
    brisel::loadQtTranslation();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Programa de demostración de Brisel: la hoja de vida de empleados sobre el servidor de aplicaciones embebido.\n"
        "La clave del usuario DEMO se toma de BRISEL_DEMO_PASSWORD (\"demo\" si no está)."));
    const QCommandLineOption shotOption(QStringLiteral("screenshot"), QStringLiteral("Muestra la pantalla sin ventana, la guarda en un PNG y termina."),
                                        QStringLiteral("archivo"));
    const QCommandLineOption dataOption(QStringLiteral("data-dir"),
                                        QStringLiteral("Carpeta de los datos de la demostración (la base, textos.ini, consultas y registro)."),
                                        QStringLiteral("carpeta"));
    const QCommandLineOption serverOption(QStringLiteral("server"),
                                          QStringLiteral("Servidor de aplicaciones brisel-appserver (equipo[:puerto]) en lugar del embebido."),
                                          QStringLiteral("equipo[:puerto]"));
    // the help in Spanish too: the parser's own is English whatever translation is loaded
    brisel::cli::process(parser, {shotOption, dataOption, serverOption});

    QString dataDir = parser.value(dataOption);
    if (dataDir.isEmpty()) {
        dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    } else {
        // Everything the program keeps goes under the chosen folder.
        dataDir = QDir(dataDir).absolutePath();
        QDir root(dataDir);
        for (const char *sub : {"Version", "Consultas", "config"})
            root.mkpath(QString::fromLatin1(sub));
        brisel::setVersionFolder(root.filePath(QStringLiteral("Version")) + QLatin1Char('/'));
        brisel::setConsultasFolder(root.filePath(QStringLiteral("Consultas")) + QLatin1Char('/'));
        brisel::RegistryStore::setStoreFile(root.filePath(QStringLiteral("config/registry.ini")));
    }

    // Nobody answers the boxes of an unattended run: they go to standard error with their default answer.
    if (screenshot)
        brisel::setDialogService(std::make_shared<demo::UnattendedDialogs>());

    std::shared_ptr<brisel::server::ServerDatabase> db;
    DemoScreen screen;
    bool failed = false;
    try {
        const QString server = parser.value(serverOption).trimmed();
        if (server.isEmpty())
            db = demo::openDemoDatabase(dataDir);
        screen.start(demo::demoUser(), demo::demoPassword(), 1, server);
    } catch (const brisel::Abort &) {
        // The start has told the user why (a blocked user, a refused right) and asked to end.
        failed = true;
    } catch (const brisel::Exception &e) {
        failed = true;
        brisel::printError(e.message());
        if (!screenshot)
            brisel::MessageBox(e.message(), QStringLiteral("Brisel"), brisel::MB_OK | brisel::MB_ICONERROR);
    }
    const bool started = screen.sessionStarted();
    if (failed && !screenshot)
        return 1;

    // A start refused without an error (a user without companies) leaves the screen open with help and
    // closing only; a screenshot shows the screen as it stands and says the start was refused.
    screen.show();
    if (screenshot) {
        const QString file = parser.value(shotOption);
        QTimer::singleShot(0, &app, [&] {
            QApplication::processEvents();
            const bool saved = screen.grab().save(file, "PNG");
            if (!saved)
                std::fprintf(stderr, "No se pudo escribir %s\n", qPrintable(file));
            QApplication::exit(saved && started ? 0 : 1);
        });
    }
    const int code = QApplication::exec();
    brisel::server::unregisterEmbeddedServer();
    return code;
}
