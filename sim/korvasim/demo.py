"""The demo packing line: the station screen on a demo line and the simulators that line
needs, fed boxes at the rate; when the station ends (or on Ctrl-C, SIGTERM, SIGHUP) the
simulators stop and a summary says what the lines did. Without --line the station starts on
line 1 and every demo line's simulators run, so the operator can stop it and pick another
line on the screen. A port or pseudo-terminal link of the station's rows that another demo
(of another data folder) or program uses is moved for this run (korvasim.claims).

The station and the simulators end with the demo however it ends: each gets SIGTERM when the
demo dies (the kernel's parent-death signal), and a guard (korvasim.guard) that outlives the
demo stops what is left and writes the moved places back when the demo was killed.

    sim demo [--line ID] [--rate S] [--count N] [--mix MIX] [--seed N]
             [--offscreen] [--screenshot FILE] [--quit-after SECONDS] -- HOST COMMAND...
"""
import argparse
import ctypes
import glob
import os
import re
import signal
import subprocess
import sys
import time

from . import claims as places
from .boxes import parse_mix_option, parse_rate
from .claims import Claims
from .links import start_time

SIM_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PR_SET_PDEATHSIG = 1
LIBC = ctypes.CDLL(None, use_errno=True)


def say(*parts):
    # a closed terminal (SIGHUP) takes the output with it; the demo still ends in order
    try:
        print(*parts, flush=True)
    except OSError:
        pass


def psql(database, sql):
    out = subprocess.run(["psql", "-X", "-q", "-A", "-t", "-F", "|", "-v", "ON_ERROR_STOP=1",
                          "-d", database, "-c", sql], capture_output=True, text=True, check=False)
    if out.returncode != 0:
        raise SystemExit(f"demo: {out.stderr.strip()}")
    return [row.split("|") for row in out.stdout.splitlines() if row]


def psql_as(database, sql):
    psql(database, sql)


def dies_with_parent():
    """In a child before it runs its program: SIGTERM when the demo dies, however it dies
    (kept across exec; the demo's processes are not set-uid, which would clear it)."""
    parent = os.getppid()
    LIBC.prctl(PR_SET_PDEATHSIG, int(signal.SIGTERM), 0, 0, 0)
    if os.getppid() != parent:   # the demo died before the signal was asked for
        os._exit(1)


def quote(text):
    return "'" + text.replace("'", "''") + "'"


def station_row(table, column, key, key_value):
    """The statement that writes a place (a port, a path) to a column of one of the station's
    rows; the names are this file's own."""
    def update(place):
        value = quote(place) if isinstance(place, str) else str(int(place))
        return f"UPDATE korva_pcp.{table} SET {column} = {value} WHERE {key} = {int(key_value)}"
    return update


def line_equipment(database, station, line, claims, data_dir):
    """What the station meets on the line: (kind, simulator arguments) for each simulator,
    at the places `claims` gives this demo; its files in data_dir."""
    rows = psql(database, f"""
        SELECT l.id_linha_producao, coalesce(l.fornecedor_esteira_automat, ''),
               coalesce(l.host_automatizacao, '127.0.0.1'), coalesce(l.port_automatizacao, 0),
               coalesce(pb.porta_leitor, ''), coalesce(i.comunicacao, ''), coalesce(i.porta, ''),
               coalesce(i.ip_porta, 0), coalesce(pb.plc_tag_server, ''),
               coalesce(pb.plc_tag_identificador, ''), coalesce(pb.id_parametro_balanca, 0),
               coalesce(i.id_parametro_balanca_item, 0)
        FROM korva_pcp.linha_producao l
        LEFT JOIN korva_pcp.parametro_balanca pb
               ON pb.codigo_empresa = l.codigo_empresa AND upper(pb.estacao) = upper({quote(station)})
        LEFT JOIN korva_pcp.parametro_balanca_item i
               ON i.id_parametro_balanca = pb.id_parametro_balanca AND i.padrao = 1
        WHERE l.id_linha_producao = {int(line)}""")
    if not rows:
        raise SystemExit(f"demo: there is no line {line}")
    _, supplier, host, port, reader, link, scale_port, scale_tcp, server, ident, header, item = rows[0]
    line_args = ["--line", str(line)]
    where = f"line {line}:"
    line_port = station_row("linha_producao", "port_automatizacao", "id_linha_producao", line)
    if supplier == "Torfresma":
        port = claims.port(int(port), line_port, f"{where} the station's port")
        return [("torfresma", ["--station", f"127.0.0.1:{port}"] + line_args)]
    if supplier == "Aplipack":
        port = claims.port(int(port), line_port, f"{where} the controller's port")
        return [("aplipack", ["--listen", f"{host}:{port}"] + line_args)]
    if supplier == "Asuan":
        endpoint = re.fullmatch(r"(opc\.tcp://[^:/]+:)(\d+)(/?)", server)
        if endpoint:
            server_row = station_row("parametro_balanca", "plc_tag_server", "id_parametro_balanca",
                                     header)

            def url(p):
                return f"{endpoint.group(1)}{p}{endpoint.group(3)}"
            server = url(claims.port(int(endpoint.group(2)), lambda p: server_row(url(p)),
                                     f"{where} the PLC's port"))
        # the data-ready tag "ns=1;s=PREFIX.DTR" names the simulator's tag prefix
        named = re.search(r"(?:^|;)s=(.+)\.[^.]+$", ident)
        tags = named.group(1) if named else "Line1"
        pki = os.path.join(data_dir, "plc-pki")
        return [("plc", ["--endpoint", server, "--tags", tags, "--pki", pki] + line_args)]
    if reader:
        reader = claims.link(reader, station_row("parametro_balanca", "porta_leitor",
                                                 "id_parametro_balanca", header),
                             f"{where} the reader")
    weights = os.path.join(data_dir, f"scale-line{line}.grams")
    if link == "I":
        scale_tcp = claims.port(int(scale_tcp), station_row("parametro_balanca_item", "ip_porta",
                                                            "id_parametro_balanca_item", item),
                                f"{where} the scale's port")
        scale = ["--listen", str(scale_tcp)]
    else:
        if scale_port:
            scale_port = claims.link(scale_port, station_row("parametro_balanca_item", "porta",
                                                             "id_parametro_balanca_item", item),
                                     f"{where} the scale")
        scale = ["--pty", scale_port]
    return [("scale", scale + ["--follow", weights]),
            ("reader", ["--pty", reader, "--weights", weights] + line_args)]


# What a simulator the station reaches prints once it is there: a station that opens its
# ports before they exist gives up on them until its next start.
READY = {"aplipack": "listening on", "scale": "scale ", "reader": "reader on", "plc": "PLC listening"}


def wait_ready(process, log_path, text):
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        with open(log_path, encoding="utf-8", errors="replace") as f:
            if text in f.read():
                return
        if process.poll() is not None:
            break
        time.sleep(0.1)
    with open(log_path, encoding="utf-8", errors="replace") as f:
        raise SystemExit(f"demo: a simulator did not start:\n{f.read()}")


def demo_lines(database):
    return [int(r[0]) for r in psql(database, """
        SELECT id_linha_producao FROM korva_pcp.linha_producao
        WHERE ativa = 1 AND utiliza_esteira_automatizada = 1 ORDER BY 1""")]


def stop(processes):
    for p in processes:
        if p.poll() is None:
            p.terminate()
    deadline = time.monotonic() + 10
    for p in processes:
        try:
            p.wait(max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def codes(rows):
    return ", ".join(f"{code} {n}" for code, n in rows) if rows else "none"


def tally(log_path):
    """The simulator's own tally, the last thing it wrote ("boxes sent: ...")."""
    try:
        with open(log_path, encoding="utf-8", errors="replace") as f:
            lines = [line.strip() for line in f if line.startswith("boxes sent:")]
    except OSError:
        return None
    return lines[-1] if lines else None


def summary(database, first_row, lines, sim_logs, labels):
    """What moved since the demo started: per line the boxes recorded, the error rows and what
    its simulators sent; in all, the boxes, error rows and labels. The private database is the
    demo's: every row since it started is a demo line's (rows of pre-labels no line knows have
    no line)."""
    where = f"id_producao_automatica > {int(first_row)}"
    recorded = dict(psql(database, f"""
        SELECT coalesce(CAST(id_linha_producao AS text), '-'), count(*)
        FROM korva_pcp.producao_automatica
        WHERE {where} AND id_lote_entrada IS NOT NULL
        GROUP BY 1"""))
    errors = {}
    for line, code, n in psql(database, f"""
            SELECT coalesce(CAST(id_linha_producao AS text), '-'),
                   coalesce(substring(mensagem_erro FROM '^ERROR_[0-9]+'), 'other'), count(*)
            FROM korva_pcp.producao_automatica
            WHERE {where} AND id_lote_entrada IS NULL
            GROUP BY 1, 2 ORDER BY 1, 2"""):
        errors.setdefault(line, []).append((code, int(n)))
    names = dict(psql(database, "SELECT CAST(id_linha_producao AS text), descricao"
                                " FROM korva_pcp.linha_producao"))
    all_errors = {}
    for rows in errors.values():
        for code, n in rows:
            all_errors[code] = all_errors.get(code, 0) + n
    say("demo summary:")
    for line in lines:
        key = str(line)
        sent = [f"sim {name}: {tally(path) or 'no tally'}" for name, path in sim_logs.get(line, [])
                if name != "scale"]
        say(f"  line {line} ({names.get(key, '?')}): {recorded.get(key, 0)} recorded,"
            f" error rows {codes(errors.get(key))}" + ("; " + "; ".join(sent) if sent else ""))
    for key in sorted(set(recorded) | set(errors)):
        if key != "-" and int(key) not in lines:
            say(f"  line {key} ({names.get(key, '?')}): {recorded.get(key, 0)} recorded,"
                f" error rows {codes(errors.get(key))}")
    if "-" in errors:
        say(f"  rows without a line (pre-labels no line knows): {codes(errors['-'])}")
    say(f"  boxes recorded: {sum(int(n) for n in recorded.values())}")
    say(f"  error rows: {codes(sorted(all_errors.items()))}")
    say(f"  labels printed: {len(labels)}" + (f" (last: {labels[-1]})" if labels else ""))


def wait_for_printing(deadline_seconds=15):
    """Until the print server has handed every job to its capture, so the labels of the last
    boxes are counted; bounded, as a stuck queue would otherwise hold the summary."""
    queue = os.environ.get("KORVA_DEMO_QUEUE")
    if not queue:
        return
    deadline = time.monotonic() + deadline_seconds
    while time.monotonic() < deadline:
        out = subprocess.run(["lpstat", "-o", queue], capture_output=True, text=True, check=False)
        if out.returncode != 0 or not out.stdout.strip():
            return
        time.sleep(0.2)


def captured(folder):
    return sorted(glob.glob(os.path.join(folder, "job-*.prn")), key=os.path.getmtime)


class Guard:
    """The guard process (korvasim.guard) and the pipe the demo tells it through."""

    def __init__(self, journal, log_path, env):
        read_end, self._pipe = os.pipe()
        with open(log_path, "a", encoding="utf-8") as log:
            self._process = subprocess.Popen(
                [sys.executable, "-m", "korvasim.guard", journal], env=env, stdin=read_end,
                stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        os.close(read_end)

    def watch(self, process):
        start = start_time(process.pid)
        if start:
            self._tell(f"pid {process.pid} {start}\n")

    def done(self):
        self._tell("done\n")
        os.close(self._pipe)
        self._process.wait()

    def _tell(self, text):
        # a guard that is gone (killed by someone) costs the demo nothing but its watch
        try:
            os.write(self._pipe, text.encode())
        except OSError:
            pass


def start_process(command, guard, **options):
    """A station or simulator: a session of its own (Ctrl-C reaches the demo, which stops them
    in order), ending when the demo dies, watched by the guard."""
    process = subprocess.Popen(command, start_new_session=True, preexec_fn=dies_with_parent,
                               **options)
    guard.watch(process)
    return process


def stop_on_signals():
    """Ctrl-C, SIGTERM and SIGHUP (a closed terminal) end the demo in order."""
    def raise_interrupt(*_):
        raise KeyboardInterrupt
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, raise_interrupt)


def ignore_signals():
    """While the demo stops what it started: a second Ctrl-C does not cut that short."""
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, signal.SIG_IGN)


def main(argv):
    if "--" not in argv:
        raise SystemExit("demo: the station's command follows --")
    split = argv.index("--")
    parser = argparse.ArgumentParser(prog="run demo", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--line", type=int, help="the demo line (1 Torfresma, 2 Aplipack, "
                                                 "3 reader and scale, 4 PLC); default: line 1, "
                                                 "with every demo line's simulators")
    parser.add_argument("--rate", default="1-2", help="seconds between boxes (default 1-2)")
    parser.add_argument("--count", type=int, default=0, help="boxes per simulator (default 0: no end)")
    parser.add_argument("--mix", default="realistic", help="realistic (default), good, or KIND=WEIGHT,...")
    parser.add_argument("--seed", type=int)
    parser.add_argument("--offscreen", action="store_true")
    parser.add_argument("--screenshot", metavar="FILE")
    parser.add_argument("--quit-after", metavar="SECONDS")
    options = parser.parse_args(argv[:split])
    host_command = argv[split + 1:]
    parse_rate(options.rate)
    parse_mix_option(options.mix)
    stop_on_signals()

    database = os.environ.get("KORVA_SIM_DATABASE")
    station = os.environ.get("KORVA_COMPUTER_NAME", "ESTACAO01")
    capture_dir = os.environ.get("KORVA_CAPTURE_DIR", "var/etiquetas")
    if not database or not host_command:
        raise SystemExit("demo: run it as ./run demo")
    data_dir = os.environ.get("KORVA_DATA_DIR", ".")
    # a demo of this folder that was killed before its guard could act
    for statement in places.recover(places.abandoned_journals(data_dir), psql_as):
        say(f"an earlier demo's place written back: {statement}")
    lines = [options.line] if options.line else demo_lines(database)
    if not lines:
        raise SystemExit("demo: the plant has no active automated line")
    station_line = options.line or (1 if 1 in lines else lines[0])
    first_row = psql(database, "SELECT coalesce(max(id_producao_automatica), 0)"
                               " FROM korva_pcp.producao_automatica")[0][0]
    before = set(captured(capture_dir))

    common = ["--rate", options.rate, "--count", str(options.count), "--mix", options.mix]
    if options.seed is not None:
        common += ["--seed", str(options.seed)]
    env = dict(os.environ, PYTHONPATH=SIM_DIR)
    journal = places.journal_path(data_dir)
    claims = Claims(lambda sql: psql(database, sql), data_dir, journal=journal, database=database)
    guard = Guard(journal, os.path.join(data_dir, "demo-guard.log"), env)
    processes = []
    logs = []
    sim_logs = {}
    rc = 0
    try:
        equipment = [(line, name, args) for line in lines
                     for name, args in line_equipment(database, station, line, claims, data_dir)]
        for moved in claims.moved:
            say(moved)
        waits = []
        for line, name, args in equipment:
            boxes = common if name != "scale" else []
            log_path = os.path.join(data_dir, f"sim-{name}-line{line}.log")
            log = open(log_path, "w", encoding="utf-8")
            logs.append(log)
            sim_logs.setdefault(line, []).append((name, log_path))
            say(f"line {line}: sim {name} {' '.join(args)} (log: {log_path})")
            processes.append(start_process(
                [sys.executable, "-m", "korvasim", name] + args + boxes, guard, env=env,
                stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL))
            # the station's line must be there before the station opens it; the other lines'
            # come up while it starts
            if name in READY and line == station_line:
                waits.append((processes[-1], log_path, READY[name]))
        for process, log_path, text in waits:
            wait_ready(process, log_path, text)
        say(f"labels go to the demo print queue; each lands in {capture_dir}/job-ID.prn"
            " (./run sim label FILE [PNG] shows one)")
        if not options.line and len(lines) > 1:
            say(f"the station starts on line {station_line}; stop it on the screen to pick"
                " another line (every demo line's simulators run)")
        station_args = ["--line", str(station_line), "--start"]
        if options.offscreen:
            station_args.append("--offscreen")
        if options.screenshot:
            station_args += ["--screenshot", options.screenshot]
        if options.quit_after:
            station_args += ["--quit-after", options.quit_after]
        station_process = start_process(host_command + station_args, guard)
        try:
            rc = station_process.wait()
        except KeyboardInterrupt:
            ignore_signals()
            stop([station_process])
            rc = 130
    except KeyboardInterrupt:
        rc = 130
    finally:
        ignore_signals()
        stop(processes)
        for log in logs:
            log.close()
        # the station and the simulators are gone: the places go back to the plant's rows
        claims.release()
        guard.done()
    wait_for_printing()
    summary(database, first_row, lines, sim_logs,
            [f for f in captured(capture_dir) if f not in before])
    return rc
