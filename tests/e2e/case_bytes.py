"""The one-line byte cases of a case table, for the scripts that read the
expected bytes back with a disassembler."""
import re


def cases(path):
    """(line number, source, bytes) of the one-line byte cases."""
    out = []
    for n, line in enumerate(open(path), 1):
        line = line.rstrip("\n")
        if not line or line.startswith(("#", "@", "|", ">")) or "=>" not in line:
            continue
        src, want = (s.strip() for s in line.split("=>", 1))
        if not src or not re.fullmatch(r"([0-9a-f]{2} ?)+", want):
            continue
        out.append((n, src, bytes(int(b, 16) for b in want.split())))
    return out
