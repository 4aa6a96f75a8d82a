/*
 * The attachments dialog of one record: it lists the files attached to the record and lets the
 * user add, download, open and delete them. Outside service mode the list is the lines dataset of
 * AdjuntosGrupo. Each line's content is kept in the database (GN_ADJFI), on an FTP server or in a
 * folder, as the GN_PAQAM parameter row chooses. In service mode the list is a read-only dataset
 * rebuilt from the storage service after each change. Preparar must run before the dialog is shown
 * (Ejecutar runs Preparar, the modal loop and Finalizar), and every button action goes through one
 * wrapper that shows raised messages and refreshes the buttons.
 */
#include "components/documents/FrmAdjuntar.h"

#include "components/data/SClientDataSet.h"
#include "components/documents/FileChoosers.h"
#include "components/documents/GWEncripta.h"
#include "components/documents/MTOMClientLibrary.h"
#include "platform/core/Clock.h"
#include "platform/core/Dialogs.h"
#include "platform/core/PeerText.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ProductFolders.h"
#include "platform/core/Shell.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSetModel.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/net/FtpClient.h"
#include "platform/core/WaitCursor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <vector>

using namespace brisel;
using namespace brisel::documents;

namespace {

const QString kCaption = QStringLiteral("Archivos adjuntos");
const QString kDefaultFilter = QStringLiteral("Todos los archivos|*.*");
const QString kAuditor = QStringLiteral("Un Usuario Auditor no puede modificar Archivos Adjuntos.");
const QString kSelectFile = QStringLiteral("Debe seleccionar un Archivo.");
const QString kTestFolder = QStringLiteral("AdjButton_Prueba_Escritura");
const QString kPaqamSql = QStringLiteral(" SELECT * FROM GN_PAQAM WHERE COD_EMPR = :PSM_COD_EMPR ");
// Room in an apply request for everything but the content's bytes (field layout, keys, stamps).
constexpr qint64 kRequestAllowance = 64 * 1024;
const QString kAdjFileSql = QStringLiteral(
    " SELECT * FROM GN_ADJFI WHERE COD_EMPR = :COD_EMPR AND RAD_CONT = :RAD_CONT AND ADJ_CONT = :ADJ_CONT ");

// Copies opened from the list go here: private to the user, removed when the program ends.
QString privateOpenFolder()
{
    // Created once, on the first call, in the system temp folder with a random suffix. As a static
    // it is removed, with its content, when the program exits. The result is empty when the folder
    // could not be created.
    static QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("brisel-adjuntos-XXXXXX")));
    return dir.isValid() ? dir.path() : QString();
}

// A name from data used as a file name: nothing but a plain name is accepted.
QString plainName(const QString &name)
{
    const QString n = name.trimmed();
    // The dummy root "/x" is only used as a test and is never touched: a name that confinedPath
    // cannot keep inside it comes back empty and raises.
    if (n.isEmpty() || confinedPath(QStringLiteral("/x"), n).isEmpty())
        throw Exception(QStringLiteral("El nombre del archivo \"%1\" no es válido.").arg(n));
    return n;
}

QString chooseSaveFile(QWidget *parent, const QString &proposed)
{
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("SaveDialogFile"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(nameFiltersOf(kDefaultFilter));
    // The proposed name is the line's file name; the user may change both the folder and the name.
    dialog.selectFile(proposed);
    if (dialogs().execModal(&dialog) != QDialog::Accepted)
        return {};
    const QString chosen = dialog.selectedFiles().value(0).trimmed();
    return chosen.isEmpty() ? QString() : QFileInfo(chosen).absoluteFilePath();
}

// Puts a finished temporary file in place of the target in one step (the system's rename replaces
// an existing file): the target is the old file or the new one, never neither, and stays as it was
// on failure.
void replaceWith(const QString &temp, const QString &target)
{
    std::error_code error;
    // The error_code overload of std::filesystem::rename does not throw. On failure the temporary
    // file is removed and the target keeps what it had.
    std::filesystem::rename(QFile::encodeName(temp).toStdString(), QFile::encodeName(target).toStdString(), error);
    if (error) {
        QFile::remove(temp);
        throw Exception(QStringLiteral("No se pudo reemplazar el archivo \"%1\".").arg(target));
    }
}

QString tempBeside(const QString &target)
{
    // The temporary file sits beside the target, in the same directory, with the suffix
    // ".descarga~", so the final rename stays inside that directory. Any leftover from an earlier
    // attempt is deleted first.
    const QString temp = target + QStringLiteral(".descarga~");
    QFile::remove(temp);
    return temp;
}

} // namespace

// The dialog's state and helpers: the datasets it queries, the flags that gate the buttons and
// inserting, and the storage routines behind each button.
struct TFrmAdjuntar::Private {
    TFrmAdjuntar *q;
    QPointer<RemoteConnection> remote;
    AdjuntosGrupo grupo;
    SClientDataSet adjFile;
    SClientDataSet paqam;
    std::vector<std::unique_ptr<ClientDataSet>> lists; ///< every service list built; the last is shown
    DataSource listSource, typesSource;
    // insertarDet is true only while Adicionar inserts its line. The beforeInsert hook aborts
    // every other insert, such as one started from the grid.
    bool insertarDet = false;
    bool gestorExterno = false;
    bool blocked = false;   ///< the storage choice or the service failed: the six buttons stay off
    bool uLine = false;     ///< the current line keeps a URL
    // tipDocu is the document type chosen on the types page for the next service upload; it is 0
    // when no type row is available.
    int tipDocu = 0;

    Private(TFrmAdjuntar *form, RemoteConnection *r)
        : q(form), remote(r), grupo(r)
    {
        adjFile.setObjectName(QStringLiteral("QryAdjFile"));
        adjFile.setProviderName(QStringLiteral("DtsPGnAdjFile"));
        adjFile.setRemoteServer(r);
        adjFile.setCommandText(kAdjFileSql);
        paqam.setObjectName(QStringLiteral("QryGnPaqam"));
        paqam.setProviderName(QStringLiteral("DtsPAGnPaqam"));
        paqam.setRemoteServer(r);
        paqam.setCommandText(kPaqamSql);
        hookGroup();
        hookLines();
    }

    ClientDataSet *clone() const { return lists.empty() ? nullptr : lists.back().get(); }

    QString param(const char *name) const
    {
        // A parameter reads as empty, and paramIsNull reports true, when the parameter row is
        // closed or has no such field.
        const Field *f = paqam.active() ? paqam.findField(QString::fromLatin1(name)) : nullptr;
        return f ? f->asString() : QString();
    }
    bool paramIsNull(const char *name) const
    {
        const Field *f = paqam.active() ? paqam.findField(QString::fromLatin1(name)) : nullptr;
        return !f || f->isNull();
    }

    // Audit stamp: a state letter (A on creation, M on change), the current time and the auditing
    // user.
    void stamp(DataSet &ds, const char *state)
    {
        ds.fieldByName(QStringLiteral("ACT_ESTA"))->setAsString(QString::fromLatin1(state));
        ds.fieldByName(QStringLiteral("ACT_HORA"))->setAsDateTime(brisel::now());
        ds.fieldByName(QStringLiteral("ACT_USUA"))->setAsString(q->aud_usua);
    }

    void hookGroup()
    {
        DataSet &g = grupo.group();
        // A new group record takes the form's company, its table code (trimmed and upper-cased),
        // its program and its trimmed record key, which ties the group to the record being
        // attached to.
        g.onNewRecord().set([this](DataSet &ds) {
            ds.fieldByName(QStringLiteral("COD_EMPR"))->setAsInteger(q->emp_codi);
            ds.fieldByName(QStringLiteral("RAD_TABL"))->setAsString(q->rad_tabl.trimmed().toUpper());
            ds.fieldByName(QStringLiteral("PRO_CODI"))->setAsString(q->pro_codi);
            ds.fieldByName(QStringLiteral("RAD_LLAV"))->setAsString(q->rad_llav.trimmed());
            stamp(ds, "A");
        }, q);
        // An edit is stamped when it is posted: before the edit begins the record cannot take values.
        g.beforePost().set([this](DataSet &ds) {
            // A new group is always posted with RAD_CONT 0; Adicionar reads the field back after
            // the post to learn the group's number.
            if (ds.state() == DataSetState::Insert)
                ds.fieldByName(QStringLiteral("RAD_CONT"))->setAsInteger(0);
            else if (ds.state() == DataSetState::Edit)
                stamp(ds, "M");
        }, q);
    }

    void hookLines()
    {
        DataSet &l = grupo.lines();
        l.beforeInsert().set([this](DataSet &) {
            // Abort stops the insert without any message, because the button wrapper swallows it.
            if (!insertarDet)
                throw Abort();
        }, q);
        l.onNewRecord().set([this](DataSet &ds) {
            ds.fieldByName(QStringLiteral("COD_EMPR"))->setAsInteger(q->emp_codi);
            stamp(ds, "A");
        }, q);
        l.beforePost().set([this](DataSet &ds) {
            if (ds.state() == DataSetState::Insert)
                ds.fieldByName(QStringLiteral("ADJ_CONT"))->setAsInteger(0);
            // A URL line (ADJ_TIPO U) must carry its URL in ADJ_NOMB. An empty one moves the
            // cursor to that column and refuses the post.
            if (ds.fieldByName(QStringLiteral("ADJ_TIPO"))->asString().trimmed() == QLatin1String("U")
                && ds.fieldByName(QStringLiteral("ADJ_NOMB"))->asString().trimmed().isEmpty()) {
                focusName();
                throw Exception(QStringLiteral("Debe digitar una URL"));
            }
            if (ds.state() == DataSetState::Edit)
                stamp(ds, "M");
        }, q);
        // An auditor is refused before the dataset enters edit state.
        l.beforeEdit().set([this](DataSet &) { checkRights(); }, q);
        // Scrolling and opening both refresh the URL flag, the grid's edit triggers and the
        // buttons.
        l.afterScroll().set([this](DataSet &) { linesScrolled(); }, q);
        l.afterOpen().set([this](DataSet &) { linesScrolled(); }, q);
    }

    /// Puts the list grid's cursor on the name column of the current line.
    void focusName()
    {
        // The column is found by field name, case-insensitively, because hidden columns keep their
        // place in the model. Row 0 is used when the grid has no current index.
        auto *model = static_cast<DataSetModel *>(q->m_listGrid->model());
        for (int c = 0; c < model->columnCount(); ++c) {
            const Field *f = model->fieldAt(c);
            if (f && f->fieldName().compare(QLatin1String("ADJ_NOMB"), Qt::CaseInsensitive) == 0) {
                const QModelIndex current = q->m_listGrid->currentIndex();
                q->m_listGrid->setCurrentIndex(model->index(current.isValid() ? current.row() : 0, c));
                break;
            }
        }
        q->m_listGrid->setFocus();
    }

    void linesScrolled()
    {
        DataSet &l = grupo.lines();
        // uLine is false when the lines dataset is closed or empty.
        uLine = l.active() && !l.isEmpty() && l.fieldByName(QStringLiteral("ADJ_TIPO"))->asString().trimmed() == QLatin1String("U");
        // A URL line may be corrected in the grid, only by whom may change attachments.
        const bool editable = uLine && q->FModAdjuntos && q->TipoUsuario.trimmed() != QLatin1String("A");
        q->m_listGrid->setEditTriggers(editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                                : QAbstractItemView::NoEditTriggers);
        q->ActualizarBotones();
    }

    void checkRights()
    {
        // An auditor (TipoUsuario A) is sent back to the list page, and the types page is hidden
        // before the error is raised, so the dialog never stays on the types page after a refusal.
        if (q->TipoUsuario.trimmed() == QLatin1String("A")) {
            q->m_pages->setTabVisible(0, true);
            q->m_pages->setCurrentIndex(0);
            q->m_pages->setTabVisible(1, false);
            throw Exception(kAuditor);
        }
    }

    /// The largest file the road of new lines carries whole, in bytes (0: no limit of its own): the
    /// service's, or the application server's request limit for content kept in the database.
    qint64 roadLimit() const
    {
        // In service mode the limit is the one from maxServiceFileSize, whatever the storage type.
        if (q->ServiceMode())
            return maxServiceFileSize();
        // FTP and folder storage have no limit of their own here. Only database storage with a
        // connection is bounded, by the server's request size.
        if (q->m_adjTipo != QLatin1String("A") || !remote)
            return 0;
        const AppServerPtr server = remote->appServer();
        const qint64 request = server ? server->maxRequestBytes() : 0;
        // kRequestAllowance is kept for the rest of the request, and at least 1 byte is left for
        // content. For example, a request limit of 10485760 leaves 10420224 bytes; a server with
        // no limit (0) gives 0, meaning no limit.
        return request > 0 ? qMax<qint64>(1, request - kRequestAllowance) : 0;
    }

    /// Refuses a file over the parameter row's limit (KB) or over what the road carries, before any
    /// line is written or a byte sent.
    void checkSize(const QString &path)
    {
        // PES_ARCH is in kilobytes. A null or non-positive value means the parameter row sets no
        // limit.
        const int max = paramIsNull("PES_ARCH") ? 0 : paqam.fieldByName(QStringLiteral("PES_ARCH"))->asInteger();
        qint64 limit = max > 0 ? qint64(max) * 1024 : 0;
        const qint64 road = roadLimit();
        // The smaller positive limit wins. PES_ARCH 2048 (2097152 bytes) against a road limit of
        // 10420224 keeps 2097152; PES_ARCH 20000 (20480000 bytes) against the same road limit
        // keeps 10420224.
        if (road > 0 && (limit <= 0 || road < limit))
            limit = road;
        if (limit <= 0)
            return;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("No se puede leer el archivo \"%1\".").arg(path));
        const qint64 size = f.size();
        f.close();
        // The message shows PES_ARCH itself when it decided the limit; otherwise it shows the road
        // limit in whole kilobytes, e.g. 10420224 / 1024 = 10176.
        if (size > limit)
            throw Exception(QStringLiteral("El Tamaño del Archivo Seleccionado Supera el Máximo Permitido %1 KBytes.")
                                .arg(limit == qint64(max) * 1024 ? qint64(max) : limit / 1024));
    }

    // ---- FTP: each operation opens its own connection and closes it when done.
    std::unique_ptr<net::FtpClient> openFtp() const
    {
        // All four connection parameters must be present. FTP_RUTA may be null; the session then
        // stays in the folder where it starts.
        if (paramIsNull("FTP_HOST") || paramIsNull("FTP_PUER") || paramIsNull("FTP_USUA") || paramIsNull("FTP_PASS"))
            throw Exception(QStringLiteral("Parámetros de Conexión FTP inconsistentes en BGnPaqam"));
        const QString host = param("FTP_HOST").trimmed();
        const QString failed = QStringLiteral("No se ha podido conectar con el servidor ") + host;
        auto ftp = std::make_unique<net::FtpClient>();
        ftp->setSettings(net::installationFtpSettings());
        ftp->setHost(host);
        ftp->setPort(paqam.fieldByName(QStringLiteral("FTP_PUER"))->asInteger());
        ftp->setUsername(param("FTP_USUA").trimmed());
        try {
            // The password is decrypted inside the try, so a ConvertError from desencripta is
            // reported as a plain connection failure.
            ftp->setPassword(desencripta(param("FTP_PASS").trimmed()));
            ftp->connect();
        } catch (const net::FtpError &e) {
            // A refused secure connection is not a server that cannot be reached: the administrator
            // must know which of the two to look at.
            if (e.kind() == net::FtpError::Kind::Tls)
                throw Exception(failed + QLatin1Char('\r') + e.message());
            throw Exception(failed);
        } catch (const ConvertError &) {
            // A damaged stored password: its digits must not reach a message.
            throw Exception(failed);
        }
        const QString folder = param("FTP_RUTA").trimmed();
        try {
            if (!folder.isEmpty())
                ftp->changeDir(folder);
        } catch (const net::FtpError &) {
            // The session is closed before raising, because the client is not handed back to any
            // caller.
            ftp->disconnect();
            throw Exception(QStringLiteral("No se pudo acceder al directorio \"%1\" en el FTP.\rVerifique con el Administrador.").arg(folder));
        }
        return ftp;
    }

    QString folder() const { return param("ARC_PHAT").trimmed(); }
    QString folderPath(const QString &name) const
    {
        // When confinedPath gives no path for the name, the operation raises instead of falling
        // back to the raw name.
        const QString path = confinedPath(folder(), name);
        if (path.isEmpty())
            throw Exception(QStringLiteral("El nombre del archivo \"%1\" no es válido.").arg(name));
        return path;
    }

    // ---- the current line
    DataSet &lines() const { return grupo.lines(); }
    // Values come from the list being shown (the service list in service mode, otherwise the
    // lines); a missing field reads as empty text or 0.
    QString lineValue(const char *name) const
    {
        const DataSet *list = q->Lista();
        const Field *f = list ? list->findField(QString::fromLatin1(name)) : nullptr;
        return f ? f->asString().trimmed() : QString();
    }
    int lineInt(const char *name) const
    {
        const DataSet *list = q->Lista();
        const Field *f = list ? list->findField(QString::fromLatin1(name)) : nullptr;
        return f ? f->asInteger() : 0;
    }

    void openContent(int group, int line)
    {
        // The content query is reopened with fresh parameters each time, so it holds only the rows
        // of this company, group and line.
        adjFile.close();
        adjFile.params().clear();
        adjFile.params().add(QStringLiteral("COD_EMPR"), FieldType::SmallInt, q->emp_codi);
        adjFile.params().add(QStringLiteral("RAD_CONT"), FieldType::Integer, group);
        adjFile.params().add(QStringLiteral("ADJ_CONT"), FieldType::Integer, line);
        adjFile.open();
    }

    /// Stores the chosen file's content for the line just posted.
    void storeContent(const QString &local, int group, int line)
    {
        // Database storage (A): the whole file is read into memory and appended as a GN_ADJFI row
        // keyed by the group and the line that was just posted.
        if (q->m_adjTipo == QLatin1String("A")) {
            QFile f(local);
            if (!f.open(QIODevice::ReadOnly))
                throw Exception(QStringLiteral("No se puede leer el archivo \"%1\".").arg(local));
            const QByteArray bytes = f.readAll();
            f.close();
            openContent(group, line);
            try {
                adjFile.append();
                adjFile.fieldByName(QStringLiteral("COD_EMPR"))->setAsInteger(q->emp_codi);
                adjFile.fieldByName(QStringLiteral("ACT_HORA"))->setAsDateTime(brisel::now());
                adjFile.fieldByName(QStringLiteral("ACT_USUA"))->setAsString(q->aud_usua);
                adjFile.fieldByName(QStringLiteral("ACT_ESTA"))->setAsString(QStringLiteral("A"));
                adjFile.fieldByName(QStringLiteral("RAD_CONT"))->setAsInteger(group);
                adjFile.fieldByName(QStringLiteral("ADJ_CONT"))->setAsInteger(line);
                adjFile.fieldByName(QStringLiteral("ADJ_FILE"))->setValue(bytes);
                adjFile.post();
            } catch (...) {
                if (adjFile.inEditMode())
                    adjFile.cancel();
                if (adjFile.changeCount() > 0)
                    adjFile.cancelUpdates();
                adjFile.close();
                throw;
            }
            adjFile.close();
            return;
        }
        // FTP and folder storage use the name from NombreAlmacenado, which is read from the
        // current row. After the post in Adicionar, that row is the new line.
        const QString stored = plainName(q->NombreAlmacenado());
        if (q->m_adjTipo == QLatin1String("F")) {
            auto ftp = openFtp();
            try {
                ftp->replace(local, stored);
            } catch (const net::FtpError &) {
                ftp->disconnect();
                throw Exception(QStringLiteral("Error Transfiriendo Archivo al FTP."));
            }
            ftp->disconnect();
            return;
        }
        const QString dir = folder();
        // The folder is created when missing. An empty ARC_PHAT, or a folder that cannot be made,
        // raises.
        if (dir.isEmpty() || !QDir().mkpath(dir))
            throw Exception(QStringLiteral("No Existe ó No Tiene Permisos en el Directorio \"%1\".").arg(dir));
        const QString target = folderPath(stored);
        const QString temp = tempBeside(target);
        // Copying to a temporary file and then renaming it means a failed copy never leaves a
        // half-written target.
        if (!QFile::copy(local, temp)) {
            QFile::remove(temp);
            throw Exception(QStringLiteral("Error Copiando Archivo al Directorio ") + dir);
        }
        replaceWith(temp, target);
    }

    /// Fetches the current line's content into `target` (outside service mode). False for types
    /// that keep no content.
    bool fetchLine(const QString &target)
    {
        // Only A, F and D lines keep content. A URL line (U), or any other type, returns false and
        // writes nothing.
        const QString tipo = lineValue("ADJ_TIPO");
        if (tipo != QLatin1String("A") && tipo != QLatin1String("F") && tipo != QLatin1String("D"))
            return false;
        const QString temp = tempBeside(target);
        try {
            if (tipo == QLatin1String("A")) {
                openContent(lineInt("RAD_CONT"), lineInt("ADJ_CONT"));
                // An empty content query means the line has no row in GN_ADJFI; the message names
                // the line.
                if (adjFile.isEmpty()) {
                    adjFile.close();
                    throw Exception(QStringLiteral("No se encontró el contenido del archivo \"%1\".").arg(lineValue("ADJ_NOMB")));
                }
                const QByteArray bytes = adjFile.fieldByName(QStringLiteral("ADJ_FILE"))->value().toByteArray();
                adjFile.close();
                QFile f(temp);
                // The bytes go to the temporary file first. replaceWith moves them to the target
                // only after the chosen branch has succeeded.
                if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                    throw Exception(QStringLiteral("No se pudo escribir el archivo \"%1\".").arg(target));
                f.close();
            } else if (tipo == QLatin1String("F")) {
                const QString stored = plainName(q->NombreAlmacenado());
                auto ftp = openFtp();
                try {
                    ftp->get(stored, temp);
                } catch (const net::FtpError &) {
                    ftp->disconnect();
                    throw Exception(QStringLiteral("Error Descargando Archivo desde FTP."));
                }
                ftp->disconnect();
            } else {
                const QString source = folderPath(q->NombreAlmacenado());
                if (!QFileInfo(source).isFile())
                    throw Exception(QStringLiteral("No Existe el Archivo Solicitado ó No Tiene Permisos en el Directorio ") + folder());
                if (!QFile::copy(source, temp))
                    throw Exception(QStringLiteral("Error Descargando Archivo desde Directorio."));
            }
        } catch (...) {
            QFile::remove(temp);
            throw;
        }
        replaceWith(temp, target);
        return true;
    }

    /// Removes the current line's content (failures on FTP and in the folder are ignored).
    void removeContent(const QString &tipo, int group, int line, const QString &stored)
    {
        // On FTP and in the folder, failures are ignored because the line is already gone; a
        // failing delete in the database still raises.
        if (tipo == QLatin1String("A")) {
            openContent(group, line);
            if (!adjFile.isEmpty())
                adjFile.deleteRecord();
            adjFile.close();
        } else if (tipo == QLatin1String("F")) {
            try {
                auto ftp = openFtp();
                try {
                    ftp->remove(stored);
                } catch (const net::FtpError &) {
                }
                ftp->disconnect();
            } catch (const Exception &) {
            }
        } else if (tipo == QLatin1String("D")) {
            // A stored name that confinedPath rejects is skipped, and nothing is removed.
            const QString path = confinedPath(folder(), stored);
            if (!path.isEmpty())
                QFile::remove(path);
        }
    }

    // ---- storage service
    void setDetail(TMTOMDBStoreNativeObject &s) const
    {
        // The detail names one attachment: the company, the group number as KEY and the line
        // number as CURRENT, all taken from the current list row.
        s.setURL(q->FURLService());
        s.INFO()->EMPRESA = q->emp_codi;
        s.INFO()->KEY = lineInt("RAD_CONT");
        s.INFO()->CURRENT = lineInt("ADJ_CONT");
    }

    void serviceDownload(const QString &target)
    {
        TMTOMDBStoreNativeObject s;
        setDetail(s);
        const QByteArray bytes = s.GetFileFromNativeStorage();
        // A RESULT with a nonzero code raises its description. With no RESULT at all, the bytes
        // are written as received.
        if (s.RESULT() && s.RESULT()->CODIGO_SALIDA() != 0)
            throw Exception(peerTextForScreen(s.RESULT()->DESCRIPCION_SALIDA()));
        const QString temp = tempBeside(target);
        QFile f(temp);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            QFile::remove(temp);
            throw Exception(QStringLiteral("No se pudo escribir el archivo \"%1\".").arg(target));
        }
        f.close();
        replaceWith(temp, target);
    }

    bool liveness()
    {
        TMTOMDBStoreNativeObject s;
        s.setURL(q->FURLService());
        // A nonzero answer blocks the six list buttons for this showing and puts the service's
        // text in the status bar; Preparar then reads no list.
        const SMTOMServiceManager::T_SALIDA2 r = s.IsServiceOnline();
        if (r.CODIGO_SALIDA() == 0) {
            q->m_panel1->setText(QStringLiteral("Servicio en Linea..."));
            q->m_panel2->setText(QStringLiteral("OK"));
            return true;
        }
        blocked = true;
        q->m_panel1->setText(peerTextForScreen(r.DESCRIPCION_SALIDA()));
        return false;
    }

    void readServiceList()
    {
        TMTOMDBStoreNativeObject s;
        s.setURL(q->FURLService());
        s.KEY()->EMPRESA = q->emp_codi;
        s.KEY()->GUID = q->FGUID;
        const SMTOMServiceManager::T_SALIDA2 r = s.ViewListOfAttachments();
        // When the list request fails, the list shown before stays, and no message is given.
        if (r.CODIGO_SALIDA() != 0)
            return;
        const QList<ServiceListRow> rows = parseServiceList(r.DESCRIPCION_SALIDA());
        auto list = std::make_unique<ClientDataSet>();
        list->setObjectName(QStringLiteral("FCDSClone"));
        FieldDefs &defs = list->fieldDefs();
        defs.add(QStringLiteral("COD_EMPR"), FieldType::SmallInt);
        defs.add(QStringLiteral("RAD_CONT"), FieldType::Integer);
        defs.add(QStringLiteral("ADJ_CONT"), FieldType::Integer);
        defs.add(QStringLiteral("ADJ_NOMB"), FieldType::String, 255);
        defs.add(QStringLiteral("ACT_ESTA"), FieldType::String, 1);
        defs.add(QStringLiteral("ACT_HORA"), FieldType::DateTime);
        defs.add(QStringLiteral("ADJ_TIPO"), FieldType::String, 15);
        defs.add(QStringLiteral("ACT_USUA"), FieldType::String, 15);
        defs.add(QStringLiteral("TIP_DOCU"), FieldType::Integer);
        defs.add(QStringLiteral("ADJ_GUID"), FieldType::String, 36);
        defs.add(QStringLiteral("UPL_INTF"), FieldType::String, 1);
        list->createDataSet();
        for (const ServiceListRow &row : rows) {
            list->append();
            // Answer columns that are not defined here are skipped. Empty values become null,
            // except ADJ_NOMB, where an empty name stays an empty string.
            for (auto it = row.begin(); it != row.end(); ++it) {
                if (Field *f = list->findField(it.key()))
                    f->setValue(it.value().toString().isEmpty() && it.key() != QLatin1String("ADJ_NOMB") ? QVariant() : it.value());
            }
            list->post();
        }
        // Finding rows sets m_hasAttachments; an empty answer leaves it unchanged.
        if (!rows.isEmpty())
            q->m_hasAttachments = true;
        list->setReadOnly(true);
        ClientDataSet *shown = list.get();
        // The new list joins the earlier ones, none of which is freed while the form lives, and
        // the grid switches to it.
        lists.push_back(std::move(list));
        listSource.setDataSet(shown);
        // The flag follows the current row: a row with UPL_INTF S sets gestorExterno, which turns
        // off opening, downloading and deleting in ActualizarBotones.
        shown->afterScroll().set([this](DataSet &ds) {
            const Field *f = ds.findField(QStringLiteral("UPL_INTF"));
            gestorExterno = f && !f->isNull() && f->asString().trimmed() == QLatin1String("S");
            q->ActualizarBotones();
        }, q);
        shown->first();
        const Field *f = shown->findField(QStringLiteral("UPL_INTF"));
        // The flag is also computed directly for the first row, and an empty list clears it.
        gestorExterno = !shown->isEmpty() && f && !f->isNull() && f->asString().trimmed() == QLatin1String("S");
        q->ActualizarBotones();
    }

    int listCount() const
    {
        const DataSet *l = q->Lista();
        // A list that is missing or closed counts as 0.
        return l && l->active() ? l->recordCount() : 0;
    }
};

TFrmAdjuntar::TFrmAdjuntar(QWidget *owner, RemoteConnection *remote)
    : QDialog(owner)
    , d(std::make_unique<Private>(this, remote))
{
    setObjectName(QStringLiteral("FrmAdjuntar"));
    setWindowTitle(kCaption);
    setFixedSize(809, 311);
    OpenFilter = kDefaultFilter;

    auto *outer = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->setDocumentMode(true);
    outer->addWidget(m_pages);

    auto *listPage = new QWidget;
    auto *listLayout = new QHBoxLayout(listPage);
    m_listGrid = new QTableView(listPage);
    // The list grid reads through listSource, whose dataset can be switched between the lines and
    // the service lists without rebuilding the grid.
    m_listGrid->setModel(new DataSetModel(&d->listSource, m_listGrid));
    listLayout->addWidget(m_listGrid, 1);
    auto *buttons = new QVBoxLayout;
    const auto addButton = [&](const char *text, const char *name) {
        auto *b = new QPushButton(QString::fromUtf8(text), listPage);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    m_btnAdd = addButton("Adicionar", "BtnAdicionar");
    m_btnGet = addButton("Descargar", "BtnDescargar");
    m_btnGetAll = addButton("Descargar Todo", "BtnDescargarTodo");
    m_btnOpen = addButton("Abrir", "BtnAbrir");
    m_btnDel = addButton("Eliminar", "BtnEliminar");
    m_btnDelAll = addButton("Eliminar Todo", "BtnEliminarTodo");
    m_btnClose = addButton("Cerrar", "BtnCerrar");
    buttons->addStretch();
    listLayout->addLayout(buttons);
    m_pages->addTab(listPage, QStringLiteral("Lista de Archivos adjuntos"));

    auto *typesPage = new QWidget;
    auto *typesLayout = new QVBoxLayout(typesPage);
    typesLayout->addWidget(new QLabel(QStringLiteral("Seleccione Tipo de Documento asociado al archivo a adjuntar.."), typesPage));
    m_typesGrid = new QTableView(typesPage);
    // The types page shows the document types of AdjuntosGrupo.
    d->typesSource.setDataSet(&d->grupo.documentTypes());
    m_typesGrid->setModel(new DataSetModel(&d->typesSource, m_typesGrid));
    typesLayout->addWidget(m_typesGrid, 1);
    auto *typeButtons = new QHBoxLayout;
    m_btnAddType = new QPushButton(QStringLiteral("Adicionar"), typesPage);
    m_btnAddType->setObjectName(QStringLiteral("BtnAdicionarTipo"));
    m_btnCancelType = new QPushButton(QStringLiteral("Cancelar"), typesPage);
    m_btnCancelType->setObjectName(QStringLiteral("BtnCancelarTipo"));
    typeButtons->addStretch();
    typeButtons->addWidget(m_btnAddType);
    typeButtons->addWidget(m_btnCancelType);
    typesLayout->addLayout(typeButtons);
    m_pages->addTab(typesPage, QStringLiteral("Tipos de Documentos"));
    // The types page stays hidden until Adicionar, in service mode, opens it.
    m_pages->setTabVisible(1, false);

    m_status = new QStatusBar(this);
    m_panel1 = new QLabel(m_status);
    m_panel1->setFixedWidth(700);
    m_panel2 = new QLabel(m_status);
    m_panel2->setFixedWidth(50);
    m_status->addWidget(m_panel1);
    m_status->addWidget(m_panel2);
    outer->addWidget(m_status);

    d->listSource.setDataSet(&d->grupo.lines());
    // Every state change of the shown dataset refreshes the buttons; for example, entering edit
    // turns off Open and Download, since these need browse state.
    connect(&d->listSource, &DataSource::stateChanged, this, [this] { ActualizarBotones(); });

    // Every action runs through the same wrapper: Abort ends quietly, an Exception is shown in a
    // message box, and the buttons are refreshed in both cases. Exceptions of other types are not
    // caught here.
    const auto wire = [this](QPushButton *b, void (TFrmAdjuntar::*action)()) {
        connect(b, &QPushButton::clicked, this, [this, action] {
            try {
                (this->*action)();
            } catch (const Abort &) {
            } catch (const Exception &e) {
                MessageBox(e.message(), windowTitle(), MB_OK | MB_ICONERROR);
            }
            ActualizarBotones();
        });
    };
    wire(m_btnAdd, &TFrmAdjuntar::Adicionar);
    wire(m_btnGet, &TFrmAdjuntar::Descargar);
    wire(m_btnGetAll, &TFrmAdjuntar::DescargarTodo);
    wire(m_btnOpen, &TFrmAdjuntar::Abrir);
    wire(m_btnDel, &TFrmAdjuntar::Eliminar);
    wire(m_btnDelAll, &TFrmAdjuntar::EliminarTodo);
    wire(m_btnClose, &TFrmAdjuntar::Cerrar);
    // The types page's Add button runs the service upload through the same wrapper.
    wire(m_btnAddType, &TFrmAdjuntar::AdicionarServicio);
    // Cancel only returns to the list page; nothing else changes.
    connect(m_btnCancelType, &QPushButton::clicked, this, [this] {
        m_pages->setTabVisible(0, true);
        m_pages->setCurrentIndex(0);
        m_pages->setTabVisible(1, false);
    });
    connect(m_typesGrid, &QTableView::doubleClicked, m_btnAddType, &QPushButton::click);
    // Releasing Enter on a type adds a file of that type, like a double click.
    m_typesGrid->installEventFilter(this);

    // The lists show the line number and the name only; the types grid its code and description.
    const auto shape = [](QTableView *grid, const QList<std::tuple<QString, QString, int>> &shown) {
        auto *model = static_cast<DataSetModel *>(grid->model());
        for (int c = 0; c < model->columnCount(); ++c) {
            Field *f = model->fieldAt(c);
            bool visible = false;
            for (const auto &[name, label, width] : shown) {
                if (f && f->fieldName().compare(name, Qt::CaseInsensitive) == 0) {
                    visible = true;
                    f->setDisplayLabel(label);
                    if (width > 0)
                        grid->setColumnWidth(c, width);
                }
            }
            grid->setColumnHidden(c, !visible);
        }
    };
    // Each time the model resets, every column not named is hidden, and the named ones get their
    // label and, when it is positive, their width.
    connect(m_listGrid->model(), &QAbstractItemModel::modelReset, this, [this, shape] {
        shape(m_listGrid, {{QStringLiteral("ADJ_CONT"), QStringLiteral("Adjunto"), 0}, {QStringLiteral("ADJ_NOMB"), QStringLiteral("Nombre Adjunto"), 550}});
    });
    connect(m_typesGrid->model(), &QAbstractItemModel::modelReset, this, [this, shape] {
        shape(m_typesGrid, {{QStringLiteral("COD_DOCU"), QStringLiteral("Documento"), 0}, {QStringLiteral("NOM_DOCU"), QStringLiteral("Descripción"), 0}});
    });
}

bool TFrmAdjuntar::eventFilter(QObject *watched, QEvent *event)
{
    // Only the release of Enter triggers Add, and that release is consumed; the key press passes
    // through unchanged.
    if (watched == m_typesGrid && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_btnAddType->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

TFrmAdjuntar::~TFrmAdjuntar()
{
    // The data sources let go of their datasets before d and the datasets it holds are destroyed.
    d->listSource.setDataSet(nullptr);
    d->typesSource.setDataSet(nullptr);
}

bool TFrmAdjuntar::FUseMTOM() const { return d->grupo.useService(); }
QString TFrmAdjuntar::FURLService() const { return d->grupo.serviceUrl(); }
QString TFrmAdjuntar::Panel1() const { return m_panel1->text(); }
QString TFrmAdjuntar::Panel2() const { return m_panel2->text(); }
SClientDataSet &TFrmAdjuntar::QryGnRadju() const { return d->grupo.group(); }
SClientDataSet &TFrmAdjuntar::QryGnAdjun() const { return d->grupo.lines(); }
SClientDataSet &TFrmAdjuntar::QryAdjFile() const { return d->adjFile; }
SClientDataSet &TFrmAdjuntar::QryGnPaqam() const { return d->paqam; }
SClientDataSet &TFrmAdjuntar::SClntDtStBiDocum() const { return d->grupo.documentTypes(); }
ClientDataSet *TFrmAdjuntar::FCDSClone() const { return d->clone(); }

DataSet *TFrmAdjuntar::Lista() const
{
    // In service mode the shown list is the last service list, which is null until a list has been
    // read; otherwise it is the lines dataset.
    if (ServiceMode())
        return d->clone();
    return &d->grupo.lines();
}

QString TFrmAdjuntar::NombreAlmacenado() const
{
    return QStringLiteral("%1_%2_%3_%4").arg(pro_codi.trimmed()).arg(emp_codi).arg(d->lineInt("RAD_CONT")).arg(d->lineInt("ADJ_CONT"));
}

void TFrmAdjuntar::GetSQLAdjuntos(bool pBoExisteGUID, bool pBoInvocarService)
{
    // Reads the service settings and prepares the group query. The service is asked whether the
    // GUID has attachments only when the caller asks for it and the service is in use.
    d->grupo.readWebServices(emp_codi, pro_codi);
    d->grupo.prepareGroup(pBoExisteGUID);
    if (pBoInvocarService && FUseMTOM())
        m_hasAttachments = d->grupo.serviceHasAttachments(emp_codi, FGUID);
}

void TFrmAdjuntar::ActualizarBotones()
{
    // Auditors (TipoUsuario A) and forms without FModAdjuntos cannot delete. Add needs FInsert 1
    // and FModAdjuntos, and an auditor is refused at click time by checkRights.
    const bool canChange = FModAdjuntos && TipoUsuario.trimmed() != QLatin1String("A");
    bool get = false;
    if (ServiceMode()) {
        const ClientDataSet *l = d->clone();
        get = l && l->state() == DataSetState::Browse && !l->isEmpty() && !d->gestorExterno;
    } else {
        const DataSet &l = d->grupo.lines();
        get = l.state() == DataSetState::Browse && !l.isEmpty();
    }
    // Download All and Delete All need more than one row; a list of 1 enables Download but not
    // Download All.
    const bool getAll = get && d->listCount() > 1;
    const bool blocked = d->blocked;
    m_btnAdd->setEnabled(!blocked && FInsert == 1 && FModAdjuntos);
    m_btnOpen->setEnabled(!blocked && get);
    m_btnDel->setEnabled(!blocked && get && FDelete == 1 && canChange);
    m_btnDelAll->setEnabled(!blocked && getAll && FDelete == 1 && canChange);
    // A URL line has nothing to download.
    const bool url = !ServiceMode() && d->uLine;
    m_btnGet->setEnabled(!blocked && get && !url);
    m_btnGetAll->setEnabled(!blocked && getAll && !url);
}

void TFrmAdjuntar::Preparar()
{
    // Everything left from an earlier showing is reset, because the same form may be prepared
    // again.
    m_hasAttachments = false;
    d->gestorExterno = false;
    d->blocked = false;
    m_pages->setTabVisible(1, false);
    {
        WaitCursor cursor;
        // The group query is prepared only once; a group whose command text is already set keeps
        // it.
        const bool prepared = !d->grupo.group().commandText().isEmpty();
        d->grupo.readWebServices(emp_codi, pro_codi);
        if (!prepared)
            d->grupo.prepareGroup(FUseGUID);
        d->paqam.close();
        d->paqam.params().clear();
        d->paqam.params().add(QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, emp_codi);
        // GN_PAQAM is reopened for the company each time, and its row decides the storage type and
        // the limits.
        d->paqam.open();
        if (ServiceMode()) {
            if (d->liveness())
                d->readServiceList();
        } else {
            d->insertarDet = false;
            try {
                // Storage is chosen in this order: database (USA_BASD S), then FTP (USA_RFTP S),
                // then folder. FTipoAlmacen 0, 1 and 2 mirror A, F and D.
                if (d->param("USA_BASD").trimmed() == QLatin1String("S")) {
                    m_adjTipo = QStringLiteral("A");
                    FTipoAlmacen = 0;
                } else if (d->param("USA_RFTP").trimmed() == QLatin1String("S")) {
                    m_adjTipo = QStringLiteral("F");
                    FTipoAlmacen = 1;
                    // FTP is tested by connecting and disconnecting at once, so a wrong setting is
                    // reported now and blocks the buttons.
                    d->openFtp()->disconnect();
                } else {
                    m_adjTipo = QStringLiteral("D");
                    FTipoAlmacen = 2;
                    const QString dir = d->folder();
                    if (dir.isEmpty())
                        throw Exception(QStringLiteral("No se ha Parametrizado Directorio en BGnPaqam."));
                    if (QFileInfo(dir).isDir()) {
                        QDir folder(dir);
                        // Write rights are tested by creating and removing a probe folder. When
                        // creation fails, adding and deleting are turned off, but downloading
                        // stays on.
                        if (folder.mkdir(kTestFolder))
                            folder.rmdir(kTestFolder);
                        else
                            FInsert = FDelete = 0;
                    } else {
                        // A missing folder is only reported; the buttons are not blocked.
                        MessageBox(QStringLiteral("No Existe ó No Tiene Permisos en el Directorio \"%1\".").arg(d->param("ARC_PHAT")), windowTitle(),
                                   MB_OK | MB_ICONERROR);
                    }
                }
            } catch (const Exception &e) {
                // A configuration error blocks the six list buttons for this showing, but the
                // group is still opened, so the list can still be seen.
                d->blocked = true;
                MessageBox(e.message(), windowTitle(), MB_OK | MB_ICONERROR);
            }
            d->grupo.openGroup(emp_codi, pro_codi, rad_tabl, rad_llav);
            // The grid goes back to the lines, since an earlier service showing may have left a
            // service list on it.
            d->listSource.setDataSet(&d->grupo.lines());
        }
        ActualizarBotones();
    }
    // Shown after the wait cursor has been released, once the form is prepared.
    if (FNullValKeys)
        MessageBox(QStringLiteral("DataSet \"%1\" tiene mal definidos los campos llave.\rProceda a devolver el programa a Desarrollo.\r\rERROR CODE: LazyDev")
                       .arg(FDataSetName),
                   windowTitle(), MB_OK | MB_ICONERROR);
}

int TFrmAdjuntar::Ejecutar()
{
    Preparar();
    // Finalizar runs however the dialog is closed; an exception from the modal run skips it.
    const int result = dialogs().execModal(this);
    Finalizar();
    return result;
}

void TFrmAdjuntar::Finalizar()
{
    // Outside service mode the result is whether any lines remain; in service mode it stays as the
    // service last reported.
    if (!ServiceMode())
        m_hasAttachments = d->grupo.hasLines();
    d->grupo.group().close();
    d->grupo.lines().close();
}

void TFrmAdjuntar::Adicionar()
{
    // In service mode adding starts on the types page; the upload itself is done by
    // AdicionarServicio.
    if (ServiceMode()) {
        d->checkRights();
        m_pages->setTabVisible(1, true);
        m_pages->setCurrentIndex(1);
        m_pages->setTabVisible(0, false);
        return;
    }
    d->checkRights();
    DataSet &lines = d->grupo.lines();
    // An FMaximoArchivos of 0 or less means no limit. With 5 as the limit and 5 lines, a warning
    // is shown and nothing is added.
    if (FMaximoArchivos > 0 && lines.recordCount() >= FMaximoArchivos) {
        MessageBox(QStringLiteral("Máximo número de archivos permitidos: %1").arg(FMaximoArchivos), windowTitle(), MB_OK | MB_ICONWARNING);
        return;
    }
    // A pending grid edit is posted before the dialog opens, so it does not get mixed up with the
    // new line.
    if (lines.inEditMode())
        lines.post();
    const QString file = chooseOpenFile(this, OpenFilter);
    if (file.isEmpty())
        return;
    // A name with no extension is refused: "LEEME" raises, while "leeme.txt" passes.
    if (QFileInfo(file).suffix().isEmpty())
        throw Exception(QStringLiteral("El archivo a adjuntar debe tener una extensión."));
    // The size is checked before any row is written, so a file that is too large leaves no group
    // and no line behind.
    d->checkSize(file);

    WaitCursor cursor;
    d->insertarDet = true;
    // Reset clears insertarDet on every exit, a raise included, so no later insert gets past
    // beforeInsert.
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{d->insertarDet};
    SClientDataSet &group = d->grupo.group();
    if (group.inEditMode())
        group.post();
    // The record's first attachment creates its group row; later attachments reuse it.
    if (group.isEmpty()) {
        group.append();
        group.post();
    }
    const int groupNumber = group.fieldByName(QStringLiteral("RAD_CONT"))->asInteger();
    lines.append();
    lines.fieldByName(QStringLiteral("COD_EMPR"))->setAsInteger(emp_codi);
    lines.fieldByName(QStringLiteral("RAD_CONT"))->setAsInteger(groupNumber);
    lines.fieldByName(QStringLiteral("ADJ_NOMB"))->setAsString(QFileInfo(file).fileName());
    lines.fieldByName(QStringLiteral("ADJ_TIPO"))->setAsString(m_adjTipo);
    // A refused post cancels the insert, which puts the lines dataset back in browse state.
    try {
        lines.post();
    } catch (...) {
        if (lines.inEditMode())
            lines.cancel();
        throw;
    }
    // The line's number is read after the post, from the value the post left in ADJ_CONT.
    const int lineNumber = lines.fieldByName(QStringLiteral("ADJ_CONT"))->asInteger();
    try {
        d->storeContent(file, groupNumber, lineNumber);
    } catch (const Exception &e) {
        // No line without its content. The error shown is the one that stopped the store; a removal
        // that fails too (the connection went with the store) is said after it.
        QString text = e.message();
        // The line without content is removed. If that removal fails too, pending changes are
        // undone locally, and the message reports both errors.
        try {
            lines.deleteRecord();
        } catch (const Exception &cleanup) {
            if (lines.inEditMode())
                lines.cancel();
            if (d->grupo.lines().changeCount() > 0)
                d->grupo.lines().cancelUpdates();
            text += QStringLiteral("\r\rLa línea \"%1\" quedó sin su contenido y no se pudo retirar: %2")
                        .arg(QFileInfo(file).fileName(), cleanup.message());
        }
        MessageBox(text, windowTitle(), MB_OK | MB_ICONERROR);
    }
}

void TFrmAdjuntar::AdicionarServicio()
{
    // Rights are checked before the service-mode test, so an auditor is refused even outside
    // service mode.
    d->checkRights();
    if (!ServiceMode())
        return;
    if (FMaximoArchivos > 0 && d->listCount() >= FMaximoArchivos) {
        MessageBox(QStringLiteral("Máximo número de archivos permitidos: %1").arg(FMaximoArchivos), windowTitle(), MB_OK | MB_ICONWARNING);
        return;
    }
    const QString file = chooseOpenFile(this, OpenFilter);
    if (file.isEmpty())
        return;
    if (QFileInfo(file).suffix().isEmpty())
        throw Exception(QStringLiteral("El archivo a adjuntar debe tener una extensión."));
    d->checkSize(file);
    const DataSet &types = d->grupo.documentTypes();
    // The type is the row that is current on the types grid; it is 0 when the types dataset is
    // closed or empty.
    d->tipDocu = types.active() && !types.isEmpty() ? types.fieldByName(QStringLiteral("COD_DOCU"))->asInteger() : 0;
    {
        WaitCursor cursor;
        TMTOMDBStoreNativeObject s;
        s.setURL(FURLService());
        s.DATA()->EMPRESA = emp_codi;
        s.DATA()->GUID = FGUID;
        s.DATA()->ARCHIVO = QFileInfo(file).fileName();
        s.DATA()->PROGRAMA = pro_codi;
        s.DATA()->TABLA = rad_tabl;
        s.DATA()->LLAVE = QString();
        s.DATA()->TIPO = d->tipDocu;
        const SMTOMServiceManager::T_SALIDA2 r = s.LoadFileOnNativeStorage(s.FileToByteArray(file));
        if (r.CODIGO_SALIDA() == 0) {
            // On success the description carries the GUID, which replaces FGUID, so later list and
            // upload calls use it.
            FGUID = r.DESCRIPCION_SALIDA();
            m_hasAttachments = true;
        } else {
            MessageBox(peerTextForScreen(r.DESCRIPCION_SALIDA()), windowTitle(), MB_OK | MB_ICONERROR);
        }
        // The list is read again whether or not the upload succeeded.
        d->readServiceList();
    }
    m_pages->setTabVisible(0, true);
    m_pages->setCurrentIndex(0);
    m_pages->setTabVisible(1, false);
}

void TFrmAdjuntar::Descargar()
{
    const DataSet *list = Lista();
    if (!list || !list->active() || list->isEmpty())
        throw Exception(kSelectFile);
    const QString path = chooseSaveFile(this, d->lineValue("ADJ_NOMB"));
    if (path.isEmpty())
        return;
    // An existing file needs a Yes to be replaced; No cancels before anything is fetched.
    if (QFile::exists(path)
        && MessageBox(QStringLiteral("Ya existe un Archivo con el nombre \"%1\". ¿Desea reemplazar el archivo existente?").arg(path), windowTitle(),
                      MB_YESNO | MB_ICONQUESTION)
               != DialogResult::Yes)
        return;
    WaitCursor cursor;
    if (ServiceMode()) {
        d->serviceDownload(path);
        return;
    }
    // Only a successful fetch of a line that keeps content is announced. A URL line does nothing,
    // and a service download gives no message.
    if (d->fetchLine(path))
        MessageBox(QStringLiteral("Archivo Descargado Correctamente."), windowTitle(), MB_OK | MB_ICONINFORMATION);
}

void TFrmAdjuntar::DescargarTodo()
{
    DataSet *list = Lista();
    if (!list || !list->active() || list->isEmpty())
        throw Exception(QStringLiteral("No existen Archivos para descargar."));
    const QString folder = chooseFolder(this, QStringLiteral("Seleccione directorio destino"), {});
    if (folder.isEmpty())
        return;
    WaitCursor cursor;
    // Controls are turned off during the walk so the grid does not follow each row, and they are
    // turned back on even when an error escapes.
    list->disableControls();
    bool failed = false;
    bool yesToAll = false;
    try {
        list->first();
        while (!list->eof()) {
            // In service mode, rows with UPL_INTF S are skipped, because they cannot be
            // downloaded.
            if (ServiceMode() && d->lineValue("UPL_INTF") == QLatin1String("S")) {
                list->next();
                continue;
            }
            try {
                // Each row is saved under its own name in the chosen folder. A bad name only marks
                // the run as failed, and the walk moves on.
                const QString target = confinedPath(folder, plainName(d->lineValue("ADJ_NOMB")));
                if (target.isEmpty())
                    throw Exception(QStringLiteral("El nombre del archivo no es válido."));
                bool take = true;
                if (QFile::exists(target) && !yesToAll) {
                    const DialogResult answer = MessageDlg(
                        QStringLiteral("Ya existe un Archivo con el nombre \"%1\".\r¿Desea reemplazar el archivo existente?").arg(target),
                        DialogType::Confirmation, BtnYes | BtnNo | BtnNoToAll | BtnAll);
                    // NoToAll stops the whole walk, Yes to all (or All) stops the questions, and
                    // No skips only this file.
                    if (answer == DialogResult::NoToAll)
                        break;
                    if (answer == DialogResult::YesToAll || answer == DialogResult::All)
                        yesToAll = true;
                    else if (answer != DialogResult::Yes)
                        take = false;
                }
                if (take) {
                    if (ServiceMode())
                        d->serviceDownload(target);
                    else
                        d->fetchLine(target);
                }
            } catch (const Exception &) {
                // One failing file does not stop the others; the final message tells whether any
                // failed.
                failed = true;
            }
            list->next();
        }
        // The walk ends back on the first row.
        list->first();
    } catch (...) {
        list->enableControls();
        throw;
    }
    list->enableControls();
    if (failed)
        MessageBox(QStringLiteral("Se presentaron errores durante la descarga."), windowTitle(), MB_OK | MB_ICONERROR);
    else
        MessageBox(QStringLiteral("Proceso Terminado."), windowTitle(), MB_OK | MB_ICONINFORMATION);
}

void TFrmAdjuntar::Abrir()
{
    const DataSet *list = Lista();
    if (!list || !list->active() || list->isEmpty())
        throw Exception(kSelectFile);
    if (!ServiceMode()) {
        const QString tipo = d->lineValue("ADJ_TIPO");
        // A URL line, or one of unknown type, is not opened at all.
        if (tipo != QLatin1String("A") && tipo != QLatin1String("D") && tipo != QLatin1String("F"))
            return;
    }
    // Opened copies go to the private temporary folder under the line's own name, replacing an
    // earlier copy with the same name.
    const QString folder = privateOpenFolder();
    const QString target = confinedPath(folder, plainName(d->lineValue("ADJ_NOMB")));
    if (folder.isEmpty() || target.isEmpty())
        throw Exception(QStringLiteral("No se pudo preparar la carpeta temporal."));
    {
        WaitCursor cursor;
        if (ServiceMode())
            d->serviceDownload(target);
        else if (!d->fetchLine(target))
            return;
    }
    // The system's handler for the file type opens the copy, which stays in place until the
    // program ends.
    shell().openDocument(target);
}

void TFrmAdjuntar::Eliminar()
{
    if (ServiceMode()) {
        // In service mode there is no confirmation: the current row is dropped on the service, and
        // the list is read again even after an error.
        const DataSet *list = Lista();
        if (!list || list->isEmpty())
            throw Exception(kSelectFile);
        d->checkRights();
        WaitCursor cursor;
        TMTOMDBStoreNativeObject s;
        d->setDetail(s);
        const SMTOMServiceManager::T_SALIDA2 r = s.DropFileOnNativeStorage();
        if (r.CODIGO_SALIDA() != 0)
            MessageBox(peerTextForScreen(r.DESCRIPCION_SALIDA()), windowTitle(), MB_OK | MB_ICONERROR);
        d->readServiceList();
        return;
    }
    DataSet &lines = d->grupo.lines();
    if (!lines.active() || lines.isEmpty())
        throw Exception(kSelectFile);
    const QString tipo = d->lineValue("ADJ_TIPO");
    const QString name = d->lineValue("ADJ_NOMB");
    const QString what = tipo == QLatin1String("U") ? QStringLiteral("Esta seguro de borrar la URL") : QStringLiteral("Esta seguro de borrar el Archivo");
    // Declining raises Abort, which both the button wrapper and EliminarTodo take as a quiet stop.
    if (MessageBox(QStringLiteral("%1 \"%2\"?").arg(what, name), QStringLiteral("Adjuntar Archivos"), MB_YESNO | MB_ICONQUESTION) != DialogResult::Yes)
        throw Abort();
    d->checkRights();
    WaitCursor cursor;
    // Group, line and stored name are read before the delete, because afterwards the current row
    // is a different one.
    const int group = d->lineInt("RAD_CONT");
    const int line = d->lineInt("ADJ_CONT");
    const QString stored = NombreAlmacenado();
    // The line goes first: content left behind by a refused delete would be lost to the user.
    lines.deleteRecord();
    // Content is removed only after the line is gone; removeContent raises only for database
    // storage.
    d->removeContent(tipo, group, line, stored);
}

void TFrmAdjuntar::EliminarTodo()
{
    if (ServiceMode()) {
        const DataSet *list = Lista();
        if (!list || list->isEmpty())
            throw Exception(QStringLiteral("No Hay Archivos para Eliminar."));
        d->checkRights();
        // The whole group goes at once: the user is told how much before.
        const int count = list->recordCount();
        const QString question = count == 1 ? QStringLiteral("Esta seguro de borrar el Archivo adjunto?")
                                            : QStringLiteral("Esta seguro de borrar los %1 Archivos adjuntos?").arg(count);
        if (MessageBox(question, QStringLiteral("Adjuntar Archivos"), MB_YESNO | MB_ICONQUESTION) != DialogResult::Yes)
            throw Abort();
        WaitCursor cursor;
        TMTOMDBStoreNativeObject s;
        d->setDetail(s);
        // The detail carries the current row's numbers, and the service is called once for the
        // whole list.
        const SMTOMServiceManager::T_SALIDA2 r = s.DropAllFilesOnNativeStorage();
        if (r.CODIGO_SALIDA() != 0)
            MessageBox(peerTextForScreen(r.DESCRIPCION_SALIDA()), windowTitle(), MB_OK | MB_ICONERROR);
        d->readServiceList();
        return;
    }
    DataSet &lines = d->grupo.lines();
    if (!lines.active() || lines.isEmpty())
        throw Exception(kSelectFile);
    // Each line is asked once; a declined one stays and the walk moves on.
    QList<int> numbers;
    // Numbers are collected first, because each delete changes the rows. Each number is then
    // located again, and one that is already gone is skipped.
    for (int row = 0; row < lines.recordCount(); ++row)
        numbers << lines.valueAt(row, lines.fieldByName(QStringLiteral("ADJ_CONT"))).toInt();
    for (int number : numbers) {
        if (!lines.locate(QStringLiteral("ADJ_CONT"), number))
            continue;
        // Eliminar asks about each line, and a No skips only that line. Any other error stops the
        // walk and reaches the wrapper.
        try {
            Eliminar();
        } catch (const Abort &) {
        }
    }
}

void TFrmAdjuntar::Cerrar()
{
    // Pending edits are posted before closing; a refused post raises, and the dialog stays open.
    if (d->grupo.group().inEditMode())
        d->grupo.group().post();
    if (d->grupo.lines().inEditMode())
        d->grupo.lines().post();
    done(QDialog::Accepted);
}


// Drops every attachment of the service group and returns the reason when this fails. The result
// is empty on success or when there was nothing to drop, and it needs a list read earlier by
// readServiceList.
QString TFrmAdjuntar::DescartarGrupo()
{
    ClientDataSet *list = d->clone();
    if (!list || !list->active())
        return QStringLiteral("No se pudo leer la lista de adjuntos del servicio.");
    if (list->isEmpty())
        return {};
    // The detail is taken from the first row of the list.
    list->first();
    TMTOMDBStoreNativeObject s;
    d->setDetail(s);
    const SMTOMServiceManager::T_SALIDA2 r = s.DropAllFilesOnNativeStorage();
    if (r.CODIGO_SALIDA() == 0)
        return {};
    const QString why = peerTextForScreen(r.DESCRIPCION_SALIDA().trimmed());
    // An empty description still yields a message, so a failure never reads as the empty success
    // result.
    return why.isEmpty() ? QStringLiteral("El servicio no eliminó los adjuntos.") : why;
}
