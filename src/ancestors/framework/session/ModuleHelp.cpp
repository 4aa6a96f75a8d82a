/*
 * Opens a module's help document. The program code gives a key, the AYUDAS section of help.ini
 * maps it to a value, a relative file name is resolved in the version folder, and the shell opens
 * the result. Each failure shows an information dialog and returns false.
 */
#include "ancestors/framework/session/ModuleHelp.h"

#include "platform/core/Dialogs.h"
#include "platform/core/IniFile.h"
#include "platform/core/ProductFolders.h"
#include "platform/core/Shell.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

namespace brisel::help {

QString moduleHelpKey(const QString &programCode)
{
    // Characters 2 and 3, upper-cased: "bidemo" gives "ID", and "B" gives an empty key.
    return programCode.mid(1, 2).toUpper();
}

bool showModuleHelp(const QString &programCode)
{
    const QString key = moduleHelpKey(programCode);
    const QString iniPath = QDir::toNativeSeparators(helpIniPath());
    if (!QFileInfo::exists(helpIniPath())) {
        MessageDlg(QStringLiteral("Archivo ") + iniPath + QStringLiteral("\nNo Existe en el Disco Duro!!"), DialogType::Information, BtnOk);
        QApplication::restoreOverrideCursor();
        return false;
    }
    QString value;
    {
        const IniFile ini(helpIniPath());
        value = ini.readString(QStringLiteral("AYUDAS"), key).trimmed();
    }
    if (value.isEmpty()) {
        MessageDlg(QStringLiteral("No Existe Seccion en Archivo ") + iniPath + QStringLiteral("\nPara Modulo ") + key,
                   DialogType::Information, BtnOk);
        return false;
    }
    // A bare file name stands for a document beside help.ini.
    QString target = value;
    // A value holding "://", or an absolute path, goes to the shell as written. When confinedPath
    // gives an empty result, the bare value is passed on unchanged.
    if (!value.contains(QLatin1String("://")) && QFileInfo(value).isRelative()) {
        const QString beside = confinedPath(versionFolder(), value);
        if (!beside.isEmpty())
            target = beside;
    }
    if (!shell().openDocument(target)) {
        MessageDlg(QStringLiteral("No fue posible localizar el archivo de ayuda seleccionado"), DialogType::Information, BtnOk);
        return false;
    }
    return true;
}

} // namespace brisel::help
