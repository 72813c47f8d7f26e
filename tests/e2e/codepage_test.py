#!/usr/bin/env python3
"""Manuals in the DOS national code pages: for each page a small manual
written here by Python's codecs from text in the page's script, read back by
--codepage through the export, --find, the screen in tmux and the PDF; the
option's and the variable's values.

Usage: codepage_test.py BINARY
"""
import html
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_test import Tmux  # noqa: E402

BINARY = None
BOX = ["┌──────┐", "│ ╔══╗ │", "└─╚══╝─┘"]
NAMES = {737: "Greek", 775: "Baltic", 850: "Western European", 852: "Central European", 855: "Cyrillic",
         857: "Turkish", 860: "Portuguese", 861: "Icelandic", 863: "Canadian French", 865: "Nordic",
         866: "Cyrillic", 869: "Greek"}

# Per page: the chapter title and two lines of text in its script.
MANUALS = {
    866: ("Первая глава", ["Съешь же ещё этих мягких французских булок", "ПРОВЕРКА связи: приём!"]),
    855: ("Введение", ["Широкая электрификация южных губерний", "даст мощный толчок подъёму хозяйства"]),
    737: ("Εισαγωγή", ["Ξεσκεπάζω την ψυχοφθόρα βδελυγμία", "ΟΔΗΓΙΕΣ χρήσης του προγράμματος"]),
    869: ("Εισαγωγή", ["Γαζίες και μυρτιές δεν θα βρω πια", "ΤΟ ΠΡΟΓΡΑΜΜΑ διαβάζει τις σελίδες"]),
    852: ("Wstęp", ["Zażółć gęślą jaźń", "Příliš žluťoučký kůň úpěl ďábelské ódy"]),
    850: ("Einführung", ["Überprüfung der Größe", "Où est la fenêtre? Ça coûte cher."]),
    857: ("Giriş", ["Pijamalı hasta yağız şoföre çabucak güvendi", "İSTANBUL ılık ISPARTA"]),
    861: ("Inngangur", ["Þjóðin á margar sögur", "Æðarfugl við ströndina"]),
    865: ("Innledning", ["Blåbærsyltetøy på brødskiven", "ÆRLIG ØL ÅPNER"]),
    860: ("Introdução", ["A informação não está disponível", "À NOITE não há lições"]),
    863: ("Présentation", ["Le Québec célèbre sa fête", "Être à l'écoute du maître"]),
    775: ("Įvadas", ["Ąžuolas auga šalia ežero", "Rīga un Jūrmala ļoti skaistas"]),
}

# --find TEXT in a page: the number of the chapter's line found, or None.
# Lines 1 and 2 are the text, 3 to 5 the box.
FINDS = [
    (866, "ЕЩЁ", 1), (866, "проверка", 2), (866, "Приём", 2), (866, "р", 1), (866, "═", 4),
    (855, "ЮЖНЫХ", 1), (855, "подъёму", 2),
    (737, "σ", 1), (737, "Σ", 1), (737, "ς", 1), (737, "ψυχοφθόρα", 1), (737, "ΨΥΧΟΦΘΌΡΑ", 1), (737, "οδηγιεσ", 2), (737, "ΒΔΕΛΥΓΜΊΑ", 1),
    (737, "ω", 1), (737, "Ω", 1), (737, "προγραμματος", None), (737, "ΠΡΟΓΡΆΜΜΑΤΟΣ", 2), (737, "προγράμματοσ", 2),
    (869, "ΜΥΡΤΙΈΣ", 1), (869, "πρόγραμμα", None), (869, "πρoγραμμα", None), (869, "το προγραμμα", 2),
    (869, "σελίδεσ", 2), (869, "ΣΕΛΊΔΕΣ", 2),
    (852, "ZAŻÓŁĆ", 1), (852, "gęślą", 1), (852, "ŽLUŤOUČKÝ", 2), (852, "ďábelské", 2),
    (850, "überprüfung", 1), (850, "GRÖSSE", None), (850, "GRÖßE", 1), (850, "fenêtre", 2), (850, "ÇA", 2),
    (857, "PİJAMALI", 1), (857, "PIJAMALI", None), (857, "istanbul", 2), (857, "Istanbul", None),
    (857, "ILIK", 2), (857, "ilik", None), (857, "isparta", None), (857, "ısparta", 2), (857, "ŞOFÖRE", 1),
    (861, "ÞJÓÐIN", 1), (861, "æðarfugl", 2),
    (865, "BLÅBÆRSYLTETØY", 1), (865, "ærlig øl", 2),
    (860, "INFORMAÇÃO", 1), (860, "lições", 2),
    (863, "QUÉBEC", 1), (863, "être", 2),
    (775, "ĄŽUOLAS", 1), (775, "RĪGA", 2), (775, "ĻOTI", 2),
]


# Longer texts for --check's note: (page, text, the pages a note may name; None
# in it: no note, where 437 too reads the text as letters).
DETECTED = [
    (866, "Программа читает руководства, написанные когда-то для старых компьютеров. Выберите главу "
          "буквой, листайте страницы клавишами и печатайте нужные разделы на принтере. Если текст "
          "выглядит странно, попробуйте другую кодовую страницу. ВНИМАНИЕ: сохраните работу заранее.", {866}),
    (855, "Программа читает руководства, написанные когда-то для старых компьютеров. Выберите главу "
          "буквой, листайте страницы клавишами и печатайте нужные разделы на принтере. Если текст "
          "выглядит странно, попробуйте другую кодовую страницу. Южный ветер принёс тёплый дождь.", {855, 866}),
    (737, "Το πρόγραμμα διαβάζει εγχειρίδια που γράφτηκαν κάποτε για παλιούς υπολογιστές. Διαλέξτε "
          "κεφάλαιο με ένα γράμμα, γυρίστε τις σελίδες με τα πλήκτρα και τυπώστε ό,τι χρειάζεστε. "
          "ΠΡΟΣΟΧΗ: φυλάξτε πρώτα τη δουλειά σας. Ο ήλιος έδυσε πίσω από τα βουνά.", {737}),
    (869, "Το πρόγραμμα διαβάζει εγχειρίδια που γράφτηκαν κάποτε για παλιούς υπολογιστές. Διαλέξτε "
          "κεφάλαιο με ένα γράμμα, γυρίστε τις σελίδες με τα πλήκτρα και τυπώστε ό,τι χρειάζεστε. "
          "ΠΡΟΣΟΧΗ: φυλάξτε πρώτα τη δουλειά σας. Η θάλασσα ήταν ήσυχη όλο το πρωί.", {869}),
    (852, "Program czyta podręczniki napisane kiedyś dla starych komputerów. Wybierz rozdział literą, "
          "przewijaj strony klawiszami i drukuj potrzebne części na drukarce. Jeśli tekst wygląda "
          "dziwnie, spróbuj innej strony kodowej. Żółw źle się czuł, więc ciężko było mu iść.", {852}),
    (852, "Program čte příručky napsané kdysi pro staré počítače. Kapitolu vyberte písmenem, stránky "
          "listujte klávesami a potřebné části tiskněte na tiskárně. Pokud text vypadá divně, zkuste "
          "jinou kódovou stránku. Žluťoučký kůň pěl ďábelské ódy a řeka tekla dál.", {852}),
    (775, "Programa skaito vadovus, kadaise parašytus seniems kompiuteriams. Skyrių pasirinkite raide, "
          "puslapius verskite klavišais, o reikalingas dalis spausdinkite spausdintuvu. Jei tekstas "
          "atrodo keistai, išbandykite kitą kodų puslapį. Ąžuolų šakos siūbavo vėjyje.", {775, 852}),
    (857, "Program eski bilgisayarlar için yazılmış kılavuzları okur. Bölümü bir harfle seçin, sayfaları "
          "tuşlarla çevirin ve gereken kısımları yazıcıya gönderin. Metin tuhaf görünürse başka bir kod "
          "sayfası deneyin. DİKKAT: çalışmanızı önceden kaydedin, ışığı kapatmayı unutmayın.", {857, None}),
    (850, "Das Programm liest Handbücher, die einst für alte Rechner geschrieben wurden. Wählen Sie ein "
          "Kapitel mit seinem Buchstaben, blättern Sie mit den Tasten und drucken Sie, was Sie brauchen. "
          "À BIENTÔT, SAGT DER FRANZÖSISCHE KOLLEGE: ÊTES-VOUS PRÊTS? LA FENÊTRE EST FERMÉE, LE MAÎTRE "
          "EST LÀ, L'ÎLE EST LOIN, LE CÔTÉ EST SÛR.", {850, None}),
    (865, "Programmet leser håndbøker som en gang ble skrevet for gamle datamaskiner. Velg et kapittel med "
          "bokstaven, bla gjennom sidene med tastene og skriv ut det du trenger. Hvis teksten ser rar ut, "
          "prøv en annen tegntabell. Søsteren min kjøpte grønnsaker og fløte på butikken i går.",
     {850, 865, None}),
    (860, "O programa lê manuais escritos há muito tempo para computadores antigos. Escolha um capítulo "
          "pela letra, folheie as páginas com as teclas e imprima o que precisar. Se o texto parecer "
          "estranho, experimente outra página de código. ATENÇÃO: AS LIÇÕES SÃO PÚBLICAS.", {850, 860, None}),
    (861, "Forritið les handbækur sem voru skrifaðar fyrir gamlar tölvur. Veldu kafla með bókstaf, flettu "
          "síðum með lyklum og prentaðu það sem þú þarft. Ef textinn lítur undarlega út skaltu prófa aðra "
          "kóðasíðu. ÞAÐ ER GÓÐ HUGMYND AÐ VISTA VINNUNA ÞÍNA FYRST.", {850, 861, None}),
    (863, "Le programme lit des manuels écrits autrefois pour de vieux ordinateurs. Choisissez un chapitre "
          "par sa lettre, tournez les pages avec les touches et imprimez ce qu'il vous faut. À L'ÉCOLE, "
          "LE MAÎTRE ÉTAIT PRÊT; IL Y A DES CÈDRES PRÈS DE LA FENÊTRE ET UN CÔTÉ SÛR.", {850, 863, None}),
]

# Manuals in code page 437 that get no note: box drawing beside words, accents.
PLAIN_437 = [
    "Café crème, déjà vu, naïve, Señor Müller and Æsop " * 6,
    "╔══════════╤═══════╗\n║ Command  │ Key   ║\n╟──────────┼───────╢\n║ Print    │ P     ║\n"
    "║ Find     │ /     ║\n╚══════════╧═══════╝\n═╡Options╞═ ■ Menu ░Next▒ ±5° ½ µs 10²\n" * 6,
]


# The manual of the README's example.
README_MANUAL = ["Программа показывает главы руководства на экране в восемьдесят столбцов.",
                 "Выберите главу буквой, листайте страницы клавишами PgUp и PgDn.",
                 "Клавиша P печатает главу, клавиша Esc возвращает в меню.",
                 "ПРОВЕРКА связи: приём! Если текст выглядит странно, задайте страницу."]


def readme_example():
    """The commands of the README's code page example, each with the lines it shows."""
    readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
    with open(readme, encoding="utf-8") as f:
        section = f.read().split("## Manuals in other code pages", 1)[1].split("\n## ", 1)[0]
    block = section.split("```\n", 1)[1].split("```", 1)[0]
    commands = []
    for line in block.splitlines():
        if line.startswith("$ "):
            commands.append((line[2:], []))
        else:
            commands[-1][1].append(line)
    return commands


def run(args, env=None, **kwargs):
    environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    environment.pop("TARVIX_MANUAL_CODEPAGE", None)
    environment.update(env or {})
    return subprocess.run([BINARY] + args, capture_output=True, env=environment, **kwargs)


def write_manual(directory, page, title, lines, box=True):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "MANUAL.INF"), "wb") as f:
        f.write(("A.TXT\r\n%s\r\n" % title).encode("cp%d" % page))
    text = "".join(" %s\r\n" % line for line in lines + (BOX if box else []))
    with open(os.path.join(directory, "A.TXT"), "wb") as f:
        f.write(text.encode("cp%d" % page))


class CodePages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tarvix-codepages-")
        for page, (title, lines) in MANUALS.items():
            write_manual(cls.manual(page), page, title, lines)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    @classmethod
    def manual(cls, page):
        return os.path.join(cls.dir, str(page))

    def test_export_text_gives_back_the_text(self):
        for page, (title, lines) in MANUALS.items():
            with self.subTest(page=page):
                result = run(["--codepage", str(page), "--export", "text", self.manual(page)])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode(), "A. %s\n\n%s\n" % (title, "\n".join(lines + BOX)))

    def test_the_variable_loads_the_page_and_the_option_wins(self):
        title, lines = MANUALS[866]
        by_variable = run(["--export", "text", self.manual(866)], env={"TARVIX_MANUAL_CODEPAGE": "866"})
        self.assertIn(lines[0], by_variable.stdout.decode())
        # The option given, the variable is not read, even when it is bad.
        for value in ["437", "999"]:
            by_option = run(["--codepage", "866", "--export", "text", self.manual(866)],
                            env={"TARVIX_MANUAL_CODEPAGE": value})
            self.assertEqual(by_option.returncode, 0, by_option.stderr)
            self.assertIn(lines[0], by_option.stdout.decode())
        # Without either, and with the variable empty, code page 437 as ever.
        for env in [{}, {"TARVIX_MANUAL_CODEPAGE": ""}]:
            plain = run(["--export", "text", self.manual(866)], env=env)
            self.assertEqual(plain.stdout.decode(),
                             open(os.path.join(self.manual(866), "A.TXT"), "rb").read().decode("cp437")
                             .replace("\r\n", "\n").replace("\n ", "\n").lstrip(" ")
                             .join(["A. %s\n\n" % title.encode("cp866").decode("cp437"), ""]))

    def test_export_html_carries_the_text(self):
        for page, (title, lines) in MANUALS.items():
            with self.subTest(page=page):
                result = run(["--codepage", str(page), "--export", "html", self.manual(page)])
                self.assertEqual(result.returncode, 0, result.stderr)
                page_text = result.stdout.decode()
                for line in [title] + lines + BOX:
                    escaped = html.escape(line, quote=False).replace("'", "&#39;").replace('"', "&quot;")
                    self.assertIn(escaped, page_text)

    def test_find_ignores_case_as_each_script_does(self):
        for page, text, line in FINDS:
            with self.subTest(page=page, text=text):
                result = run(["--codepage", str(page), "--find", text, self.manual(page)])
                out = result.stdout.decode()
                if line is None:
                    self.assertEqual((result.returncode, out), (1, ""))
                    continue
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(out.splitlines()[0].split(":")[1], str(line), out)
                shown = (MANUALS[page][1] + BOX)[line - 1]
                self.assertEqual(out.splitlines()[0], "%s/A.TXT:%d: A: %s" % (self.manual(page), line, shown))

    def test_undefined_bytes_are_the_replacement_in_the_exports(self):
        manual = os.path.join(self.dir, "undefined")
        os.makedirs(manual)
        with open(os.path.join(manual, "MANUAL.INF"), "wb") as f:
            f.write(b"A.TXT\r\nA\r\n")
        with open(os.path.join(manual, "A.TXT"), "wb") as f:
            f.write(b" x\x80y\xd5z\r\n")
        for page, text in [(869, "x\ufffdy\u03a9z"), (857, "x\u00c7y\ufffdz"), (437, "x\u00c7y\u2552z")]:
            with self.subTest(page=page):
                exported = run(["--codepage", str(page), "--export", "text", manual]).stdout.decode()
                self.assertEqual(exported, "A. A\n\n%s\n" % text)
                self.assertIn("<div>%s</div>" % text, run(["--codepage", str(page), "--export", "html",
                                                             manual]).stdout.decode())

    def test_a_character_the_page_lacks(self):
        for page, text in [(866, "é"), (737, "Ç"), (850, "п"), (852, "ñ")]:
            with self.subTest(page=page, text=text):
                result = run(["--codepage", str(page), "--find", text, self.manual(page)])
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode(),
                                 "tarvix-manual: TEXT has a character the manual's code page lacks: '%s'\n" % text)

    def test_bad_values(self):
        listed = "give one of 437, 737, 775, 850, 852, 855, 857, 860, 861, 863, 865, 866, 869 or auto"
        try_help = "Try 'tarvix-manual --help' for more information.\n"
        cases = [
            (["--codepage", "999", "--check"], {}, "tarvix-manual: bad code page '999' for '--codepage': " + listed),
            (["--codepage=1252"], {}, "tarvix-manual: bad code page '1252' for '--codepage': " + listed),
            (["--codepage", "", "--export", "text"], {}, "tarvix-manual: bad code page '' for '--codepage': " + listed),
            (["--find", "x"], {"TARVIX_MANUAL_CODEPAGE": "999"},
             "tarvix-manual: TARVIX_MANUAL_CODEPAGE: bad code page '999': " + listed),
            (["--check"], {"TARVIX_MANUAL_CODEPAGE": "cp866"},
             "tarvix-manual: TARVIX_MANUAL_CODEPAGE: bad code page 'cp866': " + listed),
        ]
        for args, env, message in cases:
            with self.subTest(args=args, env=env):
                result = run(args + [self.manual(866)], env=env)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode(), message + "\n" + try_help)
                self.assertEqual(result.stdout, b"")

    def test_every_mode_takes_the_option(self):
        manual = self.manual(866)
        for args in [["--check"], ["--find", "булок"], ["--export", "text"], ["--print", "A", "--pdf", "/dev/null"]]:
            with self.subTest(args=args):
                result = run(["--codepage", "866"] + args + [manual])
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_the_printer_gets_the_manuals_bytes(self):
        out = os.path.join(self.dir, "printer.bin")
        fd = os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        if fd != 4:
            os.dup2(fd, 4)
            os.close(fd)
        try:
            result = run(["--codepage", "866", "--print", "A", self.manual(866)], pass_fds=(4,))
        finally:
            os.close(4)
        self.assertEqual(result.returncode, 0, result.stderr)
        printed = open(out, "rb").read()
        self.assertIn(MANUALS[866][1][0].encode("cp866"), printed)

    def check_note(self, directory):
        result = run(["--check", directory])
        notes = [line for line in result.stdout.decode().splitlines() if "code page" in line]
        self.assertLessEqual(len(notes), 1, notes)
        return notes[0] if notes else None

    def test_check_notes_the_page_a_text_reads_in(self):
        for k, (page, text, named) in enumerate(DETECTED):
            with self.subTest(page=page, text=text[:20]):
                directory = os.path.join(self.dir, "detect-%d" % k)
                words = text.split(" ")
                lines = [" ".join(words[i:i + 9]) for i in range(0, len(words), 9)]
                write_manual(directory, page, "A", lines, box=page not in (850,))
                note = self.check_note(directory)
                if note is None:
                    self.assertIn(None, named)
                    # No note only where 437 shows no box piece inside a word.
                    shown = open(os.path.join(directory, "A.TXT"), "rb").read().decode("cp437")
                    for word in shown.split():
                        if any(c.isalpha() for c in word):
                            self.assertFalse(any("\u2500" <= c <= "\u259f" for c in word[1:-1]), word)
                    continue
                number = int(note.split("code page ")[1].split(" ")[0])
                self.assertIn(number, named, note)
                self.assertEqual(note, "%s/MANUAL.INF: note: text looks like code page %d (%s): try --codepage %d"
                                 % (directory, number, NAMES[number], number))
                # --codepage auto takes that page; the option given, no note.
                auto = run(["--codepage", "auto", "--export", "text", directory])
                self.assertEqual(auto.stdout.decode(), run(["--codepage", str(number), "--export", "text",
                                                            directory]).stdout.decode())
                self.assertNotIn("code page", run(["--codepage", "auto", "--check", directory]).stdout.decode())
                given = run(["--codepage", str(number), "--check", directory]).stdout.decode()
                self.assertNotIn("code page", given)
                if page in (737, 852, 866, 869):
                    self.assertEqual(number, page)

    def test_only_the_first_64_kb_of_a_chapter_are_weighed(self):
        russian = DETECTED[0][1]
        english = ["Plain English text that every code page reads alike, line %d." % i for i in range(1200)]
        self.assertGreater(sum(len(line) + 3 for line in english), 64 * 1024)
        for lines, noted in [(english + [russian], False), (english[:900] + [russian], True)]:
            with self.subTest(lines=len(lines)):
                directory = os.path.join(self.dir, "first-64-kb-%d" % len(lines))
                write_manual(directory, 866, "A", lines, box=False)
                self.assertEqual(self.check_note(directory) is not None, noted)
                auto = run(["--codepage", "auto", "--export", "text", directory]).stdout
                page = "866" if noted else "437"
                self.assertEqual(auto, run(["--codepage", page, "--export", "text", directory]).stdout)

    def test_437_manuals_and_short_texts_get_no_note(self):
        example = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "manual")
        self.assertIsNone(self.check_note(example))
        auto = run(["--codepage", "auto", "--export", "text", example])
        self.assertEqual(auto.stdout, run(["--export", "text", example]).stdout)
        for k, text in enumerate(PLAIN_437):
            with self.subTest(text=text[:20]):
                directory = os.path.join(self.dir, "plain-%d" % k)
                write_manual(directory, 437, "A", text.splitlines(), box=True)
                self.assertIsNone(self.check_note(directory))
        # Under 200 letters: never guessed, though every word is Cyrillic.
        short = "Короткий текст из нескольких русских слов читается плохо но угадывать рано " * 2
        self.assertLess(sum(c.isalpha() for c in short), 200)
        directory = os.path.join(self.dir, "short")
        write_manual(directory, 866, "A", [short], box=True)
        self.assertIsNone(self.check_note(directory))
        longer = os.path.join(self.dir, "longer")
        write_manual(longer, 866, "A", [short, short], box=True)
        self.assertIsNotNone(self.check_note(longer))

    def test_a_chapter_name_on_disk_in_utf8(self):
        manual = os.path.join(self.dir, "utf8-names")
        os.makedirs(manual)
        with open(os.path.join(manual, "MANUAL.INF"), "wb") as f:
            f.write("ÜBER.TXT\r\nÜber\r\n".encode("cp850"))
        with open(os.path.join(manual.encode(), "ÜBER.TXT".encode("utf-8")), "wb") as f:
            f.write(" über alles\r\n".encode("cp850"))
        exported = run(["--codepage", "850", "--export", "text", manual])
        self.assertEqual((exported.returncode, exported.stdout.decode()), (0, "A. Über\n\nüber alles\n"))
        checked = run(["--codepage", "850", "--check", manual]).stdout.decode()
        self.assertIn('%s/MANUAL.INF:1: note: chapter A "ÜBER.TXT" found as "ÜBER.TXT" (the name on disk read as '
                      'UTF-8): the reader opens that file' % manual, checked)
        found = run(["--codepage", "850", "--find", "ÜBER", manual]).stdout.decode()
        self.assertEqual(found, "%s/ÜBER.TXT:1: A: über alles\n" % manual)
        # In 437 the catalogue's byte is no name on disk: names are not decoded.
        plain = run(["--check", manual]).stdout.decode()
        self.assertIn('chapter A "ÜBER.TXT" cannot be opened: missing', plain)

    def test_the_readmes_example(self):
        place = os.path.join(self.dir, "readme")
        write_manual(os.path.join(place, "ru"), 866, "Введение", README_MANUAL, box=False)
        commands = readme_example()
        self.assertEqual(len(commands), 3)
        for command, shown in commands:
            with self.subTest(command=command):
                args = shlex.split(command)
                self.assertEqual(args[0], "tarvix-manual")
                result = run(args[1:], cwd=place)
                self.assertEqual(result.stdout.decode().splitlines(), shown, result.stderr)

    @unittest.skipUnless(shutil.which("pdftotext"), "pdftotext is not installed")
    def test_the_pdf_carries_the_words(self):
        for page in [866, 737, 852]:
            with self.subTest(page=page):
                pdf = os.path.join(self.dir, "%d.pdf" % page)
                result = run(["--codepage", str(page), "--print", "all", "--pdf", pdf, self.manual(page)])
                self.assertEqual(result.returncode, 0, result.stderr)
                text = subprocess.run(["pdftotext", "-f", "1", "-l", "1", pdf, "-"], capture_output=True,
                                      check=True).stdout.decode()
                for line in MANUALS[page][1]:
                    for word in line.split():
                        self.assertIn(word, text)

    @unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
    def test_the_search_prompt_takes_the_pages_letters(self):
        # р is 866's byte 224, ω 737's: both through the prompt's own key.
        for page, typed, found in [(866, "рус", None), (866, "БУЛОК", 1), (866, "приём", 2), (737, "ψυχοφθόρα", 1),
                                   (737, "ΟΔΗΓΊΕΣ", None), (737, "ρω", None), (737, "κεπάζω", 1)]:
            with self.subTest(page=page, typed=typed):
                lines = MANUALS[page][1]
                command = "%s --codepage %d --open A %s" % (BINARY, page, self.manual(page))
                tmux = Tmux(self.dir, command=command)
                try:
                    tmux.wait_for_text(lines[0])
                    tmux.keys("/")
                    tmux.wait_for_text("Find:")
                    tmux.type(typed)
                    tmux.wait_for_text("Find: " + typed)
                    # A character the page lacks is said on the prompt's row, and not typed.
                    tmux.type("\u00e9")
                    screen = tmux.wait_for_text("not in code page %d" % page)
                    self.assertIn("Find: %s " % typed, screen)
                    tmux.keys("Enter")
                    if found != 2:
                        # Only the top line, or no line: from the top, then.
                        tmux.wait_for_text("Search from the top?")
                        tmux.keys("y")
                    if found is None:
                        tmux.wait_for_text("Not found: " + typed)
                    else:
                        screen = tmux.wait_for(lambda s: "Find:" not in s and "Search from" not in s and
                                               s.split("\n")[2].strip() == lines[found - 1], what="line on top")
                        self.assertNotIn("Not found", screen)
                finally:
                    tmux.tmux("kill-server")

    @unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
    def test_outside_utf8_letters_are_look_alikes_and_boxes_stay_boxes(self):
        command = "env LC_ALL=C %s --codepage 866 --open A %s" % (BINARY, self.manual(866))
        tmux = Tmux(self.dir, command=command)
        try:
            screen = tmux.wait_for_text("PROVERKA")
            rows = screen.split("\n")
            self.assertEqual(rows[3].rstrip(), "    PROVERKA svazi: priem!")
            self.assertEqual(rows[2].rstrip(), "    S'es' ze ese etih magkih francuzskih bulok")
            # The terminal's line-drawing set, which tmux shows as its letters:
            # double lines as the single-line pieces.
            self.assertEqual([row.rstrip() for row in rows[4:7]], ["    lqqqqqqk", "    x lqqk x", "    mqmqqjqj"])
        finally:
            tmux.tmux("kill-server")

    @unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
    def test_the_screen_shows_the_pages_glyphs(self):
        for page, (title, lines) in MANUALS.items():
            with self.subTest(page=page):
                command = "%s --codepage %d --open A %s" % (BINARY, page, self.manual(page))
                tmux = Tmux(self.dir, command=command)
                try:
                    screen = tmux.wait_for_text(lines[0])
                    rows = screen.split("\n")
                    for k, line in enumerate(lines + BOX):
                        self.assertEqual(rows[2 + k].rstrip(), "    " + line)
                    self.assertIn(title, rows[0])
                finally:
                    tmux.tmux("kill-server")


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
