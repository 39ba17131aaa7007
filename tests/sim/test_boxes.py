"""The simulators' box source: the mix, the boxes' texts, the weights of each kind, the code
file of another plant, and fresh pre-labels made in a real copy of the demo plant."""
import os
import random
import subprocess
import tempfile
import threading
import time
import unittest
import uuid

from korvasim import boxes
from korvasim.boxes import Box, BoxSource, CodeFileLabels, Mix, MixError, Pattern, parse_mix


class MixTest(unittest.TestCase):
    def test_named_and_written_mixes_give_their_weights(self):
        cases = [
            ("good", {"good": 1}),
            ("realistic", boxes.MIXES["realistic"]),
            ("good=3,under=1", {"good": 3, "under": 1}),
            (" repeat=2 , sample=0,good=1", {"repeat": 2, "sample": 0, "good": 1}),
        ]
        for text, weights in cases:
            with self.subTest(text=text):
                self.assertEqual(parse_mix(text), weights)

    def test_a_mix_that_cannot_be_dealt_is_refused(self):
        for text in ("bad=1", "good=x", "good=-1", "good=1,good=2", "good=0", "",
                     "good=1,,under=1"):
            with self.subTest(text=text):
                with self.assertRaises(MixError):
                    parse_mix(text)

    def test_every_round_deals_each_kind_as_often_as_its_weight(self):
        for weights in ({"good": 3, "under": 1, "over": 2}, boxes.MIXES["realistic"]):
            mix = Mix(weights, random.Random(11))
            size = sum(weights.values())
            for _ in range(3):
                dealt = [mix.next_kind(can_repeat=True) for _ in range(size)]
                self.assertEqual({k: dealt.count(k) for k in set(dealt)},
                                 {k: w for k, w in weights.items() if w})

    def test_a_repeat_waits_for_a_box_to_repeat(self):
        mix = Mix({"repeat": 1, "under": 1}, random.Random(1))
        self.assertEqual([mix.next_kind(can_repeat=False) for _ in range(2)], ["under", "good"])
        self.assertEqual(Mix({"repeat": 1}, random.Random(1)).next_kind(can_repeat=False), "good")


class BoxTextTest(unittest.TestCase):
    box = Box(kind="good", product="1002", pre_label=1200000045, alpha="Z00000J", pieces=6,
              grams=23237)

    def test_the_reader_code_has_25_characters(self):
        self.assertEqual(self.box.code(), "000001002" "1200000045" "R1006%")
        self.assertEqual(len(self.box.code()), 25)

    def test_the_reading_is_the_code_and_the_grams(self):
        self.assertEqual(self.box.reading(), "0000010021200000045R1006%23237g")

    def test_the_aplipack_message_has_its_fields_at_their_places(self):
        message = self.box.aplipack_message()
        self.assertEqual(message[2:9], "Z00000J")     # positions 3-9
        self.assertEqual(message[10:16], "001002")    # 11-16
        self.assertEqual(message[16:19], "006")       # 17-19, after "R1"
        self.assertEqual(message[20:25], "23.24")     # 21-25, kilograms


class WeightTest(unittest.TestCase):
    def test_each_kind_weighs_inside_or_clearly_outside_the_limits(self):
        patterns = [
            Pattern("1001", 1, "A", 1, net_min=15, net_max=25, tare=0.8),
            Pattern("2002", 1, "A", 1, net_min=19.75, net_max=20.5, tare=0.6),
            Pattern("9", 1, "A", 1, net_min=0.5, net_max=1.5, tare=0),
        ]
        rng = random.Random(3)
        for p in patterns:
            for _ in range(20):
                with self.subTest(pattern=p):
                    net = {k: boxes.weigh(k, p, rng) / 1000 - p.tare for k in ("good", "under", "over")}
                    self.assertTrue(p.net_min < net["good"] < p.net_max)
                    self.assertLess(net["under"], p.net_min)
                    self.assertGreater(net["under"], 0)
                    self.assertGreater(net["over"], p.net_max + 0.5)


def code_file(text):
    f = tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False, encoding="utf-8")
    f.write(text)
    f.close()
    return f.name


class CodeFileTest(unittest.TestCase):
    def test_each_pre_label_is_sent_once_and_then_the_source_ends(self):
        path = code_file("# product pre-label alpha pieces kg\n"
                         "1001 1000000101 A100101 3 21.5\n\n1002 1000000102\n")
        self.addCleanup(os.remove, path)
        source = BoxSource(CodeFileLabels(path), Mix({"good": 1}, random.Random(1)),
                           random.Random(1))
        sent = list(source)
        self.assertEqual([(b.product, b.pre_label, b.alpha, b.pieces) for b in sent],
                         [("1001", 1000000101, "A100101", 3), ("1002", 1000000102, "", 1)])
        self.assertAlmostEqual(sent[0].grams / 1000, 21.5, delta=21.5 * 0.25)

    def test_a_bad_line_is_named_with_its_number(self):
        for text in ("1001\n", "1001 0\n", "x1 1000000101\n", "1001 1000000101 - 0\n",
                     "1001 1000000101 - 1 0\n", "1001 12345678901\n", "# nothing\n"):
            path = code_file(text)
            self.addCleanup(os.remove, path)
            with self.subTest(text=text):
                with self.assertRaisesRegex(ValueError, os.path.basename(path)):
                    CodeFileLabels(path)

    def test_repeats_and_unknown_pre_labels(self):
        path = code_file("".join(f"1001 {1000000100 + n}\n" for n in range(1, 30)))
        self.addCleanup(os.remove, path)
        source = BoxSource(CodeFileLabels(path),
                           Mix({"good": 2, "repeat": 1, "unknown": 1}, random.Random(5)),
                           random.Random(5), count=24)
        sent = list(source)
        self.assertEqual(len(sent), 24)
        listed = {1000000100 + n for n in range(1, 30)}
        for before, box in zip([None] + sent, sent):
            if box.kind == "repeat":
                # of a good box sent before, never the text just sent (a controller would
                # ignore it)
                earlier = sent[:sent.index(box)]
                self.assertIn(box.pre_label, {b.pre_label for b in earlier if b.kind == "good"})
                self.assertNotEqual(box.reading(), before.reading())
            elif box.kind == "unknown":
                self.assertNotIn(box.pre_label, listed)
            else:
                self.assertIn(box.pre_label, listed)


@unittest.skipUnless(os.environ.get("KORVA_TEST_PGHOST"), "needs the test cluster (./run test)")
class DatabaseLabelsTest(unittest.TestCase):
    """Fresh pre-labels in a copy of the demo plant, made as the cluster's superuser."""

    @classmethod
    def setUpClass(cls):
        env = os.environ
        cls.name = "sim_" + uuid.uuid4().hex[:12]
        cls.base = (f"host={env['KORVA_TEST_PGHOST']} port={env['KORVA_TEST_PGPORT']} "
                    f"user={env['KORVA_TEST_PGSUPERUSER']}")
        cls.psql("postgres", f"CREATE DATABASE {cls.name} TEMPLATE korva_demo_template")
        cls.conninfo = f"{cls.base} dbname={cls.name}"

    @classmethod
    def tearDownClass(cls):
        cls.psql("postgres", f"DROP DATABASE IF EXISTS {cls.name} WITH (FORCE)")

    @classmethod
    def psql(cls, database, sql):
        out = subprocess.run(["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d",
                              f"{cls.base} dbname={database}", "-c", sql],
                             capture_output=True, text=True, check=True)
        return out.stdout.strip()

    def test_a_fresh_pre_label_belongs_to_the_line_and_was_never_weighed(self):
        labels = boxes.DatabaseLabels(self.conninfo, 2)
        made = [labels.pattern(made=True) for _ in range(4)]
        for p in made:
            row = self.psql(self.name, "SELECT id_linha_producao || ' ' || id_alfa || ' ' || amostra"
                                       " || ' ' || coalesce(peso_liquido::text, '-')"
                                       " FROM korva_pcp.pre_etiqueta"
                                       f" WHERE id_pre_etiqueta = {p.pre_label}")
            self.assertEqual(row, f"2 {p.alpha} N -")
            self.assertEqual(len(p.alpha), 7)   # what an Aplipack message carries
            self.assertLess(p.net_min, p.net_max)
        # the line's two products in turn
        self.assertEqual(len({p.product for p in made}), 2)

    def test_a_sample_is_marked_and_an_unknown_pre_label_is_not_made(self):
        labels = boxes.DatabaseLabels(self.conninfo, 1)
        sample = labels.pattern(made=True, sample=True)
        unknown = labels.pattern(made=False)
        self.assertEqual(self.psql(self.name, "SELECT amostra || (data_coleta_amostra IS NULL)"
                                              " FROM korva_pcp.pre_etiqueta"
                                              f" WHERE id_pre_etiqueta = {sample.pre_label}"),
                         "Strue")
        self.assertEqual(self.psql(self.name, "SELECT count(*) FROM korva_pcp.pre_etiqueta"
                                              f" WHERE id_pre_etiqueta = {unknown.pre_label}"
                                              f" OR id_alfa = '{unknown.alpha}'"), "0")

    def test_pre_labels_in_a_row_follow_the_last_of_their_range_and_were_never_weighed(self):
        # the benchmarks' and the soak's: their range of 99 million from a base of their own
        base = 7000000000
        made = [self.psql(self.name, f"SELECT korva_sim.novas_pre_etiquetas({base}, 2, 4, {n})")
                for n in (3, 2)]
        self.assertEqual(made, [str(base + 1), str(base + 4)])
        rows = self.psql(self.name, "SELECT string_agg(concat_ws(' ', id_pre_etiqueta, id_alfa,"
                                    " id_linha_producao, sequencial_produto, amostra,"
                                    " coalesce(peso_liquido::text, '-')), ','"
                                    " ORDER BY id_pre_etiqueta)"
                                    " FROM korva_pcp.pre_etiqueta"
                                    f" WHERE id_pre_etiqueta BETWEEN {base} AND {base + 99000000}")
        self.assertEqual(rows.split(","),
                         [f"{base + n} B{base + n} 2 4 N -" for n in range(1, 6)])

    def test_a_database_away_for_a_while_is_waited_for_and_the_line_goes_on(self):
        # as a restart looks to the simulator: its sessions cut, new ones refused, then served
        reports = []
        made = []
        labels = boxes.DatabaseLabels(self.conninfo, 1, report=reports.append, retry_seconds=0.1)
        worker = threading.Thread(target=lambda: made.append(labels.pattern(made=True)))
        self.psql("postgres", f"ALTER DATABASE {self.name} ALLOW_CONNECTIONS false")
        try:
            self.psql("postgres", "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                                  f" WHERE datname = '{self.name}'")
            worker.start()
            deadline = time.monotonic() + 60
            while not reports and worker.is_alive() and time.monotonic() < deadline:
                time.sleep(0.05)
        finally:
            self.psql("postgres", f"ALTER DATABASE {self.name} ALLOW_CONNECTIONS true")
        worker.join(60)
        self.assertFalse(worker.is_alive())
        self.assertEqual(len(made), 1, reports)
        self.assertRegex(reports[0], r"^the database is away \(.*not currently accepting")
        self.assertEqual(reports[-1], "the database is back")
        self.assertEqual(self.psql(self.name, "SELECT id_linha_producao FROM korva_pcp.pre_etiqueta"
                                              f" WHERE id_pre_etiqueta = {made[0].pre_label}"), "1")

    def test_a_line_without_open_orders_gives_the_database_message(self):
        with self.assertRaisesRegex(RuntimeError, "no open order item"):
            boxes.DatabaseLabels(self.conninfo, 99).pattern(made=True)


if __name__ == "__main__":
    unittest.main()
