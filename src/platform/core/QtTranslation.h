#pragma once
// Qt's own texts in the suite's language. The standard dialogs (file dialogs, message-box buttons,
// the editors' context menus) come with English texts; Debian ships their Spanish translation in
// qt6-translations-l10n. The ancestor forms load it when they are made, so every module program
// speaks Spanish in Qt's dialogs too; a program may also load it itself at start.
#include <QString>

namespace brisel {

/// The file Qt's Spanish texts are read from (qtbase_es.qm in Qt's translations folder).
QString qtTranslationFile();

/// Installs Qt's Spanish texts into the running application, once per application object. Returns
/// whether they are in force; without an application object or without the translation installed
/// nothing changes and the texts stay Qt's own.
bool loadQtTranslation();

} // namespace brisel
