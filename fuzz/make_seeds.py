#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/: a few real streams and
files of each kind, in the framing each target reads (its leading bytes choose a mode)."""
import os
import struct
import sys

top = os.path.dirname(os.path.abspath(__file__))
corpus = os.path.join(top, "corpus")


def put(target, name, data):
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("latin-1"))


# Emulation: mode byte (emulation 0..3, 0x04 wrap, 0x08 monochrome, 0x10 capture, 0x20 printer,
# 0x80 ANSI with 0x01 UTF-8), starting row and column, then the line's bytes.
vt100_session = (
    "\x1b[2J\x1b[H\x1b[1;7m QUORIN BBS \x1b[m\r\n"
    "\x1b[3;1HLogin: guest\r\n\x1b[5;10r\x1b[10;1Hscroll\nregion\n\x1bM\x1bD\x1bE"
    "\x1b7\x1b[20;30Hsaved\x1b8\x1b[K\x1b[1K\x1b[2K\x1b[0J\x1b[1J"
    "\x1b[6n\x1b[5n\x1b[c\x1bZ\x1b[?1h\x1b=\x1bOp\x1bOn\x1b>\x1b[?1l\x1b[r"
    "\x1b[10;10H\x1b[3Aa\x1b[2Bb\x1b[5Cc\x1b[4Dd\x1b[200C\x1b[99B\x1b[1;80He"
    "\x1b(B\x1b)0\x1b#8\x1b[1q\x1b[x\tTab\bBack\x07\x0c\r\n"
)
vttest = (
    "\x1b[1;1Htop\x1b[24;1Hbottom\x1b[5;10r\x1b[10;1Hten\nbelow\n\nagain"
    "\x1b[2;2H\x1b[99A1\x1b[99D2\x1b[99B3\x1b[1;1H\x1b[99C4"
    "\x1b[5;10Ha\x1b[1;1Hb\x1b[24;79Hc\x1b[12;40Hd\x1b[1;80He"
    "\x1b[1;7mB\x1b[0;4mC\x1b[5mD\x1b[m E\x1b[24;1Hlast\n\rnew\nnewer"
    "\x1b[?2l\x1bY\x25\x30\x1bA\x1bB\x1bC\x1bD\x1bH\x1bJ\x1bK\x1bZ\x1b=\x1b?p\x1b>\x1b<"
)
vt52 = "\x1bH\x1bJ\x1bY\x25\x30X\x1bY\x1f\x1fY\x1bA\x1bB\x1bC\x1bD\x1bK\x1bZ\x1b=\x1b?p\x1b?n\x1b>\x1b<\x1b[6n"
plain = "CONNECT 2400\r\nWelcome\r\n" + "".join(chr(c) for c in range(1, 256)) + "\r\n" + "x" * 200
put("emulation", "vt100-session", bytes([0x02 | 0x04 | 0x10, 0, 0]) + vt100_session.encode("latin-1"))
put("emulation", "vttest", bytes([0x02 | 0x04, 5, 5]) + vttest.encode("latin-1"))
put("emulation", "vt52", bytes([0x03 | 0x10, 0, 0]) + vt52.encode("latin-1"))
put("emulation", "ascii", bytes([0x00 | 0x04 | 0x10 | 0x20, 23, 70]) + plain.encode("latin-1"))
put("emulation", "ctrl", bytes([0x01 | 0x10, 0, 0]) + plain.encode("latin-1"))
put("emulation", "vt100-mono-wrap", bytes([0x02 | 0x04 | 0x08, 23, 79]) + (vt100_session + "y" * 300).encode("latin-1"))
ansi_session = (
    "\x1b[2J\x1b[1;37;44m QUORIN \x1b[0m\x1b[38;5;208mx\x1b[48;2;10;200;30my\x1b[38:2::1:2:3mz\x1b[m"
    "\x1b[5;20r\x1b[?6h\x1b[3;4H\x1b[6n\x1b[?6l\x1b[L\x1b[2M\x1b[3@\x1b[2P\x1b[4X\x1b[4hins\x1b[4l"
    "\x1b7\x1b[10;10H\x1b8\x1b[s\x1b[u\x1b#8\x1b[3g\x1bH\x1b[g\t\x1b[2Z\x1bM\x1bD\x1bE\x1b[r"
    "\x1b(0lqkxmj\x1b(B\x1b)0\x0eaq\x0f\x1b[c\x1bZ\x1b[5n\x1b[?25l\x1b[?25h\x1b[?2004h\x1b[?1049h"
    "\x1b[?1049l\x1b[?5h\x1b[?5l\x1b]0;title\x07\x1bP$q\x1b\\\x1b[?7l" + "w" * 90 + "\x1b[?7h" + "v" * 85 +
    "\x1b[3;5r\x1b[1;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99m\x1b[99S\x1b[99T\x1b[-\x1bc"
)
utf8_text = "caf\u00e9 \u250c\u2500\u2510 \u2588\u2591 \u4e2d\u6587 \U0001F600 e\u0301 \u201cq\u201d\r\n"
put("emulation", "ansi-session", bytes([0x80 | 0x04, 0, 0]) + ansi_session.encode("latin-1"))
put("emulation", "ansi-utf8", bytes([0x80 | 0x01 | 0x04, 10, 70]) + (ansi_session.encode("latin-1") +
    (utf8_text * 8).encode() + b"\xe2\x94 \xc0\xaf \xed\xa0\x80 \x80\xbf \xf4\x90\x80\x80 \xf0\x9f\x98"))
put("emulation", "ansi-cp437-art", bytes([0x80 | 0x04, 0, 0]) + bytes(range(1, 256)) * 3)
put("emulation", "capture-ring", bytes([0x00 | 0x10, 0, 0]) + ("line of capture text\r\n" * 600).encode())

# Key decoder: terminal (0 xterm, 1 vt100, 2 linux, 3 screen, 4 xterm-kitty), then the bytes.
keys = [
    (0, "abc ABC 123 !@#\r\x7f\x08\t\x1b"),
    (0, "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1bOP\x1bOQ\x1b[15~\x1b[24~"),
    (0, "\x1b[1;5A\x1b[1;3D\x1b[1;2P\x1b[15;5~\x1b[24;5~\x1b[24;2~\x1bOp\x1bOq\x1bOM\x1bOk\x1bOm"),
    (0, "\x1bx\x1bA\x1b1\x1b-\x1b=\x1b\x1b\x1b["),
    (0, "\x1b[27;5;109~\x1b[27;2;13~\x1b[13;5u\x1b[27u\x1b[127;5u\x1b[97;3u"),
    (0, "caf\xc3\xa9 \xc3\xa7 \xe2\x96\x88 \xf0\x9f\x98\x80"),
    (1, "\x1bOA\x1bOB\x1bOP\x1bOS\x1bOp\x1bOy\x1bOn"),
    (2, "\x1b[[A\x1b[[E\x1b[1~\x1b[4~"),
    (3, "\x1b[A\x1bOA\x1b[1~"),
]
for i, (term, text) in enumerate(keys):
    put("key_decoder", "keys-%d" % i, bytes([term]) + text.encode("latin-1"))

# AT commands: the bit-rate index, then what the program types in command mode.
at_sessions = [
    "AT\rATZ\rATE0V0Q0\rATE1V1\rATI\rATI1\rAT&V\rATS7=45\rATS7?\rATS0=2S12=50\rA/",
    "ATX4DTbbs.example.org:2323\rATH0\rATDT5551234\rATDP 555,1234W;\rATD[::1]:23\rATDtelnet.example.org\r",
    "ATE0S7=77&W&F\rATZ\rATS32=1\rATS7=256\rATX5\rAT&D4\rAT&Q\rATJ\rATJ\x08S7=9\rATM0L1B0&K3T P\r",
    "ATS3=13S4=10S5=8\rATS3=65\rATEA" + "AT" + "X" * 300 + "\rATO\rATA\rATH\r+++",
]
for i, text in enumerate(at_sessions):
    put("at_command", "session-%d" % i, bytes([i * 5 % 11]) + text.encode("latin-1"))

# Dial strings.
for i, text in enumerate(["T555-1234", "Tbbs.example.org:23", "W,Ptelnet.org", "[::1]:2323", "127.0.0.1:0",
                          "pine.org;", " 555 (123) 4567 ", "host:65536", "[fe80::1", "t"]):
    put("dial", "dial-%d" % i, text)

# Telnet: the role (0 caller, 1 answerer), then the host's bytes in pieces of the size the next
# byte gives.
IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254


def pieces(stream, size=16):
    out = bytearray()
    for at in range(0, len(stream), size):
        chunk = stream[at:at + size]
        out.append(len(chunk) - 1)
        out += chunk
    return bytes(out)


server_hello = bytes([IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 24, IAC, DO, 31, IAC, WILL, 0, IAC, DO, 0])
ttype = bytes([IAC, SB, 24, 1, IAC, SE])
data = b"login: \r\0\r\n" + bytes([IAC, IAC]) + b"binary" + bytes([IAC, 241, IAC, 246, IAC, 249])
put("telnet", "server-negotiation", bytes([0]) + pieces(server_hello + ttype + data))
put("telnet", "client-negotiation",
    bytes([1]) + pieces(bytes([IAC, DO, 1, IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 24, IAC, WILL, 31,
                               IAC, SB, 31, 0, 80, 0, 24, IAC, SE, IAC, DONT, 0, IAC, WONT, 0]) + b"hello\r\n"))
put("telnet", "caller-commands",
    bytes([1]) + pieces(b"ab" + bytes([IAC, IAC, IAC, 247, IAC, 246, IAC, 244, IAC, 241]) + b"cd\r\0", 5))
put("telnet", "refusals", bytes([0]) + pieces(bytes([IAC, WONT, 0, IAC, DONT, 3, IAC, WILL, 200, IAC, SB, 200]), 3))

# Phone books.
put("phonebook", "book", "# test book\n555-1234 127.0.0.1:2323 raw\n(555) 999 bbs.example.org\n"
    "1 [::1]:23 telnet\n\t2\thost.example.org:8023\t# comment\r\n\n")
put("phonebook", "bad-line", "555-1234 bbs.example.org\n5x5 host\n")
put("phonebook", "bad-kind", "1 host modem\n")

# QUORIN.CNF: the built-in record's layout, with values in range and out of it.


def settings(values):
    return struct.pack("<21H", *values)


good = [5, 4, 3, 0, 0, 2, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 2, 31, 4, 61, 1]
bad = [99, 9, 7, 5, 9, 8, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 40, 0, 40, 0, 9]


def config(values, colours=bytes([15, 0, 7, 0, 7, 7, 0, 0, 7])):
    record = struct.pack("<HB", 310, 3) + colours + settings(values)
    record += b"ogin:".ljust(21, b"\0") + b"\x07\x1b".ljust(80, b"\0")
    for k in range(10):
        record += ("ALT-%d^M" % k).encode().ljust(33, b"\0")
    record += b"\0\0" + b"ATZ^M~~~ATS0=0^M".ljust(41, b"\0") + struct.pack("<H", 1) + b"C:\\DOWN\\".ljust(41, b"\0")
    assert len(record) == 571
    return record


put("config_file", "config", config(good))
put("config_file", "config-out-of-range", config(bad, bytes([16, 255, 7, 0, 7, 7, 0, 0, 99])))
put("config_file", "config-short", config(good)[:100])
put("config_file", "config-unterminated", config(good)[:54] + b"P" * (571 - 54))

# QUORIN.SEC: the 32-byte header, then 114-byte users in pages of ten.


def sec_user(name, uid, password, level=b"2", valid=b"Y", missed=0):
    return (name.ljust(26, b"\0") + uid.ljust(9, b"\0") + password.ljust(9, b"\0") + level.ljust(2, b"\0") +
            b"N\0" + b"".ljust(37, b"\0") + struct.pack("<IH", 3600, 4) + b"01/05/86\0" + b"09:07:03\0" +
            struct.pack("<H", missed) + valid.ljust(2, b"\0") + b"\0")


def sec_file(users, count=None, version=310):
    header = b"ADMIN".ljust(9, b"\0") + b"09:07:03\0" + b"01/05/86\0" + struct.pack("<HHB", len(users) if count is None else count, version, 0)
    body = b"".join(users)
    body += b"\0" * (114 * (-(len(users)) % 10))
    assert len(header) == 32
    return header + body


sec_users = [sec_user(b"ADMIN", b"ADMIN", b"SECRET"), sec_user(b"JOHN SMITH", b"JOHN", b"PW", b"1"),
             sec_user(b"LOCKED", b"LOCK", b"PW", b"0", b"N", 9)]
put("security_file", "three-users", sec_file(sec_users))
put("security_file", "version-311", sec_file(sec_users, version=311))
put("security_file", "count-beyond-file", sec_file(sec_users, count=65535))
put("security_file", "short", sec_file(sec_users)[:31])
put("security_file", "no-nul", sec_file([b"A" * 114]))
put("security_file", "level-7", sec_file([sec_user(b"X", b"X", b"X", b"7", b"y")]))


# NAME.DIR and NAME.LGN: the .DIR's length in two bytes, the .DIR, the .LGN.


def entry(name, number, values, photo=0, logon=0):
    return name.ljust(21, b"\0") + number.ljust(37, b"\0") + settings(values) + struct.pack("<HH", photo, logon)


def logon(last_row, rows):
    remote = b"".join(r.ljust(8, b"\0") for r, _ in rows).ljust(80, b"\0")
    local = b"".join(l.ljust(26, b"\0") for _, l in rows).ljust(260, b"\0")
    return struct.pack("<h", last_row) + remote + local


entries = [entry(b"BBS", b"bbs.example.org:2323", good[:4] + [4] + good[5:], 0, 0xFFFF),
           entry(b"HOME", b"555-1234", good, 0xFFFF, 0)] + [entry(b"", b"", good)] * 18
directory = b"".join(entries)
logons = logon(1, [(b"ogin:", b"guest^M"), (b"word:", b"secret^M")]) + logon(-1, []) * 19
put("directory", "directory", struct.pack("<H", len(directory)) + directory + logons)
bad_entries = [entry(b"X" * 21, b"9" * 37, bad, 0x1234, 1)] * 20
put("directory", "directory-out-of-range",
    struct.pack("<H", len(bad_entries) * 104) + b"".join(bad_entries) + logon(12, [(b"X" * 8, b"Y" * 26)] * 10) * 20)
put("directory", "directory-short", struct.pack("<H", 150) + directory[:150] + logons[:100])

# QUOHELP.HLP: the first byte picks the keys (odd: ESC at the page its half names), then the file.
with open(os.path.join(top, "..", "data", "QUOHELP.HLP"), "rb") as f:
    shipped = f.read()
put("help", "shipped-help", bytes([0]) + shipped[:4000])
put("help", "shipped-help-esc", bytes([3]) + shipped[:4000])
small = "  40  3MAIN       0 DIAL      30 X   99999\n" + "Main topic\nline two\n#\npage two\n%\nDial\n!\n"
put("help", "small-help", bytes([0]) + small.encode())
put("help", "bad-index", bytes([1]) + b"  10 12TOOLONGNAME 5 A -3\n")

# Driver protocol: the first byte odd for raw bytes, even for frames (a type byte, a length byte,
# the payload); the target ends framed input with a Flush.


def frame(kind, payload=b""):
    return struct.pack("<BH", kind, len(payload)) + payload


hello = struct.pack("<HI", 1, 1)
session = (frame(1, hello) + frame(3, bytes([6, 8, 0])) + frame(3, bytes([7, 4, 0])) + frame(4, bytes([0x17, 0, 0]))
           + frame(4, bytes([0x12, 1, 0])) + frame(3, bytes([0x11, 1, 0])) + frame(2, b"ATZ\rATI\r")
           + frame(6, b"given back") + frame(5, struct.pack("<I", 7)) + frame(7))
put("driver_protocol", "raw-session", b"\x01" + session)
put("driver_protocol", "raw-bad-length", b"\x01" + frame(1, hello) + b"\x02\xff\xff")


def framed(items):
    out = bytearray([0])
    for kind, payload in items:
        out += bytes([kind - 1, len(payload)]) + payload
    return bytes(out)


put("driver_protocol", "frames-session",
    framed([(1, hello), (3, bytes([6, 8, 0])), (4, bytes([0x17, 0, 0])), (4, bytes([0x05, 1, 0])),
            (2, b"AT\rATE0V0\r"), (4, bytes([0x12, 2, 0])), (4, bytes([0x12, 3, 0])), (4, bytes([0x14, 65, 0])),
            (4, bytes([0x16, 0, 0])), (3, bytes([0x40, 1, 0])), (7, b"")]))
put("driver_protocol", "frames-before-hello", framed([(2, b"data"), (4, bytes([0x17, 0, 0])), (1, hello), (1, hello)]))
put("driver_protocol", "unload", framed([(1, hello), (8, b"")]))
# A printer-only client (GATEKEEP): it prints, and whatever else it asks is answered but not done.
printer_hello = struct.pack("<HII", 3, 1, 65536) + b"\x01"
put("driver_protocol", "frames-printer-only",
    framed([(1, printer_hello), (4, bytes([0x16, 0, 0])), (4, bytes([0x14, 71, 0])), (4, bytes([0x05, 0, 0])),
            (2, b"ATZ\r"), (3, bytes([0x11, 0, 0])), (6, b"back"), (4, bytes([0x40, 0, 0])), (7, b"")]))

# A program that takes the pty line's descriptor, sends and changes settings while it holds it,
# gives it back, takes it again and holds the pushes.
line_hello = struct.pack("<HII", 3, 1, 65536)
put("driver_protocol", "frames-take-line",
    framed([(1, line_hello), (4, bytes([0x05, 0, 0])), (4, bytes([0x42, 0, 0])), (2, b"held"), (3, bytes([6, 10, 0])),
            (3, bytes([0x09, 0, 0])), (4, bytes([0x43, 0, 0])), (2, b"back"), (4, bytes([0x42, 0, 0])),
            (4, bytes([0x12, 2, 0])), (6, b"unread"), (4, bytes([0x42, 0, 0])), (4, bytes([0x12, 3, 0])),
            (4, bytes([0x40, 0, 0])), (7, b"")]))

# The transfer receivers: leading mode bytes, then the far end's bytes as timed chunks: a delay
# (after the chunk before, in steps of 4 ticks), a length less one, up to 256 bytes.
SOH, EOT, ACK, NAK, SYN, CAN, SUB = 0x01, 0x04, 0x06, 0x15, 0x16, 0x18, 0x1A


def timed(*parts):
    out = bytearray()
    for delay, stream in parts:
        for at in range(0, max(len(stream), 1), 256):
            chunk = stream[at:at + 256]
            out += bytes([delay if at == 0 else 0, len(chunk) - 1]) + chunk
    return bytes(out)


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = (crc << 1 ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
    return crc


def xblock(number, payload, crc=False, start=SOH):
    payload = payload.ljust(128, bytes([SUB]))
    check = struct.pack(">H", crc16(payload)) if crc else bytes([sum(payload) & 0xFF])
    return bytes([start, number & 0xFF, 255 - (number & 0xFF)]) + payload + check


def telink_header(length, name, time=0x6000, date=0x5A21):
    data = struct.pack("<IHH", length, time, date) + name.ljust(16, b"\0") + b"\x02QUORIN\0"
    return xblock(0, data.ljust(128, b"\0"), start=SYN)


text = bytes(range(256))
# Mode byte (1 CRC, 2 ESC, 4 carrier drop), the ESC time and the drop time (16 ticks a step).
put("xmodem_receive", "checksum-two-blocks",
    bytes([0, 0, 0]) + timed((12, xblock(1, text[:128])), (1, xblock(2, text[128:])), (1, bytes([EOT]))))
put("xmodem_receive", "crc-two-blocks",
    bytes([1, 0, 0]) + timed((12, xblock(1, text[:128], True)), (1, xblock(2, text[128:], True)), (1, bytes([EOT]))))
put("xmodem_receive", "telink-header",
    bytes([0, 0, 0]) + timed((12, telink_header(300, b"REPORT.TXT")), (1, xblock(1, text[:128])),
                             (1, xblock(2, text[128:])), (1, xblock(3, text[:44])), (1, bytes([EOT]))))
put("xmodem_receive", "eot-at-once", bytes([0, 0, 0]) + timed((12, bytes([EOT]))))
bad_sum = bytearray(xblock(1, text[:128]))
bad_sum[-1] ^= 0xFF
put("xmodem_receive", "retries-and-repeats",
    bytes([0, 0, 0]) + timed((60, bytes(bad_sum)), (15, xblock(1, text[:128])), (1, xblock(1, text[:128])),
                             (80, xblock(2, text[:100])[:70]), (30, xblock(3, text)), (20, bytes([CAN])),
                             (1, xblock(2, text[:100])), (1, bytes([EOT]))))
put("xmodem_receive", "sender-cancels", bytes([1, 0, 0]) + timed((12, xblock(1, text[:128], True)), (1, bytes([CAN, CAN]))))
put("xmodem_receive", "escape-typed", bytes([2, 5, 0]) + timed((12, xblock(1, text[:128])), (40, xblock(2, text[:128]))))
put("xmodem_receive", "carrier-drops", bytes([5, 0, 9]) + timed((12, xblock(1, text[:128], True)), (60, xblock(2, text, True))))
put("xmodem_receive", "silent-sender", bytes([1, 0, 0]))

# RA: mode byte (1 CR shown as CR/LF, 2 input filter, 4 ESC, 8 carrier drop, 16 the N word, 32 a
# caller's session), the ESC and drop times (16 ticks a step), then the far end's bytes.
put("ascii_receive", "lines-crlf", bytes([1, 0, 0]) + timed((2, b"first line\r\nsecond\rthird\n"), (10, b"more\r\n")))
put("ascii_receive", "nul-high-and-filter", bytes([2, 0, 0]) + timed((2, bytes([0, 0x80, 0x41, 0x07, 0x7F, 0xFF, 0x23, 0x0D]))))
put("ascii_receive", "sub-ends", bytes([0, 0, 0]) + timed((2, b"text\x1aafter"), (5, b"later")))
put("ascii_receive", "escape-typed", bytes([4, 3, 0]) + timed((2, b"abc"), (200, b"def")))
put("ascii_receive", "carrier-drops", bytes([8, 0, 4]) + timed((2, b"abc"), (100, b"never")))
put("ascii_receive", "quiet-caller", bytes([16 | 32 | 1, 0, 0]) + timed((2, bytes(range(256)))))
put("ascii_receive", "silence", bytes([0, 0, 0]))

# MODEM7 names: mode byte (1 the batch command, 2 CRC, 4 TELINK, 8 a command file runs, 16 ESC,
# 32 carrier drop, 64 yes to erasing), the ESC and drop times, then the sender's bytes: ACK, the
# 11 characters one at a time, SUB, and ACK for the checksum the receiver sent.


def modem7(name83):
    base, _, ext = name83.partition(".")
    return (base.ljust(8) + ext.ljust(3)).encode("latin-1")


def name_exchange(name83, delay=12):
    return [(delay, bytes([ACK]))] + [(1, bytes([c])) for c in modem7(name83)] + [(1, bytes([SUB])), (1, bytes([ACK]))]


def batch_file(name83, blocks, crc=False, header=None):
    parts = name_exchange(name83)
    if header is not None:
        parts.append((10, telink_header(header, name83.encode())))
    parts += [(10 if n == 1 and header is None else 1, xblock(n, b)) if not crc else (10, xblock(n, b, True))
              for n, b in enumerate(blocks, 1)]
    return parts + [(1, bytes([EOT]))]


assert sum(modem7("REPORT.TXT")) + SUB & 0xFF == 0x36
put("modem7_name", "name-report-txt", bytes([0, 0, 0]) + timed(*name_exchange("REPORT.TXT", 8)))
put("modem7_name", "name-eot-first", bytes([0, 0, 0]) + timed((8, bytes([ACK, EOT]))))
put("modem7_name", "name-device", bytes([0, 0, 0]) + timed(*name_exchange("CON.TXT", 8)))
put("modem7_name", "name-path", bytes([0, 0, 0]) + timed((8, bytes([ACK])), (1, b"..\\..\\ETC/P"), (1, bytes([SUB, ACK]))))
put("modem7_name", "batch-report-txt",
    bytes([1, 0, 0]) + timed(*batch_file("REPORT.TXT", [text[:128], text[128:]]), (10, bytes([EOT]))))
put("modem7_name", "batch-crc-two-files",
    bytes([3, 0, 0]) + timed(*batch_file("ONE.BIN", [text[:128]], crc=True), *batch_file("TWO", [text[128:]], crc=True),
                             (10, bytes([EOT]))))
put("modem7_name", "batch-telink",
    bytes([5, 0, 0]) + timed(*batch_file("REPORT.TXT", [text[:128], text[128:], text[:44]], header=300), (10, bytes([EOT]))))
put("modem7_name", "batch-existing-renamed",
    bytes([9, 0, 0]) + timed(*batch_file("A.TXT", [text[:128]]), *batch_file("KEEP-T~1.TXT", [text[:128]]),
                             (10, bytes([EOT]))))
put("modem7_name", "batch-existing-asked", bytes([1, 0, 0]) + timed(*batch_file("A.TXT", [text[:128]])))
put("modem7_name", "batch-bad-name", bytes([1, 0, 0]) + timed(*batch_file("NUL", [text[:128]])))
put("modem7_name", "batch-eot-at-once", bytes([1, 0, 0]) + timed((7, bytes([EOT]))))
put("modem7_name", "batch-existing-erased", bytes([0x41, 0, 0]) + timed(*batch_file("A.TXT", [text[:128]]), (10, bytes([EOT]))))
put("modem7_name", "batch-escape", bytes([17, 6, 0]) + timed(*name_exchange("REPORT.TXT", 20)))
put("modem7_name", "batch-carrier-drops", bytes([33, 0, 3]) + timed(*batch_file("REPORT.TXT", [text[:128]])))
# Command files: EXEC's reader (pieces, tokens, labels) reads the file as it is.
callhost = (
    "; log on\r\nDIAL \"127.0.0.1:2323\"\n#IFNOT (WAIT \"login:\" 5 20) #GOTO FAIL\nPRINT \"bob\"\n"
    "#IF (WAIT \"$\" 5 30) #GOTO ON\n:FAIL\nHANGUP\n#END\n:ON\nOPEN MOTD.TXT D\n#DO SUB\n"
    "#REPEAT (WAIT \"OK\" 1 1) 3\n#ELSE (BELL) #GOTO FAIL\n#CHAIN NEXT.CMD\n:SUB\nPRINT \"cat motd\";\n#END\n"
)
put("command_file", "callhost", callhost)
put("command_file", "long-lines", ";" * 200 + "\n" + ":" + "L" * 100 + "\n(" + "X " * 60 + "\n\t:TAB\tLABEL\n")
put("command_file", "many-labels", "".join(":L%d\nPRINT \"%d\";\n#END\n" % (i, i) for i in range(100)))
put("command_file", "binary", bytes(range(256)) + b"\x00:A\r\n:A\n#GOTO A")
# Remote login: mode byte (0x01 direct connection, 0x02 carrier drops), when it drops, then the
# caller's typing in timed chunks.
put("remote_login", "login-help-bye", bytes([0, 0]) + timed((12, b"ann\r"), (8, b"secret\r"), (20, b"help\r"), (40, b"bye\r")))
put("remote_login", "three-misses", bytes([0, 0]) + timed((12, b"ann\r"), (4, b"x\r"), (8, b"ann\r"), (4, b"y\r"), (8, b"bob\r"), (4, b"z\r")))
put("remote_login", "junk", bytes([0, 0]) + timed((12, bytes(range(256)))))
put("remote_login", "direct-long-line", bytes([1, 0]) + timed((12, b"ann\rsecret\r"), (20, b"x" * 600 + b"\r"), (20, b"files\rbye\r")))
put("remote_login", "carrier-drops", bytes([2, 3]) + timed((12, b"ann\r")))
put("remote_login", "silent", bytes([0, 0]))

# A caller's system command, split for running without the interpreter.
put("program_words", "chained", "ls;cat x && echo $HOME `id` | tee y")
for i, name in enumerate(["A.TXT", "sub\\b.txt", "../QUORIN.SEC", "up/NOTE.TXT", "out.txt", "in.txt", "HARD.TXT",
                          "*.*", "sub/../../QUORIN.SEC", "C:A.TXT", "/etc/passwd", ".netrc", "nul.txt", "QUORIN.sec"]):
    put("caller_path", "name-%d" % i, name)
put("program_words", "quoted", "grep -n 'two  words' \"it's\" \"unclosed")
# QUORIN.INI, the settings beyond QUORIN.CNF.
put("own_settings", "settings", "# comment\nremote.callers_folder = callers\nTerminal.Charset=UTF-8\n; old\nnot a line\n"
    "capture.timestamps = on\r\nterminal.charset = cp437\n=novalue\nkey.with-dash_1 =  spaced value \n")
# CALLS.LOG: 92-byte records (name, number, when the carrier came, the call's length), a cut end.
def call_record(name, number, when, length):
    return (name.ljust(21, b"\0")[:21] + number.ljust(60, b"\0")[:60] + bytes(when[:6])
            + struct.pack("<H", when[6]) + bytes(length))
calls = (call_record(b"BBS", b"T555-1234", (14, 3, 9, 1, 28, 2, 1986), (0, 12, 34))
         + call_record(b"(REMOTE) ANN", b"", (23, 59, 59, 12, 31, 3, 2026), (1, 2, 3))
         + call_record(b"\x8e\x1b[2J", b'"bbs.example.org:23",x', (0, 0, 1, 2, 3, 4, 2027), (0, 0, 5)))
put("call_log", "three-calls", calls)
put("call_log", "cut", calls[:92 + 40])
put("call_log", "no-nul", b"N" * 92)
# Recordings: burst length byte, then what a host sends (UTF-8, CP437 box art, both, cut sequences).
put("cast_recording", "utf8", b"\x03" + "Welcome \u00e9t\u00e9 \u2500\U0001f600 \x1b[1mbold\x1b[0m \\\"q\"\r\n".encode("utf-8"))
put("cast_recording", "cp437", b"\x07" + b"\xc9\xcd\xbb\r\n\xba \x8e\x81 \xba\r\n\xc8\xcd\xbc\xb0\xb1\xb2\xdb\x07\x00")
put("cast_recording", "split", b"\x00" + b"a\xe2\x94\x80b\xf0\x9f\x98\xc3\xed\xa0\x80\xc0\x80\xf4\x90\x80\x80\xe2")
# ZMODEM frames: mode byte (bit 0 subpackets, bit 1 CRC-32, bits 2-7 the limit in 128-byte steps),
# then the line: lrzsz's own headers, and a ZFILE with its subpacket as sz sends it.
put("zmodem_frame", "rz-zrinit", b"\x00" + b"**\x18B0100000023be50\r\x8a\x11")
put("zmodem_frame", "sz-zrqinit", b"\x00" + b"rz\r**\x18B00000000000000\r\x8a\x11")
put("zmodem_frame", "zfile-binary32", b"\x00" + b"*\x18C\x04\x00\x00\x00\x01\x8e\x8c\xe6\x18\x7f")
put("zmodem_frame", "subpacket16", b"\x3d" + b"NAME\x00" + b"12 0\x00" + b"\x18k\x5a\x3e\x11")
put("zmodem_frame", "cancel", b"\x01abc" + b"\x18" * 8 + b"\x08" * 10)

# YMODEM block 0: a file with length and date, one with a path and no length, the end of a batch.
put("ymodem_header", "file", (b"REPORT.TXT\x00" + b"1025 14765432100 100644").ljust(128, b"\x00"))
put("ymodem_header", "path", (b"/home/user/con.txt.gz\x00").ljust(128, b"\x00"))
put("ymodem_header", "end", bytes(128))

sys.exit(0)
