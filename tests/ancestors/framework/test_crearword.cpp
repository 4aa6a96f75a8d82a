// The Word merge definitions: the data file, the template and its opening, storing, running, editing
// and deleting definitions on the stand-in server (SQLite, and PostgreSQL when a cluster is given),
// with the dialogs and the shell answered by scripts.
#include "ancestors/framework/merge/FrmArchivoWord.h"
#include "ancestors/framework/merge/FrmCrearWord.h"
#include "ancestors/framework/merge/FrmEditarWord.h"
#include "ancestors/framework/merge/FrmEliminarWord.h"
#include "ancestors/framework/dialogs/FrmInfoP50.h"
#include "components/controls/BsListCodigo.h"
#include "components/data/SClientDataSet.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/core/IniFile.h"
#include "platform/core/ProductFolders.h"
#include "platform/data/Field.h"
#include "support/Support.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

using namespace brisel;

namespace {

// Tests the Word merge forms end to end: building the tab-separated data file from the master
// selection, creating and opening the template, storing definitions in GN_CWORD, then running,
// editing and deleting them, on SQLite and, when BRISEL_PG_CONNINFO is set, on PostgreSQL. World
// builds each test's surroundings: it points HOME at a temporary folder, seeds a database with
// four employees, logs in and opens the selection a master form would pass. Its form() method must
// run after all of that, since each TFrmCrearWord reads the selection, the user and the program
// from it. ScriptedDialogs supplies the answers to questions and records every message shown, and
// RecordingShell records what the forms ask the system to open or start. Most checks compare exact
// bytes on disk, exact rows in GN_CWORD and exact message texts.
const QString kUser = QStringLiteral("DEMO");
// Used both to seed the user and to log in; if the two differed, login() would throw before any
// test ran.
const QString kPassword = QStringLiteral("clave-de-prueba");
// Sent at login, used as the FORCWOR filter and as FOR_CWOR in planted rows, and passed to
// CargarLista, so every form lists the same set of definitions.
const QString kProgram = QStringLiteral("NMEMPLE");
// Expected at the very start of every generated data file, before the header row; the byte
// comparisons below include it.
const QByteArray kBom("\xEF\xBB\xBF");

// Always reports itself connected and returns the same logged-in server, so the forms and the
// selection share one session.
class FixedConnection : public RemoteConnection {
public:
    explicit FixedConnection(AppServerPtr server) : m_server(std::move(server)) {}
    AppServerPtr appServer() override { return m_server; }
    bool isConnected() const override { return true; }
    AppServerPtr m_server;
};

// Records each document opened, program started and MIME type asked about; `answer` is what
// opening and starting return, and `program` is what the handler query returns.
class RecordingShell : public test::InstalledShell {
public:
    bool openDocument(const QString &path) override
    {
        opened << path;
        return answer;
    }
    bool startProgram(const QString &program, const QStringList &arguments, const QString &) override
    {
        started << (QStringList{program} + arguments);
        return answer;
    }
    bool hasProgramFor(const QString &mimeType) override
    {
        asked << mimeType;
        return program;
    }
    QStringList opened, asked;
    QList<QStringList> started;
    bool answer = true;
    bool program = true;
};

// Keeps the texts of every shown entry whose kind is not "modal", in the order shown, so tests
// compare only messages and questions.
QStringList messages(const test::ScriptedDialogs &d)
{
    QStringList out;
    for (const ShownDialog &s : d.shown) {
        if (s.kind != QStringLiteral("modal"))
            out << s.text;
    }
    return out;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    // An unreadable or absent file yields "<missing>", so a file that was never written cannot
    // compare equal to an expected empty content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // A failed ASSERT here ends only this helper, not the calling test, which then goes on and
    // fails on its own checks.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

/// A database with four employees, a logged-in server, the selection of a master form, a desktop
/// of its own and the product folders.
class World {
public:
    // HOME and XDG_CONFIG_HOME are replaced before anything else, so desktop() and any
    // configuration written by the forms land inside the temporary `home`.
    explicit World(bool postgres)
    {
        m_oldHome = qgetenv("HOME");
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toLocal8Bit());
        server::ServerDatabase::Options options;
        options.passwordIterations = 1000;
        QString where = QStringLiteral(":memory:");
        if (postgres) {
            // A random schema per World lets runs share one cluster without colliding; the
            // destructor drops it again.
            options.pgSchema = QStringLiteral("cwo_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
            where = QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO");
        }
        db = server::ServerDatabase::open(where, options);
        db->createSchema();
        db->seed(kUser, kPassword);
        // Employee 1002 has a tab in the name and CRLF in the surname, to test how field
        // separators inside values are written; 1004 has a null surname.
        const QString emp = QStringLiteral("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL) VALUES (1, ?, ?, ?)");
        run(emp, {1001.0, QStringLiteral("ANA"), QStringLiteral("PÉREZ")});
        run(emp, {1002.0, QStringLiteral("LUIS\tJOSÉ"), QStringLiteral("GÓMEZ\r\nSEGUNDO")});
        run(emp, {1003.0, QStringLiteral("MARTA"), QStringLiteral("RUIZ")});
        run(emp, {1004.0, QStringLiteral("PEDRO"), QVariant()});
        embedded = std::make_shared<server::EmbeddedServer>(db);
        // Login happens once here, and every dataset and form built later through `connection`
        // uses that session.
        connection = std::make_unique<FixedConnection>(login(embedded));
        selection = std::make_unique<SClientDataSet>();
        selection->setRemoteServer(connection.get());
        selection->setProviderName(QStringLiteral("DtsPTemporal"));
        // Ordering by COD_EMPL makes record numbers 1 to 4 match employees 1001 to 1004, which the
        // stop test depends on.
        selection->setCommandText(QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL FROM BI_EMPLE ORDER BY COD_EMPL"));
        selection->open();
        // These display labels become the data file's header row, e.g. "Nombre\tValor\t".
        selection->fieldByName(QStringLiteral("NOM_EMPL"))->setDisplayLabel(QStringLiteral("Nombre"));
        selection->fieldByName(QStringLiteral("APE_EMPL"))->setDisplayLabel(QStringLiteral("Valor"));
    }

    // The dataset, connection and server are released before the schema is dropped, so nothing
    // still uses it; HOME is always put back, while XDG_CONFIG_HOME is unset when it had been
    // empty.
    ~World()
    {
        selection.reset();
        connection.reset();
        embedded.reset();
        if (db)
            db->dropSchema();
        qputenv("HOME", m_oldHome);
        if (m_oldConfig.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }

    // The arguments are the login request, an empty list and an empty string; a nonzero result
    // throws an Exception carrying the third argument's text. Static so a second session can be
    // opened on the same database.
    static AppServerPtr login(const std::shared_ptr<server::EmbeddedServer> &srv)
    {
        QVariantList args{QVariantList{QString(), kUser, kPassword, QString(), 1, kProgram, QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        if (srv->call(QStringLiteral("ProgramLogin"), args).toInt() != 0)
            throw Exception(args.at(2).toString());
        return srv;
    }

    // The query lives in its own block so it is destroyed before its connection is closed.
    void run(const QString &sql, const QVariantList &values = {})
    {
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, sql, values);
        }
        server::ServerDatabase::closeConnection(c);
    }

    // Returns the seven columns named in the SELECT, in that order, ordered by RMT_CWOR; strings
    // are trimmed so comparisons ignore surrounding blanks.
    QList<QVariantList> rows()
    {
        QList<QVariantList> out;
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, QStringLiteral("SELECT RMT_CWOR, NOM_CWOR, RUT_DATA, RUT_PLAN, CAM_GENE, ACT_USUA, ACT_ESTA FROM GN_CWORD ORDER BY RMT_CWOR"), {});
            while (q.next())
                out << QVariantList{q.value(0).toInt(), q.value(1).toString().trimmed(), q.value(2).toString().trimmed(), q.value(3).toString().trimmed(),
                                    q.value(4).toString().trimmed(), q.value(5).toString().trimmed(), q.value(6).toString().trimmed()};
        }
        server::ServerDatabase::closeConnection(c);
        return out;
    }

    // Plants a definition as user 'OTRO' with state 'A' and name "Carta n", bypassing the forms,
    // so tests can feed them arbitrary stored paths.
    void store(int rmt, const QString &datos, const QString &plantilla, const QString &campos = QStringLiteral("NOM_EMPL,APE_EMPL"))
    {
        run(QStringLiteral("INSERT INTO GN_CWORD (ACT_USUA, ACT_ESTA, FOR_CWOR, RMT_CWOR, NOM_CWOR, RUT_PLAN, RUT_DATA, CAM_GENE) "
                           "VALUES ('OTRO', 'A', ?, ?, ?, ?, ?, ?)"),
            {kProgram, rmt, QStringLiteral("Carta %1").arg(rmt), plantilla, datos, campos});
    }

    /// A creation form as the master form prepares it.
    std::unique_ptr<TFrmCrearWord> form(RemoteConnection *c = nullptr)
    {
        // Fills in the company, user, program and form name the master form would pass; the form
        // name appears in default file names such as CW_Data01_FrmNmContr.txt.
        auto f = std::make_unique<TFrmCrearWord>(nullptr, c ? c : connection.get());
        f->gSmCodiEmpr = 1;
        f->gStCodiUsua = kUser;
        f->gStNombProg = kProgram;
        f->gStForma = QStringLiteral("FrmNmContr");
        f->gQrPrinc = selection.get();
        // CdsCWord is closed and reopened with the FORCWOR parameter so it lists only this
        // program's definitions, and CargarCampos then fills the available fields from the
        // selection.
        f->CdsCWord->close();
        f->CdsCWord->params().add(QStringLiteral("FORCWOR"), FieldType::String, kProgram);
        f->CdsCWord->open();
        f->CargarCampos();
        return f;
    }

    // Ends with a separator, so tests append file names straight to it.
    QString desktop() const { return home.filePath(QStringLiteral("Desktop/Brisel Combinacion Word/")); }

    // Declared first, so it is destroyed after every other member.
    QTemporaryDir home;
    test::TempProductFolder folders;
    std::shared_ptr<server::ServerDatabase> db;
    std::shared_ptr<server::EmbeddedServer> embedded;
    std::unique_ptr<FixedConnection> connection;
    std::unique_ptr<SClientDataSet> selection;

private:
    QByteArray m_oldHome, m_oldConfig;
};

// Selects exactly one item per code before each move click, so the chosen fields end up in BLCSele
// in the order given; a code that is not offered stops only this helper.
void choose(TFrmCrearWord &form, const QStringList &codes)
{
    for (const QString &c : codes) {
        const int i = form.BLCDisp->indexOfCodigo(c);
        ASSERT_GE(i, 0) << c.toStdString();
        form.BLCDisp->clearSelection();
        form.BLCDisp->item(i)->setSelected(true);
        form.SpeedButton1Click();
    }
}

// The parameter picks the engine: false is SQLite in memory, true is PostgreSQL.
class CrearWord : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The PostgreSQL run is skipped, not failed, when no connection string is configured.
        if (GetParam() && qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
            GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
        world = std::make_unique<World>(GetParam());
    }
    std::unique_ptr<World> world;
    test::ScriptedDialogs dialogs;
    RecordingShell shell;
};

TEST_P(CrearWord, DataFileHeaderAndOneLinePerRecord)
{
    World &w = *world;
    // Only employees 1001 and 1002 remain; the selection is reopened and its labels set again,
    // since the header row comes from them.
    w.run(QStringLiteral("DELETE FROM BI_EMPLE WHERE COD_EMPL > 1002"));
    w.selection->close();
    w.selection->open();
    w.selection->fieldByName(QStringLiteral("NOM_EMPL"))->setDisplayLabel(QStringLiteral("Nombre"));
    w.selection->fieldByName(QStringLiteral("APE_EMPL"))->setDisplayLabel(QStringLiteral("Valor"));
    auto f = w.form();
    // Only the three employee fields are offered; COD_EMPR from the selection is not.
    EXPECT_EQ(f->BLCDisp->Codigos(), QStringList({"COD_EMPL", "NOM_EMPL", "APE_EMPL"})); // no company for a non-auditor
    EXPECT_EQ(f->gStCodEmpl, QStringLiteral("COD_EMPL"));
    f->FormShow();
    EXPECT_EQ(f->LblDireDatos->text(), w.desktop());
    EXPECT_TRUE(QDir(w.desktop()).exists());
    choose(*f, {"NOM_EMPL", "APE_EMPL"});
    // Storing is only possible after a data file has been generated.
    EXPECT_FALSE(f->BitBtnGuardar->isEnabled());
    f->BitBtn5Click();
    EXPECT_TRUE(f->BitBtnGuardar->isEnabled() && f->BitBtnCrearP->isEnabled());
    // Each line, header included, ends with a tab then CRLF; the tab inside 1002's name becomes
    // one space and the CRLF in the surname becomes two spaces.
    EXPECT_EQ(contents(w.desktop() + QStringLiteral("CW_Data01_FrmNmContr.txt")),
              kBom + QByteArray("Nombre\tValor\t\r\nANA\tP\xC3\x89REZ\t\r\nLUIS JOS\xC3\x89\tG\xC3\x93MEZ  SEGUNDO\t\r\n"));
    // Generation walks the whole selection and leaves it back on the first record.
    EXPECT_EQ(w.selection->recNo(), 1);

    // "No" to the overwrite question keeps the file byte for byte
    write(w.desktop() + QStringLiteral("CW_Data01_FrmNmContr.txt"), "a mano\r\n");
    // Answering No to the overwrite question must leave the hand-written file byte for byte, and
    // exactly one question is shown.
    dialogs.answers = {DialogResult::No};
    f->BitBtn5Click();
    EXPECT_EQ(contents(w.desktop() + QStringLiteral("CW_Data01_FrmNmContr.txt")), QByteArray("a mano\r\n"));
    EXPECT_EQ(messages(dialogs), QStringList({"Desea Sobreescribir el Archivo de Datos Existente?\r" + w.desktop() + "CW_Data01_FrmNmContr.txt"}));
}

TEST_P(CrearWord, StoppingKeepsTheLinesWrittenSoFar)
{
    World &w = *world;
    auto f = w.form();
    f->FormShow();
    choose(*f, {"COD_EMPL"});
    // the user stops while the third record is being finished
    w.selection->afterScroll().set([&](DataSet &) {
        if (f->progreso() && w.selection->recNo() == 4)
            f->progreso()->BDetenerProcesoClick();
    }, this);
    f->BitBtn5Click();
    w.selection->afterScroll().clear();
    EXPECT_EQ(contents(w.desktop() + QStringLiteral("CW_Data01_FrmNmContr.txt")), kBom + w.selection->fieldByName(QStringLiteral("COD_EMPL"))->displayLabel().toUtf8() + "\t\r\n1001\t\r\n1002\t\r\n1003\t\r\n");
    // The progress window is gone once generation ends, stopped or not.
    EXPECT_EQ(f->progreso(), nullptr);
}

TEST_P(CrearWord, GenerationRefusals)
{
    World &w = *world;
    auto f = w.form();
    f->FormShow();
    // Each refusal must come as an Exception with this exact text, and not as a generated file.
    const auto fails = [&](const QString &message) {
        try {
            f->BitBtn5Click();
            ADD_FAILURE() << "generated";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), message);
        }
    };
    fails(QStringLiteral("No Ha Seleccionado ningun Campo."));
    choose(*f, {"NOM_EMPL"});
    // Rejected names: the wrong extension, a parent folder, a subfolder, and a name that is only
    // the extension.
    for (const char *bad : {"datos.doc", "../fuera.txt", "sub/datos.txt", ".txt"}) {
        f->EdtFileDatos->setText(QString::fromLatin1(bad));
        fails(QStringLiteral("Nombre Archivo de Datos Inválido."));
    }
    f->LblDireDatos->clear();
    f->EdtFileDatos->clear();
    fails(QStringLiteral("No Hay Definido Archivo de Datos."));
    // A closed selection is refused, even after the folder and name have already been cleared.
    w.selection->close();
    fails(QStringLiteral("No Hay Datos Abiertos. Por Favor Abra el Query Haciendo QBE"));
    // No refusal leaves a file behind, hidden files included.
    EXPECT_TRUE(QDir(w.desktop()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_P(CrearWord, NumbersProposedAndStored)
{
    World &w = *world;
    struct Case {
        QList<int> stored;
        QStringList files; ///< default files already on the desktop
        int proposed, kept;
    };
    // With stored numbers {1,3} the proposal is 4, and with {2,5} it is 6. If default files 06 and
    // 07 already exist, the proposed file numbers skip to 8, yet the stored row still gets 6, the
    // highest stored number plus one.
    const QList<Case> cases{
        {{1, 3}, {}, 4, 4},
        {{2, 5}, {}, 6, 6},
        {{2, 5}, {"CW_Data06_FrmNmContr.txt", "CW_Plan07_FrmNmContr.docx"}, 8, 6},
    };
    for (const Case &c : cases) {
        // Each case starts from an empty table and no merge folder.
        w.run(QStringLiteral("DELETE FROM GN_CWORD"));
        QDir(w.desktop()).removeRecursively();
        for (int n : c.stored)
            w.store(n, QStringLiteral("/x/d%1.txt").arg(n), QStringLiteral("/x/p%1.docx").arg(n));
        auto f = w.form();
        QDir().mkpath(w.desktop());
        for (const QString &file : c.files)
            write(w.desktop() + file, "ocupado");
        f->FormShow();
        // The file names use the number padded to two digits, e.g. 8 gives "08", while the
        // proposed report name uses it unpadded.
        const QString nn = QStringLiteral("%1").arg(c.proposed, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(f->EdtNomRepo->text(), QStringLiteral("Combinación Word %1").arg(c.proposed));
        EXPECT_EQ(f->EdtFileDatos->text(), QStringLiteral("CW_Data%1_FrmNmContr.txt").arg(nn));
        EXPECT_EQ(f->EdtFilePlantilla->text(), QStringLiteral("CW_Plan%1_FrmNmContr.docx").arg(nn));
        choose(*f, {"NOM_EMPL"});
        f->BitBtn5Click();
        f->BitBtnCrearPClick();
        f->GuardarReporte();
        EXPECT_TRUE(f->gBoCreoReporte);
        EXPECT_EQ(w.rows().last().value(0).toInt(), c.kept);
        EXPECT_EQ(w.rows().last().value(2).toString(), w.desktop() + QStringLiteral("CW_Data%1_FrmNmContr.txt").arg(nn));
        // Files already on the desktop are never overwritten by the new definition.
        for (const QString &file : c.files)
            EXPECT_EQ(contents(w.desktop() + file), QByteArray("ocupado"));
    }
}

TEST_P(CrearWord, StoreRunEditAndDelete)
{
    World &w = *world;
    auto f = w.form();
    f->FormShow();
    choose(*f, {"NOM_EMPL", "APE_EMPL"});
    f->BitBtn5Click();
    f->BitBtnCrearPClick();
    const QString datos = w.desktop() + QStringLiteral("CW_Data01_FrmNmContr.txt");
    const QString plantilla = w.desktop() + QStringLiteral("CW_Plan01_FrmNmContr.docx");
    // The created template starts with "PK", the signature of the zip container a .docx file uses.
    EXPECT_TRUE(contents(plantilla).startsWith("PK"));
    EXPECT_EQ(shell.opened, QStringList({plantilla}));
    // later choices are not what was generated: the stored list is the generated one
    choose(*f, {"COD_EMPL"});
    f->GuardarReporte();
    ASSERT_EQ(w.rows().size(), 1);
    EXPECT_EQ(w.rows()[0], (QVariantList{1, "Combinación Word 1", datos, plantilla, "NOM_EMPL,APE_EMPL", kUser, "A"}));
    // Storing empties the chosen fields and disables storing until a new file is generated.
    EXPECT_EQ(f->BLCSele->count(), 0);
    EXPECT_FALSE(f->BitBtnGuardar->isEnabled());

    // run it over a selection that lost a field and gained a record
    w.run(QStringLiteral("UPDATE GN_CWORD SET CAM_GENE = 'NOM_EMPL,BORRADO'"));
    write(datos, "viejo");
    auto run = w.form();
    run->AbrirCombinacion(1);
    EXPECT_EQ(contents(datos).left(3 + 9), kBom + QByteArray("Nombre\t\r\n"));
    EXPECT_EQ(contents(datos).count("\r\n"), 5);
    EXPECT_EQ(shell.opened.size(), 2);
    // An unknown definition number opens nothing and throws nothing.
    run->AbrirCombinacion(9); // no such definition: nothing
    EXPECT_EQ(shell.opened.size(), 2);

    // the word processor named in textos.ini, when it is a program
    const QString programa = w.home.filePath(QStringLiteral("procesador"));
    write(programa, "#!/bin/sh\n");
    QFile::setPermissions(programa, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
    // A WINWORD entry under [RUTA] in textos.ini that names an executable is started with the
    // template as its only argument, instead of the template being opened directly.
    w.folders.writeVersionFile(QStringLiteral("textos.ini"), "[RUTA]\r\nWINWORD=" + programa.toUtf8() + "\r\n");
    run->AbrirAplicacionWord(plantilla);
    ASSERT_EQ(shell.started.size(), 1);
    EXPECT_EQ(shell.started[0], QStringList({programa, plantilla}));
    // When starting fails, the failure is reported as a message, not as an exception.
    shell.answer = false;
    run->AbrirAplicacionWord(plantilla);
    EXPECT_EQ(messages(dialogs).last(), QStringLiteral("No Fue Posible Abrir la Aplicación Word\rPosiblemente No se encuentra instalado."));

    // edit: name, files and the change stamp
    TFrmEditarWord editar(nullptr, w.connection.get());
    // Whoever edits becomes ACT_USUA, and the row's state changes to "M".
    editar.gStCodiUsua = QStringLiteral("EDITOR");
    editar.CargarLista(kProgram);
    editar.gBoEnabled = true;
    editar.BLC->setCurrentRow(0);
    editar.BLC->item(0)->setSelected(true);
    EXPECT_EQ(editar.LblDireDatos->text(), w.desktop());
    EXPECT_EQ(editar.EdtFileDatos->text(), QStringLiteral("CW_Data01_FrmNmContr.txt"));
    // Accept stays disabled until a field differs from the stored row, and is disabled again after
    // a refused edit.
    EXPECT_FALSE(editar.BitBtnAceptar->isEnabled());
    editar.EdtFileDatos->setText(QStringLiteral("datos.exe"));
    EXPECT_TRUE(editar.BitBtnAceptar->isEnabled());
    try {
        editar.BitBtnAceptarClick();
        ADD_FAILURE() << "edited";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Nombre Archivo de Datos Inválido."));
    }
    EXPECT_FALSE(editar.BitBtnAceptar->isEnabled());
    editar.EdtFileDatos->setText(QStringLiteral("cartas.csv"));
    editar.EdtNomRepo->setText(QStringLiteral("Cartas"));
    // The data file is stored as the row's folder plus the new name; the template and field list
    // are kept as they were.
    editar.BitBtnAceptarClick();
    EXPECT_EQ(w.rows()[0], (QVariantList{1, "Cartas", w.desktop() + "cartas.csv", plantilla, "NOM_EMPL,BORRADO", "EDITOR", "M"}));
    EXPECT_EQ(editar.BLC->item(0)->text(), QStringLiteral("Cartas"));

    // delete: the row, then the files it names
    write(w.desktop() + QStringLiteral("cartas.csv"), "x");
    TFrmEliminarWord eliminar(nullptr, w.connection.get());
    eliminar.CargarLista(kProgram);
    eliminar.BLC->item(0)->setSelected(true);
    dialogs.answers = {DialogResult::Yes};
    eliminar.BitBtnAceptarClick();
    // Confirming with Yes sets gBoEliminoPlantilla; the deletion itself happens only in
    // EliminarSeleccionados.
    EXPECT_TRUE(eliminar.gBoEliminoPlantilla);
    eliminar.EliminarSeleccionados();
    EXPECT_TRUE(w.rows().isEmpty());
    EXPECT_FALSE(QFile::exists(plantilla));
    EXPECT_FALSE(QFile::exists(w.desktop() + QStringLiteral("cartas.csv")));
    EXPECT_TRUE(QFile::exists(datos)); // no longer named by the row
}

TEST_P(CrearWord, NoProgramForTheTemplateSaysWordIsMissing)
{
    World &w = *world;
    QDir().mkpath(w.desktop());
    const QString plantilla = w.desktop() + QStringLiteral("CW_Plan01_FrmNmContr.docx");
    // With no program registered for the .docx type, the template is still written but never
    // opened, and a message replaces the open.
    shell.program = false;
    w.form()->AbrirAplicacionWord(plantilla);
    EXPECT_TRUE(contents(plantilla).startsWith("PK"));
    EXPECT_EQ(shell.asked, QStringList{QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")});
    EXPECT_TRUE(shell.opened.isEmpty());
    EXPECT_EQ(messages(dialogs), QStringList{QStringLiteral("No Fue Posible Abrir la Aplicación Word\rPosiblemente No se encuentra instalado.")});
}

// Stored paths are only used when they name regular merge files: links to outside files and
// relative paths count as not found, a path through ".." is reported as outside, and a template
// without a .docx extension is not found.
TEST_P(CrearWord, StoredPathsTouchOnlyMergeFiles)
{
    World &w = *world;
    QDir().mkpath(w.desktop());
    const QString ajeno = w.home.filePath(QStringLiteral("ajeno.txt"));
    const QString ajenoDocx = w.home.filePath(QStringLiteral("ajeno.docx"));
    write(ajeno, "no tocar");
    write(ajenoDocx, "no tocar");
    const QString enlaceDatos = w.desktop() + QStringLiteral("enlace.txt");
    const QString enlacePlan = w.desktop() + QStringLiteral("enlace.docx");
    ASSERT_TRUE(QFile::link(ajeno, enlaceDatos));
    ASSERT_TRUE(QFile::link(ajenoDocx, enlacePlan));
    const QString buenDatos = w.desktop() + QStringLiteral("bueno.txt");
    const QString buenPlan = w.desktop() + QStringLiteral("bueno.docx");
    write(buenDatos, "d");
    write(buenPlan, "p");
    struct Case {
        const char *name;
        QString datos, plantilla;
        QString message;
    };
    const QString conPuntos = w.desktop() + QStringLiteral("../../ajeno.txt");
    const QList<Case> cases{
        {"enlace de datos", enlaceDatos, buenPlan, "Archivo de Datos para Combinación %1 no Encontrato."},
        {"enlace de plantilla", buenDatos, enlacePlan, "Archivo de Plantilla de Word %2 no Encontrato."},
        {"relativa", QStringLiteral("ajeno.txt"), buenPlan, "Archivo de Datos para Combinación %1 no Encontrato."},
        {"con ..", conPuntos, buenPlan, cword::mensajeFuera(conPuntos)},
        {"extension", buenDatos, buenDatos, "Archivo de Plantilla de Word %2 no Encontrato."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w.run(QStringLiteral("DELETE FROM GN_CWORD"));
        w.store(1, c.datos, c.plantilla);
        auto f = w.form();
        try {
            f->AbrirCombinacion(1);
            ADD_FAILURE() << "ran";
        } catch (const Exception &e) {
            // replace is used, not arg, because arg would fill the lowest placeholder present,
            // putting the data path into a message that has only %2.
            EXPECT_EQ(e.message(), QString(c.message).replace(QStringLiteral("%1"), c.datos).replace(QStringLiteral("%2"), c.plantilla));
        }
        TFrmEliminarWord eliminar(nullptr, w.connection.get());
        eliminar.CargarLista(kProgram);
        eliminar.BLC->item(0)->setSelected(true);
        // Deleting the row removes it even when its paths are refused, and the link targets
        // outside keep their contents.
        eliminar.EliminarSeleccionados();
        EXPECT_TRUE(w.rows().isEmpty());
        EXPECT_EQ(contents(ajeno), QByteArray("no tocar"));
        EXPECT_EQ(contents(ajenoDocx), QByteArray("no tocar"));
        // The files are written again because a case's deletion may have removed them.
        write(buenDatos, "d");
        write(buenPlan, "p");
    }
    EXPECT_TRUE(shell.opened.isEmpty());
    auto f = w.form();
    // Opening directly is refused for a link and for a relative name, and nothing reaches the
    // shell.
    EXPECT_THROW(f->AbrirAplicacionWord(enlacePlan), Exception);
    EXPECT_THROW(f->AbrirAplicacionWord(QStringLiteral("relativa.docx")), Exception);
    EXPECT_TRUE(shell.opened.isEmpty());
}

// Another user's row naming this user's own files: neither run, nor delete, nor the forms touch them;
// files outside the folder that carry the merge's names are still the merge's.
TEST_P(CrearWord, DefinitionsOutsideTheMergeFolderAreRefusedByName)
{
    World &w = *world;
    QDir().mkpath(w.desktop());
    const QString documentos = w.home.filePath(QStringLiteral("Documentos de Ana María Rodríguez Hernández/"));
    QDir().mkpath(documentos);
    const QString cuentas = documentos + QStringLiteral("cuentas.csv");
    const QString informe = documentos + QStringLiteral("Informe anual.docx");
    write(cuentas, "banco;saldo\r\n");
    write(informe, "PK informe");
    // A link inside the merge folder that leads to the outside folder, to check that a path
    // through it is still outside.
    ASSERT_TRUE(QFile::link(documentos, w.desktop() + QStringLiteral("atajo")));
    const QString plantillaPropia = w.desktop() + QStringLiteral("CW_Plan01_FrmNmContr.docx");
    write(plantillaPropia, "PK");

    struct Case {
        const char *name;
        QString datos, plantilla;
        QString refused; ///< the path the run names
    };
    const QList<Case> cases{
        {"both outside", cuentas, informe, informe},
        {"data outside", cuentas, plantillaPropia, cuentas},
        {"through a link in the folder", w.desktop() + QStringLiteral("atajo/cuentas.csv"), plantillaPropia, w.desktop() + QStringLiteral("atajo/cuentas.csv")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w.run(QStringLiteral("DELETE FROM GN_CWORD"));
        w.store(1, c.datos, c.plantilla);
        dialogs.shown.clear();
        auto f = w.form();
        try {
            f->AbrirCombinacion(1);
            ADD_FAILURE() << "ran";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), cword::mensajeFuera(c.refused));
            EXPECT_TRUE(e.message().contains(QStringLiteral("\"") + c.refused + QStringLiteral("\""))) << e.message().toStdString();
        }
        // The refusal comes before any question or message is shown.
        EXPECT_TRUE(dialogs.shown.isEmpty());

        TFrmEliminarWord eliminar(nullptr, w.connection.get());
        eliminar.CargarLista(kProgram);
        eliminar.BLC->item(0)->setSelected(true);
        dialogs.answers = {DialogResult::Yes};
        eliminar.BitBtnAceptarClick();
        ASSERT_EQ(messages(dialogs).size(), 1);
        const QString pregunta = messages(dialogs)[0];
        EXPECT_TRUE(pregunta.startsWith(QStringLiteral("Esta Seguro Desea Eliminar los Reportes Dinámicos Seleccionados?")));
        // Outside files are listed after "No se eliminarán", the files that will not be removed;
        // the own template, when present, appears before that marker.
        const qsizetype quedan = pregunta.indexOf(QStringLiteral("No se eliminarán"));
        ASSERT_GT(quedan, 0) << pregunta.toStdString();
        EXPECT_GT(pregunta.indexOf(c.datos, quedan), quedan) << pregunta.toStdString();
        if (c.plantilla == plantillaPropia) {
            EXPECT_LT(pregunta.indexOf(plantillaPropia), quedan) << pregunta.toStdString(); // listed among the files removed
        }
        eliminar.EliminarSeleccionados();
        EXPECT_TRUE(w.rows().isEmpty());
        EXPECT_EQ(contents(cuentas), QByteArray("banco;saldo\r\n"));
        EXPECT_EQ(contents(informe), QByteArray("PK informe"));
        // The own template is removed only in the case where the row named it.
        EXPECT_FALSE(QFile::exists(plantillaPropia) && c.plantilla == plantillaPropia);
        write(plantillaPropia, "PK");
    }
    EXPECT_TRUE(shell.opened.isEmpty());

    // the forms do not let a definition name such files either
    auto f = w.form();
    f->FormShow();
    choose(*f, {"NOM_EMPL"});
    // Aiming the creation form at the outside folder with non-merge names makes both generation
    // and template creation throw, and the outside file is untouched.
    f->LblDireDatos->setText(documentos);
    f->EdtFileDatos->setText(QStringLiteral("cuentas.csv"));
    EXPECT_THROW(f->BitBtn5Click(), Exception);
    f->LblDirePlantilla->setText(documentos);
    f->EdtFilePlantilla->setText(QStringLiteral("Informe anual.docx"));
    EXPECT_THROW(f->BitBtnCrearPClick(), Exception);
    EXPECT_EQ(contents(cuentas), QByteArray("banco;saldo\r\n"));
    EXPECT_TRUE(shell.opened.isEmpty());

    // merge-named files outside the folder are run, asked about by name and deleted
    f->EdtFileDatos->setText(QStringLiteral("CW_Data05_FrmNmContr.txt"));
    f->EdtFilePlantilla->setText(QStringLiteral("CW_Plan05_FrmNmContr.docx"));
    f->BitBtn5Click();
    f->BitBtnCrearPClick();
    f->GuardarReporte();
    const QString datos = documentos + QStringLiteral("CW_Data05_FrmNmContr.txt");
    const QString plantilla = documentos + QStringLiteral("CW_Plan05_FrmNmContr.docx");
    ASSERT_EQ(w.rows().size(), 1);
    EXPECT_EQ(w.rows()[0].value(2).toString(), datos);
    dialogs.shown.clear();
    dialogs.answers = {DialogResult::Yes};
    w.form()->AbrirCombinacion(w.rows()[0].value(0).toInt());
    EXPECT_EQ(messages(dialogs), QStringList({"Desea Sobreescribir el Archivo de Datos Existente?\r" + datos}));
    // The template is opened twice: once when created and once when the stored definition runs.
    EXPECT_EQ(shell.opened, QStringList({plantilla, plantilla}));

    TFrmEditarWord editar(nullptr, w.connection.get());
    editar.CargarLista(kProgram);
    editar.gBoEnabled = true;
    editar.BLC->setCurrentRow(0);
    editar.BLC->item(0)->setSelected(true);
    // Even with Yes queued for any question, the edit is refused and the stored data path stays as
    // it was.
    editar.EdtFileDatos->setText(QStringLiteral("cuentas.csv"));
    dialogs.answers = {DialogResult::Yes};
    try {
        editar.BitBtnAceptarClick();
        ADD_FAILURE() << "edited";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), cword::mensajeFuera(cuentas));
    }
    EXPECT_EQ(w.rows()[0].value(2).toString(), datos);

    dialogs.shown.clear();
    TFrmEliminarWord eliminar(nullptr, w.connection.get());
    eliminar.CargarLista(kProgram);
    eliminar.BLC->item(0)->setSelected(true);
    dialogs.answers = {DialogResult::Yes};
    eliminar.BitBtnAceptarClick();
    // The question lists the template and then the data file after "Se eliminarán los archivos:",
    // each on its own line.
    EXPECT_EQ(messages(dialogs), QStringList({"Esta Seguro Desea Eliminar los Reportes Dinámicos Seleccionados?\r\rSe eliminarán los archivos:\r" + plantilla
                                              + "\r" + datos}));
    eliminar.EliminarSeleccionados();
    EXPECT_FALSE(QFile::exists(datos));
    EXPECT_FALSE(QFile::exists(plantilla));
    EXPECT_EQ(contents(cuentas), QByteArray("banco;saldo\r\n"));
    EXPECT_EQ(contents(informe), QByteArray("PK informe"));
}

// A path is the merge's only when clean: through "..", ".", repeated or trailing separators it is
// outside, in every method, also for a file that does not exist yet.
TEST_P(CrearWord, PathsThatAreNotCleanAreOutside)
{
    World &w = *world;
    // Both folders exist, so only the path's form, not a missing folder, can make it count as
    // outside.
    QDir().mkpath(w.desktop() + QStringLiteral("sub"));
    QDir().mkpath(w.desktop() + QStringLiteral("../fuera"));
    struct Case {
        const char *name;
        QString datos; ///< the template is the same path ending in ".docx"
    };
    const QList<Case> cases{
        {"through ..", w.desktop() + QStringLiteral("../fuera/datos.txt")},
        {"merge name through ..", w.desktop() + QStringLiteral("../fuera/CW_Data09_FrmNmContr.txt")},
        {"through .", w.desktop() + QStringLiteral("./datos.txt")},
        {"repeated separators", w.desktop() + QStringLiteral("sub//datos.txt")},
        {"trailing separator", w.desktop() + QStringLiteral("sub/datos.txt/")},
    };
    auto f = w.form();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The template path swaps ".txt" for ".docx" and keeps any trailing separator, e.g.
        // "sub/datos.txt/" becomes "sub/datos.docx/".
        const QString plantilla = c.datos.endsWith(u'/') ? c.datos.chopped(5) + QStringLiteral(".docx/") : c.datos.chopped(4) + QStringLiteral(".docx");
        for (const QString &ruta : {c.datos, plantilla}) {
            // The two predicates always give opposite answers, whether the file exists or not.
            EXPECT_TRUE(cword::fueraDeLaCombinacion(ruta)) << ruta.toStdString();
            EXPECT_FALSE(cword::deLaCombinacion(ruta)) << ruta.toStdString();
        }
        try {
            // The generation error may carry a prefix, so only its ending is compared.
            f->GenerarArchivoPlano(c.datos, {QStringLiteral("NOM_EMPL")}, {QStringLiteral("Nombre")});
            ADD_FAILURE() << "written";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.message().endsWith(cword::mensajeFuera(c.datos))) << e.message().toStdString();
        }
        try {
            f->AbrirAplicacionWord(plantilla);
            ADD_FAILURE() << "opened";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), cword::mensajeFuera(plantilla));
        }
        // Nothing was written even where the path would lead once cleaned.
        EXPECT_FALSE(QFileInfo::exists(QDir::cleanPath(c.datos)));
        EXPECT_FALSE(QFileInfo::exists(QDir::cleanPath(plantilla)));
    }
    EXPECT_TRUE(shell.opened.isEmpty());
    EXPECT_TRUE(dialogs.shown.isEmpty());
    // the same folder named cleanly is the merge's
    EXPECT_TRUE(cword::deLaCombinacion(w.desktop() + QStringLiteral("sub/datos.txt")));
}

TEST_P(CrearWord, TwoUsersStoringAtOnceKeepBoth)
{
    World &w = *world;
    // A second session on the same database, as a second user would have.
    FixedConnection other(World::login(std::make_shared<server::EmbeddedServer>(w.db)));
    auto a = w.form();
    auto b = w.form(&other);
    a->FormShow();
    b->FormShow();
    // Both forms propose the same report name, since neither has stored anything yet.
    EXPECT_EQ(a->EdtNomRepo->text(), b->EdtNomRepo->text());
    b->EdtFileDatos->setText(QStringLiteral("b.txt"));
    b->EdtFilePlantilla->setText(QStringLiteral("b.docx"));
    for (TFrmCrearWord *f : {a.get(), b.get()}) {
        choose(*f, {"NOM_EMPL"});
        f->BitBtn5Click();
        f->BitBtnCrearPClick();
    }
    // Storing one after the other gives numbers 1 and 2, and neither row replaces the other.
    a->GuardarReporte();
    b->GuardarReporte();
    const auto rows = w.rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value(0).toInt(), 1);
    EXPECT_EQ(rows[1].value(0).toInt(), 2);
    EXPECT_TRUE(rows[1].value(2).toString().endsWith(QStringLiteral("b.txt")));
}

// Accept with a path that does not exist shows a message and writes nothing; an existing file,
// executable or not, is accepted and saved as WINWORD under [RUTA] in textos.ini.
TEST(ArchivoWord, AcceptWritesAnExistingPath)
{
    test::TempProductFolder folders;
    test::ScriptedDialogs dialogs;
    TFrmArchivoWord f;
    f.FormShow();
    // The field starts at "winword.exe" when textos.ini has no entry.
    EXPECT_EQ(f.EdtRuta->text(), QStringLiteral("winword.exe"));
    f.EdtRuta->setText(QStringLiteral("/no/existe.exe"));
    f.BitBtnAceptarClick();
    EXPECT_EQ(messages(dialogs), QStringList({"La ruta seleccionada no es válida.\rRevise por favor."}));
    EXPECT_EQ(IniFile(textosIniPath()).readString(QStringLiteral("RUTA"), QStringLiteral("WINWORD")), QString());
    QTemporaryDir dir;
    const QString programa = dir.filePath(QStringLiteral("procesador"));
    write(programa, "x");
    f.EdtRuta->setText(programa);
    f.BitBtnAceptarClick();
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
    EXPECT_EQ(IniFile(textosIniPath()).readString(QStringLiteral("RUTA"), QStringLiteral("WINWORD")), programa);
}

// Names each instance after its engine, so results read Sqlite or Postgres.
std::string engineOf(const ::testing::TestParamInfo<bool> &info) { return info.param ? "Postgres" : "Sqlite"; }
INSTANTIATE_TEST_SUITE_P(Engines, CrearWord, ::testing::Values(false, true), engineOf);

} // namespace
