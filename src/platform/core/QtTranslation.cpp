#include "platform/core/QtTranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace brisel {

namespace {

const QString kCatalogue = QStringLiteral("qtbase_es");

} // namespace

QString qtTranslationFile()
{
    return QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(kCatalogue + QStringLiteral(".qm"));
}

bool loadQtTranslation()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    // Owned by the application: a later application object (tests make several) loads it again.
    static QPointer<QTranslator> installed;
    if (installed && installed->parent() == app)
        return true;
    auto *translator = new QTranslator(app);
    if (!translator->load(kCatalogue, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

} // namespace brisel
