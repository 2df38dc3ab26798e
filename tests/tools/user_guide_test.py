#!/usr/bin/env python3
"""The user guide stays true to the module: its table of log lines holds exactly the lines the
module's sources can print, its effect table exactly the codes the module registers (with
their numbers, from the tests' list, and when each shows, from the catalogue), and what it tells a streamer to look for (the greetings, the edition titles, the
tick's text, the port, the connect bound) stands so in the sources.
usage: user_guide_test.py SOURCE_DIR"""
import pathlib
import re
import sys

source = pathlib.Path(sys.argv[1])
guide = (source / "docs" / "user-guide.md").read_text(encoding="utf-8")
flat_guide = " ".join(guide.split())  # a claim may wrap anywhere in the guide's text
problems = []


def read(name):
    return (source / name).read_text(encoding="utf-8")


def section(title):
    """The guide's section under a "## " heading, up to the next one."""
    start = guide.find(f"\n## {title}\n")
    if start < 0:
        problems.append(f"the guide has no section `## {title}`")
        return ""
    end = guide.find("\n## ", start + 1)
    return guide[start: end if end >= 0 else len(guide)]


def unescape(literal):
    return literal.replace('\\"', '"').replace("\\n", "\n").replace("\\\\", "\\")


# --- log lines: every format given to console_log in the module, as the guide writes it (the
# placeholders as "…", without the final line feed), against the first column of the guide's table.
PLACEHOLDER = re.compile(r"%[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|z|j|t)?[diouxXsc]")
printed = {}
for folder in ("common", "platform", "hook", "client", "host", "effects", "startup"):
    for path in sorted((source / folder).glob("*.cpp")):
        text = path.read_text(encoding="utf-8")
        for literals in re.findall(r'console_log\(\s*((?:"(?:[^"\\]|\\.)*"\s*)+)', text):
            literal = "".join(unescape(part) for part in re.findall(r'"((?:[^"\\]|\\.)*)"', literals))
            line = PLACEHOLDER.sub("…", literal).rstrip("\n")
            printed.setdefault(line, f"{folder}/{path.name}")
if len(printed) < 10:
    problems.append(f"found only {len(printed)} log formats: has the logging moved?")

log_table = section("What the log lines mean")
explained = re.findall(r"^\| `([^`]+)` \|", log_table, re.MULTILINE)
for line, where in sorted(printed.items()):
    if line not in explained:
        problems.append(f"{where}: the guide's log table does not explain `{line}`")
for line in explained:
    if line not in printed:
        problems.append(f"the guide's log table explains `{line}`, which the module never prints")
if len(explained) != len(set(explained)):
    problems.append("the guide's log table explains a line twice")

# --- effects: the codes in registration order, as the tests' one written-out list has them (the
# catalogue's own test holds the catalogue to it), against every "| N | `code` |" row.
listed_codes = read("tests/support/effect_codes.h")
codes = re.findall(r'"([a-z_0-9]+)"', listed_codes[listed_codes.index("effect_codes{"):])
if not codes:
    problems.append("found no codes in tests/support/effect_codes.h: has the list moved?")
rows = [(int(n), code) for n, code in re.findall(r"^\| (\d+) \| `([a-z_0-9]+)` \|", guide, re.MULTILINE)]
registered = list(enumerate(codes, 1))
for number, code in registered:
    if (number, code) not in rows:
        problems.append(f"the guide's effect tables do not list effect {number}, `{code}`")
for number, code in rows:
    if (number, code) not in registered:
        problems.append(f"the guide lists effect {number} as `{code}`, which the module does not register so")
if len(rows) != len(set(rows)):
    problems.append("the guide lists an effect twice")

# --- when each effect shows: the table's "shows" column against the kind of the code's row in the
# catalogue (startup/catalogue.h).
SHOWS = {"immediate": "at once", "turn_start": "next turn start", "shot_start": "next shot",
         "peg_hit": "next peg hit"}
kinds = dict(re.findall(r'row\("([a-z_0-9]+)",\s*([a-z_]+),', read("startup/catalogue.h")))
if len(kinds) != len(codes):
    problems.append(f"read {len(kinds)} catalogue rows for {len(codes)} listed codes: has the catalogue moved?")
shown = dict(re.findall(r"^\| \d+ \| `([a-z_0-9]+)` \| ([a-z ]+) \|", guide, re.MULTILINE))
for code, kind in kinds.items():
    if shown.get(code) != SHOWS.get(kind):
        problems.append(f"the guide says `{code}` shows {shown.get(code)!r}; its catalogue kind is {kind}")

# --- the greetings the module puts in place of the game's: the guide names them all, and no other.
setup = read("host/setup.cpp")
greetings_source = re.search(r"greetings = \{(.*?)\};", setup, re.DOTALL)
greetings = re.findall(r'"((?:[^"\\]|\\.)*)"', greetings_source.group(1)) if greetings_source else []
if len(greetings) != 4:
    problems.append(f"host/setup.cpp holds {len(greetings)} greetings, not 4")
bullet = re.search(r"- \*\*The greeting\.\*\*(.*?)(?:\n- \*\*|\n\n)", guide, re.DOTALL)
named = re.findall(r'"([^"]+)"', " ".join(bullet.group(1).split())) if bullet else []
if sorted(named) != sorted(unescape(g) for g in greetings):
    problems.append(f"the guide's greetings {named} are not the module's {greetings}")

# --- the editions: each title text with its address, in the guide's table and in the sources.
addresses = read("host/game_addresses.h")
titles = set(re.findall(r'(0x[0-9a-fA-F]+), "(Zonkel[^"]*)"', addresses))
titles = {(address.lower(), title) for address, title in titles}
listed = {(address.lower(), title) for title, address in
          re.findall(r"^\| Zonkel [A-Za-z]+ \| `(Zonkel[^`]*)`[^|]*\| (0x[0-9a-fA-F]+) \|", guide, re.MULTILINE)}
if titles != listed or len(titles) != 2:
    problems.append(f"the guide's edition titles {sorted(listed)} are not the module's {sorted(titles)}")

# --- single facts the guide states, wherever it states them, each with where the module fixes it.
facts = [
    (r"Balls Next Board: (\w+)", "N", "host/tick.cpp", r'"Balls Next Board: %i"'),
    (r"127\.0\.0\.1:(\d+)", "43384", "client/vxpp.h", r'service_host = "127\.0\.0\.1";[\s\S]*service_port = 43384;'),
    (r"answered within (\d+) seconds", "10", "platform/tcp_socket.h", r"default_connect_bound_ms = 10000;"),
    (r"\(x (\d+, y \d+) in the game's coordinates", "120, y 30", "host/tick.cpp",
     r"balls_next_board_text\(\), 120\.0f, 30\.0f,"),
]
for claim, expected, name, pattern in facts:
    said = re.findall(claim, flat_guide)
    if not said:
        problems.append(f"the guide no longer says /{claim}/")
    for value in said:
        if value != expected:
            problems.append(f"the guide says {value} where it means {expected}: /{claim}/")
    if not re.search(pattern, read(name)):
        problems.append(f"{name} no longer matches what the guide says: {expected} in /{claim}/")

for problem in problems:
    print(problem)
print(f"user guide: {len(printed)} log lines, {len(codes)} effects, {len(greetings)} greetings, "
      f"{len(titles)} editions and {len(facts)} facts checked")
sys.exit(1 if problems else 0)
