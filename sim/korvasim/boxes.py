"""The box source every simulator draws from, and the mix of kinds of box it deals.

A box is what the line delivers for one carton: its product code, pre-label, piece count and
gross weight. Against the demo (or any private) database the source makes fresh pre-labels
of the line as the upstream boxing station would (korva_sim.nova_pre_etiqueta, db/demo);
against another plant, --codes FILE names the pre-labels to send.
"""
import argparse
import os
import random
import secrets
import subprocess
import time
from dataclasses import dataclass, replace

# What a box can be, and what the station makes of it.
KINDS = (
    "good",     # recorded, labelled, answered 200
    "under",    # net weight below the order's minimum (or the standard weight's range)
    "over",     # net weight above the maximum
    "unknown",  # a pre-label no boxing station made
    "repeat",   # a pre-label already recorded, sent again
    "sample",   # a pre-label selected as a sample and not collected
)

# A realistic line: mostly good boxes, now and then each fault.
MIXES = {
    "realistic": {"good": 15, "under": 1, "over": 1, "unknown": 1, "repeat": 1, "sample": 1},
    "good": {"good": 1},
}


class MixError(ValueError):
    pass


def parse_mix(text):
    """A mix by name (realistic, good) or as KIND=WEIGHT,... (weights are whole numbers)."""
    if text in MIXES:
        return dict(MIXES[text])
    weights = {}
    for part in text.split(","):
        kind, sep, weight = part.strip().partition("=")
        if kind not in KINDS:
            raise MixError(f"unknown kind of box {kind!r} (kinds: {', '.join(KINDS)}; "
                           f"mixes: {', '.join(MIXES)})")
        if not sep or not weight.isdigit():
            raise MixError(f"{kind} needs a whole weight: {kind}=N")
        if kind in weights:
            raise MixError(f"{kind} is given twice")
        weights[kind] = int(weight)
    if sum(weights.values()) == 0:
        raise MixError("a mix needs a kind with a weight above 0")
    return weights


class Mix:
    """Deals kinds of box in rounds: each round holds every kind as often as its weight, in
    a shuffled order, so even a short run shows every kind asked for. A repeat needs a box
    recorded before it: until there is one, the next kind of the round comes first (or a
    good box, when the round holds nothing else)."""

    def __init__(self, weights, rng):
        self._weights = weights
        self._rng = rng
        self._round = []

    def next_kind(self, can_repeat):
        if not self._round:
            self._round = [k for k in KINDS for _ in range(self._weights.get(k, 0))]
            self._rng.shuffle(self._round)
        for i, kind in enumerate(self._round):
            if kind != "repeat" or can_repeat:
                return self._round.pop(i)
        return "good"


@dataclass(frozen=True)
class Box:
    kind: str
    product: str       # the product's code, digits
    pre_label: int     # pre-label id (10 digits in a reading)
    alpha: str         # the pre-label's alphanumeric id (7 characters for an Aplipack)
    pieces: int
    grams: int         # gross weight

    def code(self):
        """The barcode reader's 25 characters: product, pre-label, "R10", pieces, "%"."""
        return f"{int(self.product):09d}{self.pre_label:010d}R10{self.pieces:02d}%"

    def reading(self):
        """The reading string a Torfresma controller or a PLC sends: the code and the grams."""
        return f"{self.code()}{self.grams}g"

    def aplipack_message(self):
        """An Aplipack message: positions 3-9 the pre-label's alphanumeric id, 11-16 the
        product, 17-19 copied after "R1", 21-25 the kilograms with a "."."""
        kg = f"{self.grams / 1000:5.2f}"[:5]
        return f"01{self.alpha[:7]:<7} {int(self.product):06d}0{self.pieces:02d} {kg}"


@dataclass(frozen=True)
class Pattern:
    """A fresh pre-label and what the station accepts for its box."""
    product: str
    pre_label: int
    alpha: str
    pieces: int
    net_min: float     # kg
    net_max: float     # kg
    tare: float        # kg


def weigh(kind, pattern, rng):
    """Gross grams of a box of this kind: good boxes well inside the net limits, faulty ones
    clearly outside (a tenth of the limit, at least a kilogram)."""
    span = pattern.net_max - pattern.net_min
    if kind == "under":
        net = pattern.net_min - max(1.0, pattern.net_min * 0.1)
    elif kind == "over":
        net = pattern.net_max + max(1.0, pattern.net_max * 0.1)
    else:
        net = pattern.net_min + span * rng.uniform(0.3, 0.7)
    return max(1, round((net + pattern.tare) * 1000))


# psql's status when it could not connect or lost its connection (its manual, "Exit Status")
PSQL_CONNECTION_LOST = 2


class DatabaseLabels:
    """Fresh pre-labels of a line in a database the cluster's superuser reaches (psql). A
    database that is away (restarted, not accepting connections) is waited for: the line goes
    on with its next box once it is back. `report(text)` says so."""

    def __init__(self, conninfo, line, report=print, retry_seconds=1.0):
        self._conninfo = conninfo
        self._line = int(line)
        self._report = report
        self._retry_seconds = retry_seconds

    def pattern(self, made, sample=False):
        sql = ("SELECT id_pre_etiqueta, id_alfa, codigo_produto, pecas, peso_minimo, "
               "peso_maximo, tara FROM korva_sim.nova_pre_etiqueta("
               f"{self._line}, {'true' if made else 'false'}, {'true' if sample else 'false'})")
        waited = False
        while True:
            out = subprocess.run(["psql", "-X", "-q", "-A", "-t", "-F", "|", "-v",
                                  "ON_ERROR_STOP=1", "-d", self._conninfo, "-c", sql],
                                 capture_output=True, text=True, check=False)
            if out.returncode != PSQL_CONNECTION_LOST:
                break
            # a pre-label made just before the connection went is left unused: harmless
            if not waited:
                reason = (out.stderr.strip().splitlines() or ["no reason given"])[-1]
                self._report(f"the database is away ({reason}); trying again every "
                             f"{self._retry_seconds:g} s")
                waited = True
            time.sleep(self._retry_seconds)
        if waited:
            self._report("the database is back")
        if out.returncode != 0:
            raise RuntimeError(f"the box source failed: {out.stderr.strip()}")
        f = out.stdout.strip().split("|")
        return Pattern(product=f[2], pre_label=int(f[0]), alpha=f[1], pieces=int(f[3]),
                       net_min=float(f[4]), net_max=float(f[5]), tare=float(f[6]))


class CodeFileLabels:
    """Pre-labels of another plant, one a line: PRODUCT PRE_LABEL [ALPHA [PIECES [KG]]]
    (ALPHA "-" when the line has none; KG the box's usual gross weight, default 20). Each
    is sent once; a plant's samples cannot be made from here, so a sample is a good box."""

    def __init__(self, path):
        self._patterns = []
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                fields = line.split("#", 1)[0].split()
                if not fields:
                    continue
                try:
                    self._patterns.append(self._parse(fields))
                except (ValueError, IndexError) as e:
                    raise ValueError(f"{path}:{number}: {e}") from None
        if not self._patterns:
            raise ValueError(f"{path}: no pre-labels")
        self._patterns.reverse()

    @staticmethod
    def _parse(fields):
        if len(fields) < 2 or len(fields) > 5:
            raise ValueError("PRODUCT PRE_LABEL [ALPHA [PIECES [KG]]] expected")
        product, pre_label = fields[0], fields[1]
        if not product.isdigit() or len(product) > 9:
            raise ValueError(f"a product code has 1 to 9 digits: {product!r}")
        if not pre_label.isdigit() or len(pre_label) > 10 or int(pre_label) == 0:
            raise ValueError(f"a pre-label id has 1 to 10 digits, not all 0: {pre_label!r}")
        alpha = fields[2] if len(fields) > 2 and fields[2] != "-" else ""
        pieces = int(fields[3]) if len(fields) > 3 else 1
        if not 1 <= pieces <= 99:
            raise ValueError(f"pieces from 1 to 99: {pieces}")
        kg = float(fields[4]) if len(fields) > 4 else 20.0
        if not 0 < kg < 100:
            raise ValueError(f"a box weighs more than 0 and less than 100 kg: {kg}")
        # the plant's limits are not known here: "under" is half the usual weight, "over"
        # 1.6 times it
        return Pattern(product=product, pre_label=int(pre_label), alpha=alpha, pieces=pieces,
                       net_min=kg * 0.6, net_max=kg * 1.4, tare=0.0)

    def pattern(self, made, sample=False):
        if not made:
            last = self._patterns[-1] if self._patterns else None
            if last is None:
                raise StopIteration
            return replace(last, pre_label=9900000000 + secrets.randbelow(99999999),
                           alpha="X" + secrets.token_hex(3).upper())
        if not self._patterns:
            raise StopIteration
        return self._patterns.pop()


class BoxSource:
    """Deals boxes: the mix says which kind comes next, the labels where its pre-label comes
    from. Iterating ends when the count is reached or a code file is used up."""

    def __init__(self, labels, mix, rng, count=0):
        self._labels = labels
        self._mix = mix
        self._rng = rng
        self._count = count
        self._dealt = 0
        self._recorded = []   # good boxes, for repeats
        self._last = None

    def __iter__(self):
        return self

    def __next__(self):
        if self._count and self._dealt >= self._count:
            raise StopIteration
        kind = self._mix.next_kind(can_repeat=bool(self._repeatable()))
        if kind == "repeat":
            box = self._repeat()
        else:
            pattern = self._labels.pattern(made=kind != "unknown", sample=kind == "sample")
            box = Box(kind=kind, product=pattern.product, pre_label=pattern.pre_label,
                      alpha=pattern.alpha, pieces=pattern.pieces,
                      grams=weigh(kind, pattern, self._rng))
            if kind == "good":
                self._recorded.append(box)
        self._dealt += 1
        self._last = box
        return box

    def _repeatable(self):
        # A controller ignores a text equal to the one before (edge-triggered): the repeat is
        # of an earlier box than the last one sent, and weighs a little differently.
        return [b for b in self._recorded if b != self._last]

    def _repeat(self):
        box = self._rng.choice(self._repeatable())
        return replace(box, kind="repeat", grams=box.grams + self._rng.choice((-20, -10, 10, 20)))


# --- options every simulator shares ----------------------------------------------------------

def add_options(parser, boxes=True):
    """--rate and --count for every simulator; with boxes, where the boxes come from."""
    parser.add_argument("--rate", type=parse_rate, default=(1.0, 2.0), metavar="SECONDS",
                        help="seconds between boxes: a number or a range A-B (default 1-2)")
    parser.add_argument("--count", type=int, default=0, metavar="N",
                        help="boxes in all (default 0: no end)")
    if not boxes:
        return
    parser.add_argument("--mix", type=parse_mix_option, default="realistic",
                        help="realistic (default), good (good boxes only), or "
                             "KIND=WEIGHT,... of " + ", ".join(KINDS))
    parser.add_argument("--seed", type=int, help="the mix's random seed (default: random)")
    parser.add_argument("--line", type=int, help="the production line whose pre-labels to make")
    parser.add_argument("--database", metavar="CONNINFO", default=os.environ.get("KORVA_SIM_DATABASE"),
                        help="libpq connection (cluster superuser) to make pre-labels in; "
                             "./run sim gives the private database's")
    parser.add_argument("--codes", metavar="FILE",
                        help="pre-labels of another plant instead: PRODUCT PRE_LABEL "
                             "[ALPHA [PIECES [KG]]] a line")


def parse_rate(text):
    low, sep, high = text.partition("-")
    try:
        a = float(low)
        b = float(high) if sep else a
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number of seconds or a range: {text!r}") from None
    if a < 0 or b < a:
        raise argparse.ArgumentTypeError(f"a rate is 0 or more, a range low-high: {text!r}")
    return (a, b)


def parse_mix_option(text):
    try:
        return parse_mix(text)
    except MixError as e:
        raise argparse.ArgumentTypeError(str(e)) from None


def source_from(options):
    """The box source the options name, or SystemExit with what is missing."""
    rng = random.Random(options.seed)
    mix = options.mix if isinstance(options.mix, dict) else parse_mix(options.mix)
    if options.codes:
        try:
            labels = CodeFileLabels(options.codes)
        except (OSError, ValueError) as e:
            raise SystemExit(f"sim: {e}") from None
    elif options.database and options.line:
        labels = DatabaseLabels(options.database, options.line,
                                report=lambda text: print(text, flush=True))
    else:
        raise SystemExit("sim: boxes come from --codes FILE, or from --line ID of --database "
                         "(./run sim gives the private database)")
    return BoxSource(labels, Mix(mix, rng), rng, options.count)


def pause(rate, rng=random):
    low, high = rate
    return low if low == high else rng.uniform(low, high)


class Tally:
    """Counts of what a simulator sent and heard, printed when it ends."""

    def __init__(self):
        self.kinds = {}
        self.answers = {}

    def sent(self, box, what):
        """Counts the box and says what was sent, one line a box: "box N KIND PRE_LABEL WHAT"."""
        self.kinds[box.kind] = self.kinds.get(box.kind, 0) + 1
        print(f"box {sum(self.kinds.values())} {box.kind} {box.pre_label} {what}", flush=True)

    def answered(self, what):
        self.answers[what] = self.answers.get(what, 0) + 1

    def summary(self):
        n = sum(self.kinds.values())
        text = f"boxes sent: {n}"
        if self.kinds:
            text += " (" + ", ".join(f"{k} {self.kinds[k]}" for k in KINDS if k in self.kinds) + ")"
        if self.answers:
            text += "; answers: " + ", ".join(f"{k} {v}" for k, v in sorted(self.answers.items()))
        return text
