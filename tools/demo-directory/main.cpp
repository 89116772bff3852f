/*
 * Turns the command line into a DemoOptions and runs a DemoServer with it until the event loop
 * ends. Numeric switches write straight into the options, while page lists, statuses, busy answers
 * and the rate limit are first collected as text and converted after parsing. The options have to
 * be complete before the server is built, since it copies them. Once the server listens, its base
 * URL goes to stdout as the one line a caller needs to reach it. Errors in the switches' form end
 * the run inside the parser; exceptions from conversion or startup become a message on stderr and
 * exit code 1.
 */
#include "tools/demo-directory/DemoOptions.h"
#include "tools/demo-directory/DemoRateLimit.h"
#include "tools/demo-directory/DemoServer.h"
#include "tools/demo-directory/QuitOnSignal.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// An empty text, which is what a switch that was not given leaves behind, yields a default set
// without reaching the list parser.
DemoPageSet Pages(const std::string& text) {
    return text.empty() ? DemoPageSet{} : ParseDemoPageSet(QString::fromStdString(text));
}

} // namespace

int main(int argc, char** argv) {
    CLI::App cli{"quillon-demo-directory: serves a member directory on 127.0.0.1 in the page "
                 "form Quillon reads. The first --busy-times requests of a reset or busy page "
                 "(counted per query) go wrong, reset first; after them, pages named by several "
                 "switches take the first of: stall, fail, status, empty, garbage, no-list, huge; "
                 "a page body (not an empty or garbage one) is nested on a nested page and UTF-8 "
                 "on a UTF-8 page whichever of them names it too, and a truncated page sends the "
                 "first half of whatever body it has."};
    // These locals are bound to the switches by reference, so they hold their defaults until the
    // parse below and must stay in scope for it.
    int port = 8760;
    DemoOptions options;
    std::string fail, stall, trickle, redirectPages, empty, garbage, truncated, utf8, noList, huge,
        nested, reset, log, logTimes, rateLimit;
    // Vectors let a switch be repeated, one page per value; repeating a switch bound to a plain
    // string is a parse error.
    std::vector<std::string> statuses, busy;
    std::string utf8Label = "both";
    cli.add_option("--port", port, "Port on 127.0.0.1; 0 picks a free one")
        ->check(CLI::Range(0, 65535));
    cli.add_option("--members-per-page", options.membersPerPage, "Members listed per page")
        ->check(CLI::Range(1, 100000));
    cli.add_option("--pages-per-city", options.pagesPerCity,
                   "Pages with members per city or name (default: 20..40 from its hash)")
        ->check(CLI::Range(1, 1000000));
    cli.add_option("--fail-pages", fail, "Pages answered 500: LIST of indexes, or all");
    cli.add_option("--status-page", statuses, "N=CODE: page N answers CODE with a normal body");
    cli.add_option("--busy-page", busy,
                   "N=CODE, N=CODE:S or N=CODE:date:S: the first request of page N (per query) "
                   "answers CODE (429 or 503) without Retry-After, with Retry-After: S, or with "
                   "Retry-After as the HTTP date S seconds after the answer");
    cli.add_option("--reset-pages", reset,
                   "Pages whose first request (per query) gets the connection reset without an "
                   "answer: LIST");
    // With --busy-page 3=503:5 and a value of 2 here, the first two requests for page 3 of a query
    // get 503 with Retry-After: 5, and the third is answered normally.
    cli.add_option("--busy-times", options.busyTimes,
                   "How many first requests of each busy or reset page go wrong")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    cli.add_option("--stall-pages", stall, "Pages that send their head, then nothing: LIST");
    cli.add_option("--trickle-pages", trickle,
                   "Pages that send their head, then one body byte every --trickle-ms: LIST");
    // The first byte waits one interval too, and the close comes one interval after the last byte:
    // at 1000 ms a 3-byte body is sent at 1, 2 and 3 s and the connection closes at 4 s.
    cli.add_option("--trickle-ms", options.trickleMs,
                   "Milliseconds between two body bytes of a trickle page")
        ->check(CLI::Range(1, 3600000))
        ->capture_default_str();
    cli.add_option("--redirects", options.redirects,
                   "Redirects before a page (every page, or those of --redirect-pages) is served")
        ->check(CLI::Range(0, 100));
    cli.add_option("--redirect-pages", redirectPages,
                   "Pages that go through the --redirects chain: LIST (default all)");
    cli.add_option("--empty-pages", empty, "Pages answered 200 with an empty body: LIST");
    cli.add_option("--garbage-pages", garbage,
                   "Pages answered 200 with random bytes, no HTML, as the body: LIST");
    cli.add_option("--truncated-pages", truncated,
                   "Pages whose connection closes after half the body its Content-Length "
                   "announces: LIST");
    cli.add_option("--truncated-times", options.truncatedTimes,
                   "How many first requests (per query) of each truncated page are cut short "
                   "(default 0: every one)")
        ->check(CLI::Range(0, 1000000));
    cli.add_option("--utf8-pages", utf8,
                   "Pages sent in UTF-8 (and declared so) instead of GBK: LIST");
    cli.add_option("--utf8-label", utf8Label,
                   "Where a UTF-8 page declares its charset: both (Content-Type and <meta>), "
                   "header, meta or none")
        ->check(CLI::IsMember({"both", "header", "meta", "none"}))
        ->capture_default_str();
    cli.add_option("--no-list-pages", noList, "Pages without the friendList element: LIST");
    cli.add_option("--huge-pages", huge, "Pages padded to about --huge-mb MB: LIST");
    cli.add_option("--huge-mb", options.hugeMb, "Size of a huge page in MB")
        ->check(CLI::Range(0, 1024));
    cli.add_option("--nested-pages", nested,
                   "Pages whose list sits inside --nested-depth nested <div> elements: LIST");
    cli.add_option("--nested-depth", options.nestedDepth, "Nesting of a nested page")
        ->check(CLI::Range(1, 10000000))
        ->capture_default_str();
    // Requests turned away by --rate-limit skip this delay.
    cli.add_option("--delay-ms", options.delayMs, "Delay before every response")
        ->check(CLI::Range(0, 3600000));
    // The server logs a request before checking the rate limit, so refused ones are recorded as
    // well.
    cli.add_option("--log-requests", log, "Append every raw request to this file");
    cli.add_option("--log-times", logTimes,
                   "Append a line per request as it arrives to this file: seconds since the "
                   "epoch (to the microsecond), the status answered (- for a reset), the "
                   "request line");
    cli.add_option("--rate-limit", rateLimit,
                   "R[:BURST]: at most R requests a second over all clients, BURST at once "
                   "(default: one second's worth); a request over it is answered 429 with "
                   "Retry-After: 1 at once");
    // Returns from main on a parse error or --help, before any Qt object exists or a log file is
    // opened.
    CLI11_PARSE(cli, argc, argv);

    try {
        options.failPages = Pages(fail);
        options.stallPages = Pages(stall);
        options.tricklePages = Pages(trickle);
        // Assigned only when given, because Pages would otherwise replace the field's own default,
        // under which all pages take the redirects, with a default set.
        if (!redirectPages.empty())
            options.redirectPages = Pages(redirectPages);
        options.emptyPages = Pages(empty);
        options.garbagePages = Pages(garbage);
        options.truncatedPages = Pages(truncated);
        options.utf8Pages = Pages(utf8);
        options.utf8Label = QString::fromStdString(utf8Label);
        options.noListPages = Pages(noList);
        options.hugePages = Pages(huge);
        options.nestedPages = Pages(nested);
        options.resetPages = Pages(reset);
        for (const std::string& status : statuses) {
            const auto [page, code] = ParseDemoStatusPage(QString::fromStdString(status));
            options.statusPages.insert(page, code);
        }
        for (const std::string& text : busy) {
            const auto [page, answer] = ParseDemoBusyPage(QString::fromStdString(text));
            options.busyPages.insert(page, answer);
        }
        options.logRequests = QString::fromStdString(log);
        options.logTimes = QString::fromStdString(logTimes);
        // Without the switch the field keeps its default; the server creates a limiter only for a
        // perSecond above zero.
        if (!rateLimit.empty())
            options.rateLimit = ParseDemoRateLimit(QString::fromStdString(rateLimit));

        // Destruction runs in reverse order, so the server closes its sockets and logs while the
        // application object still exists.
        QCoreApplication app(argc, argv);
        QuitOnSignal quitOnSignal;
        DemoServer server(options);
        // The range check on --port keeps the value within 0..65535, so the narrowing loses
        // nothing.
        server.listen(static_cast<quint16>(port));
        // Printed after listening, so the URL carries the real port even when --port 0 let the
        // system choose, and a reader can connect as soon as it sees the line.
        std::printf("%s\n", server.baseUrl().toUtf8().constData());
        // A piped stdout is normally block-buffered, and exec below does not return while the
        // server runs; unflushed, the URL would not reach a waiting script.
        std::fflush(stdout);
        return app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillon-demo-directory: %s\n", e.what());
        return 1;
    }
}
