// Storing and fetching a 16 MB file through the storage client objects and the loopback stand-in of the
// storage service, against a bare HTTP POST and GET of the same base64 text to a loopback endpoint in
// the same run. Goal: the client road within 3 times the bare one. Prints the ratio.
#include "RatioReporter.h"

#include "components/documents/MTOMClientLibrary.h"
#include "platform/soap/HttpTransport.h"
#include "platform/soap/SoapSettings.h"
#include "platform/soap/testing/StorageStandIn.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr qsizetype kFileSize = 16 * 1024 * 1024;
constexpr qint64 kLimit = 64 * 1024 * 1024;

// Takes a body and gives the same text back: the least any HTTP road to a loopback peer costs.
class BareEndpoint : public brisel::HttpStandIn {
public:
    QByteArray text;

protected:
    brisel::StandInResponse answer(const brisel::StandInRequest &request) override
    {
        if (request.method == "POST") {
            text = request.body;
            return {200, "OK", "text/plain", "0"};
        }
        return {200, "OK", "text/plain", text};
    }
};

struct World {
    QByteArray file;
    brisel::StorageStandIn storage;
    BareEndpoint bare;
    World()
    {
        file.resize(kFileSize);
        QRandomGenerator gen(7);
        gen.fillRange(reinterpret_cast<quint32 *>(file.data()), file.size() / 4);
        brisel::soap::setMaxReplySize(kLimit);
        brisel::soap::setTotalTimeout(600000);
        storage.setMaxRequestSize(kLimit);
        bare.setMaxRequestSize(kLimit);
        storage.start();
        bare.start();
    }
};

World &world()
{
    static World w;
    return w;
}

void BM_StoreAndFetchThroughClientObjects(benchmark::State &state)
{
    World &w = world();
    for (auto _ : state) {
        TMTOMDBStoreNativeObject store;
        store.setURL(w.storage.url());
        store.DATA()->EMPRESA = 1;
        store.DATA()->ARCHIVO = QStringLiteral("grande.bin");
        const auto stored = store.LoadFileOnNativeStorage(w.file);
        if (stored.CODIGO_SALIDA() != 0) {
            state.SkipWithError(stored.DESCRIPCION_SALIDA().toStdString().c_str());
            break;
        }
        TMTOMDBStoreNativeObject fetch;
        fetch.setURL(w.storage.url());
        fetch.INFO()->EMPRESA = 1;
        fetch.INFO()->KEY = w.storage.groupNumber(1, stored.DESCRIPCION_SALIDA());
        fetch.INFO()->CURRENT = 1;
        const QByteArray back = fetch.GetFileFromNativeStorage();
        if (back.size() != w.file.size()) {
            state.SkipWithError(fetch.RESULT()->DESCRIPCION_SALIDA().toStdString().c_str());
            break;
        }
        state.PauseTiming();
        w.storage.clear();
        w.storage.clearCalls();
        w.storage.clearRequests();
        state.ResumeTiming();
    }
}

void BM_BarePostAndGetOfTheBase64Text(benchmark::State &state)
{
    World &w = world();
    const QUrl url(w.bare.baseUrl() + QStringLiteral("/archivo"));
    for (auto _ : state) {
        // The same work a caller of the bare road would do: encode, send, fetch, decode.
        const QByteArray text = w.file.toBase64();
        const brisel::soap::HttpReply posted = brisel::soap::httpPost(url, {{"Content-Type", "text/plain"}}, text);
        const brisel::soap::HttpReply got = brisel::soap::httpGet(url);
        if (!posted.errorText.isEmpty() || QByteArray::fromBase64(got.body).size() != w.file.size()) {
            state.SkipWithError("the bare road failed");
            break;
        }
        state.PauseTiming();
        w.bare.clearRequests();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_StoreAndFetchThroughClientObjects)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePostAndGetOfTheBase64Text)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double client = reporter.times["BM_StoreAndFetchThroughClientObjects/iterations:5"];
    const double bare = reporter.times["BM_BarePostAndGetOfTheBase64Text/iterations:5"];
    if (client > 0 && bare > 0)
        std::printf("client objects / bare HTTP for a 16 MB file: %.2f (goal: at most 3)\n", client / bare);
    benchmark::Shutdown();
    return 0;
}
