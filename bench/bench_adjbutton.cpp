// The attachments button's glyph check: 1,000 scrolls of a bound dataset (each one a group lookup of
// four requests) against the same four fetches issued directly, in the same run, on the embedded
// server over SQLite. Goal: at most 1.2x the direct fetches.
#include "EngineWorlds.h"
#include "components/documents/AdjButton.h"
#include "components/documents/AdjuntosGrupo.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"
#include "platform/data/RemoteConnection.h"

#include <QApplication>
#include <QSqlQuery>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace brisel;
using brisel::server::ServerDatabase;

namespace {

constexpr int kRecords = 1000;

class FixedConnection : public RemoteConnection {
public:
    explicit FixedConnection(AppServerPtr server) : m_server(std::move(server)) {}
    AppServerPtr appServer() override { return m_server; }
    bool isConnected() const override { return true; }

private:
    AppServerPtr m_server;
};

struct World {
    std::shared_ptr<ServerDatabase> db;
    std::shared_ptr<server::EmbeddedServer> server;
    std::unique_ptr<FixedConnection> connection;
    ClientDataSet records;
    TAdjButton button;

    World()
    {
        db = bench::openDemoDatabase(QStringLiteral(":memory:"), false);
        QSqlDatabase c = db->openConnection();
        {
            // Every tenth record has a group with two lines.
            QSqlQuery q(c);
            for (int i = 0; i < kRecords; i += 10) {
                server::runStatement(q, QStringLiteral("INSERT INTO GN_RADJU (COD_EMPR, RAD_CONT, RAD_TABL, PRO_CODI, RAD_LLAV) VALUES (1, ?, 'NM_PRUEB', 'NM0001', ?)"),
                                     {i + 1, QStringLiteral("1_%1").arg(i)});
                for (int line = 1; line <= 2; ++line)
                    server::runStatement(q, QStringLiteral("INSERT INTO GN_ADJUN (COD_EMPR, RAD_CONT, ADJ_CONT, ADJ_NOMB, ADJ_TIPO) VALUES (1, ?, ?, 'a.txt', 'A')"),
                                         {i + 1, line});
            }
        }
        ServerDatabase::closeConnection(c);
        server = bench::demoServer(db);
        connection = std::make_unique<FixedConnection>(server);

        records.fieldDefs().add(QStringLiteral("COD_EMPR"), FieldType::Integer);
        records.fieldDefs().add(QStringLiteral("COD_EMPL"), FieldType::Integer);
        records.createDataSet();
        records.fieldByName(QStringLiteral("COD_EMPR"))->setInKey(true);
        records.fieldByName(QStringLiteral("COD_EMPL"))->setInKey(true);
        for (int i = 0; i < kRecords; ++i)
            records.appendRecord({1, i});
        button.SetRemoteServer(connection.get());
        button.SetTable(QStringLiteral("NM_PRUEB"));
        button.setPrograma(QStringLiteral("NM0001"));
        button.setEmpresa(1);
        button.SetDataset(&records);
    }
    ~World()
    {
        button.SetDataset(nullptr);
        connection.reset();
        server.reset();
        db->dropSchema();
    }
};

std::unique_ptr<World> theWorld;

World &world()
{
    if (!theWorld)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

void BM_ButtonScrolls(benchmark::State &state)
{
    World &w = world();
    int found = 0;
    for (auto _ : state) {
        found = 0;
        w.records.first();
        for (int i = 0; i < kRecords; ++i) {
            found += w.button.GlyphName() == QLatin1String("ADJB") ? 1 : 0;
            w.records.next();
        }
    }
    if (found != kRecords / 10)
        state.SkipWithError("wrong glyphs");
}

void BM_DirectFetches(benchmark::State &state)
{
    World &w = world();
    const QString webse = documents::AdjuntosGrupo::webServicesSql();
    const QString docum = documents::AdjuntosGrupo::documentTypesSql();
    const QString group = documents::AdjuntosGrupo::groupSql(false, false).join(QStringLiteral("\r\n"));
    const QString lines = documents::AdjuntosGrupo::linesSql();
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (int i = 0; i < kRecords; ++i) {
            w.server->fetch(QStringLiteral("DtsPTemporal"), webse,
                            {{QStringLiteral("P_COD_EMPR"), FieldType::Integer, 1}, {QStringLiteral("P_TIP_SERV"), FieldType::String, QStringLiteral("M")}});
            w.server->fetch(QStringLiteral("DtsPTemporal"), docum,
                            {{QStringLiteral("P_COD_EMPR"), FieldType::SmallInt, 1}, {QStringLiteral("P_COD_PROG"), FieldType::String, QStringLiteral("NM0001")}});
            const Packet g = w.server->fetch(QStringLiteral("DtsPGnRadju"), group,
                                             {{QStringLiteral("COD_EMPR"), FieldType::SmallInt, 1},
                                              {QStringLiteral("PRO_CODI"), FieldType::String, QStringLiteral("NM0001")},
                                              {QStringLiteral("PST_RAD_TABL"), FieldType::String, QStringLiteral("NM_PRUEB")},
                                              {QStringLiteral("RAD_LLAV"), FieldType::String, QStringLiteral("1_%1").arg(i)}});
            const int rad = g.rows.isEmpty() ? 0 : g.rows.at(0).at(4).toInt();
            const Packet l = w.server->fetch(QStringLiteral("DtsPGnAdjun"), lines,
                                             {{QStringLiteral("COD_EMPR"), FieldType::SmallInt, 1}, {QStringLiteral("RAD_CONT"), FieldType::Integer, rad}});
            found += l.rows.isEmpty() ? 0 : 1;
        }
    }
    if (found != kRecords / 10)
        state.SkipWithError("wrong lookups");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The two roads take turns, many times over, so that a busy spell on the machine falls on both alike.
    initializeInterleaved(argc, argv);
    benchmark::RegisterBenchmark("BM_DirectFetches", BM_DirectFetches)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(25);
    benchmark::RegisterBenchmark("BM_ButtonScrolls", BM_ButtonScrolls)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(25);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto button = reporter.medians.find("BM_ButtonScrolls");
    const auto direct = reporter.medians.find("BM_DirectFetches");
    if (button != reporter.medians.end() && direct != reporter.medians.end() && direct->second.first > 0)
        std::printf("1,000 scrolls / the same fetches issued directly: %.2f (goal: at most 1.2)\n", button->second.first / direct->second.first);
    theWorld.reset();
    benchmark::Shutdown();
    return 0;
}
