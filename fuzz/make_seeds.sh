#!/usr/bin/env bash
# Writes the seed corpora fuzz/corpus/<target>/ from cases of the unit tests,
# in each target's input layout (see the comment at the top of each target).
# The seeds are committed; run this again after changing a layout.
set -euo pipefail
cd "$(dirname "$0")"

python3 - <<'PY'
import hashlib, os, shutil, struct

NONE = bytes(16)
SJIS = bytes([0x81, 0x9F, 0xE0, 0xFC]) + bytes(12)

def write(target, seeds):
    directory = os.path.join("corpus", target)
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    for seed in seeds:
        name = hashlib.sha1(seed).hexdigest()[:16]
        with open(os.path.join(directory, name), "wb") as f:
            f.write(seed)

def text(b):
    return bytes([len(b)]) + b

# Preset variable: table, then NUL-separated environment entries.
write("fuzz_preset_options", [NONE + b"\0".join(entries) for entries in [
    [b"PATH=/bin", b"quelpcmd=/L"],
    [b"QuelpCmd=", b"QUELPCMD=/L"],
    [b"QUELPCMD", b"QUELPCMDX=/L", b"QUELPCMD=/Q"],
    [b"QUELPCMD= \t /L \t\t/X\t "],
    [b"QUELPCMD=/L /Z /X"],
    [b"QUELPCMD=x /L"],
    [b'QUELPCMD="/L" "" /X'],
    [b'QUELPCMD="/Z x"'],
    [b'QUELPCMD="/L /X'],
    [b'QUELPCMD="/Z\\"q" /X'],
    [b'QUELPCMD=/Z\\"a b"'],
    [b'QUELPCMD="/Z\\\\" x"'],
    [b'QUELPCMD=""""'],
]] + [SJIS + b"QUELPCMD=" + value for value in [
    b'/Z\x81" /X', b"/Z\x81 x", b"/Z\x81", b'"/Z\x81"" /X', b'"/Z\x95\\" /L',
]])

# Option parsing: NUL-separated arguments.
write("fuzz_options", [b"\0".join(args) for args in [
    [b"/Qxyz", b"/Fno", b"/Y-", b"/Lfoo"],
    [b"/L+x"], [b"/L++x", b"/L+++"], [b"/Lx+"],
    [b"/l++", b"/q", b"/x"],
    [b"/-L++", b"/-F", b"/-?"],
    [b"/P", b"/Y"], [b"/Y", b"/-P"],
    [b"/"], [b"/-"], [b"/--Q"], [b"/Z"], [b"-Q"],
    [b"A", b"/Z", b"B"], [b"", b"/?", b"1234"],
]])

# Expressions: flags (1 compile, 2 fold), table, expression, end byte, subject.
FOLD, COMPILE = 2, 1
expression_rows = [
    (b"^CMD\\.EXE$", b"cmd.exe", COMPILE | FOLD, NONE),
    (b"^CMD\\.EXE$", b"cmd.exe", COMPILE, NONE),
    (b"", b"abc", COMPILE | FOLD, NONE),
    (b"^$", b"a", COMPILE | FOLD, NONE),
    (b"aa$", b"aaa", COMPILE | FOLD, NONE),
    (b"ab.$", b"abcabd", COMPILE | FOLD, NONE),
    (b"x.*y", b"axxyzy", COMPILE | FOLD, NONE),
    (b"a*b", b"xaab", COMPILE | FOLD, NONE),
    (b"[a]+b", b"aaxab", COMPILE | FOLD, NONE),
    (b"^.*a.*b$", b"xxaxxbxb", COMPILE | FOLD, NONE),
    (b"[^abc]", b"abc", COMPILE | FOLD, NONE),
    (b"[a-z]+$", b"HELLO", COMPILE | FOLD, NONE),
    (b"[Z-a]", b"[", COMPILE, NONE),
    (b"[^]*$", b"abc", COMPILE | FOLD, NONE),
    (b"[ab-]", b"-", COMPILE | FOLD, NONE),
    (b"a\\", b"a", COMPILE | FOLD, NONE),
    (b".*", b"a.*", FOLD, NONE),
    (b"^a$", b"x^a$", FOLD, NONE),
    (b"^.$", b"\x81\x40", COMPILE | FOLD, SJIS),
    (b"^.*b$", b"\x81\x62", COMPILE | FOLD, SJIS),
    (b"\x81\x41", b"\x81\x61", COMPILE | FOLD, SJIS),
    (b"[\x81\x40-\x81\x7e]", b"\x81\x40x", COMPILE | FOLD, SJIS),
    (b"[^\x81\x40-\x81\x7e]", b"\x81\x40x", COMPILE | FOLD, SJIS),
    (b"^\x81\\*", b"\x81\\\\", COMPILE | FOLD, SJIS),
]
write("fuzz_expression",
      [bytes([flags]) + table + text(e) + b"\0" + s for e, s, flags, table in expression_rows] +
      # The subject end one byte into abc.
      [bytes([COMPILE | FOLD]) + NONE + text(e) + bytes([128 + 1]) + b"abc"
       for e in [b"^ab", b"^a.+", b"^a.*", b"b"]])
# The differential target's UTF-8 mode (flag 4): a pattern and a name for
# module-name matching against fnmatch in C.UTF-8.
UTF8 = 4
UTF8_DIFFERENTIAL = 8
# Flag 8: the differential comparison under UTF-8.
utf8_expression_rows = [(b"^.+\xA9$", "éé".encode(), 0), (b"^.*\xA9.$", "éé".encode(), FOLD),
                        (b".+..", "😀".encode(), 0), (b"[\xC3\xA9-\xC3\xBF]+", b"a\xC3\xA9\xFF", 0)]
utf8_rows = [(b"caf?", "café".encode()), (b"caf??", "café".encode()),
             (b"*??", "€".encode()), (b"?", "😀".encode()), (b"a*b", "aéb".encode()),
             (b"?.?", "é.x".encode()), (b"[?]", "[é]".encode()), (b"a?b", b"a\x80b")]
write("fuzz_matcher_differential",
      [bytes([flags]) + table + text(e) + s for e, s, flags, table in expression_rows] +
      [bytes([COMPILE | FOLD]) + NONE + text(b"^.*a.*a.*b$") + b"aaaaaaaaaaaa"] +
      [bytes([UTF8]) + NONE + text(p) + n for p, n in utf8_rows] +
      [bytes([UTF8_DIFFERENTIAL | COMPILE | fold]) + NONE + text(e) + s
       for e, s, fold in utf8_expression_rows])

# Module-name patterns: flags (1 patternHasExtension), table, pattern, name.
write("fuzz_module_pattern", [bytes([flags]) + table + text(p) + n for p, n, flags, table in [
    (b"CMD", b"CMD.EXE", 0, NONE), (b"cmd", b"CMD.EXE", 0, NONE),
    (b"CMD.EXE", b"CMD.COM", 1, NONE), (b"C*", b"CMD.EXE", 0, NONE),
    (b"?MD", b"CMD.EXE", 0, NONE), (b"A.B", b"AXB", 0, NONE),
    (b"A+B", b"A+B.COM", 0, NONE), (b"C:\\OS2\\CMD", b"C:\\OS2\\CMD.EXE", 0, NONE),
    (b"C:\\OS2\\CMD", b"C:\\OS2\\SUB\\CMD.EXE", 0, NONE),
    (b"C:\\OS?\\*.EXE", b"C:\\OS2\\CMD.EXE", 1, NONE),
    (b"C:\\OS2\\", b"C:\\OS2\\CMD.EXE", 0, NONE),
    (b"\x95\\*", b"\x95\\X.EXE", 0, SJIS),
    (b"D:\\\x83\\\\*", b"D:\\\x83\\\\\x81[.EXE", 0, SJIS),
]])

# Status buffer: mode 0 and raw bytes, or mode 1, a size and records.
def record(kind, threads_at, pid, parent, handle, threads):
    body = struct.pack("<IIHHHH8xHH4x", kind, threads_at, pid & 0xFFFF, parent & 0xFFFF,
                       pid >> 16, parent >> 16, handle, threads)
    return body

def buffer(records):
    out = bytearray(struct.pack("<IIII", 0, 16, 0, 0))
    for pid, parent, handle, threads in records:
        at = len(out)
        out += record(1, at + 32, pid, parent, handle, threads) + bytes(28 * threads)
    out += record(3, len(out) + 32, 0, 0, 0, 0)
    return bytes(out)

def records(rows):
    return b"".join(struct.pack("<II", pid, parent) + bytes([handle, threads])
                    for pid, parent, handle, threads in rows)

table_rows = [(1, 0, 1, 2), (2, 1, 2, 0), (70000, 1, 3, 1), (3, 70000, 0, 0)]
write("fuzz_status_buffer", [
    b"\0" + buffer(table_rows),
    b"\0" + buffer([]),
    b"\0" + buffer(table_rows)[:100],  # cut inside a record
    b"\0" + struct.pack("<IIII", 0, 16, 0, 0) + record(1, 16, 5, 0, 1, 0),  # points at itself
    b"\1" + struct.pack("<H", 65280) + records(table_rows),
    b"\1" + struct.pack("<H", 48 + 32) + records(table_rows),  # overflow after one record
    b"\1" + struct.pack("<H", 47) + records(table_rows),
])

# Fixtures of the simulated system.
write("fuzz_sim_fixture", [f for f in [
    b"process 1 0 C:\\OS2\\PMSHELL.EXE\nprocess 2 1 C:\\OS2\\CMD.EXE\n"
    b"process 3 2 threads=3 D:\\APPS\\EDIT.EXE\n",
    b"# cycle and self-parent\nprocess 5 6 A\nprocess 6 5 B\nprocess 7 7 C\nprocess 9 4 D\n",
    b"codepage 932\ndbcs 81-9F E0-FC\ncwd D:\\%95\\\nprocess 70000 1 kill-rc=5 D:\\%95\\%83%5C.EXE\n",
    b"status-rc 87\nstatus-garbage\nprocess 1 0 X\n",
    b"dbcs-fails\npathinfo-fails\nprocess 4294967295 0 module-fails\n",
    b"codepage 437\r\nprocess 1 0 %6Dodule-fails\r\nprocess 2 1\r\n",
    b"process 1 0 A\nprocess 1 0 B\n",
    b"dbcs 81-9F 81-9F 81-9F 81-9F 81-9F 81-9F 81-9F 81-9F\n",
    b"cwd C:\\" + b"X" * 260 + b"\n",
    b"bogus line\n",
]])

# The host's reading of /proc: flags, a 16-bit link length, the link target,
# then a stat line.
def proc(flags, link, stat):
    return bytes([flags]) + struct.pack("<H", len(link)) + link + stat

write("fuzz_proc_read", [
    proc(0, b"/usr/bin/sleep", b"4242 (sleep) S 1 4242 4242 0 -1 4194560\n"),
    proc(1, b"/usr/sbin/daemon (deleted)", b"7 (x) (y) S 3) R 1 7\n"),
    proc(0, b"/tmp/real (deleted)", b"9 (line\nfeed) S 2\n"),
    proc(0, b"/tmp/x\n    1:\\usr\\lib\\systemd\\systemd", b"1 (\\usr\\sbin\\sshd) S 0\n"),
    proc(2, b"/tmp/e\x1b[2K\x7f", b"3 (\x95\\\x81\\\\) S 1\n"),
    proc(1, b"/" + b"d" * 258 + b" (deleted)", b"5 (kworker/0:1) I 2\n"),
    proc(0, b"/" + b"d" * 259, b"6 () S\n"),
    proc(4, b"/tmp/a\xc2\x9b2J\xc2\x85\xc3\xa9\xc2", b"8 (\xc2\x9b\xc2\x80x\xc2) S 1 " + b"0 " * 17 + b"77\n"),
])
PY
