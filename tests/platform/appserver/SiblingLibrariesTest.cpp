// The sibling libraries' table: each library present, missing, or present without its entry.
#include "platform/appserver/SiblingLibraries.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ProductFolders.h"
#include "support/Support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>

using namespace brisel;

namespace {

// Present copies the built library of that name into the library folder, WithoutEntries copies an
// empty library under that name, and Missing copies nothing.
enum class Presence { Present, Missing, WithoutEntries };

// A library folder holding the stand-in, a library without entries under its name, or nothing.
class SiblingWorld {
public:
    // Points the log variable at a file in a fresh temporary folder and XDG_RUNTIME_DIR at a new
    // folder open to its owner only. The earlier runtime value is kept so it can be put back.
    SiblingWorld()
    {
        QDir().mkpath(libraryFolder());
        m_log = m_dir.filePath(QStringLiteral("calls.log"));
        qputenv("BRISEL_SIBLING_LOG", m_log.toLocal8Bit());
        m_runtime = m_dir.filePath(QStringLiteral("runtime"));
        QDir().mkpath(m_runtime);
        QFile::setPermissions(m_runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.toLocal8Bit());
    }
    ~SiblingWorld()
    {
        qunsetenv("BRISEL_SIBLING_LOG");
        // An earlier value that was set but empty cannot be told apart from an unset one here, so
        // it ends unset.
        if (m_oldRuntime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    }

    static QString builtLibrary(const QString &fileName)
    {
        // Built libraries sit in a lib folder next to the test program's folder.
        return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib")).absoluteFilePath(fileName);
    }

    // A failed ASSERT returns only from provide, not from the test. QFile::copy does not
    // overwrite, so each name can be provided only once per world.
    void provide(const QString &name, Presence presence) const
    {
        if (presence == Presence::Missing)
            return;
        const QString source = builtLibrary(presence == Presence::Present ? QStringLiteral("lib") + name + QStringLiteral(".so")
                                                                          : QStringLiteral("libBriselSiblingEmpty.so"));
        ASSERT_TRUE(QFile::exists(source)) << source.toStdString();
        ASSERT_TRUE(QFile::copy(source, QDir(libraryFolder()).absoluteFilePath(QStringLiteral("lib") + name + QStringLiteral(".so"))));
    }

    QStringList calls() const
    {
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // There is one log line per call, and blank lines are dropped. When no file exists nothing
        // was called, which gives an empty list.
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString runtime() const { return m_runtime; }

    /// What the stand-ins showed through the program's dialogs.
    test::ScriptedDialogs dialogs;

private:
    test::TempProductFolder m_folders;
    QTemporaryDir m_dir;
    QString m_log, m_runtime;
    QByteArray m_oldRuntime;
};

bool loadedNow(const QString &path)
{
    // With RTLD_NOLOAD, dlopen returns a handle only when the library is already loaded and never
    // loads it. That handle still raises the library's reference count, so dlclose is needed to
    // leave the count as it was.
    void *h = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
    if (h)
        dlclose(h);
    return h != nullptr;
}

// One entry per library: how to call it, the line it logs, the message raised when it is missing,
// and whether it stays loaded afterwards.
struct LibraryCase {
    const char *name;
    std::function<void(SiblingLibrary &)> call;
    const char *logged;         ///< the stand-in's log line for the call
    const char *missingMessage; ///< raised when the library is missing; nullptr: silent
    bool kept;                  ///< stays loaded after the call
};

std::vector<LibraryCase> libraryCases()
{
    // The address of this int is passed as an opaque query pointer. Because it is static, it
    // outlives the returned list, and the lambdas reach it without capturing anything.
    static int query = 0;
    return {
        {"BSvError", [](SiblingLibrary &l) { DatabaseError e(QStringLiteral("sin conexión")); SiblingLibraries::showError(l, 7, QStringLiteral("Empleados"), QStringLiteral("D"), &e); },
         "PGnMostrarError|Empleados|D|0|EDatabaseError|sin conexión", "No se ha sido posible cargar la librería de Errores: BSvError.dll.", true},
        {"BSvCorreo", [](SiblingLibrary &l) { SiblingLibraries::generateMail(l, 1, &query, QStringLiteral("NMEMPLE"), QStringLiteral("DEMO"), QStringLiteral("secreta"), QStringLiteral("SELECT 1")); },
         "FGenerarCorreo|servidor|NMEMPLE|DEMO|clave|SELECT 1", "No se ha sido posible cargar la librería de Correos: BSvCorreo.dll.", true},
        {"BSvManRepo", [](SiblingLibrary &l) { SiblingLibraries::showReportManager(l); },
         "MostrarPantalla", "No se ha sido posible cargar la librería de Reportes: BSvManRepo.dll.", true},
        {"BSvrGrafica", [](SiblingLibrary &l) { SiblingLibraries::openDynamicChart(l, 1, &query, 3, QStringLiteral("NMEMPLE"), &query); },
         "FAbrirGraficaDinamica|3|NMEMPLE|consulta", "No se ha sido posible cargar la librería Gráficos: BSvrGrafica.dll.", true},
        {"BSvNota", [](SiblingLibrary &) { SiblingLibraries::printNote(1, &query, QStringLiteral("DEMO"), QStringLiteral("FrmEmple"), QStringLiteral("COD_EMPL"), QStringLiteral("42"), QStringLiteral("QryEmple"), QStringLiteral("SELECT *")); },
         "PImprimirNota|servidor|DEMO|FrmEmple|COD_EMPL|42|QryEmple|SELECT *", nullptr, false},
        {"BSvGnFunci", [](SiblingLibrary &) { SiblingLibraries::unpack("xyz"); },
         "FstGn_Desempaquetar", "No fue posible encontrar la librería de funciones generales de Brisel HCM.", true},
        {"bsvsrlocal", [](SiblingLibrary &l) { SiblingLibraries::updateLocalProgram(l, QStringLiteral("C:/Brisel/NMEMPLE.exe"), QStringLiteral("NMEMPLE"), QStringLiteral("1.0")); },
         "actprogserv|C:/Brisel/NMEMPLE.exe|NMEMPLE|1.0", nullptr, true},
    };
}

} // namespace

TEST(SiblingLibraries, EachLibraryPresentMissingOrWithoutEntry)
{
    // Every library is tried in all three states, each in a fresh world, so one try's log and
    // environment never reach the next.
    for (const LibraryCase &c : libraryCases()) {
        const QString name = QString::fromLatin1(c.name);
        for (Presence presence : {Presence::Present, Presence::Missing, Presence::WithoutEntries}) {
            SCOPED_TRACE(std::string(c.name) + (presence == Presence::Present ? " present" : presence == Presence::Missing ? " missing" : " without entries"));
            SiblingWorld world;
            world.provide(name, presence);
            SiblingLibrary kept(name);
            // Only a missing library that has a message must raise, and with exactly that text. A
            // missing one whose message is nullptr, and a library without entries, must both
            // return without raising.
            if (presence == Presence::Missing && c.missingMessage) {
                try {
                    c.call(kept);
                    ADD_FAILURE() << "no exception";
                } catch (const Exception &e) {
                    EXPECT_EQ(e.message(), QString::fromUtf8(c.missingMessage));
                }
            } else {
                EXPECT_NO_THROW(c.call(kept));
            }
            // When the library is present, there must be exactly the one expected log line, and
            // the library must stay loaded or not as the case says. BSvNota is the case expected
            // to be unloaded after its call, and its call does not take the SiblingLibrary object.
            // In the other states nothing may be logged.
            if (presence == Presence::Present) {
                EXPECT_EQ(world.calls(), QStringList{QString::fromUtf8(c.logged)});
                EXPECT_EQ(loadedNow(kept.filePath()), c.kept);
            } else {
                EXPECT_TRUE(world.calls().isEmpty());
            }
        }
    }
}

TEST(SiblingLibraries, GeneralFunctionsGiveTheirResultOrTheTextUnchanged)
{
    SiblingWorld world;
    world.provide(QStringLiteral("BSvGnFunci"), Presence::Present);
    // With the library present, unpack and decipherKey must give that library's results.
    EXPECT_EQ(SiblingLibraries::unpack("`cba"), QByteArray("abc`"));
    EXPECT_EQ(SiblingLibraries::decipherKey("bcd"), QByteArray("abc"));
    // Longer than the first buffer: the result is not cut.
    const QByteArray longText(1000, 'b');
    // 1000 bytes in must give 1000 bytes out.
    EXPECT_EQ(SiblingLibraries::decipherKey(longText), QByteArray(1000, 'a'));

    // Both worlds are alive at once, and the second overrides the environment variables while it
    // lives. Locals are destroyed in reverse order, so it puts back the first world's values
    // before the first world restores the originals.
    SiblingWorld empty;
    empty.provide(QStringLiteral("BSvGnFunci"), Presence::WithoutEntries);
    // With a library that has no entries, unpack hands its input back unchanged.
    EXPECT_EQ(SiblingLibraries::unpack("`cba"), QByteArray("`cba"));
}

TEST(SiblingLibraries, LaunchTokenIsConsumedAndKeptPrivate)
{
    {
        SiblingWorld world;
        world.provide(QStringLiteral("BSvParams"), Presence::Present);
        // No token is there before any marker has been left.
        EXPECT_EQ(SiblingLibraries::takeLaunchToken(), QString());
        SiblingLibraries::leaveLinkMarker(SiblingLibraries::linkMarker());
        const QString file = world.runtime() + QStringLiteral("/brisel/launch-token");
        ASSERT_TRUE(QFile::exists(file));
        // The token file must grant no read or write permission to group or others.
        EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther), QFileDevice::Permissions());
        // Taking the token yields the marker left earlier, only once: a second take finds nothing,
        // and the file is gone.
        EXPECT_EQ(SiblingLibraries::takeLaunchToken(), SiblingLibraries::linkMarker());
        EXPECT_EQ(SiblingLibraries::takeLaunchToken(), QString());
        EXPECT_FALSE(QFile::exists(file));
    }
    {
        SiblingWorld world; // missing: no token, no message for the forms; the links raise
        EXPECT_EQ(SiblingLibraries::takeLaunchToken(), QString());
        try {
            SiblingLibraries::leaveLinkMarker(SiblingLibraries::linkMarker());
            ADD_FAILURE() << "no exception";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QStringLiteral("No ha sido posible encontrar la librería de parámetros Brisel Selvane: BSvParams.dll\r"
                                                  "Verifique con el administrador del sistema por favor."));
        }
    }
    {
        SiblingWorld world;
        world.provide(QStringLiteral("BSvParams"), Presence::WithoutEntries);
        EXPECT_EQ(SiblingLibraries::takeLaunchToken(), QString());
        // A library without entries neither hands out a token nor raises when a marker is left.
        EXPECT_NO_THROW(SiblingLibraries::leaveLinkMarker(SiblingLibraries::linkMarker()));
    }
}

// The stand-ins show through the program's own dialog service: the error with its details, and the
// libraries that cannot do the job say so. A library that cannot be loaded names itself, and the
// error it was to show is still shown.
TEST(SiblingLibraries, StandInsShowThroughTheProgramsDialogs)
{
    {
        // With the error library present, showError must show one box with the given caption and
        // the error icon. Its text must be the message followed by a blank line, and must also
        // contain "Base de datos" and the error's class name.
        SiblingWorld world;
        world.provide(QStringLiteral("BSvError"), Presence::Present);
        SiblingLibrary kept(QStringLiteral("BSvError"));
        const DatabaseError error(QStringLiteral("Fechas de Auditoria inconsistentes"));
        SiblingLibraries::showError(kept, 0, QStringLiteral("Brisel HCM - Países"), QStringLiteral("D"), &error);
        ASSERT_EQ(world.dialogs.shown.size(), 1);
        const ShownDialog &box = world.dialogs.shown.at(0);
        EXPECT_EQ(box.caption, QStringLiteral("Brisel HCM - Países"));
        EXPECT_EQ(box.flags & MB_ICONERROR, unsigned(MB_ICONERROR));
        EXPECT_TRUE(box.text.startsWith(QStringLiteral("Fechas de Auditoria inconsistentes\n\n"))) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QStringLiteral("Base de datos"))) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QStringLiteral("EDatabaseError"))) << box.text.toStdString();
    }
    // Static for the same reason as in libraryCases: the lambdas use it without capturing.
    static int query = 0;
    const struct {
        const char *library;
        std::function<void(SiblingLibrary &)> call;
        const char *caption;
    } jobs[] = {
        {"BSvCorreo", [](SiblingLibrary &l) { SiblingLibraries::generateMail(l, 1, &query, QStringLiteral("NMEMPLE"), QStringLiteral("DEMO"), QString(), QStringLiteral("SELECT 1")); }, "Correo Electrónico"},
        {"BSvrGrafica", [](SiblingLibrary &l) { SiblingLibraries::generateChart(l, 1, &query, &query, QStringLiteral("NMEMPLE"), QStringLiteral("DEMO")); }, "Cubo / Gráficas"},
    };
    // Each job, with its library present, must show exactly one box, with the job's caption and a
    // text saying the service is not available.
    for (const auto &job : jobs) {
        SCOPED_TRACE(job.library);
        SiblingWorld world;
        world.provide(QString::fromLatin1(job.library), Presence::Present);
        SiblingLibrary kept(QString::fromLatin1(job.library));
        job.call(kept);
        ASSERT_EQ(world.dialogs.shown.size(), 1);
        EXPECT_EQ(world.dialogs.shown.at(0).caption, QString::fromUtf8(job.caption));
        EXPECT_TRUE(world.dialogs.shown.at(0).text.contains(QStringLiteral("no está disponible"))) << world.dialogs.shown.at(0).text.toStdString();
    }
    {
        SiblingWorld world; // no error library: the handler's failure and the error, in one box
        SiblingLibrary kept(QStringLiteral("BSvError"));
        // The handler reaches kept by reference. The earlier handler is put back before any
        // ASSERT, so a failed check below does not leave this handler installed for later tests.
        const auto previous = setApplicationExceptionHandler([&](const std::exception &e) {
            SiblingLibraries::showError(kept, 0, QStringLiteral("Países"), QStringLiteral("X"), &e);
        });
        handleApplicationException(Exception(QStringLiteral("Nombre Archivo de Datos Inválido.")));
        setApplicationExceptionHandler(previous);
        ASSERT_EQ(world.dialogs.shown.size(), 1);
        // The single box joins the load failure and the original message with a blank line.
        EXPECT_EQ(world.dialogs.shown.at(0).text, QStringLiteral("No se ha sido posible cargar la librería de Errores: BSvError.dll.\n\n"
                                                                 "Nombre Archivo de Datos Inválido."));
    }
}
