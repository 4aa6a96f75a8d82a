// The shared data module's logs on one database reached two ways, as a batch run reaches it: the
// stand-in server (its error report reads the run's rows) and the module program's direct connection
// (the error and flag logs write there). SQLite on a temporary file, and PostgreSQL when a cluster is given.
#include "ancestors/framework/datamodule/DtmGnLibre.h"
#include "ancestors/framework/datamodule/DtmGnLibreReport.h"
#include "platform/report/ReportPreview.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDatabase.h"
#include "components/data/SQuery.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/core/Clock.h"
#include "platform/core/Exceptions.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"
#include "platform/data/PacketText.h"
#include "support/Support.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

using namespace brisel;

namespace {

// Process date handed to InicLog; the row test checks that FEC_PROC starts with 2024-03-15.
const QDate kFecProc(2024, 3, 15);
const QString kCrLf = QStringLiteral("\r\n");

// One database reached two ways: appServer is an embedded server over db, while direct and the
// module's DBGnLibre open the same file or schema themselves.
class LogWorld : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        const bool pg = GetParam();
        if (pg && qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
            GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
        // A fixed clock for the run; TearDown clears it with an empty function.
        setClock([] { return QDateTime(QDate(2024, 3, 15), QTime(9, 30)); });
        server::ServerDatabase::Options options;
        options.passwordIterations = 1000;
        // On SQLite this file is both the server's database and the one the two direct connections
        // open.
        QString location = dir.filePath(QStringLiteral("log.db"));
        if (pg) {
            // A fresh schema per run, named from twelve characters of a new UUID; TearDown drops
            // it, and configure points each session at it through search_path.
            options.pgSchema = QStringLiteral("log_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
            location = QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO");
        }
        db = server::ServerDatabase::open(location, options);
        db->createSchema();
        server::UserDef user;
        user.code = QStringLiteral("LOGUSR");
        user.password = QStringLiteral("clave");
        db->createUser(user);
        appServer = std::make_shared<server::EmbeddedServer>(db);
        QVariantList args{QVariantList{QString(), user.code, user.password, QString(), 0, QStringLiteral("NMPRUEBA"),
                                       QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        // The assertion treats a result of 1 as a refused login and prints the third argument
        // alongside it.
        ASSERT_NE(appServer->call(QStringLiteral("ProgramLogin"), args).toInt(), 1) << args.at(2).toString().toStdString();

        // Both connections get the same settings: the test reads and alters through direct, and
        // the module writes through its own.
        configure(direct, pg, options.pgSchema, location);
        configure(*module.DBGnLibre, pg, options.pgSchema, location);
        // The program's master row, stored in upper case; start passes "nmprueba", and the first
        // test expects the code as stored.
        exec(QStringLiteral("INSERT INTO GN_PROGR (COD_PROG, NOM_PROG) VALUES ('NMPRUEBA', 'Prueba')"));
    }

    void TearDown() override
    {
        // The connections are closed before the server goes and the schema is dropped.
        setClock({});
        module.DBGnLibre->close();
        direct.close();
        appServer.reset();
        // db is null when SetUp skipped before opening it.
        if (db)
            db->dropSchema();
    }

    static void configure(SDatabase &c, bool pg, const QString &schema, const QString &file)
    {
        if (!pg) {
            c.setDriverName(QStringLiteral("SQLite"));
            c.setDatabaseName(file);
            return;
        }
        c.setDriverName(QStringLiteral("PG"));
        // The conninfo is read as space-separated key=value pairs, and keys other than these five
        // are ignored. section(u'=', 1) keeps everything after the first '=', so a value that
        // contains '=' stays whole.
        for (const QString &item : qEnvironmentVariable("BRISEL_PG_CONNINFO").split(u' ', Qt::SkipEmptyParts)) {
            const QString key = item.section(u'=', 0, 0), value = item.section(u'=', 1);
            if (key == QLatin1String("host"))
                c.setServer(value);
            else if (key == QLatin1String("port"))
                c.setPort(value.toInt());
            else if (key == QLatin1String("user"))
                c.setUserName(value);
            else if (key == QLatin1String("dbname"))
                c.setDatabaseName(value);
            else if (key == QLatin1String("password"))
                c.setPassword(value);
        }
        // Sends the libpq option that sets this session's search_path to the run's schema.
        c.setParams({QStringLiteral("options='-c search_path=%1'").arg(schema)});
    }

    void exec(const QString &sql) { direct.execSQL(sql); }

    QList<QVariantList> rows(const QString &sql)
    {
        QSqlQuery q(direct.database());
        // On a failed statement the failure is reported and an empty list returned, so callers see
        // no rows.
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        QList<QVariantList> out;
        while (q.next()) {
            QVariantList r;
            for (int i = 0; i < q.record().count(); ++i)
                r << q.value(i);
            out << r;
        }
        return out;
    }

    // The argument is pasted after FROM, so callers may pass "TABLE WHERE ..."; an empty result
    // reads as 0 through value()'s defaults.
    qint64 count(const QString &table) { return rows(QStringLiteral("SELECT COUNT(*) FROM ") + table).value(0).value(0).toLongLong(); }

    QStringList logTexts()
    {
        QStringList out;
        // Ordered by RMT_ERRO, so the texts come in the order the rows were numbered.
        for (const QVariantList &r : rows(QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE ORDER BY RMT_ERRO")))
            out << r.value(0).toString();
        return out;
    }

    void start(bool cache, const QString &program = QStringLiteral("nmprueba"))
    {
        // Company 1, run 77 and thread 3 here are what the first test reads back as COD_EMPR,
        // RMT_LOGP and RMT_THRD.
        if (cache)
            module.InicLogCache(program, 1, 77, &direct, QStringLiteral("LOGUSR"), kFecProc, QString(), 3);
        else
            module.InicLog(program, 1, 77, &direct, QStringLiteral("LOGUSR"), kFecProc, QString(), 3);
    }

    // The cached row at a position (0-based), for a test to spoil or mend it.
    void editCached(int index, const char *field, const QVariant &value)
    {
        // Walks from the first cached row; index must be below the number of rows cached.
        SQuery *c = module.QryInsGnDlogeCache;
        c->first();
        for (int i = 0; i < index; ++i)
            c->next();
        c->edit();
        c->fieldByName(QLatin1String(field))->setValue(value);
        // Posting leaves the change pending in the cache, so the next apply sends the edited
        // value.
        c->post();
    }

    QTemporaryDir dir;
    std::shared_ptr<server::ServerDatabase> db;
    std::shared_ptr<server::EmbeddedServer> appServer;
    SDatabase direct;
    TDtmGnLibre module{nullptr};
};

} // namespace

TEST_P(LogWorld, WithoutTheCacheEachLineIsARowOfItsOwn)
{
    start(false);
    EXPECT_EQ(module.gStCodProg, QStringLiteral("NMPRUEBA")); // as stored in the master of programs
    EXPECT_FALSE(module.gBoIndErro);
    module.GrabarLog(15, QStringLiteral("m1"));
    module.GrabarLog(QStringLiteral("E-1"), QStringLiteral("m2"));
    // A numeric code of 2.5 appears in the text as "3".
    module.GrabarLog(2.5, QStringLiteral("m3"));
    // Writing any error line sets the indicator that was false after start.
    EXPECT_TRUE(module.gBoIndErro);
    EXPECT_EQ(logTexts(), QStringList({QStringLiteral("<b>15:</b>  m1"), QStringLiteral("<b>E-1:</b>  m2"), QStringLiteral("<b>3:</b>  m3")}));
    const QVariantList row = rows(QStringLiteral("SELECT COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_THRD, ACT_ESTA, FEC_PROC FROM GN_DLOGE")).value(0);
    EXPECT_EQ(row.value(0).toInt(), 1);
    EXPECT_EQ(row.value(1).toInt(), 77);
    EXPECT_EQ(row.value(2).toString().trimmed(), QStringLiteral("LOGUSR"));
    EXPECT_EQ(row.value(3).toString().trimmed(), QStringLiteral("NMPRUEBA"));
    EXPECT_EQ(row.value(4).toInt(), 3);
    EXPECT_EQ(row.value(5).toString(), QStringLiteral("A"));
    EXPECT_EQ(row.value(6).toString().left(10), QStringLiteral("2024-03-15"));

    // Another thread of the same run; a message without code is written alone.
    module.gInRmtThrd = 4;
    // Without a code, the line is stored without the "<b>code:</b>" prefix.
    module.GrabarLogQ2(QStringLiteral("solo"));
    // Fourth row, after the three written above.
    EXPECT_EQ(logTexts().value(3), QStringLiteral("solo"));
}

// An exception raised without a text reaches the log as a null message: it is an empty line, and
// every line after it is kept, with and without the cache; a 30-character user is stored whole.
TEST_P(LogWorld, ANullMessageIsAnEmptyLineAndTheLinesAfterItAreKept)
{
    const QString largo = QStringLiteral("NOMINA_JEFE01_CON_UN_CODIGO_30");
    // Rows are deleted before each mode, so logTexts sees only that mode's lines.
    for (const bool cache : {false, true}) {
        SCOPED_TRACE(cache ? "cache" : "direct");
        exec(QStringLiteral("DELETE FROM GN_DLOGE"));
        module.gStCodUsua = largo;
        start(cache);
        QStringList want;
        // 120 lines pass the cache's fifty-row mark twice (at 50 and 100), leaving 20 for
        // AplicarLogCache.
        for (int i = 0; i < 120; ++i) {
            if (i == 60) {
                module.GrabarLogQ2(QString());
                // QString() compares equal to an empty string, so this expects a stored empty
                // text.
                want << QString();
                continue;
            }
            module.GrabarLogQ2(QStringLiteral("linea %1").arg(i));
            want << QStringLiteral("linea %1").arg(i);
        }
        module.AplicarLogCache();
        EXPECT_EQ(logTexts(), want);
        EXPECT_EQ(count(QStringLiteral("GN_DLOGE WHERE TXT_ERRO IS NULL")), 0);
        // Both the user column and the audit user keep all 30 characters.
        EXPECT_EQ(count(QStringLiteral("GN_DLOGE WHERE RTRIM(COD_USUA) = '%1' AND RTRIM(ACT_USUA) = '%1'").arg(largo)), 120);
    }
}

TEST_P(LogWorld, ALongLineIsCutInTheCacheAndKeptWholeInRowsWithoutIt)
{
    const QString longMessage(1100, u'x');
    // The prefix is 11 characters, so whole is 1111 long: without the cache it is stored as two
    // rows of 1024 and 87, while the cache keeps only the first 1024.
    const QString whole = QStringLiteral("<b>1:</b>  ") + longMessage;
    start(false);
    module.GrabarLog(1, longMessage);
    EXPECT_EQ(logTexts(), QStringList({whole.left(1024), whole.mid(1024)}));

    exec(QStringLiteral("DELETE FROM GN_DLOGE"));
    start(true);
    module.GrabarLog(1, longMessage);
    EXPECT_TRUE(module.AplicarLogCache());
    EXPECT_EQ(logTexts(), QStringList{whole.left(1024)});
}

TEST_P(LogWorld, AProgramMissingFromTheMasterAndAFailedWriteSayWhatFailed)
{
    try {
        start(false, QStringLiteral("NOEXISTE"));
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        // The failure to find the program surfaces as this exact message.
        EXPECT_EQ(e.message(), QStringLiteral("Error al iniciar Log de Errores: El código de programa no ha sido encontrado en el maestro de programas."));
    }
    // The failed start leaves the program query closed.
    EXPECT_FALSE(module.QryGnProgr->active());

    start(false);
    // With the table renamed the insert fails; the rename back runs even when an expectation
    // fails, since EXPECT does not return.
    exec(QStringLiteral("ALTER TABLE GN_DLOGE RENAME TO GN_DLOGX"));
    try {
        module.GrabarLog(1, QStringLiteral("m"));
        ADD_FAILURE() << "no error";
    } catch (const DatabaseError &e) {
        // The database failure is raised with GrabarLog's own prefix.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Error GrabarLog: "))) << e.message().toStdString();
    }
    exec(QStringLiteral("ALTER TABLE GN_DLOGX RENAME TO GN_DLOGE"));
}

TEST_P(LogWorld, TheCacheWritesItselfAtFiftyRowsOneRowPerError)
{
    start(true);
    for (int i = 1; i <= 49; ++i)
        module.GrabarLog(i, QStringLiteral("e%1").arg(i));
    // 49 lines stay cached; nothing reaches the table.
    EXPECT_EQ(count(QStringLiteral("GN_DLOGE")), 0);
    module.GrabarLog(50, QStringLiteral("e50"));
    EXPECT_EQ(count(QStringLiteral("GN_DLOGE")), 50);
    // Each of the fifty rows got its own RMT_ERRO.
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(DISTINCT RMT_ERRO) FROM GN_DLOGE")).value(0).value(0).toInt(), 50);
    EXPECT_EQ(logTexts().value(49), QStringLiteral("<b>50:</b>  e50"));
    EXPECT_TRUE(module.AplicarLogCache()); // nothing left to write
    EXPECT_EQ(count(QStringLiteral("GN_DLOGE")), 50);

    // Rows still cached when the next run starts are written with their own run's values.
    module.GrabarLog(51, QStringLiteral("e51"));
    module.InicLog(QStringLiteral("NMPRUEBA"), 1, 78, &direct, QStringLiteral("LOGUSR"), kFecProc, QString(), 3);
    EXPECT_EQ(count(QStringLiteral("GN_DLOGE WHERE RMT_LOGP = 77")), 51);
}

TEST_P(LogWorld, ARefusedApplyRaisesNothingAndTheNextOneWritesEachRowOnce)
{
    // A row of company 9 already holding RMT_ERRO 100000, for a cached row to collide with.
    exec(QStringLiteral("INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_ERRO, TXT_ERRO) VALUES (9, 1, 'X', 'X', 100000, 'ajeno')"));
    start(true);
    for (int i = 1; i <= 49; ++i)
        module.GrabarLog(i, QStringLiteral("e%1").arg(i));
    editCached(29, "RMT_ERRO", 100000); // the thirtieth row now collides with a row already there
    // The automatic apply at fifty rows is refused, yet GrabarLog raises nothing.
    EXPECT_NO_THROW(module.GrabarLog(50, QStringLiteral("e50")));
    // Only the foreign row is there: the 29 rows before the collision were rolled back with it.
    EXPECT_EQ(count(QStringLiteral("GN_DLOGE")), 1); // the first 29 went back with the refused one
    // All fifty rows are still pending in the cache.
    EXPECT_EQ(module.QryInsGnDlogeCache->changeCount(), 50);
    // The apply keeps failing while the collision remains.
    EXPECT_FALSE(module.AplicarLogCache());

    editCached(29, "RMT_ERRO", QVariant());
    // With the colliding number cleared the apply succeeds: 1 foreign row + 50 = 51, each text of
    // company 1 written once.
    EXPECT_TRUE(module.AplicarLogCache());
    EXPECT_EQ(count(QStringLiteral("GN_DLOGE")), 51);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(DISTINCT TXT_ERRO) FROM GN_DLOGE WHERE COD_EMPR = 1")).value(0).value(0).toInt(), 50);
}

TEST_P(LogWorld, AnApplyInsideTheCallersTransactionLeavesItsWorkAndItsTransaction)
{
    exec(QStringLiteral("INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_ERRO, TXT_ERRO) VALUES (9, 1, 'X', 'X', 100000, 'ajeno')"));
    start(true);
    // The caller's transaction is on direct, the connection start hands the log.
    direct.startTransaction();
    // Uncommitted work of the caller, to see whether a refused apply undoes it.
    exec(QStringLiteral("INSERT INTO GN_PROGR (COD_PROG, NOM_PROG) VALUES ('CALLER', 'sin confirmar')"));
    for (int i = 1; i <= 49; ++i)
        module.GrabarLog(i, QStringLiteral("e%1").arg(i));
    editCached(10, "RMT_ERRO", 100000);
    module.GrabarLog(50, QStringLiteral("e50")); // refused: only its own rows go back
    // The refused apply leaves the caller's transaction open and its row in place.
    EXPECT_TRUE(direct.inTransaction());
    EXPECT_EQ(count(QStringLiteral("GN_PROGR WHERE COD_PROG = 'CALLER'")), 1);
    EXPECT_EQ(count(QStringLiteral("GN_DLOGE")), 1);

    editCached(10, "RMT_ERRO", QVariant());
    // The apply inside the caller's transaction succeeds and does not commit or end it.
    EXPECT_TRUE(module.AplicarLogCache());
    EXPECT_TRUE(direct.inTransaction());
    EXPECT_EQ(count(QStringLiteral("GN_DLOGE")), 51);
    // After commit both the caller's row and the log rows remain.
    direct.commit();
    EXPECT_EQ(count(QStringLiteral("GN_PROGR WHERE COD_PROG = 'CALLER'")), 1);
    EXPECT_EQ(count(QStringLiteral("GN_DLOGE")), 51);
}

TEST_P(LogWorld, TheErrorReportReadsTheRunThroughTheServerInOrder)
{
    start(true);
    module.GrabarLog(1, QStringLiteral("primero"));
    module.GrabarLog(2, QStringLiteral("segundo"));
    // GrabarLogCli adds to the client list CdsRptErrores, not to the table.
    module.GrabarLogCli(3, QStringLiteral("cliente"));
    ASSERT_TRUE(module.AplicarLogCache());

    SClientDataSet empresa;
    empresa.setAppServer(appServer);
    empresa.setProviderName(QStringLiteral("DtsGnEmpre"));
    QStringList seen;
    QVariant title, user;
    // The preview is replaced by a callback that records what the report gets; the previous
    // preview is returned and put back below.
    auto previous = TDtmGnLibre::setErrorReportPreview([&](const TErrorReportData &data) {
        EXPECT_EQ(data.CdsRptErrores, module.CdsRptErrores);
        EXPECT_EQ(data.QryGnEmpre, &empresa);
        for (data.QryGnDloge->first(); !data.QryGnDloge->eof(); data.QryGnDloge->next())
            seen << data.QryGnDloge->fieldByName(QStringLiteral("TXT_ERRO"))->asString();
        data.GetValue(QStringLiteral("gStTituloReporte"), title);
        data.GetValue(QStringLiteral("gStCodUsua"), user);
    });
    // A blank title reads as "Reporte Errores" in the report variables.
    module.gStTituloRpt = QStringLiteral(" ");
    module.GenerarRptError(77, &empresa, false);
    TDtmGnLibre::setErrorReportPreview(previous);
    // The server rows only: "cliente" lives in the client list, not in GN_DLOGE.
    EXPECT_EQ(seen, QStringList({QStringLiteral("<b>1:</b>  primero"), QStringLiteral("<b>2:</b>  segundo")}));
    EXPECT_EQ(title.toString(), QStringLiteral("Reporte Errores"));
    EXPECT_EQ(user.toString(), QStringLiteral("LOGUSR"));

    // Without a preview of its own the report engine draws it: the variables in the header, the
    // server's rows and then the client's, each line's text without its tags.
    test::ScriptedDialogs dialogs;
    QStringList texts;
    // Any modal dialog opened is expected to be the report preview; accepting it closes it.
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *preview = qobject_cast<report::ReportPreview *>(d);
        EXPECT_NE(preview, nullptr);
        return int(QDialog::Accepted);
    });
    module.gStRptDefinicion = QStringLiteral("Liquidación de nómina quincenal");
    module.GenerarRptError(77, &empresa, false);
    // The preview was opened, using up the one handler.
    EXPECT_TRUE(dialogs.modalHandlers.empty());

    TErrorReportData data;
    data.CdsRptErrores = module.CdsRptErrores;
    data.QryGnDloge = module.QryGnDloge;
    data.QryGnEmpre = &empresa;
    data.GetValue = [this](const QString &name, QVariant &value) { module.RptErroresGetValue(name, value); };
    // Preparing the report directly gives the pages whose texts are checked below.
    const report::PreparedReport pages = errorreport::prepare(data);
    ASSERT_EQ(pages.pages.size(), 1);
    for (const report::DisplayItem &item : pages.pages.first().items) {
        if (item.kind == report::DisplayItem::Kind::Text)
            texts << item.text;
    }
    // Tags are stripped: "<b>1:</b>  primero" is drawn as "1:  primero".
    const QStringList expected{QStringLiteral("Reporte Errores"), QStringLiteral("Programa: NMPRUEBA"), QStringLiteral("Usuario: LOGUSR"),
                               QStringLiteral("Liquidación de nómina quincenal"), QStringLiteral("Página 1"), QStringLiteral("1:  primero"),
                               QStringLiteral("2:  segundo"), QStringLiteral("3:  cliente")};
    for (const QString &e : expected)
        EXPECT_TRUE(texts.contains(e)) << e.toStdString() << " in " << texts.join(QLatin1Char('|')).toStdString();
    // The client's lines come after the server's.
    EXPECT_LT(texts.indexOf(QStringLiteral("2:  segundo")), texts.indexOf(QStringLiteral("3:  cliente")));
}

TEST_P(LogWorld, FlagsAreNumberedAndWrittenToTheFileAndTheTable)
{
    start(false);
    const QString file = dir.filePath(QStringLiteral("banderas/hoy/flags.txt"));
    // InicBanderas creates the missing folders of the file's path.
    module.InicBanderas(file, &direct, QStringLiteral("OTRO"), kFecProc);
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("banderas/hoy"))).exists());
    // The numbering request for the flags: company 1 as qint16, then table and column, the same
    // shape GenerarRMT takes below.
    EXPECT_EQ(module.gDataIB.toList(), QVariantList({qint16(1), QStringLiteral("GN_DLOGF"), QStringLiteral("RMT_FLAG")}));

    // A closed file: the I/O error, and nothing reaches the table.
    EXPECT_THROW(module.GenerarBandera(QStringLiteral("perdida")), IOError);
    EXPECT_EQ(count(QStringLiteral("GN_DLOGF")), 0);

    // The file is opened by hand and marked open, so GenerarBandera can write to it.
    module.gTxArcBand.assign(file);
    module.gTxArcBand.rewrite();
    module.gBoBanderasAbierto = true;
    module.GenerarBandera(QStringLiteral("uno"));
    module.GenerarBandera(QStringLiteral("dos ñ"));
    module.CerrarBanderas({}, {});
    EXPECT_FALSE(module.gBoBanderasAbierto);
    // Closing also drops the temporary query.
    EXPECT_EQ(module.gQrTemporalB, nullptr);

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file holds UTF-8 with one line per flag.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("uno\ndos ñ\n"));
    const auto flags = rows(QStringLiteral("SELECT RMT_FLAG, TXT_FLAG, COD_USUA, COD_PROG, RMT_LOGP FROM GN_DLOGF ORDER BY RMT_FLAG"));
    ASSERT_EQ(flags.size(), 2);
    // Flags are numbered from 1 in call order.
    EXPECT_EQ(flags[0].value(0).toInt(), 1);
    EXPECT_EQ(flags[0].value(1).toString(), QStringLiteral("uno"));
    EXPECT_EQ(flags[1].value(0).toInt(), 2);
    EXPECT_EQ(flags[1].value(1).toString(), QStringLiteral("dos ñ"));
    EXPECT_EQ(flags[1].value(2).toString().trimmed(), QStringLiteral("LOGUSR")); // the run's user stays
    EXPECT_EQ(flags[1].value(3).toString().trimmed(), QStringLiteral("NMPRUEBA"));
    EXPECT_EQ(flags[1].value(4).toInt(), 77);
}

TEST_P(LogWorld, TheCounterNeverFallsBehindTheTable)
{
    const QVariantList request{1, QStringLiteral("GN_DLOGF"), QStringLiteral("RMT_FLAG")};
    // The first call on an empty counter returns 1 and stores it in GN_CORMT.
    EXPECT_EQ(module.GenerarRMT(request), 1);
    EXPECT_EQ(rows(QStringLiteral("SELECT RMT_MAXI FROM GN_CORMT WHERE NOM_TABL = 'GN_DLOGF'")).value(0).value(0).toInt(), 1);

    exec(QStringLiteral("UPDATE GN_CORMT SET RMT_MAXI = 10"));
    exec(QStringLiteral("INSERT INTO GN_DLOGF (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_FLAG) VALUES (1, 1, 'X', 'X', 15)"));
    // The counter says 10 but the table already holds 15, so the next number is 16, and the
    // counter moves to 16.
    EXPECT_EQ(module.GenerarRMT(request), 16);
    EXPECT_EQ(rows(QStringLiteral("SELECT RMT_MAXI FROM GN_CORMT WHERE NOM_TABL = 'GN_DLOGF'")).value(0).value(0).toInt(), 16);

    // An emptied counter is brought up to date in its row, not doubled by a second one.
    exec(QStringLiteral("UPDATE GN_CORMT SET RMT_MAXI = NULL"));
    // A null counter is brought up from the table's maximum, 15, to 16.
    EXPECT_EQ(module.GenerarRMT(request), 16);
    // The existing counter row is updated, not duplicated.
    EXPECT_EQ(count(QStringLiteral("GN_CORMT")), 1);

    // A table name carrying statement text is refused with an Exception.
    EXPECT_THROW(module.GenerarRMT(QVariantList{1, QStringLiteral("GN_DLOGF; DROP TABLE X"), QStringLiteral("RMT_FLAG")}), Exception);
}

// Names the two runs by engine in the test output.
INSTANTIATE_TEST_SUITE_P(Engines, LogWorld, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Postgres" : "Sqlite"; });

// ---- without a database

TEST(DtmGnLibreClientList, LinesAreCleanedTrimmedAndCut)
{
    TDtmGnLibre module(nullptr);
    // Without arguments InicLog only prepares the client list; no database is touched.
    module.InicLog();
    // Trimmed, the bracketed driver prefixes and the "DBO." qualifier are removed, and the code
    // prefix is added.
    module.GrabarLogCli(7, QStringLiteral("  [Microsoft][ODBC][SQL Server]Invalid object name 'DBO.GN_X'.  "));
    module.GrabarLogQ2Cli(QStringLiteral(" [FireDAC][Phys] solo "));
    // 2000 characters with their prefix are cut to 1024.
    module.GrabarLogCli(QStringLiteral("E-1"), QString(2000, u'y'));
    EXPECT_TRUE(module.gBoIndErro);
    QStringList lines;
    for (module.CdsRptErrores->first(); !module.CdsRptErrores->eof(); module.CdsRptErrores->next())
        lines << module.CdsRptErrores->fieldByName(QStringLiteral("TXT_ERRO"))->asString();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("<b>7:</b>  Invalid object name 'GN_X'."));
    EXPECT_EQ(lines[1], QStringLiteral("solo"));
    EXPECT_EQ(lines[2].size(), 1024);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("<b>E-1:</b>  yyy")));

    module.InicLog();
    // A new InicLog empties the client list.
    EXPECT_EQ(module.CdsRptErrores->recordCount(), 0);
}

TEST(DtmGnLibreClientList, ErrorsCopiedFromAPacketFollowInOrder)
{
    TDtmGnLibre module(nullptr);
    module.GrabarLogQ2Cli(QStringLiteral("propio"));
    Packet p;
    FieldMeta f;
    // The packet's field is TEX_EROR; its rows go into the client list's TXT_ERRO.
    f.name = QStringLiteral("TEX_EROR");
    f.type = FieldType::Memo;
    p.fields << f;
    // The 1500-character row is cut to 1024.
    p.rows << QVariantList{QStringLiteral("uno")} << QVariantList{QString(1500, u'z')};
    module.CopiarErrores(packetToText(p));
    QStringList lines;
    for (module.CdsRptErrores->first(); !module.CdsRptErrores->eof(); module.CdsRptErrores->next())
        lines << module.CdsRptErrores->fieldByName(QStringLiteral("TXT_ERRO"))->asString();
    EXPECT_EQ(lines, QStringList({QStringLiteral("propio"), QStringLiteral("uno"), QString(1024, u'z')}));
    // Text that is not a packet raises an Exception.
    EXPECT_THROW(module.CopiarErrores(QStringLiteral("no es un paquete")), Exception);
}

TEST(DtmGnLibreClientList, ReportVariables)
{
    TDtmGnLibre module(nullptr);
    module.gStCodUsua = QStringLiteral("U1");
    module.gStCodProg = QStringLiteral("P1");
    module.gStRptDefinicion = QStringLiteral("def");
    const auto value = [&module](const char *name) {
        // Preset so that an unknown name can be seen leaving the value untouched.
        QVariant v = QStringLiteral("sin tocar");
        module.RptErroresGetValue(QLatin1String(name), v);
        return v.toString();
    };
    EXPECT_EQ(value("gStCodUsua"), QStringLiteral("U1"));
    // gStNomProg answers with the program code.
    EXPECT_EQ(value("gStNomProg"), QStringLiteral("P1"));
    EXPECT_EQ(value("gStRptDefinicion"), QStringLiteral("def"));
    EXPECT_EQ(value("otra"), QStringLiteral("sin tocar"));
    module.gStTituloRpt = QStringLiteral(" ");
    // A blank title reads as the default, a null one as null, and any other is kept.
    EXPECT_EQ(value("gStTituloReporte"), QStringLiteral("Reporte Errores"));
    module.gStTituloRpt = QString();
    EXPECT_EQ(value("gStTituloReporte"), QString());
    module.gStTituloRpt = QStringLiteral("Nómina");
    EXPECT_EQ(value("gStTituloReporte"), QStringLiteral("Nómina"));
}

TEST(DtmGnLibreStatements, EachDriverGetsItsOwnText)
{
    // The driver name matches without regard to case ("mssql" here, "MSSQL" below).
    EXPECT_EQ(TDtmGnLibre::afterConnectStatements(QStringLiteral("mssql")),
              QStringList({QStringLiteral("SET NOCOUNT OFF"), QStringLiteral("SET DATEFORMAT dmy")}));
    EXPECT_EQ(TDtmGnLibre::afterConnectStatements(QStringLiteral("ORA")), QStringList{QStringLiteral("ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'")});
    EXPECT_TRUE(TDtmGnLibre::afterConnectStatements(QStringLiteral("PG")).isEmpty());

    EXPECT_EQ(TDtmGnLibre::appendStatementLines(QStringLiteral("MSSQL")).value(1),
              QStringLiteral(" TXT_ERRO = CAST(TXT_ERRO AS NVARCHAR(MAX)) + CHAR(13) + CHAR(10) + :PST_TXT_ERRO "));
    EXPECT_EQ(TDtmGnLibre::appendStatementLines(QStringLiteral("PG")).value(1), QStringLiteral(" TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO "));
    EXPECT_EQ(TDtmGnLibre::appendStatementLines(QStringLiteral("PG")).size(), 7);

    const QStringList ora = TDtmGnLibre::insertStatementLines(QStringLiteral("ORA"));
    const QStringList other = TDtmGnLibre::insertStatementLines(QStringLiteral("SQLite"));
    // Oracle's insert lists RMT_ERRO and its parameter, 12 lines; other drivers use 10 lines
    // without the column.
    EXPECT_EQ(ora.size(), 12);
    EXPECT_EQ(ora.value(4), QStringLiteral(", RMT_ERRO "));
    EXPECT_EQ(ora.value(10), QStringLiteral(", :PIN_RMT_ERRO "));
    EXPECT_EQ(other.size(), 10);
    EXPECT_FALSE(other.join(QString()).contains(QStringLiteral("RMT_ERRO")));
    EXPECT_EQ(other.value(0), QStringLiteral(" INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, "));
    EXPECT_EQ(other.value(9), QStringLiteral(") "));
}

TEST(DtmGnLibreFiles, TheTitleGoesToTheErrorFileAndAClosedFileRaises)
{
    QTemporaryDir dir;
    TDtmGnLibre module(nullptr);
    // Writing the title with the file closed raises IOError.
    EXPECT_THROW(module.GrabarTitulo(QStringLiteral("x")), IOError);
    const QString file = dir.filePath(QStringLiteral("errores.txt"));
    module.gTxArcErro.assign(file);
    module.gTxArcErro.rewrite();
    module.GrabarTitulo(QStringLiteral("Título"));
    module.gTxArcErro.close();
    // Reopened for append, so the second title follows the first.
    module.gTxArcErro.append();
    module.GrabarTitulo(QStringLiteral("otro"));
    module.gTxArcErro.close();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Each title is written followed by a space and a newline.
    EXPECT_EQ(f.readAll(), QStringLiteral("Título \notro \n").toUtf8());

    QDateTime end;
    setClock([] { return QDateTime(QDate(2024, 1, 1), QTime(8, 0)); });
    // With a null start, CerrarLog sets the end time to the clock's current time.
    module.CerrarLog(QDateTime(), end);
    setClock({});
    EXPECT_EQ(end, QDateTime(QDate(2024, 1, 1), QTime(8, 0)));
}
