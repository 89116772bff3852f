// Reading one 50-member result page from its bytes to entry strings: GBK decode, parse,
// serialize the member list, cut it into entries. BM_ReadResultPage is the whole page
// path; the others time its steps, first through UTF-16 text, then as the page path
// takes them (UTF-8).

#include "ComponentPack/ZoCodePage.h"
#include "ComponentPack/ZoHTMLUints.h"
#include "ComponentPack/ZoHtmlShape.h"
#include "refdata/PublicUnit.h"
#include "search/ResultPageReader.h"
#include "tools/demo-directory/DemoMembers.h"
#include "tools/demo-directory/DemoPage.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

QByteArray Page() {
    DemoQuery query;
    query.province = QStringLiteral("北京市");
    query.city = QStringLiteral("东城区");
    query.index = 2;
    const DemoDirectory directory;
    return BuildDemoPage(query, directory.pageLimit(query), directory.members(query));
}

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// page_faults: fresh memory touched per page; near zero while the parser's memory is
// kept from page to page.
void BM_ReadResultPage(benchmark::State& state) {
    const QByteArray page = Page();
    benchmark::DoNotOptimize(ReadResultPageBytes(page));
    const long faultsBefore = MinorFaults();
    for (auto _ : state) {
        QStringList entries = ReadResultPageBytes(page);
        benchmark::DoNotOptimize(entries);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size());
    state.counters["page_bytes"] = static_cast<double>(page.size());
    state.counters["page_faults"] = benchmark::Counter(
        static_cast<double>(MinorFaults() - faultsBefore), benchmark::Counter::kAvgIterations);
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

// The page path's own steps, in UTF-8 from the GBK bytes on.
void BM_GbkDecodeUtf8(benchmark::State& state) {
    const QByteArray page = Page();
    for (auto _ : state)
        benchmark::DoNotOptimize(Zo::FromGbkToUtf8(page));
}
BENCHMARK(BM_GbkDecodeUtf8);

void BM_ShapeScan(benchmark::State& state) {
    const std::string text = Zo::FromGbkToUtf8(Page());
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ScanHtmlShape(text, TZoReadHTMLElement::MaxDepth, TZoReadHTMLElement::MaxReopened));
}
BENCHMARK(BM_ShapeScan);

void BM_ParseUtf8(benchmark::State& state) {
    const std::string text = Zo::FromGbkToUtf8(Page());
    for (auto _ : state) {
        TZoReadHTMLElement reader;
        reader.SetHTMLUtf8(text);
    }
}
BENCHMARK(BM_ParseUtf8);

void BM_SerializeUtf8(benchmark::State& state) {
    TZoReadHTMLElement reader;
    reader.SetHTMLUtf8(Zo::FromGbkToUtf8(Page()));
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.GetElementHtmlUtf8("friendList"));
}
BENCHMARK(BM_SerializeUtf8);

void BM_ExtractFriendListUtf8(benchmark::State& state) {
    TZoReadHTMLElement reader;
    reader.SetHTMLUtf8(Zo::FromGbkToUtf8(Page()));
    const std::string markup = reader.GetElementHtmlUtf8("friendList");
    for (auto _ : state)
        benchmark::DoNotOptimize(ExtractFriendListUtf8(markup));
}
BENCHMARK(BM_ExtractFriendListUtf8);

} // namespace

BENCHMARK_MAIN();
