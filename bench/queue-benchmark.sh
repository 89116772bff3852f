#!/usr/bin/env bash
# The shared queue at national size: every province planned (35 sweeps, 100 pages a city:
# 53 000 jobs) in a throwaway PostgreSQL cluster, then worked through by two
# `worker --parallel 16` against a demo directory without delay (50 members a page), so
# what is timed is the queue and the store, not the network.
#
#   bench/queue-benchmark.sh [QUILLON_CLI [DEMO_DIRECTORY]]
#   PROVINCES=35 (the first N of the province list)  PAGES=100  WORKERS=2  PARALLEL=16
#   QUEUE_SQL="ALTER TABLE ...; ..."  run on the planned queue before the workers start, to
#                                     try a setting
#
# Prints the planning time, pages stored per second over the first minute and over the
# start (jobs 0-10 %), middle (45-55 %) and end (85-95 %) of the queue, the whole run, the
# CPU of the workers and of the server's processes, and how long `status` over the whole
# queue takes at the middle and at the end. The run must end with every job done once and
# every page's rows stored.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/bench/cli/quillon-cli}")
demo=$(realpath "${2:-build/bench/tools/demo-directory/quillon-demo-directory}")
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bin/initdb" ] || { echo "PostgreSQL is not installed (scripts/install-deps.sh)" >&2; exit 2; }

exec python3 - "$cli" "$demo" "$bin" "${PROVINCES:-35}" "${PAGES:-100}" "${WORKERS:-2}" \
    "${PARALLEL:-16}" "${QUEUE_SQL:-}" <<'EOF'
import os, resource, shutil, socket, subprocess, sys, tempfile, time

cli, demo, bindir, provinces, pages, workers, parallel, queue_sql = sys.argv[1:]
provinces, pages, workers = int(provinces), int(pages), int(workers)
members = 50
# The province list as the program has it (one name ends in a space there).
names = ["北京市", "天津市", "河北省", "山西省", "内蒙古自治区", "辽宁省", "吉林省",
         "黑龙江省 ", "上海市", "江苏省", "浙江省", "安徽省", "福建省", "江西省", "山东省",
         "河南省", "湖北省", "湖南省", "广东省", "广西壮族自治区", "海南省", "重庆市", "四川省",
         "贵州省", "云南省", "西藏自治区", "陕西省", "甘肃省", "青海省", "宁夏回族自治区",
         "新疆维吾尔自治区", "台湾省", "香港特别行政区", "澳门特别行政区", "海外"][:provinces]

work = tempfile.mkdtemp(prefix="quillon-queuebench-")
cluster = os.path.join(work, "data")
as_server = [] if os.geteuid() else ["runuser", "-u", "postgres", "--"]
if as_server:
    # The server refuses root: the cluster belongs to the postgres user of Debian's package.
    shutil.chown(work, "postgres")
with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
uri = "postgresql://quillon@127.0.0.1:%d/postgres" % port
demo_proc = None
procs = []


def pg(*args, **kw):
    return subprocess.run(as_server + [os.path.join(bindir, args[0]), *args[1:]], cwd=work,
                          check=True, stdout=subprocess.DEVNULL, **kw)


def sql(query):
    return subprocess.run([os.path.join(bindir, "psql"), "-X", "-A", "-t", "-v",
                           "ON_ERROR_STOP=1", "-d", uri, "-c", query],
                          check=True, capture_output=True, text=True).stdout.strip()


def ticks(pid, children):
    """CPU seconds of a process (with its reaped children)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    used = int(fields[11]) + int(fields[12])
    if children:
        used += int(fields[13]) + int(fields[14])
    return used / os.sysconf("SC_CLK_TCK")


def server_cpu():
    """The server's CPU so far: the postmaster, the backends it reaped and those alive."""
    with open(os.path.join(cluster, "postmaster.pid")) as f:
        postmaster = int(f.readline())
    total = ticks(postmaster, True)
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == postmaster:
                        total += ticks(int(entry), False)
            except OSError:
                pass
    return total


def timed_status():
    t0 = time.perf_counter()
    subprocess.run([cli, "status", "--queue", uri], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return time.perf_counter() - t0


def crossing(samples, count):
    """When the done count passed `count`, between the two samples around it."""
    for (t0, d0), (t1, d1) in zip(samples, samples[1:]):
        if d0 <= count <= d1 and d1 > d0:
            return t0 + (t1 - t0) * (count - d0) / (d1 - d0)
    return None


try:
    pg("initdb", "-D", cluster, "-U", "quillon", "-A", "trust", "-E", "UTF8", "--locale=C",
       "--no-sync")
    pg("pg_ctl", "-D", cluster, "-w", "-l", os.path.join(work, "server.log"), "-o",
       "-p %d -k %s -c listen_addresses=127.0.0.1" % (port, work), "start")
    out = open(os.path.join(work, "demo.out"), "w+")
    demo_proc = subprocess.Popen([demo, "--port", "0", "--delay-ms", "0", "--pages-per-city",
                                  str(pages), "--members-per-page", str(members)],
                                 stdout=out, stderr=subprocess.STDOUT)
    for _ in range(100):
        out.seek(0)
        base = out.readline().strip()
        if base.startswith("http://127.0.0.1:"):
            break
        time.sleep(0.05)
    else:
        sys.exit("the demo directory did not start")

    load = lambda: " ".join(open("/proc/loadavg").read().split()[:3])
    print("machine: %d cores, load average %s before" % (os.cpu_count(), load()))
    t0 = time.perf_counter()
    for name in names:
        subprocess.run([cli, "plan", "--queue", uri, "--base-url", base, "--province", name,
                        "--all-cities", "--pages", str(pages)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    plan_seconds = time.perf_counter() - t0
    total = int(sql("SELECT count(*) FROM quillon_jobs"))
    print("planned %d sweeps, %d jobs in %.1f s" % (len(names), total, plan_seconds), flush=True)
    if queue_sql:
        print("then: " + queue_sql)
        sql(queue_sql)

    done_sql = "SELECT count(*) FROM quillon_jobs WHERE state IN ('done', 'failed')"
    cpu_before = resource.getrusage(resource.RUSAGE_CHILDREN)
    server_before = server_cpu()
    start = time.perf_counter()
    procs = [subprocess.Popen([cli, "worker", "--queue", uri, "--exit-when-done", "--parallel",
                               str(parallel)], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL) for _ in range(workers)]
    samples = [(0.0, 0)]
    status_middle = None
    while any(p.poll() is None for p in procs):
        time.sleep(1)
        samples.append((time.perf_counter() - start, int(sql(done_sql))))
        if status_middle is None and samples[-1][1] >= total / 2:
            status_middle = timed_status()
        if len(samples) % 30 == 0:
            print("  %5.0f s: %d of %d jobs" % (samples[-1][0], samples[-1][1], total),
                  file=sys.stderr)
    wall = time.perf_counter() - start
    server_used = server_cpu() - server_before
    cpu_after = resource.getrusage(resource.RUSAGE_CHILDREN)
    for p in procs:
        if p.returncode:
            sys.exit("a worker ended with %d" % p.returncode)
    samples.append((wall, int(sql(done_sql))))
    workers_used = (cpu_after.ru_utime - cpu_before.ru_utime + cpu_after.ru_stime -
                    cpu_before.ru_stime)
    status_end = timed_status()

    done, claims, rows = sql("SELECT count(*) FILTER (WHERE state = 'done'), sum(claims), "
                             "sum(row_count) FROM quillon_jobs").split("|")
    if int(done) != total or int(rows) < total:
        sys.exit("the queue did not end with every job done: %s done, %s rows" % (done, rows))
    stored = sum(int(sql('SELECT count(*) FROM "%s"' % t)) for t in
                 sql("SELECT string_agg(DISTINCT city, ',') FROM quillon_jobs").split(","))
    if stored != int(rows):
        sys.exit("the city tables hold %d rows, the done marks count %s" % (stored, rows))

    in_minute = max(d for t, d in samples if t <= 60)
    print("%d rows stored; claims beyond one a job: %d" % (stored, int(claims) - total))
    print("| part of the queue | pages/s |")
    print("|---|---|")
    print("| first minute | %.1f |" % (in_minute / min(60, wall)))
    for label, a, b in (("start (0-10 %)", 0.0, 0.1), ("middle (45-55 %)", 0.45, 0.55),
                        ("end (85-95 %)", 0.85, 0.95)):
        ta, tb = crossing(samples, a * total), crossing(samples, b * total)
        print("| %s | %.1f |" % (label, (b - a) * total / (tb - ta)))
    print("| whole run | %.1f |" % (total / wall))
    print("whole run: %.1f s; CPU: workers %.1f s, server %.1f s; status over the whole "
          "queue: %.2f s at the middle, %.2f s at the end"
          % (wall, workers_used, server_used, status_middle or float("nan"), status_end))
    print("| table | updates | of them HOT | dead rows left | autovacuums | autoanalyzes |")
    print("|---|---|---|---|---|---|")
    print(sql("SELECT string_agg(format('| %s | %s | %s | %s | %s | %s |', relname, n_tup_upd, "
              "n_tup_hot_upd, n_dead_tup, autovacuum_count, autoanalyze_count), E'\\n' "
              "ORDER BY relname) FROM pg_stat_user_tables WHERE relname LIKE 'quillon%'"))
    print("load average %s after" % load())
finally:
    for p in procs:
        if p.poll() is None:
            p.kill()
            p.wait()
    if demo_proc:
        demo_proc.terminate()
        demo_proc.wait()
    subprocess.run(as_server + [os.path.join(bindir, "pg_ctl"), "-D", cluster, "-m",
                                "immediate", "stop"], cwd=work, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    shutil.rmtree(work, ignore_errors=True)
EOF
