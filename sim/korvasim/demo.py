"""The demo packing line: the station screen on a demo line and the simulators that line
needs, fed boxes at the rate; when the station ends (or on Ctrl-C) the simulators stop and a
summary says what the line did. Without --line the operator picks the line on the screen and
every demo line's simulators run. A port or pseudo-terminal link of the station's rows that
another demo (of another data folder) or program uses is moved for this run (korvasim.claims).

    sim demo [--line ID] [--rate S] [--count N] [--mix MIX] [--seed N]
             [--offscreen] [--screenshot FILE] [--quit-after SECONDS] -- HOST COMMAND...
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import time

from .boxes import parse_mix_option, parse_rate
from .claims import Claims
from .links import say, stop_on_term

SIM_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def psql(database, sql):
    out = subprocess.run(["psql", "-X", "-q", "-A", "-t", "-F", "|", "-v", "ON_ERROR_STOP=1",
                          "-d", database, "-c", sql], capture_output=True, text=True, check=False)
    if out.returncode != 0:
        raise SystemExit(f"demo: {out.stderr.strip()}")
    return [row.split("|") for row in out.stdout.splitlines() if row]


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


def summary(database, first_row, labels):
    # the private database is the demo's: every row since it started is the demo line's
    # (rows of unknown pre-labels have no line)
    where = f"id_producao_automatica > {first_row}"
    recorded = psql(database, "SELECT count(*) FROM korva_pcp.producao_automatica"
                              f" WHERE {where} AND id_lote_entrada IS NOT NULL")[0][0]
    errors = psql(database, f"""
        SELECT coalesce(substring(mensagem_erro FROM '^ERROR_[0-9]+'), 'other'), count(*)
        FROM korva_pcp.producao_automatica
        WHERE {where} AND id_lote_entrada IS NULL
        GROUP BY 1 ORDER BY 1""")
    say("demo summary:")
    say(f"  boxes recorded: {recorded}")
    say("  error rows: " + (", ".join(f"{code} {n}" for code, n in errors) if errors else "none"))
    say(f"  labels printed: {len(labels)}" + (f" (last: {labels[-1]})" if labels else ""))


def captured(folder):
    return sorted(glob.glob(os.path.join(folder, "job-*.prn")), key=os.path.getmtime)


def main(argv):
    if "--" not in argv:
        raise SystemExit("demo: the station's command follows --")
    split = argv.index("--")
    parser = argparse.ArgumentParser(prog="run demo", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--line", type=int, help="the demo line (1 Torfresma, 2 Aplipack, "
                                                 "3 reader and scale, 4 PLC); default: pick on the screen")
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
    stop_on_term()

    database = os.environ.get("KORVA_SIM_DATABASE")
    station = os.environ.get("KORVA_COMPUTER_NAME", "ESTACAO01")
    capture_dir = os.environ.get("KORVA_CAPTURE_DIR", "var/etiquetas")
    if not database or not host_command:
        raise SystemExit("demo: run it as ./run demo")
    lines = [options.line] if options.line else demo_lines(database)
    first_row = psql(database, "SELECT coalesce(max(id_producao_automatica), 0)"
                               " FROM korva_pcp.producao_automatica")[0][0]
    before = set(captured(capture_dir))

    common = ["--rate", options.rate, "--count", str(options.count), "--mix", options.mix]
    if options.seed is not None:
        common += ["--seed", str(options.seed)]
    env = dict(os.environ, PYTHONPATH=SIM_DIR)
    data_dir = os.environ.get("KORVA_DATA_DIR", ".")
    claims = Claims(lambda sql: psql(database, sql), data_dir)
    processes = []
    logs = []
    try:
        equipment = [(line, name, args) for line in lines
                     for name, args in line_equipment(database, station, line, claims, data_dir)]
        for moved in claims.moved:
            say(moved)
        for line, name, args in equipment:
            boxes = common if name != "scale" else []
            log_path = os.path.join(data_dir, f"sim-{name}-line{line}.log")
            log = open(log_path, "w", encoding="utf-8")
            logs.append(log)
            say(f"line {line}: sim {name} {' '.join(args)} (log: {log_path})")
            # a session of its own: Ctrl-C reaches the demo, which stops them in order
            processes.append(subprocess.Popen(
                [sys.executable, "-m", "korvasim", name] + args + boxes, env=env,
                stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                start_new_session=True))
            if name in READY:
                wait_ready(processes[-1], log_path, READY[name])
        say(f"labels go to the demo print queue; each lands in {capture_dir}/job-ID.prn"
            " (./run sim label FILE [PNG] shows one)")
        station_args = []
        if options.line:
            station_args += ["--line", str(options.line), "--start"]
        if options.offscreen:
            station_args.append("--offscreen")
        if options.screenshot:
            station_args += ["--screenshot", options.screenshot]
        if options.quit_after:
            station_args += ["--quit-after", options.quit_after]
        station_process = subprocess.Popen(host_command + station_args, start_new_session=True)
        try:
            rc = station_process.wait()
        except KeyboardInterrupt:
            stop([station_process])
            rc = 130
    finally:
        stop(processes)
        for log in logs:
            log.close()
        # the station and the simulators are gone: the places go back to the plant's rows
        claims.release()
    summary(database, first_row, [f for f in captured(capture_dir) if f not in before])
    return rc
