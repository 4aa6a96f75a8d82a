#include "platform/core/QtTranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace brisel {

namespace {

const QString kCatalogue = QStringLiteral("qtbase_es");

// Words Qt's Spanish catalogue (6.4) lacks: the file dialog's "Tipo" column names folders, drives
// and links through this context, and read "Folder" among Spanish words.
class MissingQtWords : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char * = nullptr, int = -1) const override
    {
        if (!context || !sourceText || qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        static const struct {
            const char *english, *spanish;
        } words[] = {{"Folder", "Carpeta"},         {"File Folder", "Carpeta de archivos"}, {"Drive", "Unidad"},
                     {"Shortcut", "Acceso directo"}, {"Alias", "Alias"},                     {"Unknown", "Desconocido"}};
        for (const auto &w : words) {
            if (qstrcmp(sourceText, w.english) == 0)
                return QString::fromUtf8(w.spanish);
        }
        return {};
    }
};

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
    QCoreApplication::installTranslator(new MissingQtWords(translator));
    installed = translator;
    return true;
}

} // namespace brisel
