#!/usr/bin/env python3
"""The user guide stays true to the module: it explains every line the module logs, and lists
every effect code the module registers.
usage: user_guide_test.py SOURCE_DIR"""
import pathlib
import re
import sys

source = pathlib.Path(sys.argv[1])
guide = (source / "docs" / "user-guide.md").read_text(encoding="utf-8")
problems = []

# Every format given to console_log by the module, as the guide writes it: the placeholders as
# "…", the escapes undone, without the final line feed.
formats = []
for folder in ("startup", "client", "host", "effects", "common"):
    for path in sorted((source / folder).glob("*.cpp")):
        text = path.read_text(encoding="utf-8")
        for literal in re.findall(r'console_log\(\s*"((?:[^"\\]|\\.)*)"', text):
            formats.append((path.name, literal))
if len(formats) < 10:
    problems.append(f"found only {len(formats)} log formats: has the logging moved?")
for name, literal in formats:
    line = literal.replace('\\"', '"').replace("\\n", "\n").rstrip("\n")
    line = re.sub(r"%[six]", "…", line)
    if f"`{line}`" not in guide:
        problems.append(f"{name}: the guide does not explain `{line}`")

catalogue = (source / "startup" / "catalogue.cpp").read_text(encoding="utf-8")
codes = re.findall(r'\{"([a-z_]+)",', catalogue)
if len(codes) != 25:
    problems.append(f"the catalogue holds {len(codes)} codes, not 25")
for number, code in enumerate(codes, 1):
    if not re.search(rf"^\| {number} \| `{code}` \|", guide, re.MULTILINE):
        problems.append(f"the guide does not list effect {number}, `{code}`")

for problem in problems:
    print(problem)
print(f"user guide: {len(formats)} log lines and {len(codes)} effects checked")
sys.exit(1 if problems else 0)
