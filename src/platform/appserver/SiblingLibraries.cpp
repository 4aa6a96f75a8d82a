/*
 * Loads the suite's sibling shared libraries by absolute path from the library folder and calls
 * their named entries through typed function pointers. SiblingLibrary owns a QLibrary that exists
 * only after a successful load(). On that load it hands the process-wide host callback table to
 * any library that exports BSvAttachHost. The SiblingLibraries functions each load a library,
 * either one the caller keeps or a local one, look up one entry with entry<Fn>, and pass QStrings
 * as UTF-16 pointers through w(). Text entries of the general-functions library go through
 * callText8, which retries once with a larger output buffer.
 */
#include "platform/appserver/SiblingLibraries.h"

#include "platform/appserver/SiblingAbi.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ProductFolders.h"

#include <QDir>
#include <QLibrary>
#include <cstring>
#include <typeinfo>

namespace brisel {

SiblingLibrary::SiblingLibrary(const QString &name)
    : m_name(name)
{
}

// The QLibrary goes without unload(): the library stays in the process, as the suite expects.
SiblingLibrary::~SiblingLibrary() = default;

QString SiblingLibrary::filePath() const
{
    // For the name "BSvError" this gives libBSvError.so joined onto libraryFolder(), so the
    // loader's search path never takes part.
    return QDir(libraryFolder()).absoluteFilePath(QStringLiteral("lib") + m_name + QStringLiteral(".so"));
}

namespace {

QString hostText(const BSvWChar *p)
{
    // A null pointer from a library becomes a null QString instead of being read.
    return p ? QString::fromUtf16(reinterpret_cast<const char16_t *>(p)) : QString();
}

// A library's call must never see an exception of ours.
void hostShowError(uintptr_t, const BSvWChar *caption, const BSvWChar *message, const BSvWChar *details)
{
    try {
        // The callback receives the caption before the message, but errorBox takes the message
        // first, so the order is swapped here.
        dialogs().errorBox(hostText(message), hostText(caption), hostText(details));
    } catch (...) {
    }
}

void hostShowInformation(uintptr_t, const BSvWChar *caption, const BSvWChar *message)
{
    try {
        dialogs().messageBox(hostText(message), hostText(caption), MB_OK | MB_ICONINFORMATION);
    } catch (...) {
    }
}

// The first field carries the struct's own size, as BSvExceptionInfo does below. The table has
// static storage, so a library may keep the pointer for the life of the process. The uintptr_t
// first argument of both callbacks is ignored.
const BSvHost host{uint32_t(sizeof(BSvHost)), &hostShowError, &hostShowInformation};

} // namespace

bool SiblingLibrary::load()
{
    // A second call on a loaded library returns at once and does not send the host table again.
    if (isLoaded())
        return true;
    // By absolute path only: never the loader's search path.
    m_library = std::make_unique<QLibrary>(filePath());
    if (!m_library->load()) {
        // Dropping the failed QLibrary keeps isLoaded() false, so the next load() starts again
        // from scratch.
        m_library.reset();
        return false;
    }
    // BSvAttachHost is optional: a library without it still loads but never receives the
    // callbacks.
    if (const auto attach = reinterpret_cast<BSvAttachHostFn>(m_library->resolve("BSvAttachHost")))
        attach(&host);
    return true;
}

// m_library is set only by a successful load(), but both checks are still needed, since it can be
// null before that.
bool SiblingLibrary::isLoaded() const { return m_library && m_library->isLoaded(); }

QFunctionPointer SiblingLibrary::resolve(const char *entry) const
{
    return isLoaded() ? m_library->resolve(entry) : nullptr;
}

namespace {

// The pointer refers to s's own buffer. It stays valid only while s lives unchanged, which is why
// every caller uses it within the call that takes it.
const BSvWChar *w(const QString &s) { return reinterpret_cast<const BSvWChar *>(s.utf16()); }

QString fromW(const BSvWChar *p)
{
    return p ? QString::fromUtf16(reinterpret_cast<const char16_t *>(p)) : QString();
}

template <typename Fn>
Fn entry(const SiblingLibrary &lib, const char *name)
{
    // The cast relies on Fn matching the entry's real signature. It yields nullptr when the
    // library is not loaded or has no such entry.
    return reinterpret_cast<Fn>(lib.resolve(name));
}

void loadOrRaise(SiblingLibrary &lib, const QString &message)
{
    // A failed load becomes an Exception carrying that library's own message instead of a silent
    // skip.
    if (!lib.load())
        throw Exception(message);
}

QByteArray callText8(BSvText8Fn fn, const QByteArray &text);

QByteArray callText8(const char *entryName, const QByteArray &text)
{
    SiblingLibrary lib(QStringLiteral("BSvGnFunci"));
    loadOrRaise(lib, QStringLiteral("No fue posible encontrar la librería de funciones generales de Brisel HCM."));
    const auto fn = entry<BSvText8Fn>(lib, entryName);
    // A missing entry is not an error here: the input comes back unchanged.
    if (!fn)
        return text;
    return callText8(fn, text);
}

QByteArray callText8(BSvText8Fn fn, const QByteArray &text)
{
    // The buffer is twice the input plus 16 bytes, and at least 256. A 300-byte text gets 616
    // bytes; a 10-byte one gets 256.
    QByteArray buffer(qMax<qsizetype>(256, text.size() * 2 + 16), '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        BSvText8 out{buffer.data(), size_t(buffer.size()), 0};
        // A nonzero status from the entry gives back the original text unchanged.
        if (fn(text.constData(), &out) != 0)
            return text;
        // A length equal to or above the capacity means the result did not fit. The next pass
        // allocates length + 1 bytes: with capacity 256 and a reported length 400, the buffer
        // becomes 401. If the second pass still does not fit, the input is returned.
        if (out.length < out.capacity)
            return QByteArray(buffer.constData(), qsizetype(out.length));
        buffer = QByteArray(qsizetype(out.length) + 1, '\0');
    }
    return text;
}

} // namespace

namespace SiblingLibraries {

QString takeLaunchToken()
{
    SiblingLibrary lib(QStringLiteral("BSvParams"));
    // A failed load or a missing entry counts as no token, and no message is shown.
    if (!lib.load())
        return {};
    const auto get = entry<BSvGetParamsFn>(lib, "GetParams");
    const auto set = entry<BSvSetParamsFn>(lib, "SetParams");
    if (!get || !set)
        return {};
    const QString token = fromW(get());
    // A named local is needed so that w() points into a buffer that lives through SetParams.
    // Clearing the pending text means a second call finds no token.
    const QString empty = QStringLiteral("");
    set(w(empty));
    return token;
}

QString linkMarker()
{
    return QStringLiteral("Brisel HCM 1.0");
}

void leaveLinkMarker(const QString &marker)
{
    SiblingLibrary lib(QStringLiteral("BSvParams"));
    loadOrRaise(lib, QStringLiteral("No ha sido posible encontrar la librería de parámetros Brisel Selvane: BSvParams.dll\r"
                                    "Verifique con el administrador del sistema por favor."));
    if (const auto set = entry<BSvSetParamsFn>(lib, "SetParams"))
        set(w(marker));
}

void showError(SiblingLibrary &kept, quintptr window, const QString &title, const QString &kind, const std::exception *error)
{
    // The kept library stays in the caller's object, so only the first error pays for the load.
    loadOrRaise(kept, QStringLiteral("No se ha sido posible cargar la librería de Errores: BSvError.dll."));
    const auto fn = entry<BSvPGnMostrarErrorFn>(kept, "PGnMostrarError");
    if (!fn)
        return;
    QString className, message;
    // An Exception of ours supplies its class name and message. Any other std::exception supplies
    // its typeid name and what(), read in the local 8-bit encoding. A null error passes no info
    // block, and the fourth argument is always 0.
    if (const auto *e = dynamic_cast<const Exception *>(error)) {
        className = QString::fromLatin1(e->className());
        message = e->message();
    } else if (error) {
        className = QString::fromLatin1(typeid(*error).name());
        message = QString::fromLocal8Bit(error->what());
    }
    const BSvExceptionInfo info{uint32_t(sizeof(BSvExceptionInfo)), w(className), w(message)};
    fn(window, w(title), w(kind), 0, error ? &info : nullptr);
}

void generateMail(SiblingLibrary &kept, quintptr application, void *remoteServer, const QString &program, const QString &user,
                  const QString &password, const QString &commandText)
{
    loadOrRaise(kept, QStringLiteral("No se ha sido posible cargar la librería de Correos: BSvCorreo.dll."));
    if (const auto fn = entry<BSvFGenerarCorreoFn>(kept, "FGenerarCorreo"))
        fn(application, remoteServer, w(program), w(user), w(password), w(commandText));
}

void showReportManager(SiblingLibrary &kept)
{
    loadOrRaise(kept, QStringLiteral("No se ha sido posible cargar la librería de Reportes: BSvManRepo.dll."));
    if (const auto fn = entry<BSvMostrarPantallaFn>(kept, "MostrarPantalla"))
        fn();
}

static const QString &chartsMissing()
{
    // One message serves all four chart entries and is built once, on first use.
    static const QString text = QStringLiteral("No se ha sido posible cargar la librería Gráficos: BSvrGrafica.dll.");
    return text;
}

bool generateChart(SiblingLibrary &kept, quintptr application, void *remoteServer, void *masterQuery, const QString &program, const QString &user)
{
    loadOrRaise(kept, chartsMissing());
    const auto fn = entry<BSvFGenerarGraficaFn>(kept, "FGenerarGrafica");
    // False means only a missing entry; a missing library throws instead.
    if (!fn)
        return false;
    fn(application, remoteServer, masterQuery, w(program), w(user));
    return true;
}

bool deleteDynamicChart(SiblingLibrary &kept, quintptr application, void *remoteServer, const QString &program)
{
    loadOrRaise(kept, chartsMissing());
    const auto fn = entry<BSvFGraficaDinamicaFn>(kept, "FEliminarGraficaDinamica");
    if (!fn)
        return false;
    fn(application, remoteServer, w(program));
    return true;
}

bool editDynamicChart(SiblingLibrary &kept, quintptr application, void *remoteServer, const QString &program)
{
    loadOrRaise(kept, chartsMissing());
    const auto fn = entry<BSvFGraficaDinamicaFn>(kept, "FEditarGraficaDinamica");
    if (!fn)
        return false;
    fn(application, remoteServer, w(program));
    return true;
}

bool openDynamicChart(SiblingLibrary &kept, quintptr application, void *remoteServer, qint16 chart, const QString &program, void *masterQuery)
{
    loadOrRaise(kept, chartsMissing());
    const auto fn = entry<BSvFAbrirGraficaDinamicaFn>(kept, "FAbrirGraficaDinamica");
    if (!fn)
        return false;
    fn(application, remoteServer, chart, w(program), masterQuery);
    return true;
}

void printNote(quintptr application, void *remoteServer, const QString &user, const QString &formName, const QString &fieldName,
               const QString &fieldValue, const QString &aliasName, const QString &commandText)
{
    // This one uses a plain QLibrary that is unloaded after each print, and it returns silently
    // when the load fails.
    QLibrary lib(QDir(libraryFolder()).absoluteFilePath(QStringLiteral("libBSvNota.so")));
    if (!lib.load())
        return;
    if (const auto fn = reinterpret_cast<BSvPImprimirNotaFn>(lib.resolve("PImprimirNota")))
        fn(application, remoteServer, w(user), w(formName), w(fieldName), w(fieldValue), w(aliasName), w(commandText));
    // unload() runs whether or not the entry was found.
    lib.unload();
}

QByteArray unpack(const QByteArray &text) { return callText8("FstGn_Desempaquetar", text); }
QByteArray decipherKey(const QByteArray &text) { return callText8("FStGn_DesencriptaClave", text); }

QByteArray unpackPassword(const QByteArray &stored)
{
    SiblingLibrary lib(QStringLiteral("BSvGnFunci"));
    // The library is loaded once here and both entries come from it, instead of going through
    // callText8 by name twice.
    loadOrRaise(lib, QStringLiteral("No fue posible encontrar la librería de funciones generales de Brisel HCM."));
    const auto unpackFn = entry<BSvText8Fn>(lib, "FstGn_Desempaquetar");
    const auto decipherFn = entry<BSvText8Fn>(lib, "FStGn_DesencriptaClave");
    if (!unpackFn || !decipherFn)
        return stored;
    // The unpacked text loses its first character before it is deciphered. Either pass can itself
    // return its input unchanged when its entry reports failure.
    return callText8(decipherFn, callText8(unpackFn, stored).mid(1));
}

void updateLocalProgram(SiblingLibrary &kept, const QString &first, const QString &second, const QString &third)
{
    // Unlike the other kept libraries, a failed load here returns without throwing.
    if (!kept.load())
        return;
    const auto fn = entry<BSvActProgServFn>(kept, "actprogserv");
    if (!fn)
        return;
    // The catch covers only exceptions that cross out of the entry as C++ exceptions.
    try {
        fn(w(first), w(second), w(third));
    } catch (...) {
        // The program starts anyway.
    }
}

} // namespace SiblingLibraries

} // namespace brisel
