// The attachments button: key text, glyph per record, the delete guard, the click, and the write-back
// of a storage-service group into the record.
#include "AdjWorld.h"
#include "platform/core/PeerText.h"
#include "platform/soap/SoapSettings.h"
#include "platform/soap/testing/StorageStandIn.h"

#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace brisel;
using namespace brisel::test;

namespace {

/// A server that records the late-bound calls it passes on.
class RecordingServer : public AppServer {
public:
    // Forwards everything to the inner server. It counts fetches and keeps, for each late-bound
    // call, the method name with its first argument as a list, or an empty list when there is
    // none.
    explicit RecordingServer(AppServerPtr inner) : m_inner(std::move(inner)) {}
    Packet fetch(const QString &p, const QString &c, const Params &params) override
    {
        ++fetches;
        return m_inner->fetch(p, c, params);
    }
    ApplyResult apply(const QString &p, const QString &c, const Delta &delta, int maxErrors) override { return m_inner->apply(p, c, delta, maxErrors); }
    qint64 execute(const QString &p, const QString &c, const Params &params) override { return m_inner->execute(p, c, params); }
    QVariant call(const QString &method, QVariantList &args) override
    {
        calls.append({method, args.value(0).toList()});
        return m_inner->call(method, args);
    }
    QList<QPair<QString, QVariantList>> calls;
    int fetches = 0;

private:
    AppServerPtr m_inner;
};

std::unique_ptr<ClientDataSet> keyedTable(const QList<QVariantList> &rows)
{
    // Every column is a string, so keys can be empty or null text. COD_EMPR and COD_EMPL are
    // marked as key in that order, the order GetNameOfKeys reports as "COD_EMPR;COD_EMPL".
    auto ds = std::make_unique<ClientDataSet>();
    ds->setObjectName(QStringLiteral("CdsClaves"));
    ds->fieldDefs().add(QStringLiteral("NOM_EMPL"), FieldType::String, 20);
    ds->fieldDefs().add(QStringLiteral("COD_EMPR"), FieldType::String, 10);
    ds->fieldDefs().add(QStringLiteral("COD_EMPL"), FieldType::String, 10);
    ds->createDataSet();
    ds->fieldByName(QStringLiteral("COD_EMPR"))->setInKey(true);
    ds->fieldByName(QStringLiteral("COD_EMPL"))->setInKey(true);
    for (const QVariantList &r : rows)
        ds->appendRecord(r);
    // Positions on the first appended record so the button reads its key values.
    ds->first();
    return ds;
}

class AdjButtonTest : public AdjWorld {
protected:
    void bindButton(TAdjButton &b, DataSet &ds)
    {
        b.SetRemoteServer(connection.get());
        // Given in lower case with spaces; the button keeps it trimmed and upper-cased, as
        // KeyTextNamesAndValues checks with GN_EMPLEADOS.
        b.SetTable(QStringLiteral(" nm_adjpr "));
        b.setPrograma(QString::fromLatin1(kAdjProgram));
        b.setEmpresa(1);
        b.setUsuario(QString::fromLatin1(kUser));
        b.setInsert(1);
        b.setDelete(1);
        b.setModAdjuntos(true);
        // The dataset is bound last, once the server, table and rights it needs for the glyph
        // lookup are in place.
        b.SetDataset(&ds);
    }
    void groupWithLine(const QString &key)
    {
        // Group 7 for key text key, with one line of kind 'A' and no ADJ_GUID, so it can only be
        // found by key text.
        run(QStringLiteral("INSERT INTO GN_RADJU (COD_EMPR, RAD_CONT, RAD_TABL, PRO_CODI, RAD_LLAV) VALUES (1, 7, 'NM_ADJPR', 'NM0001', ?)"), {key});
        run(QStringLiteral("INSERT INTO GN_ADJUN (COD_EMPR, RAD_CONT, ADJ_CONT, ADJ_NOMB, ADJ_TIPO) VALUES (1, 7, 1, 'x.txt', 'A')"));
    }
};

TEST(AdjButtonKeys, KeyTextNamesAndValues)
{
    struct Case {
        QVariant a, b;
        const char *text;
        bool nullKey;
    };
    // Traced: "1" and "25" give "1_25". An empty company value is left out with its separator,
    // giving "7". A null employee leaves the trailing separator, "3_", and makes NullValKeys true.
    const Case cases[] = {
        {QStringLiteral("1"), QStringLiteral("25"), "1_25", false},
        {QStringLiteral(""), QStringLiteral("7"), "7", false},
        {QStringLiteral("3"), QVariant(), "3_", true},
    };
    for (const Case &c : cases) {
        auto ds = keyedTable({{QStringLiteral("Ana"), c.a, c.b}});
        TAdjButton b;
        b.SetDataset(ds.get());
        EXPECT_EQ(b.GetKeysOfTable(), QString::fromLatin1(c.text));
        EXPECT_EQ(b.NullValKeys(), c.nullKey) << c.text;
        EXPECT_EQ(b.GetNameOfKeys(), QStringLiteral("COD_EMPR;COD_EMPL"));
        EXPECT_EQ(b.GetValuesOfKeys(), (QVariantList{c.a, c.b}));
    }
    // A button with no dataset shows the defaults: the all-files filter, a 22x22 size and the
    // plain "ADJ" glyph.
    TAdjButton b;
    b.SetTable(QStringLiteral(" gn_empleados "));
    EXPECT_EQ(b.Table(), QStringLiteral("GN_EMPLEADOS"));
    EXPECT_EQ(b.Filter(), QStringLiteral("Todos los archivos|*.*"));
    EXPECT_EQ(b.size(), QSize(22, 22));
    EXPECT_EQ(b.GlyphName(), QStringLiteral("ADJ"));
}

TEST(AdjButtonKeys, EmptyDatasetCallsNoHostHandler)
{
    auto ds = keyedTable({});
    int host = 0;
    ds->afterScroll().set([&](DataSet &) { ++host; });
    ds->beforeDelete().set([&](DataSet &) { ++host; });
    TAdjButton b;
    b.SetDataset(ds.get());
    // While the button is bound, neither host handler runs, even with no record to check.
    ds->afterScroll().call(*ds);
    ds->beforeDelete().call(*ds);
    EXPECT_EQ(host, 0);
    EXPECT_EQ(b.GlyphName(), QStringLiteral("ADJ"));
    // Letting the dataset go gives the host its handlers back.
    b.SetDataset(nullptr);
    // Only the scroll event is raised after unbinding, so exactly one host call is expected.
    ds->afterScroll().call(*ds);
    EXPECT_EQ(host, 1);
}

TEST(AdjButtonKeys, ManualModeWithoutKeyTextDisablesTheButton)
{
    auto ds = keyedTable({{QStringLiteral("Ana"), QStringLiteral("1"), QStringLiteral("2")}});
    TAdjButton b;
    // In manual mode the key text must be supplied by the host. With none set, the scroll raises
    // an Exception naming the dataset and leaves the button disabled.
    b.setFieldsManual(true);
    b.SetDataset(ds.get());
    try {
        ds->afterScroll().call(*ds);
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("Debe Asignarla en el Evento AfterScroll del DataSet CdsClaves"))) << e.message().toStdString();
    }
    EXPECT_FALSE(b.isEnabled());
}

// Glyph per record, host handlers in their place, the delete guard before the host's handler.
TEST_P(AdjButtonTest, GlyphFollowsTheRecordAndGuardsDeletion)
{
    setDbMode();
    // Only key 1_25 has a group, so employee 25 shows "ADJB" and employee 26 shows "ADJ".
    groupWithLine(QStringLiteral("1_25"));
    auto ds = records();
    QStringList log;
    ds->afterScroll().set([&](DataSet &) { log << QStringLiteral("scroll"); });
    ds->afterClose().set([&](DataSet &) { log << QStringLiteral("close"); });
    ds->beforeDelete().set([&](DataSet &) { log << QStringLiteral("delete"); });
    TAdjButton b;
    bindButton(b, *ds);
    ds->open();
    EXPECT_EQ(b.GlyphName(), QStringLiteral("ADJB"));
    EXPECT_EQ(b.Llave(), QStringLiteral("1_25"));
    try {
        // The guard throws before the host's beforeDelete, so the log never gets "delete" and the
        // record stays.
        ds->deleteRecord();
        ADD_FAILURE() << "a record with attachments was deleted";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Registro no puede ser eliminado. Existen archivos adjuntos asociados.!!!"));
    }
    EXPECT_FALSE(log.contains(QStringLiteral("delete")));
    ds->next();
    EXPECT_EQ(b.GlyphName(), QStringLiteral("ADJ"));
    ds->prior();
    EXPECT_EQ(b.GlyphName(), QStringLiteral("ADJB"));
    // Closing resets the glyph to "ADJ", and the host's afterClose still runs last.
    ds->close();
    EXPECT_EQ(b.GlyphName(), QStringLiteral("ADJ"));
    EXPECT_TRUE(log.contains(QStringLiteral("scroll")));
    EXPECT_EQ(log.last(), QStringLiteral("close"));
}

// The lookup the button keeps between scrolls follows the company's storage service as it comes and
// goes: by key text without it, by the record's group identifier with it, and back.
TEST_P(AdjButtonTest, GlyphCheckFollowsTheStorageServiceBetweenScrolls)
{
    setDbMode();
    groupWithLine(QStringLiteral("1_25"));
    // Group 8 has key text 1_99 but identifier G-26, which employee 26 now holds. It can only be
    // found by identifier, while group 7 can only be found by key text.
    run(QStringLiteral("INSERT INTO GN_RADJU (COD_EMPR, RAD_CONT, RAD_TABL, PRO_CODI, RAD_LLAV, ADJ_GUID) VALUES (1, 8, 'NM_ADJPR', 'NM0001', '1_99', 'G-26')"));
    run(QStringLiteral("INSERT INTO GN_ADJUN (COD_EMPR, RAD_CONT, ADJ_CONT, ADJ_NOMB, ADJ_TIPO) VALUES (1, 8, 1, 'y.txt', 'S')"));
    run(QStringLiteral("UPDATE NM_ADJPR SET ADJ_GUID = 'G-26' WHERE COD_EMPL = 26"));
    auto ds = records();
    TAdjButton b;
    bindButton(b, *ds);
    ds->open();
    const auto glyphs = [&] {
        QStringList out;
        for (ds->first(); !ds->eof(); ds->next())
            out << ds->fieldByName(QStringLiteral("COD_EMPL"))->asString() + QLatin1Char('=') + b.GlyphName();
        // Keeps the two records in a fixed order as "employee=glyph" pairs.
        return out.mid(0, 2).join(QLatin1Char(' '));
    };
    EXPECT_EQ(glyphs(), QStringLiteral("25=ADJB 26=ADJ"));
    // With a service row, lookups go by ADJ_GUID. Employee 25 has none, so "ADJ"; employee 26
    // holds G-26, so "ADJB". Removing the row brings back the key-text result.
    setServiceRow(QStringLiteral("http://127.0.0.1:9/servicio"));
    EXPECT_EQ(glyphs(), QStringLiteral("25=ADJ 26=ADJB"));
    run(QStringLiteral("DELETE FROM GN_WEBSE"));
    EXPECT_EQ(glyphs(), QStringLiteral("25=ADJB 26=ADJ"));
}

TEST_P(AdjButtonTest, ClickChecksAndInsertingDoesNothing)
{
    setDbMode();
    auto ds = records();
    TAdjButton b;
    b.SetDataset(ds.get());
    const auto clickError = [&] {
        try {
            b.Click();
        } catch (const Exception &e) {
            return e.message();
        }
        return QString();
    };
    // The dataset is bound but no server is, so the click reports the missing remote server first.
    EXPECT_EQ(clickError(), QStringLiteral("La propiedad Remoteserver no ha sido asignada..."));
    bindButton(b, *ds);
    ds->open();
    // While a new record is being appended, the click neither throws nor shows any dialog, as the
    // unchanged shown-count proves.
    ds->append();
    const int shown = int(dialogs.shown.size());
    EXPECT_EQ(clickError(), QString());
    EXPECT_EQ(int(dialogs.shown.size()), shown);
    ds->cancel();
    // An empty table name is checked on click as well, after the server check.
    b.SetTable(QString());
    EXPECT_EQ(clickError(), QStringLiteral("No ha ingresado un valor para la propiedad Tabla..."));
}

// Database kind through the button: the dialog adds a file; the glyph says so; no write-back.
TEST_P(AdjButtonTest, ClickOpensTheDialogForTheRecord)
{
    setDbMode();
    auto ds = records();
    TAdjButton b;
    bindButton(b, *ds);
    ds->open();
    // Moves to employee 26 so the dialog must receive key text "1_26".
    ds->next();
    const QString file = localFile(QStringLiteral("a.txt"), "hola");
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *dlg = static_cast<TFrmAdjuntar *>(d);
        EXPECT_EQ(dlg->rad_llav, QStringLiteral("1_26"));
        // Queued inside the handler, so it answers the file dialog that Adicionar opens and not
        // the attachments dialog itself.
        chooseFile(file);
        dlg->Adicionar();
        return int(QDialog::Accepted);
    });
    b.Click();
    EXPECT_EQ(b.GlyphName(), QStringLiteral("ADJB"));
    EXPECT_EQ(b.FieldsPrimary(), QStringList{QStringLiteral("1_26")});
    EXPECT_EQ(rows(QStringLiteral("SELECT RAD_LLAV FROM GN_RADJU")).at(0).at(0).toString(), QStringLiteral("1_26"));
    // In database kind there is no group identifier, so nothing is written back into NM_ADJPR.
    EXPECT_TRUE(rows(QStringLiteral("SELECT ADJ_GUID FROM NM_ADJPR WHERE COD_EMPL = 26")).at(0).at(0).isNull());
}

class AdjServiceTest : public AdjButtonTest {
protected:
    void SetUp() override
    {
        AdjButtonTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(storage.start());
        setDbMode();
        setServiceRow(storage.url());
        // The service keeps its groups and lines where the button looks for them.
        storage.setHook([this](const StorageEvent &e) {
            const StoredAttachment &f = e.file;
            if (e.kind == StorageEvent::Stored) {
                // The group row is inserted only for the first file of a company and group; every
                // stored file adds a line of kind 'S'. A removal deletes just that line.
                if (rows(QStringLiteral("SELECT 1 FROM GN_RADJU WHERE COD_EMPR = ? AND RAD_CONT = ?"), {f.company, f.group}).isEmpty())
                    run(QStringLiteral("INSERT INTO GN_RADJU (COD_EMPR, RAD_CONT, RAD_TABL, PRO_CODI, RAD_LLAV, ADJ_GUID) VALUES (?, ?, ?, ?, ?, ?)"),
                        {f.company, f.group, f.table.toUpper(), f.program, f.key, f.guid});
                run(QStringLiteral("INSERT INTO GN_ADJUN (COD_EMPR, RAD_CONT, ADJ_CONT, ADJ_NOMB, ADJ_TIPO) VALUES (?, ?, ?, ?, 'S')"),
                    {f.company, f.group, f.line, f.name});
            } else {
                run(QStringLiteral("DELETE FROM GN_ADJUN WHERE COD_EMPR = ? AND RAD_CONT = ? AND ADJ_CONT = ?"), {f.company, f.group, f.line});
            }
        });
        recorder = std::make_shared<RecordingServer>(newServer());
        // The new connection replaces the one from the base SetUp, so the button's calls go
        // through the recorder.
        connection = std::make_unique<FixedConnection>(recorder);
    }

    /// The dialog's script: add one file through the types page.
    void addThroughService(const QString &file)
    {
        dialogs.modalHandlers.push_back([this, file](QDialog *d) {
            auto *dlg = static_cast<TFrmAdjuntar *>(d);
            EXPECT_TRUE(dlg->ServiceMode());
            // Adicionar in service mode only shows the types page (tab 1); the file is taken by
            // AdicionarServicio.
            dlg->Adicionar();
            EXPECT_TRUE(dlg->Paginas()->isTabVisible(1));
            chooseFile(file);
            dlg->AdicionarServicio();
            return int(QDialog::Accepted);
        });
    }

    StorageStandIn storage;
    std::shared_ptr<RecordingServer> recorder;
};

TEST_P(AdjServiceTest, NewGroupIsWrittenBackIntoTheRecord)
{
    auto ds = records();
    TAdjButton b;
    bindButton(b, *ds);
    ds->open();
    EXPECT_EQ(b.GlyphName(), QStringLiteral("ADJ"));
    const QByteArray content = pattern(4096);
    addThroughService(localFile(QStringLiteral("cedula.pdf"), content));
    b.Click();
    // Exactly one late-bound call: the UPDATE that writes the new group identifier into the
    // record.
    ASSERT_EQ(recorder->calls.size(), 1);
    const QVariantList in = recorder->calls.at(0).second;
    EXPECT_EQ(in.at(0).toString(),
              QStringLiteral(" UPDATE NM_ADJPR SET ADJ_GUID = :P_ADJ_GUID    , ACT_USUA = :P_ACT_USUA    , ACT_HORA = :P_ACT_HORA    , "
                             "ACT_ESTA = :P_ACT_ESTA  WHERE COD_EMPR = :P_COD_EMPR AND COD_EMPL = :P_COD_EMPL "));
    // Parameters in order: statement, identifier, user, time (not checked), state 'M', company 1,
    // employee 25.
    ASSERT_EQ(in.size(), 7);
    const QString guid = in.at(1).toString();
    EXPECT_FALSE(guid.isEmpty());
    EXPECT_EQ(in.at(2).toString(), QString::fromLatin1(kUser));
    EXPECT_EQ(in.at(4).toString(), QStringLiteral("M"));
    EXPECT_EQ(in.at(5).toInt(), 1);
    EXPECT_EQ(in.at(6).toInt(), 25);
    EXPECT_EQ(rows(QStringLiteral("SELECT ADJ_GUID FROM NM_ADJPR WHERE COD_EMPL = 25")).at(0).at(0).toString(), guid);
    // After the write-back the dataset is positioned on employee 25 again, and its ADJ_GUID field
    // holds the same identifier as the table.
    EXPECT_EQ(ds->fieldByName(QStringLiteral("COD_EMPL"))->asInteger(), 25) << "relocated on the record";
    EXPECT_EQ(ds->fieldByName(QStringLiteral("ADJ_GUID"))->asString().trimmed(), guid);
    EXPECT_EQ(storage.files(1, guid).value(0).bytes, content);
    // The glyph check now finds the service group by its identifier.
    ds->next();
    // Scrolling away and back re-runs the glyph check, which now finds the group by identifier.
    ds->prior();
    EXPECT_EQ(b.GlyphName(), QStringLiteral("ADJB"));

    // A second file into the same group: no second write-back; download it back through the list.
    addThroughService(localFile(QStringLiteral("rut.pdf"), "rut"));
    b.Click();
    // The record already holds the identifier, so the second file goes into the same group and the
    // call count stays at 1.
    EXPECT_EQ(recorder->calls.size(), 1);
    EXPECT_EQ(storage.files(1, guid).size(), 2);
}

TEST_P(AdjServiceTest, RefusedWriteBackDropsTheGroup)
{
    auto ds = records();
    TAdjButton b;
    bindButton(b, *ds);
    b.SetTable(QStringLiteral("GN_EMPRE")); // has no ADJ_GUID column: the server refuses
    ds->open();
    addThroughService(localFile(QStringLiteral("cedula.pdf"), "x"));
    try {
        // The file is stored before the write-back, so a refused UPDATE must also remove the
        // stored file. The error ends with the key values "1 - 25".
        b.Click();
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Error Actualizando GN_EMPRE : "))) << e.message().toStdString();
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("Parámetros: 1 - 25"))) << e.message().toStdString();
    }
    EXPECT_EQ(storage.fileCount(), 0);
    EXPECT_EQ(b.GlyphName(), QStringLiteral("ADJ"));
    EXPECT_TRUE(rows(QStringLiteral("SELECT ADJ_GUID FROM NM_ADJPR WHERE COD_EMPL = 25")).at(0).at(0).isNull());

    // The service refuses the removal too: the message says the files stay, under which identifier.
    dialogs.modalHandlers.push_back([this](QDialog *d) {
        auto *dlg = static_cast<TFrmAdjuntar *>(d);
        chooseFile(localFile(QStringLiteral("contrato laboral.pdf"), "y"));
        dlg->AdicionarServicio();
        // Set after the file is stored, so only the removal that follows the refused write-back
        // fails.
        storage.setFaultText(QStringLiteral("Almacenamiento en mantenimiento"));
        return int(QDialog::Accepted);
    });
    try {
        b.Click();
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_FALSE(e.message().contains(QStringLiteral("Se eliminaron los Adjuntos Cargados."))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("No se pudieron eliminar los Adjuntos Cargados (Almacenamiento en mantenimiento)")))
            << e.message().toStdString();
        // An empty identifier in the message would be followed directly by "\r"; that text must
        // not appear.
        EXPECT_FALSE(e.message().contains(QStringLiteral("ADJ_GUID: \r"))) << "the identifier is named";
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("Parámetros: 1 - 25"))) << e.message().toStdString();
    }
    storage.setFaultText({});
    // The failed removal leaves the one stored file in place.
    EXPECT_EQ(storage.fileCount(), 1);
}

// The service answers a group without files with an empty description: an empty list, the dialog
// opens and the group's first file can be added.
TEST_P(AdjServiceTest, EmptyDescriptionIsAnEmptyList)
{
    storage.setEmptyListAsBlank(true);
    auto dlg = makeDialog(QStringLiteral("1_25"), true);
    dlg->FGUID = QStringLiteral("grupo-sin-archivos");
    // The second argument reads the group's list at once; the blank description must count as no
    // attachments, not as an error.
    dlg->GetSQLAdjuntos(true, true);
    EXPECT_FALSE(dlg->gBoAdjuntos());
    dlg->Preparar();
    // Preparar must show no message for the empty group.
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.shown.value(0).text.toStdString();
    ASSERT_NE(dlg->FCDSClone(), nullptr);
    EXPECT_TRUE(dlg->FCDSClone()->isEmpty());
    EXPECT_FALSE(dlg->gBoAdjuntos());
    EXPECT_EQ(states(*dlg), QStringLiteral("100000"));

    // Enter released on a document type adds through that type, like "Adicionar" of the page.
    dlg->FGUID.clear();
    dlg->Adicionar();
    ASSERT_TRUE(dlg->Paginas()->isTabVisible(1));
    chooseFile(localFile(QStringLiteral("certificado de ingresos y retenciones.pdf"), "pdf"));
    // Enter on the types grid adds like AdicionarServicio and then shows the list page (tab 0)
    // again.
    QTest::keyClick(dlg->GrillaTipos(), Qt::Key_Return);
    ASSERT_EQ(dlg->FCDSClone()->recordCount(), 1);
    EXPECT_TRUE(dlg->gBoAdjuntos());
    EXPECT_TRUE(dlg->Paginas()->isTabVisible(0));
    chooseFile(localFile(QStringLiteral("b.txt"), "bbb"));
    dlg->AdicionarServicio();
    ASSERT_EQ(dlg->FCDSClone()->recordCount(), 2);

    // "Eliminar Todo" drops the whole group: asked once, naming how many files; No keeps them.
    dialogs.answers = {DialogResult::No};
    // Answering No throws Abort after one question naming the count, 2, and both files stay.
    EXPECT_THROW(dlg->EliminarTodo(), Abort);
    EXPECT_EQ(dialogs.shown.last().text, QStringLiteral("Esta seguro de borrar los 2 Archivos adjuntos?"));
    EXPECT_EQ(storage.fileCount(), 2);
    dialogs.answers = {DialogResult::Yes};
    dlg->EliminarTodo();
    EXPECT_EQ(storage.fileCount(), 0);
    EXPECT_TRUE(dlg->FCDSClone()->isEmpty());

    // A file the service could not give back is refused before it is read or sent.
    struct Restore {
        // Runs at the end of the test even when an expectation failed, putting the reply-size
        // limit back to 0 for later tests.
        ~Restore() { soap::setMaxReplySize(0); }
    } restore;
    soap::setMaxReplySize(256 * 1024);
    storage.clearCalls();
    // With replies limited to 256 KiB, a 200 KiB file is refused with the message below and no
    // call reaches the service.
    chooseFile(localFile(QStringLiteral("escaneo.pdf"), pattern(200 * 1024)));
    try {
        dlg->AdicionarServicio();
        ADD_FAILURE() << "taken";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("El Tamaño del Archivo Seleccionado Supera el Máximo Permitido 144 KBytes."));
    }
    EXPECT_TRUE(storage.calls().isEmpty());
}

// A name typed and not saved when the first file goes to the service: the record is not re-opened
// (which would drop the name); the new group goes into the edit and both are stored together.
TEST_P(AdjServiceTest, TypedEditIsStoredWithTheNewGroup)
{
    auto ds = records();
    TAdjButton b;
    bindButton(b, *ds);
    ds->open();
    ASSERT_TRUE(ds->locate(QStringLiteral("COD_EMPL"), 25));
    // The typed name is left unsaved in the edit, so the click must save it together with the new
    // group.
    ds->edit();
    ds->fieldByName(QStringLiteral("NOM_EMPL"))->setAsString(QStringLiteral("Ana Maria"));
    addThroughService(localFile(QStringLiteral("cedula.pdf"), "x"));
    b.Click();
    // Both were stored by one save, which leaves the dataset in Browse.
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    const QString guid = ds->fieldByName(QStringLiteral("ADJ_GUID"))->asString().trimmed();
    ASSERT_FALSE(guid.isEmpty());
    const QVariantList row = rows(QStringLiteral("SELECT NOM_EMPL, ADJ_GUID, ACT_USUA, ACT_ESTA FROM NM_ADJPR WHERE COD_EMPL = 25")).at(0);
    EXPECT_EQ(row.at(0).toString(), QStringLiteral("Ana Maria"));
    EXPECT_EQ(row.at(1).toString().trimmed(), guid);
    EXPECT_EQ(row.at(2).toString().trimmed(), QString::fromLatin1(kUser));
    EXPECT_EQ(row.at(3).toString(), QStringLiteral("M"));
    EXPECT_EQ(storage.files(1, guid).size(), 1);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("NOM_EMPL"))->asString(), QStringLiteral("Ana Maria"));
    // Only the edited record changes; employee 26 keeps its name.
    EXPECT_EQ(rows(QStringLiteral("SELECT NOM_EMPL FROM NM_ADJPR WHERE COD_EMPL = 26")).at(0).at(0).toString(), QStringLiteral("Luis"));
}

// The same save refused by the server (another session changed the name first): the typed name stays
// in the edit, the new group's files are removed and the record keeps no identifier.
TEST_P(AdjServiceTest, RefusedSaveOfTheTypedEditKeepsItAndDropsTheGroup)
{
    auto ds = records();
    TAdjButton b;
    bindButton(b, *ds);
    ds->open();
    ASSERT_TRUE(ds->locate(QStringLiteral("COD_EMPL"), 25));
    ds->edit();
    ds->fieldByName(QStringLiteral("NOM_EMPL"))->setAsString(QStringLiteral("Ana Maria"));
    // Another session changes the stored name first, so saving the typed edit is refused by the
    // server.
    run(QStringLiteral("UPDATE NM_ADJPR SET NOM_EMPL = 'Ana Lucia' WHERE COD_EMPL = 25"));
    addThroughService(localFile(QStringLiteral("cedula.pdf"), "x"));
    // Two Ok answers for the message boxes the refused save may show.
    dialogs.answers = {DialogResult::Ok, DialogResult::Ok};
    try {
        b.Click();
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Error Actualizando NM_ADJPR : "))) << e.message().toStdString();
    }
    // The typed name stays in the edit and the identifier is taken back out of it, so the user can
    // retry.
    EXPECT_TRUE(ds->inEditMode());
    EXPECT_EQ(ds->fieldByName(QStringLiteral("NOM_EMPL"))->asString(), QStringLiteral("Ana Maria"));
    EXPECT_TRUE(ds->fieldByName(QStringLiteral("ADJ_GUID"))->isNull());
    EXPECT_EQ(storage.fileCount(), 0);
    EXPECT_EQ(b.GlyphName(), QStringLiteral("ADJ"));
    const QVariantList row = rows(QStringLiteral("SELECT NOM_EMPL, ADJ_GUID FROM NM_ADJPR WHERE COD_EMPL = 25")).at(0);
    EXPECT_EQ(row.at(0).toString(), QStringLiteral("Ana Lucia"));
    EXPECT_TRUE(row.at(1).isNull());
    // Leaves edit mode so the record is not saved when the dataset is torn down.
    ds->cancel();
}

TEST_P(AdjServiceTest, ServiceListButtonsAndDeadService)
{
    // A group with one file sent to an outside manager: nothing to download or delete on it.
    const QString guid = QStringLiteral("grupo-previo");
    run(QStringLiteral("UPDATE NM_ADJPR SET ADJ_GUID = ? WHERE COD_EMPL = 25"), {guid});
    auto dlg = makeDialog(QStringLiteral("1_25"), true);
    // An empty FGUID makes Preparar read the identifier from the record.
    dlg->FGUID = QString();
    dlg->Preparar();
    EXPECT_EQ(dlg->Panel1(), QStringLiteral("Servicio en Linea..."));
    EXPECT_EQ(dlg->Panel2(), QStringLiteral("OK"));
    ASSERT_NE(dlg->FCDSClone(), nullptr);
    EXPECT_TRUE(dlg->FCDSClone()->isEmpty());
    // Only Add is enabled while the list is empty.
    EXPECT_EQ(states(*dlg), QStringLiteral("100000"));
    chooseFile(localFile(QStringLiteral("a.txt"), "aaa"));
    dlg->AdicionarServicio();
    chooseFile(localFile(QStringLiteral("b.txt"), "bbb"));
    dlg->AdicionarServicio();
    EXPECT_EQ(dlg->FCDSClone()->recordCount(), 2);
    // With two lines, every button is enabled.
    EXPECT_EQ(states(*dlg), QStringLiteral("111111"));
    const QString out = outFolder();
    chooseFolder(out);
    // DescargarTodo writes each line under its own name into the chosen folder.
    dlg->DescargarTodo();
    EXPECT_EQ(readAll(out + QStringLiteral("/a.txt")), QByteArray("aaa"));
    EXPECT_EQ(readAll(out + QStringLiteral("/b.txt")), QByteArray("bbb"));
    dlg->Eliminar();
    EXPECT_EQ(dlg->FCDSClone()->recordCount(), 1);
    // With one line left, the two "all" buttons go off: Add, Download, Open and Delete stay on,
    // giving "110110".
    EXPECT_EQ(states(*dlg), QStringLiteral("110110"));

    // A dead service: buttons off and its text in the first panel.
    storage.stop();
    auto dead = makeDialog(QStringLiteral("1_25"), true);
    dead->Preparar();
    // A dialog prepared against the stopped service gets every button off and an error text in its
    // first panel.
    EXPECT_EQ(states(*dead), QStringLiteral("000000"));
    EXPECT_FALSE(dead->Panel1().isEmpty());
    EXPECT_NE(dead->Panel1(), QStringLiteral("Servicio en Linea..."));
}

// A service whose fault text is megabytes long, as one run of letters and as words: the form's message
// is a screen's worth, the error log holds the whole text.
TEST_P(AdjServiceTest, HugeFaultShowsAScreensWorthAndLogsItWhole)
{
    auto dlg = makeDialog(QStringLiteral("1_25"), true);
    dlg->Preparar();
    ASSERT_TRUE(dlg->ServiceMode());
    // 5 MiB of text, once as one run of 'x' and once as repeated words trimmed at the end.
    const qsizetype size = 5 * 1024 * 1024;
    const QString run(size, u'x');
    QString words;
    words.reserve(size + 64);
    while (words.size() < size)
        words += QStringLiteral("el almacenamiento no pudo guardar el archivo ");
    words = words.trimmed();
    // Static because the message handler is a plain function pointer and its lambda cannot
    // capture.
    static QStringList logged;
    struct Capture {
        // Installed when Capture is built and restored in its destructor, so only messages of
        // category "brisel.error" raised during the click are collected.
        QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &c, const QString &m) {
            if (c.category && QByteArrayView(c.category) == "brisel.error")
                logged << m;
        });
        ~Capture() { qInstallMessageHandler(previous); }
    };
    // As a fault, then as the description of a refusal.
    for (int k = 0; k < 4; ++k) {
        // Even k uses the run of letters, odd k the words. k 0 and 1 send it as a fault, k 2 and 3
        // as the description of a refusal (result 1) from LoadFileOnNativeStorageSelvane.
        const QString *fault = k % 2 == 0 ? &run : &words;
        SCOPED_TRACE((k % 2 == 0 ? "one run" : "words") + std::string(k < 2 ? " in a fault" : " in a refusal"));
        if (k < 2)
            storage.setFaultText(*fault);
        else
            storage.setCannedReply(storage.resultReply(QStringLiteral("LoadFileOnNativeStorageSelvane"), 1, *fault));
        chooseFile(localFile(QStringLiteral("a.txt"), "aaa"));
        dialogs.shown.clear();
        logged.clear();
        {
            Capture capture;
            dlg->BtnAdicionarTipo()->click();
        }
        storage.setFaultText({});
        // Both fault settings are reset before the checks, so the next pass starts from a working
        // service.
        storage.setCannedReply(std::nullopt);
        QStringList messages;
        for (const ShownDialog &d : dialogs.shown)
            if (d.kind != QStringLiteral("modal"))
                messages << d.text;
        // Exactly one message that is not a modal dialog: the form shows a single cut-down message
        // per failure.
        ASSERT_EQ(messages.size(), 1) << messages.join(u'|').left(400).toStdString();
        const QString shown = messages.first();
        EXPECT_LE(shown.size(), kScreenTextChars);
        // The shown text keeps the fault's start and marks the cut with an ellipsis, staying
        // within kScreenTextChars.
        EXPECT_TRUE(shown.startsWith(fault->left(40))) << shown.left(80).toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("…")));
        // The store failed, and so did the list read after it: each fault is logged whole.
        ASSERT_FALSE(logged.isEmpty());
        for (const QString &l : logged)
            EXPECT_TRUE(l == *fault) << l.size() << " logged of " << fault->size();
    }
    EXPECT_EQ(storage.fileCount(), 0);
}

// A line sent to an outside document manager: no download, open or delete on it; download all skips it.
TEST_P(AdjServiceTest, OutsideManagerLinesAreSkipped)
{
    auto dlg = makeDialog(QStringLiteral("1_25"), true);
    dlg->Preparar();
    chooseFile(localFile(QStringLiteral("a.txt"), "aaa"));
    dlg->AdicionarServicio();
    chooseFile(localFile(QStringLiteral("b.txt"), "bbb"));
    dlg->AdicionarServicio();
    const int group = storage.groupNumber(1, dlg->FGUID);
    const QString xml = QStringLiteral(
        "<ADJUNTOS><ADJUNTO><COD_EMPR>1</COD_EMPR><RAD_CONT>%1</RAD_CONT><ADJ_CONT>1</ADJ_CONT><ADJ_NOMB>fuera.pdf</ADJ_NOMB>"
        "<TIP_DOCU>0</TIP_DOCU><ADJ_GUID>g</ADJ_GUID><UPL_INTF>S</UPL_INTF></ADJUNTO>"
        "<ADJUNTO><COD_EMPR>1</COD_EMPR><RAD_CONT>%1</RAD_CONT><ADJ_CONT>2</ADJ_CONT><ADJ_NOMB>aqui.pdf</ADJ_NOMB>"
        "<TIP_DOCU>0</TIP_DOCU><ADJ_GUID>g</ADJ_GUID><UPL_INTF>N</UPL_INTF></ADJUNTO></ADJUNTOS>").arg(group);
    // Every answer is now this list: the store fails (its text is shown) and the list read after it
    // brings the two lines.
    storage.setCannedReply(storage.resultReply(QStringLiteral("ViewListOfAttachments"), 0, xml));
    chooseFile(localFile(QStringLiteral("c.txt"), "ccc"));
    // With every answer canned, the store fails and the list read afterwards brings exactly the
    // two lines above.
    dlg->AdicionarServicio();
    storage.setCannedReply(std::nullopt);
    ASSERT_EQ(dlg->FCDSClone()->recordCount(), 2);
    EXPECT_EQ(states(*dlg), QStringLiteral("100000"));
    dlg->FCDSClone()->next();
    EXPECT_EQ(states(*dlg), QStringLiteral("111111"));
    const QString out = outFolder();
    chooseFolder(out);
    dlg->DescargarTodo();
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/fuera.pdf")));
    EXPECT_EQ(readAll(out + QStringLiteral("/aqui.pdf")), QByteArray("bbb"));
}

// The company has a service but the dataset keeps no ADJ_GUID: the parameter row's kind, by key text.
TEST_P(AdjServiceTest, WithoutGuidFieldTheParameterKindIsUsed)
{
    auto dlg = makeDialog(QStringLiteral("1_25"), false);
    dlg->Preparar();
    // With FUseGUID off, the service is present but not used for storage: the kind comes from the
    // parameter row ('A') and lookups go by RAD_LLAV.
    EXPECT_TRUE(dlg->FUseMTOM());
    EXPECT_FALSE(dlg->ServiceMode());
    EXPECT_EQ(dlg->gStAdjTipo(), QStringLiteral("A"));
    EXPECT_TRUE(dlg->QryGnRadju().SQL()->text().contains(QStringLiteral("RAD_LLAV = :RAD_LLAV")));
}

// Both suites run on both engines; the Postgres cases skip when BRISEL_PG_CONNINFO is unset.
INSTANTIATE_TEST_SUITE_P(Engines, AdjButtonTest, ::testing::Values(server::Engine::Sqlite, server::Engine::Postgres), archiEngineName);
INSTANTIATE_TEST_SUITE_P(Engines, AdjServiceTest, ::testing::Values(server::Engine::Sqlite, server::Engine::Postgres), archiEngineName);

} // namespace
