// Reading one 50-member result page from its bytes to entry strings: GBK decode, parse,
// serialize the member list, cut it into entries.

#include "ComponentPack/ZoCodePage.h"
#include "ComponentPack/ZoHTMLUints.h"
#include "refdata/PublicUnit.h"
#include "search/ResultPageReader.h"
#include "tools/demo-directory/DemoMembers.h"
#include "tools/demo-directory/DemoPage.h"

#include <benchmark/benchmark.h>

namespace {

QByteArray Page() {
    DemoQuery query;
    query.province = QStringLiteral("北京市");
    query.city = QStringLiteral("东城区");
    query.index = 2;
    const DemoDirectory directory;
    return BuildDemoPage(query, directory.pageLimit(query), directory.members(query));
}

void BM_ReadResultPage(benchmark::State& state) {
    const QByteArray page = Page();
    for (auto _ : state) {
        QStringList entries = ReadResultPageBytes(page);
        benchmark::DoNotOptimize(entries);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size());
    state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_ReadResultPage);

// The steps on their own, to see where the time goes.
void BM_GbkDecode(benchmark::State& state) {
    const QByteArray page = Page();
    for (auto _ : state)
        benchmark::DoNotOptimize(Zo::FromGbk(page));
}
BENCHMARK(BM_GbkDecode);

void BM_ParseAndSerialize(benchmark::State& state) {
    const QString text = Zo::FromGbk(Page());
    for (auto _ : state) {
        TZoReadHTMLElement reader;
        reader.SetHTML(text);
        benchmark::DoNotOptimize(reader.GetElementHtml(QStringLiteral("friendList")));
    }
}
BENCHMARK(BM_ParseAndSerialize);

void BM_ExtractFriendList(benchmark::State& state) {
    TZoReadHTMLElement reader;
    reader.SetHTML(Zo::FromGbk(Page()));
    const QString markup = reader.GetElementHtml(QStringLiteral("friendList"));
    for (auto _ : state)
        benchmark::DoNotOptimize(ExtractFriendList(markup));
}
BENCHMARK(BM_ExtractFriendList);

} // namespace

BENCHMARK_MAIN();
