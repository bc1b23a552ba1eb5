#!/usr/bin/env python3
"""Builds QUOHELP.HLP, the help file QUORIN reads, from its readable source.

Source format (data/quohelp.txt):
  @TOPIC NAME   starts a topic; NAME is what HELP looks up (capitals, no
                white space, at most 9 characters), e.g. MAIN, BYE or 2,3
  @PAGE         ends a page; the viewer shows "-- More --" there
  @; text       a comment, left out
  anything else is text, shown as written

Blank lines at the start and end of a page are dropped. Every text line must
fit the help window (48 columns) and every page its 14 rows; the text is plain
printable ASCII. A text line may not begin with "%", "!" or "#", which the
viewer reads as end-of-topic and end-of-page markers: indent such a line.

The file written: the header "B N" (base offset, topic count), one index line
"NAME OFFSET" per topic, blanks up to offset B, then the topics, each ending
in a "%" line; a topic starts at file offset B + OFFSET. The program adds the
two in 16 bits, so the whole file must stay under 64 KB.

Usage: make-help.py [--check] [SOURCE [OUTPUT]]
  --check  build in memory and fail when OUTPUT differs (nothing is written)
"""

import os
import re
import sys

LINE_MAX = 48
PAGE_LINES = 14
NAME_MAX = 9
BASE_MAX = 9999
COUNT_MAX = 999
OFFSET_MAX = 99999
FILE_MAX = 65535  # B + O is a 16-bit sum
MARKERS = "%!#"
NAME_RE = re.compile(r"^[A-Z0-9,]{1,%d}$" % NAME_MAX)
BASE_ALIGN = 16


class SourceError(Exception):
    pass


def parse(lines, source_name):
    """Returns [(name, [page, ...])] where a page is a list of text lines."""
    topics = []
    names = set()
    current = None
    errors = []

    # Every fault is reported, so that one run shows all that needs mending.
    def fail(number, message):
        errors.append("%s:%d: %s" % (source_name, number, message))

    for number, raw in enumerate(lines, 1):
        line = raw.rstrip("\n").rstrip("\r").rstrip(" ")
        if line.startswith("@;"):
            continue
        if line.startswith("@"):
            word, _, rest = line.partition(" ")
            if word == "@TOPIC":
                name = rest.strip()
                if not NAME_RE.match(name):
                    fail(number, "topic name %r: capitals, digits or commas, 1 to %d characters" % (name, NAME_MAX))
                elif name in names:
                    fail(number, "topic %s given twice" % name)
                names.add(name)
                current = (name, [[]], number)
                topics.append(current)
            elif word == "@PAGE" and not rest:
                if current is None:
                    fail(number, "@PAGE before the first @TOPIC")
                else:
                    current[1].append([])
            else:
                fail(number, "unknown directive %r" % line)
            continue
        if current is None:
            if line:
                fail(number, "text before the first @TOPIC")
            continue
        if any(ord(c) < 0x20 or ord(c) > 0x7E for c in line):
            fail(number, "only printable ASCII (no tabs) may be used")
        elif len(line) > LINE_MAX:
            fail(number, "line of %d characters; at most %d fit the window" % (len(line), LINE_MAX))
        if line and line[0] in MARKERS:
            fail(number, "a line beginning with %r ends the topic or page; indent it" % line[0])
        current[1][-1].append((number, line))

    result = []
    for name, pages, first_line in topics:
        trimmed = []
        for page in pages:
            while page and not page[0][1]:
                page.pop(0)
            while page and not page[-1][1]:
                page.pop()
            if not page:
                fail(first_line, "topic %s has an empty page" % name)
            elif len(page) > PAGE_LINES:
                fail(page[PAGE_LINES][0], "page of topic %s has %d lines; at most %d fit" % (name, len(page), PAGE_LINES))
            trimmed.append([text for _, text in page])
        result.append((name, trimmed))
    if not result and not errors:
        errors.append("%s: no topics" % source_name)
    if errors:
        raise SourceError("\n".join(errors))
    return result


def build(topics):
    """The bytes of the help file."""
    bodies = []
    for _, pages in topics:
        body = "#\n".join("".join(line + "\n" for line in page) for page in pages) + "%\n"
        bodies.append(body.encode("ascii"))

    offsets = []
    offset = 0
    for body in bodies:
        offsets.append(offset)
        offset += len(body)
    if len(topics) > COUNT_MAX:
        raise SourceError("%d topics; the header holds at most %d" % (len(topics), COUNT_MAX))
    if offsets[-1] > OFFSET_MAX:
        raise SourceError("topic offset %d does not fit 5 digits" % offsets[-1])

    # Every field is separated by white space: the reader takes each number by its width.
    index = "".join("%-*s %5d\n" % (NAME_MAX, name, o) for (name, _), o in zip(topics, offsets))
    head_size = len("%4d %3d\n" % (0, len(topics))) + len(index)
    base = (head_size // BASE_ALIGN + 1) * BASE_ALIGN
    if base > BASE_MAX:
        raise SourceError("the index needs %d bytes; the base offset holds at most %d" % (base, BASE_MAX))
    head = "%4d %3d\n" % (base, len(topics)) + index
    head += " " * (base - len(head) - 1) + "\n"
    data = head.encode("ascii") + b"".join(bodies)
    if len(data) > FILE_MAX:
        raise SourceError("the file would be %d bytes; topics must lie within the first %d" % (len(data), FILE_MAX))
    return data


def main(argv):
    args = list(argv[1:])
    check = "--check" in args
    args = [a for a in args if a != "--check"]
    if len(args) > 2 or any(a.startswith("-") for a in args):
        print("usage: make-help.py [--check] [SOURCE [OUTPUT]]", file=sys.stderr)
        return 2
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    source = args[0] if args else os.path.join(root, "data", "quohelp.txt")
    output = args[1] if len(args) > 1 else os.path.join(root, "data", "QUOHELP.HLP")

    try:
        with open(source, encoding="ascii", newline="") as f:
            topics = parse(f.readlines(), source)
        data = build(topics)
    except UnicodeDecodeError as e:
        print("%s: not plain ASCII (%s)" % (source, e.reason), file=sys.stderr)
        return 1
    except (OSError, SourceError) as e:
        print(e, file=sys.stderr)
        return 1

    if check:
        try:
            with open(output, "rb") as f:
                same = f.read() == data
        except OSError as e:
            print(e, file=sys.stderr)
            return 1
        if not same:
            print("%s is out of date: run scripts/make-help.py" % output, file=sys.stderr)
            return 1
        return 0

    # Written beside the old file and moved over it, so a failed write never leaves half a file.
    temporary = output + ".tmp"
    try:
        with open(temporary, "wb") as f:
            f.write(data)
        os.replace(temporary, output)
    except OSError as e:
        print(e, file=sys.stderr)
        return 1
    print("%s: %d topics, %d bytes" % (output, len(topics), len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
