/*
 * Test fixture for the attachments dialog and button, built on the shared attachment server. It
 * adds an NM_ADJPR table holding employees 25 (Ana) and 26 (Luis) of company 1. Helpers switch
 * company 1 to database storage or add a storage-service row. Others build a TFrmAdjuntar already
 * bound to a record key, append scripted answers for the file dialogs the code opens, and read the
 * six list buttons as a string of 0s and 1s. The base SetUp must run first, because every helper
 * runs SQL against the database it opens.
 */
#pragma once
// The attachments dialog and button on the stand-in server: company 1, program NM0001, a record table
// NM_ADJPR keyed by company and employee with an ADJ_GUID column, and the attachment parameters in
// each storage kind.
#include "ArchiWorld.h"
#include "components/data/SClientDataSet.h"
#include "components/documents/AdjButton.h"
#include "components/documents/FrmAdjuntar.h"
#include "platform/data/Field.h"

#include <QFileDialog>
#include <QPushButton>

namespace brisel::test {

inline constexpr const char *kAdjProgram = "NM0001";

class AdjWorld : public ArchiWorld {
protected:
    // When the base fixture skipped (Postgres without a connection string), the database was never
    // opened, so returning here keeps run() from touching a null db.
    void SetUp() override
    {
        ArchiWorld::SetUp();
        if (IsSkipped())
            return;
        // The key is company plus employee. ADJ_GUID (36 characters) receives the group identifier
        // written back by the button, and the ACT_ columns take the audit values of that same
        // UPDATE.
        run(QStringLiteral("CREATE TABLE NM_ADJPR (COD_EMPR SMALLINT NOT NULL, COD_EMPL INTEGER NOT NULL, NOM_EMPL VARCHAR(30), "
                           "ADJ_GUID VARCHAR(36), ACT_USUA VARCHAR(30), ACT_HORA TIMESTAMP, ACT_ESTA CHAR(1), PRIMARY KEY (COD_EMPR, COD_EMPL))"));
        run(QStringLiteral("INSERT INTO NM_ADJPR (COD_EMPR, COD_EMPL, NOM_EMPL) VALUES (1, 25, 'Ana')"));
        run(QStringLiteral("INSERT INTO NM_ADJPR (COD_EMPR, COD_EMPL, NOM_EMPL) VALUES (1, 26, 'Luis')"));
    }

    // Replaces the only GN_PAQAM row with one for company 1 that has USA_BASD 'S' and no folder or
    // FTP host. pesArch goes into PES_ARCH and defaults to 0.
    void setDbMode(int pesArch = 0)
    {
        run(QStringLiteral("DELETE FROM GN_PAQAM"));
        run(QStringLiteral("INSERT INTO GN_PAQAM (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, USA_RFTP, USA_BASD, PES_ARCH) VALUES ('ADMIN', ?, 'A', 1, 'S', 'S', ?)"),
            {QDateTime::currentDateTime(), pesArch});
    }

    // Adds a type 'M' GN_WEBSE row for company 1 pointing at url. Tests remove it again with
    // DELETE FROM GN_WEBSE.
    void setServiceRow(const QString &url)
    {
        run(QStringLiteral("INSERT INTO GN_WEBSE (COD_EMPR, TIP_SERV, WES_URLU, BDE_PASS) VALUES (1, 'M', ?, 'secreta')"), {url});
    }

    // The key text defaults to "1_25", company 1 and employee 25 joined by an underscore. withGuid
    // both sets FUseGUID and is passed on to build the queries.
    std::unique_ptr<TFrmAdjuntar> makeDialog(const QString &key = QStringLiteral("1_25"), bool withGuid = false)
    {
        auto dlg = std::make_unique<TFrmAdjuntar>(nullptr, connection.get());
        dlg->emp_codi = 1;
        dlg->rad_tabl = QStringLiteral("nm_adjpr");
        dlg->aud_usua = QString::fromLatin1(kUser);
        dlg->pro_codi = QString::fromLatin1(kAdjProgram);
        dlg->rad_llav = key;
        dlg->TipoUsuario = QStringLiteral("U");
        dlg->FInsert = 1;
        dlg->FDelete = 1;
        dlg->FModAdjuntos = true;
        dlg->FUseGUID = withGuid;
        // Called last because the queries are built from the fields assigned above.
        dlg->GetSQLAdjuntos(withGuid);
        return dlg;
    }

    // Expects the next modal to be the open-file dialog named "OpenDialogFile" and records a
    // failure otherwise, but still selects path and accepts.
    void chooseFile(const QString &path)
    {
        dialogs.modalHandlers.push_back([path](QDialog *d) {
            if (d->objectName() != QLatin1String("OpenDialogFile"))
                ADD_FAILURE() << d->objectName().toStdString();
            static_cast<QFileDialog *>(d)->selectFile(path);
            return int(QDialog::Accepted);
        });
    }
    // Makes no name check, so it also answers save dialogs.
    void chooseTarget(const QString &path)
    {
        dialogs.modalHandlers.push_back([path](QDialog *d) {
            static_cast<QFileDialog *>(d)->selectFile(path);
            return int(QDialog::Accepted);
        });
    }
    // Sets both the directory and the selection to path, then accepts.
    void chooseFolder(const QString &path)
    {
        dialogs.modalHandlers.push_back([path](QDialog *d) {
            auto *fd = static_cast<QFileDialog *>(d);
            fd->setDirectory(path);
            fd->selectFile(path);
            return int(QDialog::Accepted);
        });
    }
    // Answers the next modal with Rejected, as a user pressing Cancel.
    void cancelDialog()
    {
        dialogs.modalHandlers.push_back([](QDialog *) { return int(QDialog::Rejected); });
    }

    /// The enabled state of the six list buttons, in order.
    static QString states(const TFrmAdjuntar &d)
    {
        QString s;
        // The order is Add, Download, Download all, Open, Delete, Delete all. For example,
        // "100000" means only Add is enabled.
        for (QPushButton *b : {d.BtnAdicionar(), d.BtnDescargar(), d.BtnDescargarTodo(), d.BtnAbrir(), d.BtnEliminar(), d.BtnEliminarTodo()})
            s += b->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }

    // Each byte is computed from its index alone, so two calls with the same size give equal
    // content that tests can compare with what the storage kept.
    static QByteArray pattern(qint64 size)
    {
        // Leaving the buffer uninitialized is fine because the loop writes every byte.
        QByteArray b(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            b[i] = char((i * 131 + i / 251) & 0xff);
        return b;
    }

    QString outFolder()
    {
        // mkpath also succeeds when the folder already exists, so repeated calls return the same
        // folder.
        const QString dir = QDir(temp.path()).filePath(QStringLiteral("salida"));
        QDir().mkpath(dir);
        return dir;
    }

    /// The record dataset of the button tests (keys from the server's catalogue).
    std::unique_ptr<SClientDataSet> records()
    {
        auto ds = std::make_unique<SClientDataSet>();
        ds->setObjectName(QStringLiteral("QryNmAdjpr"));
        ds->setProviderName(QStringLiteral("DtsPTemporal"));
        ds->setRemoteServer(connection.get());
        // Ordering by employee puts 25 first and 26 second. The dataset is left closed so tests
        // bind the button before opening it and the button sees the open and scroll events.
        ds->setCommandText(QStringLiteral("SELECT * FROM NM_ADJPR ORDER BY COD_EMPL"));
        return ds;
    }
};

} // namespace brisel::test
