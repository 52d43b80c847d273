#!/usr/bin/env python3
"""The editor recipe of the README against the kit's real messages.

Usage: editor_recipe.py README KRELASM-8080 KRELLINK-BIN [VIM]
The VS Code problem matcher's pattern and, when vim is given, the vim
errorformat must find file, line, column and severity in an assembler error,
an assembler warning and a linker error.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

readme, asm, link = sys.argv[1:4]
vim = sys.argv[4] if len(sys.argv) > 4 and sys.argv[4] else None
text = open(readme, encoding="utf-8").read()
vim_block = re.search(r"```vim\n(.*?)```", text, re.S).group(1)
json_block = re.search(r"```json\n(.*?)```", text, re.S).group(1)
pattern = json.loads(json_block)["tasks"][0]["problemMatcher"]["pattern"]

work = tempfile.mkdtemp()
def run(*args):
    return subprocess.run(args, cwd=work, capture_output=True, text=True)
def write(name, body):
    with open(os.path.join(work, name), "w") as f:
        f.write(body)

write("my w.s", "nop\ncdl\n  global 5\n")
write("u.s", "nop\nstart: lxi h, nothere\n")
lines = run(asm, "-o", "w.obj", "my w.s").stderr.splitlines()
run(asm, "-o", "u.obj", "u.s")
lines += run(link, "-o", "u.bin", "u.obj").stderr.splitlines()
# file, line, column, severity of each message, as the tools print them.
expected = [("my w.s", 2, 1, "warning"), ("my w.s", 3, 10, "error"), ("u.s", 2, 1, "error")]
assert len(lines) == 3, lines

failed = False
regexp = re.compile(pattern["regexp"])
for line, want in zip(lines, expected):
    m = regexp.match(line)
    got = m and (m.group(pattern["file"]), int(m.group(pattern["line"])), int(m.group(pattern["column"])),
                 m.group(pattern["severity"]))
    if got != want:
        print("VS Code pattern: %r gives %r, not %r" % (line, got, want))
        failed = True

if vim:
    write("messages.txt", "\n".join(lines) + "\n")
    script = vim_block + """
cgetfile messages.txt
for e in getqflist()
  call writefile([printf('%s|%d|%d|%s', bufname(e.bufnr), e.lnum, e.col, e.type)], 'qf.txt', 'a')
endfor
qall!
"""
    write("recipe.vim", script)
    run(vim, "-N", "-u", "NONE", "-i", "NONE", "-es", "-S", "recipe.vim")
    got = open(os.path.join(work, "qf.txt")).read().splitlines() if os.path.exists(os.path.join(work, "qf.txt")) else []
    want = ["%s|%d|%d|%s" % (f, l, c, s[0]) for f, l, c, s in expected]
    if got != want:
        print("vim errorformat gives %r, not %r" % (got, want))
        failed = True

subprocess.run(["rm", "-rf", work])
sys.exit(1 if failed else 0)
