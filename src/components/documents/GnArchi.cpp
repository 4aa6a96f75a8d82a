/*
 * A dialog that lists the files attached to one employee record: the GN_ARCHI rows of a company,
 * employee, record sequence and program. It keeps each row's file on an FTP server or in a shared
 * folder, as the company's GN_PAQAM row says. Inicializar, run by Ejecutar or on first showing,
 * checks the inputs, reads storage parameters and GN_PERMI rights, opens the rows and starts a
 * list file of downloads. Posting a row is split in two: beforePost fixes the names and records a
 * PendingStore, and the file is stored only after the server accepted the row, with takeBack
 * undoing the row if storing fails. Cerrar removes the listed downloads.
 */
#include "components/documents/GnArchi.h"

#include "components/controls/BNavegador.h"
#include "components/controls/BriselDBgrid.h"
#include "components/data/SClientDataSet.h"
#include "components/documents/FileChoosers.h"
#include "components/documents/GWEncripta.h"
#include "components/documents/PuImage.h"
#include "components/documents/WorkFolders.h"
#include "platform/core/Clock.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ProductFolders.h"
#include "platform/core/Session.h"
#include "platform/core/Shell.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/net/FtpClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTextBoundaryFinder>
#include <QTextStream>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

using namespace brisel;

namespace {

const QString kCaption = QStringLiteral("Cargue de Archivos");
// Pairs of description and patterns separated by "|", handed to the file-open box in
// ElegirArchivo.
const QString kFilter = QStringLiteral(
    "Todos los archivos|*.JPEG;*.JPG;*.PDF;*.DOC;*.DOCX|Archivo de imagen jpeg|*.JPEG;*.JPG|Documentos portables PDF|*.PDF|Documentos WORD|*.DOC;*.DOCX");
// One message for every shared-folder copy failure; FTP failures carry the client's own message
// instead.
const QString kTransferProblem = QStringLiteral("Problemas transfiriendo archivo..!!");

// The rows of one record, with the program compared without case, ordered by file number so the
// grid shows them in the order they were added.
const QString kSqlArchi = QStringLiteral(
    " SELECT * FROM GN_ARCHI  WHERE COD_EMPR = :PSM_COD_EMPR AND        COD_EMPL = :PFL_COD_EMPL AND        RMT_REGI = :PIN_RMT_REGI AND "
    "       UPPER (COD_PROG) = UPPER (:PST_COD_PROG)  ORDER BY RMT_ARCH ");
// The highest number over all of the employee's rows for the program, across every record (no
// RMT_REGI filter). Numbers, and with them COD_ARCH and the stored names, are therefore unique per
// employee and program, not per record.
const QString kSqlMax = QStringLiteral(
    " SELECT MAX(RMT_ARCH) AS RMT_ARCH FROM GN_ARCHI  WHERE COD_EMPR = :PSM_COD_EMPR AND        COD_EMPL = :PFL_COD_EMPL AND "
    "       UPPER (COD_PROG) = UPPER (:PST_COD_PROG) ");
const QString kSqlPaqam = QStringLiteral(" SELECT * FROM GN_PAQAM WHERE COD_EMPR = :PSM_COD_EMPR ");
// A program without a row of its own takes the user's "*" row.
const QString kSqlPermi = QStringLiteral(
    " SELECT * FROM GN_PERMI WHERE COD_USUA = :PCODUSUA AND (UPPER (COD_PROG) = UPPER (:PCODPROG) OR COD_PROG = '*') "
    " ORDER BY CASE WHEN COD_PROG = '*' THEN 1 ELSE 0 END ");

// The text of an employee code: the shortest decimal form of the number.
QString employeeText(double code)
{
    // 'g' with the shortest precision drops a zero fraction: 1234.0 gives "1234", 12.5 gives
    // "12.5".
    return QString::number(code, 'g', QLocale::FloatingPointShortest);
}

// The chosen file's name cut before the first occurrence of its extension.
QString baseNameOf(const QString &fileName, const QString &extension)
{
    // With no extension the whole name is the base name.
    if (extension.isEmpty())
        return fileName;
    // The first occurrence is taken, so "acta.pdf.pdf" with ".pdf" gives "acta"; the extension
    // always comes from the same name, so it is found.
    const qsizetype at = fileName.indexOf(extension);
    return at >= 0 ? fileName.left(at) : fileName;
}

QString extensionOf(const QString &fileName)
{
    // The suffix after the last dot: "informe.final.docx" gives ".docx", a name without a dot
    // gives an empty extension.
    const QString suffix = QFileInfo(fileName).suffix();
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

// The longest stored name, in bytes of the name as sent (UTF-8, on FTP and in the shared folder):
// what file systems and FTP servers take for one name.
constexpr qsizetype kMaxStoredNameBytes = 255;

// The longest start of `text` whose UTF-8 form fits in `maxBytes`, cut between two characters as a
// reader sees them (a letter keeps its accent).
QString leadingBytes(const QString &text, qsizetype maxBytes)
{
    // Names already short enough skip the grapheme walk.
    if (text.toUtf8().size() <= maxBytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype fits = 0;
    qsizetype bytes = 0;
    // toNextBoundary returns -1 past the end, which ends the loop. fits holds the last boundary
    // still inside the budget, so with a budget of 3 bytes "aéb" keeps "aé": 1 + 2 bytes fit, and
    // the 'b' would make 4.
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        bytes += QStringView(text).sliced(fits, at - fits).toUtf8().size();
        if (bytes > maxBytes)
            break;
        fits = at;
    }
    return text.left(fits);
}

// Copies through a temporary file beside the target, so a failed copy never leaves half a file and
// an existing target is replaced only by a whole one. The temporary name is short whatever the
// target's: any name that can be stored can be replaced.
bool copyReplacing(const QString &from, const QString &to)
{
    // The temporary file sits in the target's folder so the rename below stays on one file system;
    // its random base-36 name keeps two copies into one folder apart.
    const QString temp = QFileInfo(to).dir().filePath(
        QStringLiteral("~%1.tmp~").arg(QString::number(QRandomGenerator::global()->generate64(), 36)));
    // Clears a leftover of the same name so QFile::copy, which does not overwrite, can succeed.
    QFile::remove(temp);
    if (!QFile::copy(from, temp))
        return false;
    // The system's rename replaces the target in one step: it is the old file or the new one, never
    // neither.
    std::error_code error;
    // Paths go through QFile::encodeName so names with accents reach the system in its own
    // encoding.
    std::filesystem::rename(QFile::encodeName(temp).toStdString(), QFile::encodeName(to).toStdString(), error);
    if (error) {
        // A failed rename leaves the temporary copy, which is removed so the folder keeps only the
        // old target.
        QFile::remove(temp);
        return false;
    }
    return true;
}

// Removes the downloads named in a list file (only those in the user's work folder) and the list.
void removeListedCopies(const QString &listPath, const QString &userFolder)
{
    // The trailing "/" keeps a sibling folder out: with "/w/ana/", the path "/w/anabel/x" does not
    // match.
    const QString inside = QDir::cleanPath(QDir(userFolder).absolutePath()) + QLatin1Char('/');
    QFile list(listPath);
    if (list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!list.atEnd()) {
            // One path per line in UTF-8, as Visualizar writes them; blank lines are skipped.
            const QString path = QString::fromUtf8(list.readLine()).trimmed();
            if (!path.isEmpty() && QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(inside))
                QFile::remove(path);
        }
        list.close();
    }
    // The list goes even when it could not be read, so a damaged list does not survive into the
    // next run.
    QFile::remove(listPath);
}

/// The client dataset of the files: after a post the server accepted, the form stores the chosen
/// file; a post the server refused is taken back whole, so nothing is sent twice.
class ArchiDataSet : public SClientDataSet {
public:
    using SClientDataSet::SClientDataSet;
    // Set by install to Private::afterApplied; runs only when the post left no change pending.
    std::function<void()> afterApplied;
    // Clears the chosen file and the pending store when a post was refused.
    std::function<void()> afterRefused;

    void post() override
    {
        // Read before the post, since the post itself changes the state.
        const bool posting = inEditMode();
        try {
            SClientDataSet::post();
        } catch (...) {
            // Dropping the change log keeps a refused row from being sent again by a later post.
            if (changeCount() > 0)
                cancelUpdates();
            // Refused by the server (not by a check before the post): the edit and its file are over.
            if (posting && !inEditMode() && afterRefused)
                afterRefused();
            throw;
        }
        // A post counts as applied only when it started from an edit, ended in browse, and left no
        // change in the log.
        if (posting && state() == DataSetState::Browse && changeCount() == 0 && afterApplied)
            afterApplied();
    }
};

struct Rights {
    // Every right starts as "N", so a user without a GN_PERMI row is denied everything; any other
    // value, not only "S", grants the right.
    QString modi = QStringLiteral("N"), adic = QStringLiteral("N"), borr = QStringLiteral("N"), cons = QStringLiteral("N"),
            repo = QStringLiteral("N");
    // Adding a file needs both the add and the modify right.
    bool canInsert() const { return adic != QLatin1String("N") && modi != QLatin1String("N"); }
    bool canEdit() const { return modi != QLatin1String("N"); }
    bool canDelete() const { return borr != QLatin1String("N"); }
};

// Filled in beforePost and consumed by afterApplied; afterCancel and afterRefused clear it, so a
// file is stored at most once per accepted post.
struct PendingStore {
    bool active = false;
    bool inserting = false;
    QString localPath;
    QString storedName;   ///< NOM_ARCH + EXT_ARCH of the row as posted
    QString oldStored;    ///< an edited row's earlier stored name
    QVariantList oldValues; ///< an edited row's earlier values, by field
};

// Carries what beforeDelete learned to afterDelete, since the row's fields are gone by then.
struct PendingDelete {
    bool active = false;
    QString storedName;
    QVariant number;
    // Set when the FTP listing lacked the file, so afterDelete does not try to remove it.
    bool missingOnFtp = false;
};

} // namespace

struct TFrmGnArchi::Private {
    TFrmGnArchi *q;
    ArchiDataSet qryGnArchi;
    SClientDataSet qryGnPaqam;
    SClientDataSet qryGnPermi;
    SClientDataSet cdsTemporal;
    Rights rights;
    PendingStore pending;
    PendingDelete pendingDelete;
    // True while takeBack writes a row back; the before-hooks then skip permission checks,
    // confirmation and pending bookkeeping.
    bool restoring = false;
    // Set by Inicializar; showEvent uses it to initialise only once, and Cerrar does nothing
    // before it is set.
    bool initialised = false;
    bool closed = false;
    // Open for writing from Inicializar to Cerrar; every non-JPG download is appended to it.
    QFile listFile;

    explicit Private(TFrmGnArchi *form) : q(form) {}

    // Never throws: a closed dataset or a missing field gives an empty text, which callers such as
    // UsaFtp read as "not set".
    QString param(const char *name) const
    {
        const Field *f = qryGnPaqam.active() ? qryGnPaqam.findField(QString::fromLatin1(name)) : nullptr;
        return f ? f->asString() : QString();
    }
    bool paramIsNull(const char *name) const
    {
        const Field *f = qryGnPaqam.active() ? qryGnPaqam.findField(QString::fromLatin1(name)) : nullptr;
        // A missing field counts as null, so a parameter set without that column is treated as
        // unset.
        return !f || f->isNull();
    }
    qint64 maxBytes() const
    {
        const Field *f = qryGnPaqam.findField(QStringLiteral("PES_ARCH"));
        // PES_ARCH is in kilobytes: 500 gives 512000 bytes; a null value gives 0, which
        // TomarArchivo reads as no limit.
        return f && !f->isNull() ? qint64(f->asInteger()) * 1024 : 0;
    }

    QString value(const char *field) const { return qryGnArchi.fieldByName(QString::fromLatin1(field))->asString(); }
    // The name as stored, untrimmed, exactly as beforePost wrote NOM_ARCH and EXT_ARCH.
    QString storedName() const { return value("NOM_ARCH") + value("EXT_ARCH"); }

    QString sharedFolderPath(const QString &name) const
    {
        // confinedPath returning empty is taken as a rejected name, reported here instead of
        // touching any file.
        const QString path = confinedPath(param("ARC_PHAT").trimmed(), name);
        if (path.isEmpty())
            throw Exception(QStringLiteral("El nombre del archivo \"%1\" no es válido.").arg(name));
        return path;
    }

    /// A logged-in FTP client in the company's folder. Connection failures raise the form's message;
    /// the password is unscrambled only here and never shown.
    std::unique_ptr<net::FtpClient> openFtp() const
    {
        const QString host = param("FTP_HOST").trimmed();
        // FTP_RUTA is not required here; an empty path simply stays in the login folder.
        if (paramIsNull("FTP_HOST") || paramIsNull("FTP_PUER") || paramIsNull("FTP_USUA") || paramIsNull("FTP_PASS"))
            throw Exception(QStringLiteral("Parámetros de Conexión FTP inconsistentes en BGnPaqam"));
        auto ftp = std::make_unique<net::FtpClient>();
        // The installation's settings come first; host, port and user below override them for this
        // company.
        ftp->setSettings(net::installationFtpSettings());
        ftp->setHost(host);
        ftp->setPort(qryGnPaqam.fieldByName(QStringLiteral("FTP_PUER"))->asInteger());
        ftp->setUsername(param("FTP_USUA").trimmed());
        try {
            // desencripta sits inside the try so a damaged password surfaces as a connection
            // failure and not as a conversion error.
            ftp->setPassword(desencripta(param("FTP_PASS").trimmed()));
            ftp->connect();
        } catch (const net::FtpError &e) {
            // A refused secure connection is named as such, after the form's own message.
            if (e.kind() == net::FtpError::Kind::Tls)
                throw Exception(connectionFailedText(host) + QLatin1Char('\r') + e.message());
            if (e.isConnectionFailure() || e.kind() == net::FtpError::Kind::BadName)
                throw Exception(connectionFailedText(host));
            throw Exception(e.message());
        } catch (const ConvertError &) {
            // A damaged stored password: its digits must not reach a message.
            throw Exception(connectionFailedText(host));
        }
        try {
            // Every later get, replace, remove and list works relative to this folder.
            ftp->changeDir(param("FTP_RUTA").trimmed());
        } catch (const net::FtpError &e) {
            throw Exception(e.message());
        }
        return ftp;
    }

    // ---- storing
    void store(const QString &localPath, const QString &name)
    {
        // FTP replaces the remote file by name; the shared folder is created on demand and written
        // through copyReplacing.
        if (q->UsaFtp()) {
            auto ftp = openFtp();
            try {
                ftp->replace(localPath, name);
            } catch (const net::FtpError &e) {
                throw Exception(e.message());
            }
            return;
        }
        const QString folder = param("ARC_PHAT").trimmed();
        // An unset ARC_PHAT or a folder that cannot be created fails with the transfer message
        // before any copy is tried.
        if (folder.isEmpty() || !QDir().mkpath(folder))
            throw Exception(kTransferProblem);
        if (!copyReplacing(localPath, sharedFolderPath(name)))
            throw Exception(kTransferProblem);
    }

    void removeStored(const QString &name)
    {
        // Failures here are swallowed: the caller has already committed the row change, and an
        // orphaned file is preferred to an error.
        try {
            if (q->UsaFtp()) {
                auto ftp = openFtp();
                ftp->remove(name);
            } else {
                QFile::remove(sharedFolderPath(name));
            }
        } catch (const Exception &) {
            // The row is gone already; a file that could not be removed stays behind.
        }
    }

    void afterApplied()
    {
        if (!pending.active)
            return;
        // The pending store is cleared before storing because takeBack posts again, and that post
        // must find nothing to store.
        const PendingStore p = pending;
        pending = {};
        // Clearing the choice keeps the next edit of this row from reusing the same file.
        q->m_chosenPath.clear();
        try {
            store(p.localPath, p.storedName);
        } catch (const Exception &e) {
            takeBack(p);
            // Rethrown after the row is undone. If takeBack itself fails, its error propagates in
            // place of this one.
            throw Exception(e.message());
        }
        // An edit with a new file removes the earlier object only after the new one is stored, and
        // only when the names differ, since an equal name was replaced in place.
        if (!p.inserting && !p.oldStored.isEmpty() && p.oldStored != p.storedName)
            removeStored(p.oldStored);
        q->m_btnVisualizar->setEnabled(!qryGnArchi.isEmpty() && rights.cons != QLatin1String("N"));
    }

    // A row whose file could not be stored: a new one is removed again, an edited one gets its
    // earlier values back.
    void takeBack(const PendingStore &p)
    {
        // With restoring set, beforeEdit, beforePost, beforeDelete and afterDelete skip rights,
        // confirmation and bookkeeping, so the undo cannot be refused or asked about.
        restoring = true;
        try {
            if (p.inserting) {
                qryGnArchi.deleteRecord();
            } else {
                qryGnArchi.edit();
                // Values are matched by field index, bounded by both counts in case the field list
                // changed.
                for (int i = 0; i < qryGnArchi.fieldCount() && i < p.oldValues.size(); ++i)
                    qryGnArchi.field(i)->setValue(p.oldValues.at(i));
                qryGnArchi.post();
            }
        } catch (...) {
            restoring = false;
            // An undo that fails mid-edit is cancelled so the dataset is not left in edit mode.
            if (qryGnArchi.inEditMode())
                qryGnArchi.cancel();
            throw;
        }
        restoring = false;
    }

    // Maximum plus one, starting at 1: a highest number of 7 gives 8, and no rows gives 1. Two
    // clients drawing the same number are caught by onReconcileError.
    qint32 nextNumber()
    {
        cdsTemporal.close();
        cdsTemporal.setCommandText(kSqlMax);
        cdsTemporal.params().add(QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, q->CodEmpr());
        cdsTemporal.params().add(QStringLiteral("PFL_COD_EMPL"), FieldType::Float, q->m_codEmpl);
        cdsTemporal.params().add(QStringLiteral("PST_COD_PROG"), FieldType::String, q->m_codProg);
        cdsTemporal.open();
        const Field *f = cdsTemporal.fieldByName(QStringLiteral("RMT_ARCH"));
        const qint32 max = f->isNull() ? 0 : f->asInteger();
        cdsTemporal.close();
        return max < 1 ? 1 : max + 1;
    }

    // ---- dataset events
    void beforeInsert()
    {
        if (!rights.canInsert())
            throw Exception(QStringLiteral("No tiene permiso para adicionar archivos."));
    }
    void beforeEdit()
    {
        // The restoring check lets takeBack put an edited row back even for a user without the
        // modify right.
        if (!restoring && !rights.canEdit())
            throw Exception(QStringLiteral("No tiene permiso para modificar archivos."));
    }

    void beforePost(DataSet &ds)
    {
        if (restoring)
            return;
        const bool inserting = ds.state() == DataSetState::Insert;
        if (inserting ? !rights.canInsert() : !rights.canEdit())
            throw Exception(inserting ? QStringLiteral("No tiene permiso para adicionar archivos.") : QStringLiteral("No tiene permiso para modificar archivos."));
        const QString chosen = q->m_chosenPath;
        // A new row must carry a file; an edit without a new file only updates the audit fields
        // and keeps its stored name.
        if (inserting && chosen.isEmpty())
            throw Exception(QStringLiteral("Debe seleccionar un Archivo."));

        PendingStore p;
        if (!inserting && !chosen.isEmpty()) {
            // oldValue gives the stored values from before this edit, so the earlier object can be
            // removed once the new one is in.
            p.oldStored = ds.fieldByName(QStringLiteral("NOM_ARCH"))->oldValue().toString() + ds.fieldByName(QStringLiteral("EXT_ARCH"))->oldValue().toString();
            // The values the row had when this edit began come back if its file cannot be stored.
            for (int i = 0; i < ds.fieldCount(); ++i)
                p.oldValues << ds.field(i)->oldValue();
        }
        // Who and when are stamped on every post, with or without a new file.
        ds.fieldByName(QStringLiteral("ACT_USUA"))->setAsString(q->m_codUsua);
        ds.fieldByName(QStringLiteral("ACT_HORA"))->setAsDateTime(now());

        const QString program = q->m_codProg;
        qint32 number = 0;
        if (inserting) {
            number = nextNumber();
            ds.fieldByName(QStringLiteral("ACT_ESTA"))->setAsString(QStringLiteral("A"));
            ds.fieldByName(QStringLiteral("COD_EMPR"))->setValue(q->CodEmpr());
            ds.fieldByName(QStringLiteral("COD_EMPL"))->setAsFloat(q->m_codEmpl);
            ds.fieldByName(QStringLiteral("RMT_REGI"))->setAsInteger(q->m_rmtRegi);
            ds.fieldByName(QStringLiteral("COD_MODU"))->setAsString(q->m_moduQam.trimmed().toUpper());
            ds.fieldByName(QStringLiteral("COD_PROG"))->setAsString(program.toUpper());
            ds.fieldByName(QStringLiteral("RMT_ARCH"))->setAsInteger(number);
            // The key uses the upper-cased program: employee 1234, program "nomina", number 3
            // gives "1234_NOMINA_3".
            ds.fieldByName(QStringLiteral("COD_ARCH"))->setAsString(employeeText(q->m_codEmpl) + u'_' + program.toUpper() + u'_' + QString::number(number));
            if (!q->m_numArch.isEmpty())
                ds.fieldByName(QStringLiteral("NUM_ARCH"))->setAsString(q->m_numArch);
        } else {
            // An edit keeps its number, so a new file for the same row differs only in the chosen
            // file's base name.
            number = ds.fieldByName(QStringLiteral("RMT_ARCH"))->asInteger();
        }
        if (!chosen.isEmpty()) {
            const QString fileName = QFileInfo(chosen).fileName();
            const QString extension = extensionOf(fileName);
            // The stored object is NOM_ARCH + EXT_ARCH: together they must fit one name.
            const QString stored = leadingBytes(employeeText(q->m_codEmpl) + u'_' + program + u'_' + QString::number(number) + u'_'
                                                    + TFrmGnArchi::CambiarEspacios(baseNameOf(fileName, extension)),
                                                kMaxStoredNameBytes - extension.toUtf8().size());
            ds.fieldByName(QStringLiteral("NOM_ARCH"))->setAsString(stored);
            ds.fieldByName(QStringLiteral("EXT_ARCH"))->setAsString(extension);
            p.active = true;
            p.inserting = inserting;
            p.localPath = chosen;
            p.storedName = stored + extension;
        }
        // Always replaced, so an edit without a file leaves no earlier pending store behind.
        pending = p;
    }

    void beforeDelete(DataSet &ds)
    {
        if (restoring)
            return;
        if (!rights.canDelete())
            throw Exception(QStringLiteral("No tiene permiso para eliminar archivos."));
        // The navigator's own confirmation is off, so this is the only question; answering No
        // stops the delete through abort().
        if (MessageBox(QStringLiteral("Desea eliminar el registro?"), kCaption, MB_YESNO | MB_ICONQUESTION) == DialogResult::No)
            brisel::abort();
        PendingDelete p;
        p.active = true;
        p.storedName = storedName();
        p.number = ds.fieldByName(QStringLiteral("RMT_ARCH"))->value();
        if (q->UsaFtp()) {
            auto ftp = openFtp();
            bool missing = false;
            try {
                // A listing the server refuses leaves missing false, so the file counts as present
                // and the row is deleted as usual.
                missing = !ftp->list().contains(p.storedName);
            } catch (const net::FtpError &) {
                // A listing the server refuses says nothing about the file.
            }
            if (missing) {
                p.missingOnFtp = true;
                // Answering No here raises an error, which stops the delete and keeps the row.
                if (MessageBox(QStringLiteral("No se Encontró el Archivo en el FTP.\r¿Desea Eliminar el Registro?"), kCaption, MB_YESNO | MB_ICONQUESTION)
                    == DialogResult::No)
                    throw Exception(QStringLiteral("Archivo no encontrado en el FTP."));
            }
        }
        pendingDelete = p;
    }

    void afterDelete(DataSet &ds)
    {
        if (restoring)
            return;
        const PendingDelete p = pendingDelete;
        pendingDelete = {};
        // The file goes only once the server removed its row.
        const bool gone = p.active && qryGnArchi.changeCount() == 0 && !ds.locate(QStringLiteral("RMT_ARCH"), p.number);
        if (gone && !p.missingOnFtp) {
            try {
                if (q->UsaFtp()) {
                    auto ftp = openFtp();
                    ftp->remove(p.storedName);
                } else {
                    // In the shared folder the file is removed without checking first whether it
                    // exists.
                    QFile::remove(sharedFolderPath(p.storedName));
                }
            } catch (const Exception &) {
                // The server's words for a missing file differ; any failure here leaves the row deleted.
            }
        }
        q->m_btnVisualizar->setEnabled(!ds.isEmpty() && rights.cons != QLatin1String("N"));
    }

    void install()
    {
        qryGnArchi.afterApplied = [this] { afterApplied(); };
        // A refused post drops the file choice too, so the user picks it again before retrying.
        qryGnArchi.afterRefused = [this] {
            q->m_chosenPath.clear();
            pending = {};
        };
        qryGnArchi.beforeInsert().set([this](DataSet &) { beforeInsert(); }, q);
        qryGnArchi.beforeEdit().set([this](DataSet &) { beforeEdit(); }, q);
        qryGnArchi.beforePost().set([this](DataSet &ds) { beforePost(ds); }, q);
        qryGnArchi.afterPost().set(
            [this](DataSet &ds) { q->m_btnVisualizar->setEnabled(!ds.isEmpty() && rights.cons != QLatin1String("N")); }, q);
        // Cancelling an edit or insert forgets the chosen file and any pending store.
        qryGnArchi.afterCancel().set([this](DataSet &) {
            q->m_chosenPath.clear();
            pending = {};
        }, q);
        qryGnArchi.beforeDelete().set([this](DataSet &ds) { beforeDelete(ds); }, q);
        qryGnArchi.afterDelete().set([this](DataSet &ds) { afterDelete(ds); }, q);
        // Two clients that drew the same file number: the later one is refused whole and told why.
        qryGnArchi.onReconcileError().set(
            [](DataSet &, ReconcileError &e, UpdateKind, ReconcileAction &) {
                // Raising here makes ArchiDataSet::post take the whole change back and call
                // afterRefused.
                throw DatabaseError(QStringLiteral("Otro usuario cambió al mismo tiempo los archivos de este registro; intente de nuevo.\r") + e.message());
            },
            q);
    }
};

TFrmGnArchi::TFrmGnArchi(QWidget *owner, RemoteConnection *pSrvDcom)
    : QDialog(owner), d(std::make_unique<Private>(this)), m_remote(pSrvDcom)
{
    setObjectName(QStringLiteral("FrmGnArchi"));
    setWindowTitle(QStringLiteral("Proceso Cargue de Archivos"));

    d->qryGnArchi.setObjectName(QStringLiteral("QryGnArchi"));
    d->qryGnArchi.setProviderName(QStringLiteral("DtsPAGnArchiv"));
    d->qryGnPaqam.setObjectName(QStringLiteral("QryGnPaqam"));
    d->qryGnPaqam.setProviderName(QStringLiteral("DtsPAGnPaqam"));
    d->qryGnPermi.setObjectName(QStringLiteral("QryGnPermi"));
    d->qryGnPermi.setProviderName(QStringLiteral("DtsPAGnPermi"));
    d->cdsTemporal.setObjectName(QStringLiteral("CdsTemporal"));
    d->cdsTemporal.setProviderName(QStringLiteral("DtsPTemporal"));
    // All four datasets share the one remote connection, which the form does not own.
    for (SClientDataSet *ds : {static_cast<SClientDataSet *>(&d->qryGnArchi), &d->qryGnPaqam, &d->qryGnPermi, &d->cdsTemporal})
        ds->setRemoteServer(pSrvDcom);
    // The hooks are installed before any dataset opens, so the first post is already checked.
    d->install();

    m_source = new DataSource(this);
    m_source->setObjectName(QStringLiteral("DtsGnArchi"));
    m_source->setDataSet(&d->qryGnArchi);

    m_grid = new TBriselDBgrid(this);
    m_grid->setObjectName(QStringLiteral("DBGrdFiles"));
    m_grid->setDataSource(m_source);
    m_btnArchivo = new QToolButton(this);
    m_btnArchivo->setObjectName(QStringLiteral("BtnArchivo"));
    m_btnArchivo->setText(QStringLiteral("..."));
    m_btnArchivo->setToolTip(QStringLiteral("Seleccionar el archivo"));
    m_navigator = new THabBNavegador(this);
    m_navigator->setObjectName(QStringLiteral("DBNavigator1"));
    m_navigator->setDataSource(m_source);
    // Off because beforeDelete asks its own question; with both on, the user would be asked twice.
    m_navigator->setConfirmDelete(false);
    m_navigator->setVisibleButtons(buttonSetOf({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost, nbCancel}));
    m_btnVisualizar = new QPushButton(QStringLiteral("&Visualizar Archivo"), this);
    m_btnVisualizar->setObjectName(QStringLiteral("BtnVisualizar"));
    m_btnVisualizar->setToolTip(QStringLiteral("Visualiza el archivo seleccionado desde la ruta publica"));
    m_btnVisualizar->setEnabled(false);

    auto *top = new QHBoxLayout;
    top->addWidget(m_grid, 1);
    top->addWidget(m_btnArchivo, 0, Qt::AlignTop);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_navigator);
    bottom->addStretch(1);
    bottom->addWidget(m_btnVisualizar);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bottom);
    resize(520, 320);

    // Abort ends an action silently; any other Exception becomes a message box, so clicks never
    // leave an exception in the event loop.
    const auto guarded = [this](const std::function<void()> &action) {
        try {
            action();
        } catch (const Abort &) {
        } catch (const Exception &e) {
            MessageBox(e.message(), windowTitle(), MB_OK | MB_ICONERROR);
        }
    };
    connect(m_btnArchivo, &QToolButton::clicked, this, [this, guarded] { guarded([this] { ElegirArchivo(); }); });
    connect(m_btnVisualizar, &QPushButton::clicked, this, [this, guarded] { guarded([this] { Visualizar(); }); });
}

TFrmGnArchi::~TFrmGnArchi()
{
    // Runs the closing steps for forms shown without Ejecutar.
    Cerrar();
    // The grid, navigator and source are child widgets deleted only after d. Detaching them here
    // keeps them from touching the datasets d is about to destroy.
    m_grid->setDataSource(nullptr);
    m_navigator->setDataSource(nullptr);
    m_source->setDataSet(nullptr);
}

SClientDataSet *TFrmGnArchi::QryGnArchi() const { return &d->qryGnArchi; }
SClientDataSet *TFrmGnArchi::QryGnPaqam() const { return &d->qryGnPaqam; }
SClientDataSet *TFrmGnArchi::QryGnPermi() const { return &d->qryGnPermi; }
SClientDataSet *TFrmGnArchi::CdsTemporal() const { return &d->cdsTemporal; }

// A negative company code means "use the session's working company".
qint16 TFrmGnArchi::CodEmpr() const { return m_codEmpr >= 0 ? m_codEmpr : workingCompany(); }

QString TFrmGnArchi::CambiarEspacios(const QString &text)
{
    // Only the ASCII space is replaced, so "hoja de vida" gives "hoja_de_vida".
    return QString(text).replace(QLatin1Char(' '), QLatin1Char('_'));
}

QString TFrmGnArchi::connectionFailedText(const QString &host)
{
    return QStringLiteral("No se ha podido conectar con el servidor ") + host;
}

bool TFrmGnArchi::UsaFtp() const
{
    // Exactly "S" after trimming selects FTP; any other value, or no GN_PAQAM row, selects the
    // shared folder.
    return d->param("USA_RFTP").trimmed() == QLatin1String("S");
}

QString TFrmGnArchi::UserWorkFolder() const
{
    // Empty until Inicializar sets the module folder; the trimmed user code names the subfolder.
    return m_workFolder.isEmpty() ? QString() : confinedPath(m_workFolder, m_codUsua.trimmed());
}

QString TFrmGnArchi::ListFilePath() const
{
    const QString user = UserWorkFolder();
    // For program "NOM01" the list is "ListaArcNOM01.txt" in the user's folder, one list per
    // program.
    return user.isEmpty() ? QString() : confinedPath(user, QStringLiteral("ListaArc") + m_codProg + QStringLiteral(".txt"));
}

void TFrmGnArchi::Inicializar()
{
    if (!m_remote)
        throw Exception(QStringLiteral("No se ha inicializado de manera correcta la forma para adjuntar archivos.\rPor favor utilice el constructor adecuado para "
                                       "asignar la conexión remota."));
    if (m_codUsua.trimmed().isEmpty())
        throw Exception(QStringLiteral("La propiedad Código de Usuario no ha sido asignada."));
    if (m_moduQam.trimmed().isEmpty())
        throw Exception(QStringLiteral("La propiedad Módulo de Brisel no ha sido asignada."));
    // A zero employee or record code counts as unset, since the queries would match nothing
    // useful.
    if (m_codEmpl == 0)
        throw Exception(QStringLiteral("La propiedad Código de Empleado no ha sido asignada."));
    if (m_rmtRegi == 0)
        throw Exception(QStringLiteral("La propiedad Secuencial de Registro no ha sido asignada."));
    if (m_codProg.trimmed().isEmpty())
        throw Exception(QStringLiteral("La propiedad Código de Programa no ha sido asignada."));

    m_workFolder = moduleWorkFolder(m_moduQam);
    if (m_workFolder.isEmpty() || UserWorkFolder().isEmpty() || ListFilePath().isEmpty())
        throw Exception(QStringLiteral("No es posible usar la carpeta de trabajo del módulo %1 para el usuario %2.").arg(m_moduQam, m_codUsua));

    SClientDataSet &paqam = d->qryGnPaqam;
    paqam.close();
    paqam.setCommandText(kSqlPaqam);
    paqam.params().add(QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, CodEmpr());
    paqam.open();
    // A company needs a GN_PAQAM row with at least a shared folder or an FTP path.
    if (paqam.isEmpty() || (d->paramIsNull("ARC_PHAT") && d->paramIsNull("FTP_RUTA")))
        throw Exception(QStringLiteral("Servidor de Archivos NO especificado(Párametros Generales)..!"));

    SClientDataSet &permi = d->qryGnPermi;
    permi.close();
    permi.setCommandText(kSqlPermi);
    permi.params().add(QStringLiteral("PCODUSUA"), FieldType::String, m_codUsua);
    permi.params().add(QStringLiteral("PCODPROG"), FieldType::String, m_codProg);
    permi.open();
    Rights r; // without a row every right is denied
    if (!permi.isEmpty()) {
        // Flags are compared after trimming and upper-casing. kSqlPermi puts the program's own row
        // before the "*" row, so the first row read is the most specific.
        const auto flag = [&permi](const char *name) { return permi.fieldByName(QString::fromLatin1(name))->asString().trimmed().toUpper(); };
        r.modi = flag("PER_MODI");
        r.adic = flag("PER_ADIC");
        r.borr = flag("PER_BORR");
        r.cons = flag("PER_CONS");
        r.repo = flag("PER_REPO");
    }
    d->rights = r;
    // Hiding buttons only changes the navigator; the dataset hooks still enforce the same rights.
    TButtonSet visible = m_navigator->VisibleButtons();
    const auto drop = [&visible](std::initializer_list<TNavigateBtn> buttons) {
        for (TNavigateBtn b : buttons)
            visible &= ~TButtonSet::fromInt(1 << b);
    };
    const QString no = QStringLiteral("N");
    if (r.cons == no)
        drop({nbFirst, nbPrior, nbNext, nbLast, nbEdit});
    if (r.modi == no)
        drop({nbInsert, nbEdit});
    if (r.adic == no)
        drop({nbInsert});
    if (r.borr == no)
        drop({nbDelete});
    if (r.modi == no && r.adic == no && r.borr == no)
        drop({nbPost, nbCancel});
    m_navigator->setVisibleButtons(visible);
    // Only "N" or "S" overrides the caller's value; any other flag leaves PerRepo as the caller
    // set it.
    if (r.repo == no)
        m_perRepo = no;
    else if (r.repo == QLatin1String("S"))
        m_perRepo = QStringLiteral("S");

    SClientDataSet &archi = d->qryGnArchi;
    archi.close();
    archi.setCommandText(kSqlArchi);
    archi.params().add(QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, CodEmpr());
    archi.params().add(QStringLiteral("PFL_COD_EMPL"), FieldType::Float, m_codEmpl);
    archi.params().add(QStringLiteral("PIN_RMT_REGI"), FieldType::Integer, m_rmtRegi);
    archi.params().add(QStringLiteral("PST_COD_PROG"), FieldType::String, m_codProg);
    archi.open();
    // Only NOM_PRAR, the user's original file name, is shown; the stored names and keys stay
    // hidden.
    for (Field *f : archi.fields())
        f->setVisible(f->fieldName().compare(QLatin1String("NOM_PRAR"), Qt::CaseInsensitive) == 0);
    if (Field *f = archi.findField(QStringLiteral("NOM_PRAR")))
        f->setDisplayLabel(QStringLiteral("Nombre de Archivo"));
    // Column 0 is the one visible column after the loop above.
    m_grid->setColumnWidth(0, 443);
    m_btnVisualizar->setEnabled(!archi.isEmpty() && r.cons != no);

    QDir().mkpath(UserWorkFolder());
    d->listFile.close();
    // A list left behind names the copies of a run that never reached its closing.
    removeListedCopies(ListFilePath(), UserWorkFolder());
    // Flushed after each write in Visualizar, so even a run that never reaches Cerrar leaves a
    // usable list.
    d->listFile.setFileName(ListFilePath());
    if (!d->listFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw Exception(QStringLiteral("No se pudo crear el archivo %1.").arg(ListFilePath()));
    d->closed = false;
    d->initialised = true;
}

int TFrmGnArchi::Ejecutar()
{
    Inicializar();
    const int result = dialogs().execModal(this);
    // The closing steps run once the modal ends; the destructor covers the case where execModal
    // throws.
    Cerrar();
    return result;
}

void TFrmGnArchi::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Forms shown through Ejecutar are initialised already; others initialise on their first
    // showing.
    if (d->initialised)
        return;
    try {
        Inicializar();
    } catch (const Exception &e) {
        MessageBox(e.message(), windowTitle(), MB_OK | MB_ICONERROR);
        // Queued so the rejection runs after the show has finished rather than inside it.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
    }
}

void TFrmGnArchi::ElegirArchivo()
{
    const QString path = documents::chooseOpenFile(this, kFilter);
    // A file is taken only while a row is being inserted or edited; otherwise the choice is
    // dropped.
    if (path.isEmpty() || !d->qryGnArchi.inEditMode())
        return;
    TomarArchivo(path);
}

void TFrmGnArchi::TomarArchivo(const QString &path)
{
    if (!d->qryGnArchi.inEditMode())
        return;
    // Cleared first so a rejected file leaves no choice, and beforePost then refuses a new row.
    m_chosenPath.clear();
    const QFileInfo info(path);
    if (!info.isFile())
        throw Exception(QStringLiteral("No se encontró el archivo %1.").arg(path));
    const qint64 limit = d->maxBytes();
    // Zero or less: no limit.
    if (limit > 0 && info.size() > limit)
        throw Exception(QStringLiteral("El peso del archivo seleccionado excede al máximo parametrizado(%1Kb.). Cambie de archivo para continuar!!")
                            .arg(d->param("PES_ARCH").trimmed()));
    const QString extension = extensionOf(info.fileName());
    // The length includes the dot: ".docx" is 5 and passes, while a suffix of eight letters plus
    // the dot is refused.
    if (extension.size() > 8)
        throw Exception(QStringLiteral("La extensión del archivo %1 es demasiado larga.").arg(info.fileName()));
    m_chosenPath = info.absoluteFilePath();
    // The grid shows the base name, cut to 128 characters; the stored name is built separately in
    // beforePost.
    d->qryGnArchi.fieldByName(QStringLiteral("NOM_PRAR"))->setAsString(baseNameOf(info.fileName(), extension).left(128));
}

void TFrmGnArchi::Visualizar()
{
    SClientDataSet &archi = d->qryGnArchi;
    if (!archi.active() || archi.isEmpty())
        return;
    const QString stored = d->storedName();
    const QString userFolder = UserWorkFolder();
    QDir().mkpath(userFolder);
    // The local copy keeps the stored name inside the user's folder; confinedPath rejects names
    // that would leave it.
    const QString local = confinedPath(userFolder, stored);
    if (local.isEmpty())
        throw Exception(QStringLiteral("El nombre del archivo \"%1\" no es válido.").arg(stored));
    const bool ftp = UsaFtp();
    if (ftp) {
        auto client = d->openFtp();
        try {
            client->get(stored, local);
        } catch (const net::FtpError &e) {
            throw Exception(e.message());
        }
    } else {
        // The stored file is never opened itself: programs that open it could change or lock it.
        const QString source = d->sharedFolderPath(stored);
        if (!QFileInfo(source).isFile())
            throw Exception(QStringLiteral("No se encontró el archivo %1.").arg(source));
        if (!copyReplacing(source, local))
            throw Exception(kTransferProblem);
    }
    // Only ".JPG", in any case, opens in the viewer; ".JPEG" and other types go to the system's
    // program.
    if (d->value("EXT_ARCH").trimmed().toUpper() == QLatin1String(".JPG")) {
        {
            // The form can be deleted while the viewer is open; the viewer then has nothing to save.
            const QPointer<TFrmGnArchi> self(this);
            // The viewer holds a guarded pointer, so its save callbacks do nothing once the form
            // is deleted.
            TFrmPuImage viewer(this, {[self] { return !self || self->PerRepo() != QLatin1String("N"); },
                                      [self] { return self ? self->NombreParaGuardar() : QString(); },
                                      [self](const QString &target) {
                                          if (self)
                                              self->GuardarArchivoEn(target);
                                      }});
            viewer.CargarImagen(local);
            dialogs().execModal(&viewer);
        }
        // The viewer is destroyed at the end of the block above, so the copy can be removed here
        // without waiting for Cerrar.
        QFile::remove(local);
        return;
    }
    if (d->listFile.isOpen()) {
        // Recorded before opening, so Cerrar or the next Inicializar removes the copy even if
        // opening fails.
        d->listFile.write((local + QLatin1Char('\n')).toUtf8());
        d->listFile.flush();
    }
    shell().openDocument(local);
}

void TFrmGnArchi::GuardarArchivoEn(const QString &target)
{
    const QString stored = d->storedName();
    if (UsaFtp()) {
        auto client = d->openFtp();
        try {
            // The target comes from the image viewer's save; FTP downloads straight to it.
            client->get(stored, target);
        } catch (const net::FtpError &e) {
            throw Exception(e.message());
        }
        return;
    }
    const QString source = d->sharedFolderPath(stored);
    if (!QFileInfo(source).isFile())
        throw Exception(QStringLiteral("No se encontró el archivo %1.").arg(source));
    if (!copyReplacing(source, target))
        throw Exception(kTransferProblem);
}

QString TFrmGnArchi::NombreParaGuardar() const
{
    if (!d->qryGnArchi.active() || d->qryGnArchi.isEmpty())
        return {};
    // The user's original name plus the extension, both trimmed, for the viewer to offer as the
    // save name.
    return d->value("NOM_PRAR").trimmed() + d->value("EXT_ARCH").trimmed();
}

void TFrmGnArchi::Cerrar()
{
    // Runs at most once per initialisation, whether called by Ejecutar or by the destructor.
    if (d->closed || !d->initialised)
        return;
    d->closed = true;
    const QString listPath = d->listFile.fileName();
    // Closed before reading, so every path written through the open handle is in the file.
    d->listFile.close();
    // Every download listed here was made by this form in the user's folder; nothing else is removed.
    removeListedCopies(listPath, UserWorkFolder());
}
