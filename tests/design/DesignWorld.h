#pragma once
// What a form designer process looks like to the components: the plugin loaded from the build's
// plugin folder, and recording stand-ins of everything a constructor must leave alone (dialogs, the
// shell, the application server, the suite's sibling libraries, the product's files).
#include "support/Support.h"

#include "platform/appserver/AppServer.h"

#include <QDesignerCustomWidgetCollectionInterface>
#include <QPluginLoader>
#include <QStringList>
#include <memory>

namespace brisel::test {

/// The built plugin file.
QString designerPluginFile();

/// Loads the plugin once for the whole program (Designer never unloads it either).
QPluginLoader &designerPlugin();
QDesignerCustomWidgetCollectionInterface *paletteCollection();

class RecordingShell : public InstalledShell {
public:
    QStringList calls;
    bool openDocument(const QString &pathOrUrl) override;
    bool startProgram(const QString &program, const QStringList &arguments, const QString &workingDir) override;
};

/// Registered under both identities of the suite's server while it lives; records every call and
/// every connection, and refuses them.
class RecordingServer {
public:
    RecordingServer();
    ~RecordingServer();
    std::shared_ptr<QStringList> calls = std::make_shared<QStringList>();
};

/// Everything a designer-time constructor must leave untouched, in one place.
class UntouchedWorld {
public:
    UntouchedWorld();
    ~UntouchedWorld();

    /// What was touched since construction, one line per kind; empty when nothing was.
    QStringList touched() const;

    TempProductFolder folders;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    RecordingServer server;

private:
    QStringList m_filesBefore;
    QStringList m_librariesBefore;
};

/// Files of the sibling libraries' folder mapped into this process.
QStringList loadedSiblingLibraries();

} // namespace brisel::test
