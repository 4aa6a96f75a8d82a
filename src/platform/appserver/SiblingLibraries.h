#pragma once
// The suite's sibling libraries, loaded by name from the library folder (lib<Name>.so, absolute path)
// with their entries looked up by name. One function per entry, each with its library's rule for a
// missing library or entry; the file names in the messages are the suite's own.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <exception>
#include <memory>

class QLibrary;

namespace brisel {

/// A library a form keeps loaded between uses (gHBSvError, gHBSvCorreo, ...). It is never unloaded.
class SiblingLibrary {
public:
    /// `name` as the suite knows it ("BSvError"); the file is libraryFolder() + "lib" + name + ".so".
    explicit SiblingLibrary(const QString &name);
    ~SiblingLibrary();
    SiblingLibrary(const SiblingLibrary &) = delete;
    SiblingLibrary &operator=(const SiblingLibrary &) = delete;

    QString name() const { return m_name; }
    QString filePath() const;
    /// Loads the library the first time; false when it cannot be loaded (it is tried again next time).
    bool load();
    bool isLoaded() const;
    /// An entry of the loaded library; nullptr when it is not loaded or has no such entry.
    QFunctionPointer resolve(const char *entry) const;

private:
    QString m_name;
    std::unique_ptr<QLibrary> m_library;
};

namespace SiblingLibraries {

// BSvParams: loaded at each use, never freed.
/// The pending launch token: GetParams, then SetParams with an empty text. A missing library or
/// entry counts as no token, without a message.
QString takeLaunchToken();
/// Leaves `marker` as the pending token before a link opens a program (SetParams). A missing
/// library raises "No ha sido posible encontrar la librería de parámetros Brisel Selvane:
/// BSvParams.dll" CR "Verifique con el administrador del sistema por favor."; a missing entry does nothing.
void leaveLinkMarker(const QString &marker);
/// The marker the links leave: product name and version.
QString linkMarker();

// BSvError: loaded at the first exception, kept by the form.
/// PGnMostrarError(window, title, kind, 0, exception); `error` null for kind "G". A missing library
/// raises "No se ha sido posible cargar la librería de Errores: BSvError.dll."; a missing entry shows nothing.
void showError(SiblingLibrary &kept, quintptr window, const QString &title, const QString &kind, const std::exception *error);

// BSvCorreo: loaded at first use, kept. A missing library raises "No se ha sido posible cargar la
// librería de Correos: BSvCorreo.dll."; a missing entry does nothing.
void generateMail(SiblingLibrary &kept, quintptr application, void *remoteServer, const QString &program, const QString &user,
                  const QString &password, const QString &commandText);

// BSvManRepo: loaded at first use, kept. A missing library raises "No se ha sido posible cargar la
// librería de Reportes: BSvManRepo.dll."; a missing entry does nothing.
void showReportManager(SiblingLibrary &kept);

// BSvrGrafica: loaded at first use, kept. A missing library raises "No se ha sido posible cargar la
// librería Gráficos: BSvrGrafica.dll."; a missing entry does nothing (and returns false).
/// FGenerarGrafica. Returns whether the entry ran.
bool generateChart(SiblingLibrary &kept, quintptr application, void *remoteServer, void *masterQuery, const QString &program, const QString &user);
/// FEliminarGraficaDinamica.
bool deleteDynamicChart(SiblingLibrary &kept, quintptr application, void *remoteServer, const QString &program);
/// FEditarGraficaDinamica.
bool editDynamicChart(SiblingLibrary &kept, quintptr application, void *remoteServer, const QString &program);
/// FAbrirGraficaDinamica.
bool openDynamicChart(SiblingLibrary &kept, quintptr application, void *remoteServer, qint16 chart, const QString &program, void *masterQuery);

// BSvNota: loaded for each print and freed after it; missing library or entry: nothing happens.
void printNote(quintptr application, void *remoteServer, const QString &user, const QString &formName, const QString &fieldName,
               const QString &fieldValue, const QString &aliasName, const QString &commandText);

// BSvGnFunci: loaded at each use, not freed. A missing library raises "No fue posible encontrar la
// librería de funciones generales de Brisel HCM."; a missing entry gives the text back unchanged.
/// FstGn_Desempaquetar.
QByteArray unpack(const QByteArray &text);
/// FStGn_DesencriptaClave.
QByteArray decipherKey(const QByteArray &text);
/// A stored password in the packed form (it starts with a back-quote): unpacked whole, then the
/// unpacked text without its first character deciphered. Both entries are looked up first: when one
/// is missing the stored text comes back unchanged (half a conversion would be neither form).
QByteArray unpackPassword(const QByteArray &stored);

// bsvsrlocal: loaded at first use, kept by the label component. A missing library or entry skips the
// step without a message; any failure of the call is ignored.
void updateLocalProgram(SiblingLibrary &kept, const QString &first, const QString &second, const QString &third);

} // namespace SiblingLibraries

} // namespace brisel
