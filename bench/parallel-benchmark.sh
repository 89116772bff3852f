#!/usr/bin/env bash
# Pages in flight against Scrapy on one demo directory: 100 pages of one city, 50 members a
# page, every run storing its rows in a database of its own.
#
#   bench/parallel-benchmark.sh [QUILLON_CLI [DEMO_DIRECTORY]]
#   RUNS=5 (at least 3) alternating rounds; DELAYS="0 50 200" (the demo's --delay-ms)
#   BASELINE=other/quillon-cli   also times another build (an older commit) one page at a time
#   WORKER=1 (or fleet: the fleet alone) also times one `worker --parallel 16` on a planned sweep of
#                                every city of 天津市 at 20 pages each, and four such workers
#                                (and eight) side by side behind one rate limit of 20/s (needs
#                                PostgreSQL's server binaries; a throwaway cluster is started)
#   PACE=0                       leaves out the pace cases: a first run and one from the
#                                remembered pace, without a limit and behind 5, 20 and 50
#                                requests/s; every city of 天津市 in flight; the memory behind
#                                a stalled page with 24 MB pages
#
# Per delay, each round runs, one after another: quillon-cli --parallel 1, --parallel 16,
# Scrapy with 16 requests (16 per domain) and Scrapy with AutoThrottle aiming at 16. Then,
# at 200 ms behind the demo's --rate-limit 20, quillon-cli --parallel 16 and the two Scrapy
# settings, each against a fresh server whose request log gives the share answered 429.
# Every figure is a median: pages stored per second of wall time, and CPU per page (the
# child's user and system time over the pages, start-up included).
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/bench/cli/quillon-cli}")
demo=$(realpath "${2:-build/bench/tools/demo-directory/quillon-demo-directory}")
baseline=${BASELINE:+$(realpath "$BASELINE")}
runs=${RUNS:-5}
[ "$runs" -ge 1 ] || { echo "RUNS: at least 1" >&2; exit 2; }
python=/usr/bin/python3 # Debian's, with python3-scrapy
"$python" -c 'import scrapy' 2>/dev/null ||
    { echo "Scrapy is missing: apt-get install python3-scrapy (bench/run-benchmarks.sh does)" >&2; exit 2; }

exec "$python" - "$cli" "$demo" "$baseline" "$runs" "${DELAYS-0 50 200}" "${WORKER:-0}" \
    "$(realpath bench/peer/scrapy_search.py)" <<'EOF'
import os, re, resource, shutil, sqlite3, statistics, subprocess, sys, tempfile, time

cli, demo, baseline, runs, delays, worker, peer = sys.argv[1:]
runs, delays = int(runs), [int(d) for d in delays.split()]
province, city, pages = "北京市", "东城区", 100
work = tempfile.mkdtemp()


class Demo:
    """A demo directory of its own, logging each request's arrival and answer."""

    def __init__(self, *args):
        self.log = os.path.join(work, "times-%d.log" % time.monotonic_ns())
        self.out = open(os.path.join(work, "demo.out"), "w+")
        port = [] if "--port" in args else ["--port", "0"]
        self.proc = subprocess.Popen([demo, *port, "--log-times", self.log, *args],
                                     stdout=self.out, stderr=subprocess.STDOUT)
        for _ in range(100):
            self.out.seek(0)
            line = self.out.readline().strip()
            if line.startswith("http://127.0.0.1:"):
                self.base = line
                return
            time.sleep(0.05)
        sys.exit("the demo directory did not start")

    def statuses(self):
        with open(self.log) as f:
            return [line.split(" ")[1] for line in f if line.strip()]

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        self.out.close()


def stored_rows(db, table):
    try:
        return sqlite3.connect(db).execute('SELECT COUNT(*) FROM "%s"' % table).fetchone()[0]
    except sqlite3.Error:
        return 0


full_rows = None  # what a whole run stores: every run must store as many


def measure(command, db, table, may_fail=False):
    """(pages per second, CPU ms per page, rows stored) of one run, in a fresh folder;
    pages: the whole job's, or the share of it stored."""
    global full_rows
    run = os.path.join(work, "run")
    shutil.rmtree(run, ignore_errors=True)
    os.mkdir(run)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    done = subprocess.run(command, cwd=run, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode and not may_fail:
        sys.exit("failed: %s\n%s" % (" ".join(command), done.stderr.decode(errors="replace")))
    rows = stored_rows(os.path.join(run, db), table)
    if full_rows is None and not may_fail:
        full_rows = rows
    if rows != full_rows and not may_fail:
        sys.exit("%s stored %d rows, not %d" % (" ".join(command), rows, full_rows))
    got = pages * rows / full_rows
    cpu = (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1000
    return got / wall, cpu / max(got, 1), got


def quillon(base, parallel, binary=cli):
    return [binary, "search", "--province", province, "--city", city, "--base-url", base,
            "--pages", str(pages), "--db", "run.db3", "--parallel", str(parallel)]


def scrapy(base, autothrottle):
    command = [sys.executable, peer, "--province", province, "--city", city, "--base-url", base,
               "--pages", str(pages), "--db", "run.db3", "--concurrency", "16",
               "--per-domain", "16"]
    if autothrottle:
        command += ["--autothrottle", "--autothrottle-target", "16"]
    return command


def old_cli(base, parallel):
    # A build from before pages in flight knows no --parallel.
    return quillon(base, parallel, baseline)[:-2]


contenders = [("quillon-cli --parallel 1", lambda b: quillon(b, 1)),
              ("quillon-cli --parallel 16", lambda b: quillon(b, 16)),
              ("Scrapy 16/16", lambda b: scrapy(b, False)),
              ("Scrapy AutoThrottle 16", lambda b: scrapy(b, True))]
if baseline:
    contenders.insert(0, ("baseline, one at a time", lambda b: old_cli(b, 1)))

load = lambda: " ".join(open("/proc/loadavg").read().split()[:3])
print("%d alternating rounds, %d pages of one city, load average %s before"
      % (runs, pages, load()))
print("| demo delay | run | pages/s | CPU ms/page |")
print("|---|---|---|---|")
for delay in delays:
    server = Demo("--pages-per-city", str(pages), "--delay-ms", str(delay))
    figures = {name: [] for name, _ in contenders}
    for round_ in range(runs):
        for name, command in contenders:
            figures[name].append(measure(command(server.base), "run.db3", city))
        print("  %d ms: round %d/%d" % (delay, round_ + 1, runs), file=sys.stderr)
    server.close()
    for name, _ in contenders:
        rate = statistics.median(f[0] for f in figures[name])
        cpu = statistics.median(f[1] for f in figures[name])
        print("| %d ms | %s | %.1f | %.2f |" % (delay, name, rate, cpu))

if os.environ.get("LIMITED", "1") == "1":
    print()
    print("Behind --rate-limit 20 (requests a second, all clients) at 200 ms a page:")
    print("| run | pages/s | pages stored | share answered 429 |")
    print("|---|---|---|---|")
    limited = contenders[-3:]
    figures = {name: [] for name, _ in limited}
    for round_ in range(runs):
        for name, command in limited:
            server = Demo("--pages-per-city", str(pages), "--delay-ms", "200", "--rate-limit", "20")
            rate, _, got = measure(command(server.base), "run.db3", city,
                                   may_fail=name.startswith("Scrapy"))
            server.close()
            statuses = server.statuses()
            figures[name].append((rate, got, statuses.count("429") / max(len(statuses), 1)))
        print("  rate limit: round %d/%d" % (round_ + 1, runs), file=sys.stderr)
    for name, _ in limited:
        print("| %s | %.1f | %d | %.1f %% |" % (
            name, statistics.median(f[0] for f in figures[name]),
            statistics.median(f[1] for f in figures[name]),
            100 * statistics.median(f[2] for f in figures[name])))



def timed(command, cwd):
    """(seconds of wall time, peak resident MB) of one run of command in cwd."""
    t0 = time.perf_counter()
    proc = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - t0
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if status:
        sys.exit("failed: %s\n%s" % (" ".join(command), err))
    return wall, usage.ru_maxrss / 1024


def fresh(name):
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)
    return folder


def share_429(server):
    statuses = server.statuses()
    return statuses.count("429") / max(len(statuses), 1)


if os.environ.get("PACE", "1") == "1":
    print()
    print("The pace a site takes: %d pages at 200 ms, --parallel 16; a first run, then one in "
          "the same folder starting from the pace it remembered (Sweeps.db3). Behind a limit "
          "the demo counts requests in a token bucket and answers 429 with Retry-After: 1. "
          "Medians of %d:" % (pages, runs))
    print("| limit (requests/s, burst) | run | seconds | pages/s | share answered 429 |")
    print("|---|---|---|---|---|")
    for rate, burst in ((0, 0), (5, 1), (20, 4), (50, 10)):
        figures = {"first": [], "remembered": []}
        for round_ in range(runs):
            folder = fresh("pace")
            port = []  # the same site both times: its pace is kept by scheme, host and port
            for which in ("first", "remembered"):
                limit = ["--rate-limit", "%d:%d" % (rate, burst)] if rate else []
                server = Demo("--pages-per-city", str(pages), "--delay-ms", "200", *limit, *port)
                port = ["--port", server.base.rsplit(":", 1)[1].strip("/")]
                command = quillon(server.base, 16)
                command[command.index("run.db3")] = which + ".db3"
                wall, _ = timed(command, folder)
                server.close()
                stored = stored_rows(os.path.join(folder, which + ".db3"), city)
                if full_rows is None:
                    full_rows = stored
                if stored != full_rows:
                    sys.exit("a paced run did not store every row")
                figures[which].append((wall, pages / wall, share_429(server)))
        for which, f in figures.items():
            print("| %s | %s | %.1f | %.1f | %.1f %% |" % (
                "%d/s, %d" % (rate, burst) if rate else "none", which,
                statistics.median(x[0] for x in f), statistics.median(x[1] for x in f),
                100 * statistics.median(x[2] for x in f)))
        print("  pace: %s done" % (rate or "no limit"), file=sys.stderr)

    print()
    print("Every city of 天津市 at 20 pages, 200 ms a page, `search --all-cities --parallel 16` "
          "(medians of %d):" % runs)
    print("| limit | pages | seconds | pages/s | share answered 429 |")
    print("|---|---|---|---|---|")
    for rate, burst in ((0, 0), (20, 4)):
        rows = []
        for round_ in range(runs):
            folder = fresh("cities")
            limit = ["--rate-limit", "%d:%d" % (rate, burst)] if rate else []
            server = Demo("--pages-per-city", "20", "--delay-ms", "200", *limit)
            wall, _ = timed([cli, "search", "--province", "天津市", "--all-cities", "--pages",
                             "20", "--base-url", server.base, "--db", "run.db3", "--parallel",
                             "16"], folder)
            server.close()
            answered = server.statuses().count("200")
            rows.append((answered, wall, answered / wall, share_429(server)))
        print("| %s | %d | %.1f | %.1f | %.1f %% |" % (
            "%d/s, burst %d" % (rate, burst) if rate else "none", rows[0][0],
            statistics.median(r[1] for r in rows), statistics.median(r[2] for r in rows),
            100 * statistics.median(r[3] for r in rows)))

    print()
    huge = ",".join(str(p) for p in range(1, 41) if p != 2)
    peaks = {}
    for parallel in (1, 16):
        server = Demo("--pages-per-city", "40", "--huge-pages", huge, "--huge-mb", "24",
                      "--stall-pages", "2")
        _, peak = timed(quillon(server.base, parallel)[:-6] + ["--pages", "40", "--no-db",
                        "--timeout", "5", "--no-retry", "--parallel", str(parallel)],
                        fresh("stall"))
        server.close()
        peaks[parallel] = peak
    print("Behind a page that stalls (5 s time-out), 40 pages of 24 MB: peak memory %.0f MB at "
          "--parallel 16 (the window's bound: 17 pages, 408 MB, + 40 MB), %.0f MB one page at "
          "a time" % (peaks[16], peaks[1]))

if worker in ("1", "fleet"):
    # One worker on a planned sweep of every city of 天津市 at 20 pages each, 200 ms a page,
    # queue and results in a throwaway PostgreSQL cluster (the server refuses root: it runs
    # as Debian's postgres user then).
    bindir = sorted(os.path.join("/usr/lib/postgresql", v, "bin")
                    for v in os.listdir("/usr/lib/postgresql"))[-1]
    cluster = os.path.join(work, "pg")
    user = [] if os.geteuid() else ["runuser", "-u", "postgres", "--"]
    if user:
        shutil.chown(work, "postgres")
    port = 54329
    subprocess.run(user + [os.path.join(bindir, "initdb"), "-D", cluster, "-A", "trust",
                           "-U", "quillon", "-E", "UTF8", "--locale=C", "--no-sync"],
                   check=True, stdout=subprocess.DEVNULL, cwd=work)
    subprocess.run(user + [os.path.join(bindir, "pg_ctl"), "-D", cluster, "-w", "-l",
                           os.path.join(work, "pg.log"), "-o",
                           "-p %d -k %s -c listen_addresses=127.0.0.1" % (port, work), "start"],
                   check=True, stdout=subprocess.DEVNULL, cwd=work)
    try:
        uri = "postgresql://quillon@127.0.0.1:%d/postgres" % port
        rates, cpus = [], []
        for round_ in range(runs if worker == "1" else 0):
            server = Demo("--pages-per-city", "20", "--delay-ms", "200")
            sweep = subprocess.run([cli, "plan", "--queue", uri, "--base-url", server.base,
                                    "--province", "天津市", "--all-cities", "--pages", "20"],
                                   check=True, capture_output=True, text=True).stdout.strip()
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            t0 = time.perf_counter()
            subprocess.run([cli, "worker", "--queue", uri, "--sweep", sweep, "--exit-when-done",
                            "--parallel", "16"], check=True, stdout=subprocess.DEVNULL)
            wall = time.perf_counter() - t0
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            server.close()
            answered = server.statuses().count("200")
            status = subprocess.run([cli, "status", "--queue", uri, "--sweep", sweep],
                                    check=True, capture_output=True, text=True).stdout
            if "完成 %d, 失败 0" % answered not in status:
                sys.exit("the sweep did not end with every page done once: " + status)
            rates.append(answered / wall)
            cpus.append((after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
                        * 1000 / answered)
        if rates:
            print()
            print("One worker --parallel 16, every city of 天津市 at 20 pages (%d pages), 200 ms "
                  "a page: %.1f pages/s, CPU %.2f ms/page (medians of %d)"
                  % (answered, statistics.median(rates), statistics.median(cpus), runs))

        # Four and eight workers side by side behind one limit: they share the site's pace.
        for count in (4, 8):
            fleet = []
            for round_ in range(runs):
                server = Demo("--pages-per-city", "20", "--delay-ms", "200", "--rate-limit",
                              "20:4")
                sweep = subprocess.run([cli, "plan", "--queue", uri, "--base-url", server.base,
                                        "--province", "天津市", "--all-cities", "--pages", "20"],
                                       check=True, capture_output=True, text=True).stdout.strip()
                t0 = time.perf_counter()
                procs = [subprocess.Popen([cli, "worker", "--queue", uri, "--sweep", sweep,
                                           "--exit-when-done", "--parallel", "16"],
                                          stdout=subprocess.DEVNULL) for _ in range(count)]
                for proc in procs:
                    if proc.wait():
                        sys.exit("a worker of the fleet failed")
                wall = time.perf_counter() - t0
                server.close()
                answered = server.statuses().count("200")
                fleet.append((answered / wall, share_429(server)))
            print("%d workers --parallel 16 side by side, every city of 天津市 at 20 pages (%d "
                  "pages), 200 ms a page, behind --rate-limit 20:4: %.1f pages/s, %.1f %% "
                  "answered 429 (medians of %d)"
                  % (count, answered, statistics.median(f[0] for f in fleet),
                     100 * statistics.median(f[1] for f in fleet), runs))
    finally:
        subprocess.run(user + [os.path.join(bindir, "pg_ctl"), "-D", cluster, "-m", "fast",
                               "stop"], stdout=subprocess.DEVNULL, cwd=work)
print("load average %s after" % load())
shutil.rmtree(work, ignore_errors=True)
EOF
