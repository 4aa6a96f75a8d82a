/*
 * Supplies the design-time test harness: one process-wide loader for the built designer plugin and
 * its widget collection, a shell that logs requests and refuses them, and a server registration
 * that logs each connection and call and then throws. It also snapshots the product's files and
 * the sibling libraries mapped into the process. UntouchedWorld's constructor points library
 * loading at the sibling folder and takes both snapshots. touched() later compares the live state
 * with them and reads the shell, server and dialog logs. RecordingServer registers its factory on
 * construction and unregisters it on destruction, so connections only reach it while it lives.
 */
#include "design/DesignWorld.h"

#include "lib/ServerIdentity.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ProductFolders.h"

#include <QDirIterator>
#include <QFile>

namespace brisel::test {

QString designerPluginFile()
{
    return QStringLiteral(BRISEL_DESIGNER_PLUGIN);
}

QPluginLoader &designerPlugin()
{
    // A function-local static is built on the first call and lives until exit, so every test
    // shares one loader and the plugin stays loaded.
    static QPluginLoader loader(designerPluginFile());
    return loader;
}

QDesignerCustomWidgetCollectionInterface *paletteCollection()
{
    // instance() loads the plugin if needed. The result is null when loading fails or the root
    // object is not a collection, so callers must check it.
    return qobject_cast<QDesignerCustomWidgetCollectionInterface *>(designerPlugin().instance());
}

bool RecordingShell::openDocument(const QString &pathOrUrl)
{
    calls << QStringLiteral("open ") + pathOrUrl;
    // Returning false reports the request as not carried out, so nothing is ever opened.
    return false;
}

bool RecordingShell::startProgram(const QString &program, const QStringList &arguments, const QString &)
{
    // Records the program and its arguments joined by spaces, for example "start prog a b"; the
    // working folder is ignored.
    calls << QStringLiteral("start ") + program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    return false;
}

namespace {

// Every override logs its name and provider or method, then throws. Because refuse is
// [[noreturn]], the overrides need no return value.
class RefusingServer : public AppServer {
public:
    explicit RefusingServer(std::shared_ptr<QStringList> calls) : m_calls(std::move(calls)) {}
    Packet fetch(const QString &provider, const QString &, const Params &) override { refuse(QStringLiteral("fetch ") + provider); }
    ApplyResult apply(const QString &provider, const QString &, const Delta &, int) override { refuse(QStringLiteral("apply ") + provider); }
    qint64 execute(const QString &provider, const QString &, const Params &) override { refuse(QStringLiteral("execute ") + provider); }
    QVariant call(const QString &method, QVariantList &) override { refuse(QStringLiteral("call ") + method); }

private:
    [[noreturn]] void refuse(const QString &what)
    {
        *m_calls << what;
        throw Exception(QStringLiteral("no server at design time"));
    }
    std::shared_ptr<QStringList> m_calls;
};

} // namespace

RecordingServer::RecordingServer()
{
    // The lambda captures a copy of the shared pointer, so the log stays alive for every server
    // the factory creates.
    const auto record = calls;
    const AppServerRegistry::Factory factory = [record]() -> AppServerPtr {
        *record << QStringLiteral("connect");
        return std::make_shared<RefusingServer>(record);
    };
    // Both identities share one factory, so a connection through either one lands in the same log.
    AppServerRegistry::registerServer(server::kServerClassId, QString::fromLatin1(server::kServerProgId), factory);
    AppServerRegistry::registerServer(server::kServerClassIdNet, QString::fromLatin1(server::kServerProgIdNet), factory);
}

RecordingServer::~RecordingServer()
{
    AppServerRegistry::unregisterServer(server::kServerClassId);
    AppServerRegistry::unregisterServer(server::kServerClassIdNet);
}

QStringList loadedSiblingLibraries()
{
    QStringList found;
    // When the maps file cannot be opened, the list is empty both before and after, and a load
    // goes unseen.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return found;
    const QString folder = QStringLiteral(BRISEL_SIBLING_FOLDER);
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QString text = QString::fromLocal8Bit(line);
        const int at = text.indexOf(folder);
        if (at < 0)
            continue;
        // The runtime package and the server in that folder are linked, so mapped from the start.
        const QString file = text.mid(at);
        // A library maps several segments, so each file is listed once.
        if (!found.contains(file))
            found << file;
    }
    return found;
}

namespace {

QStringList filesUnder(const QString &root)
{
    QStringList files;
    // Hidden files are included and the list is sorted, so two snapshots compare equal exactly
    // when the file set is unchanged.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

} // namespace

UntouchedWorld::UntouchedWorld()
{
    // Sibling libraries are looked for where the stand-ins were built, so that a load would show.
    setLibraryFolder(QStringLiteral(BRISEL_SIBLING_FOLDER));
    // Both snapshots are taken after the library folder is set.
    m_filesBefore = filesUnder(folders.root());
    m_librariesBefore = loadedSiblingLibraries();
}

UntouchedWorld::~UntouchedWorld() = default;

QStringList UntouchedWorld::touched() const
{
    QStringList out;
    // Lines come in a fixed order: dialogs, shell, server, files, libraries. Callers may index
    // into the result.
    if (!dialogs.shown.isEmpty())
        out << QStringLiteral("dialogs: ") + dialogs.texts().join(QStringLiteral(" | "));
    if (!shell.calls.isEmpty())
        out << QStringLiteral("shell: ") + shell.calls.join(QStringLiteral(" | "));
    if (!server.calls->isEmpty())
        out << QStringLiteral("server: ") + server.calls->join(QStringLiteral(" | "));
    if (filesUnder(folders.root()) != m_filesBefore)
        out << QStringLiteral("files: ") + filesUnder(folders.root()).join(QStringLiteral(" | "));
    if (loadedSiblingLibraries() != m_librariesBefore)
        out << QStringLiteral("libraries: ") + loadedSiblingLibraries().join(QStringLiteral(" | "));
    return out;
}

} // namespace brisel::test
