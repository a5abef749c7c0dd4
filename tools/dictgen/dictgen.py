#!/usr/bin/env python3
"""Writes the compiled-in register dictionaries and thermistor presets.

Reads the tables beside this script (registers.txt, enums.txt, bits.txt,
tooltips.txt, thermistors.txt), checks them against the known shape of the
controller's register set and writes

    resources/BOD.json                      active register dictionary
    resources/BOD_v6.json                   second dictionary (a subset)
    resources/temperature_voltage_map.json  thermistor curve presets

The build uses the committed JSON files; it never runs this script. After
editing a table, run

    python3 tools/dictgen/dictgen.py           # check and write
    python3 tools/dictgen/dictgen.py --check   # check; compare with the committed files

Any mismatch with the expected counts, an unknown register in a formula, a
formula that does not parse or a reference cycle stops the script with a
message and exit status 1; nothing is written then.

Python 3 standard library only.
"""

import argparse
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))

# ---------------------------------------------------------------------------
# What the register set must look like.

ADDRESSES = (list(range(0, 512))
             + [1683, 1880, 1881, 1919, 1928, 1936, 1952, 1953, 1974, 1987, 1988]
             + list(range(2016, 2026)))

# Registers the second dictionary does not carry.
V6_MISSING = {1683, 1880, 1936, 1952, 1953, 1974, 1987, 1988, 2019, 2020, 2021, 2022}

EXPECTED = {
    "registers": 533,
    "v6 registers": 521,
    # (writeable, saved) -> count
    "classes": {(True, True): 306, (True, False): 6, (False, True): 16, (False, False): 205},
    "levels": {0: 489, 1: 2, 2: 7, 3: 35},
    "types": {"independent": 454, "enum": 35, "bit vector": 20, "dependent": 23, "Bit vector": 1},
    "enumerations": 35,   # registers with value texts (the four datalog selectors included)
    "bit vectors": 20,    # registers with bit texts
    "tooltips": 96,
    "thermistor presets": 3,
}

# Datalog channel selectors: value v names register v for v in 0..511.
DATALOG_RANGE = range(0, 512)

# Row labels of the setup tabs and the autotune motion-fault page take their
# tooltip from the dictionary: these registers must have a help text.
TOOLTIP_REQUIRED = {
    # Basic Setup
    72, 78, 75, 74, 77, 127, 73, 71, 154, 155, 156, 195, 194, 141, 142, 227, 229,
    206, 230, 231, 51, 7, 8, 52, 53, 220, 221, 224, 225, 173, 63, 129,
    # Advanced Setup
    214, 213, 151, 152, 216, 215, 148, 150, 147, 149, 70, 48, 47, 177, 110, 106,
    109, 108, 9, 10, 254,
    # Temperature
    90, 91, 92, 261, 398, 93, 94, 95, 96, 97, 98,
    # PAS Setup
    179, 122, 250, 245, 219, 124, 251, 246, 241, 208, 211, 253, 205, 222, 223,
    178, 180, 181, 182, 349, 183, 234, 235, 232, 233, 175, 176, 228,
}

# Registers that must NOT have a help text: their rows show a tooltip of the
# form that a dictionary help text would replace.
TOOLTIP_FORBIDDEN = {
    174: "bit rows of Features 2 keep the form's tooltips",
    212: "bit rows of Features keep the form's tooltips",
    1919: "bit rows of Features 3 keep the form's tooltips",
    298: "the overload rows keep the form's placeholder tooltips",
    99: "the overload rows keep the form's placeholder tooltips",
    100: "the overload rows keep the form's placeholder tooltips",
    101: "the overload rows keep the form's placeholder tooltips",
    102: "the overload rows keep the form's placeholder tooltips",
    103: "the overload rows keep the form's placeholder tooltips",
    104: "the overload rows keep the form's placeholder tooltips",
    105: "the overload rows keep the form's placeholder tooltips",
}

THERMISTOR_TEMPERATURES = ["0", "25", "50", "75", "100", "125"]

TYPE_TEXTS = {"enum": "enum", "bitvector": "bit vector", "dependent": "dependent"}


class TableError(Exception):
    pass


def fail(msg):
    raise TableError(msg)


# ---------------------------------------------------------------------------
# Table reading.

def table_lines(name):
    """Yields (line number, text) of the non-comment, non-blank lines."""
    path = os.path.join(HERE, name)
    with open(path, encoding="utf-8") as f:
        for no, line in enumerate(f, 1):
            line = line.rstrip("\n")
            stripped = line.strip()
            if not stripped or stripped.startswith("#"):
                continue
            yield no, line


def parse_number(text, where):
    if re.fullmatch(r"-?\d+", text):
        return int(text)
    if re.fullmatch(r"-?\d+\.\d+", text):
        return float(text)
    fail("%s: not a number: %r" % (where, text))


ATTR_RE = re.compile(r'(\w+)(?:=("[^"]*"|\S+))?')
NAME_LINE_RE = re.compile(r'^(\d+)\s+"([^"]*)"\s*(.*)$')


def read_registers():
    regs = {}
    for no, line in table_lines("registers.txt"):
        where = "registers.txt:%d" % no
        m = NAME_LINE_RE.match(line)
        if not m:
            fail("%s: expected ADDRESS \"NAME\" ATTRIBUTES" % where)
        addr = int(m.group(1))
        if addr in regs:
            fail("%s: register %d listed twice" % (where, addr))
        r = {
            "address": addr, "name": m.group(2), "units": None, "type": "independent",
            "scale": 1, "decimals": None, "min": None, "max": None, "step": None,
            "signed": False, "write": True, "saved": True, "level": 0,
        }
        rest = m.group(3)
        pos = 0
        while pos < len(rest):
            if rest[pos].isspace():
                pos += 1
                continue
            am = ATTR_RE.match(rest, pos)
            if not am or am.start() != pos:
                fail("%s: cannot read attributes at %r" % (where, rest[pos:]))
            pos = am.end()
            key, val = am.group(1), am.group(2)
            text = val[1:-1] if val is not None and val.startswith('"') else None

            def need_value():
                if val is None:
                    fail("%s: %s needs a value" % (where, key))

            if key == "units":
                need_value()
                if text is None:
                    fail("%s: units must be quoted" % where)
                r["units"] = text
            elif key == "type":
                need_value()
                if val not in TYPE_TEXTS:
                    fail("%s: unknown type %r" % (where, val))
                r["type"] = TYPE_TEXTS[val]
            elif key == "typetext":
                need_value()
                if text is None:
                    fail("%s: typetext must be quoted" % where)
                r["type"] = text
            elif key in ("scale", "min", "max"):
                need_value()
                r[key] = text if text is not None else parse_number(val, where)
            elif key == "dec":
                need_value()
                r["decimals"] = parse_number(val, where)
            elif key == "step":
                need_value()
                r["step"] = parse_number(val, where)
            elif key == "level":
                need_value()
                r["level"] = parse_number(val, where)
                if r["level"] not in (1, 2, 3):
                    fail("%s: level must be 1, 2 or 3" % where)
            elif key in ("signed", "ro", "nosave"):
                if val is not None:
                    fail("%s: %s takes no value" % (where, key))
                if key == "signed":
                    r["signed"] = True
                elif key == "ro":
                    r["write"] = False
                else:
                    r["saved"] = False
            else:
                fail("%s: unknown attribute %r" % (where, key))
        regs[addr] = r
    return regs


HEADER_RE = re.compile(r'^@(\d+)\s+"([^"]*)"\s*$')
ITEM_RE = re.compile(r'^\s+(\d+)\s+"([^"]*)"\s*$')


def read_text_lists(name):
    """Reads @ADDRESS "NAME" blocks of KEY "TEXT" lines (enums.txt, bits.txt)."""
    lists = {}
    datalog = {}
    legacy = {}
    current = None
    for no, line in table_lines(name):
        where = "%s:%d" % (name, no)
        if line.startswith("@datalog"):
            m = re.match(r'^@datalog\s+(\d+)\s+"([^"]*)"\s*$', line)
            if not m:
                fail("%s: expected @datalog ADDRESS \"NAME\"" % where)
            addr = int(m.group(1))
            current = ("datalog", addr)
            datalog[addr] = {"name": m.group(2), "skip": set(), "where": where}
            continue
        if line.startswith("@legacy"):
            current = ("legacy", None)
            continue
        m = HEADER_RE.match(line)
        if m:
            addr = int(m.group(1))
            if addr in lists:
                fail("%s: register %d has two blocks" % (where, addr))
            lists[addr] = {"name": m.group(2), "items": {}, "where": where}
            current = ("list", addr)
            continue
        if current is None:
            fail("%s: entry outside a block" % where)
        kind, addr = current
        if kind == "datalog":
            m = re.match(r"^\s+skip((?:\s+\d+)+)\s*$", line)
            if not m:
                fail("%s: expected skip VALUES" % where)
            datalog[addr]["skip"].update(int(v) for v in m.group(1).split())
            continue
        m = ITEM_RE.match(line)
        if not m:
            fail("%s: expected KEY \"TEXT\"" % where)
        key, text = int(m.group(1)), m.group(2)
        target = legacy if kind == "legacy" else lists[addr]["items"]
        if key in target:
            fail("%s: key %d given twice" % (where, key))
        target[key] = text
    return lists, datalog, legacy


def read_tooltips():
    tips = {}
    names = {}
    current = None
    for no, line in table_lines("tooltips.txt"):
        where = "tooltips.txt:%d" % no
        m = HEADER_RE.match(line)
        if m:
            current = int(m.group(1))
            if current in tips:
                fail("%s: register %d has two help texts" % (where, current))
            tips[current] = []
            names[current] = (m.group(2), where)
            continue
        if current is None:
            fail("%s: text outside a block" % where)
        tips[current].append(line.strip())
    texts = {}
    for addr, parts in tips.items():
        text = " ".join(parts)
        if not text:
            fail("%s: empty help text" % names[addr][1])
        texts[addr] = text
    return texts, names


def read_thermistors():
    presets = []
    for no, line in table_lines("thermistors.txt"):
        where = "thermistors.txt:%d" % no
        m = re.match(r'^"([^"]*)"((?:\s+\S+){6})\s*$', line)
        if not m:
            fail('%s: expected "NAME" and six voltages' % where)
        volts = [parse_number(v, where) for v in m.group(2).split()]
        for v in volts:
            if not 0.0 <= v <= 5.0:
                fail("%s: voltage %r outside 0 to 5 V" % (where, v))
        presets.append((m.group(1), volts))
    return presets


# ---------------------------------------------------------------------------
# Formula language: the same grammar as the program's formula parser.

NUM_RE = re.compile(r"(\+|\-)?\d+(\.\d+)?")
GROUP_RE = re.compile(r"\(.*\)")
REF_RE = re.compile(r"p\[\d{1,4}\]")
SPLIT_WEAK = "+-"
SPLIT_STRONG = "*/%<>b"


def capture_group(text, start):
    depth = 1
    i = start + 1
    while i < len(text):
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
            if depth == 0:
                return text[start:i + 1]
        i += 1
    return text[start:]


def parse_formula(text):
    """Returns the set of referenced registers; raises TableError when the text
    does not parse."""
    t = re.sub(r"\s", "", text)
    if not t:
        fail("empty formula")
    if t.startswith("(") and capture_group(t, 0) == t:
        t = t[1:-1]
    tokens, ops = [], []
    pos = 0
    while pos < len(t):
        m = NUM_RE.match(t, pos)
        if m:
            tok = m.group(0)
        elif GROUP_RE.match(t, pos):
            tok = capture_group(t, pos)
        else:
            m = REF_RE.match(t, pos)
            if not m:
                fail("cannot read %r at index %d" % (t, pos))
            tok = m.group(0)
        tokens.append(tok)
        pos += len(tok)
        if pos < len(t):
            ops.append(t[pos])
            pos += 1
    if len(tokens) == len(ops):
        fail("%r ends in an operator" % t)
    if not ops:
        tok = tokens[0]
        m = REF_RE.search(tok)
        if m:
            return {int(re.search(r"\d{1,4}", tok).group(0))}
        if NUM_RE.search(tok):
            if not NUM_RE.fullmatch(tok):
                fail("token %r is not a number" % tok)
            return set()
        fail("token %r is neither a number nor a reference" % tok)
    split = None
    for i in range(len(ops) - 1, -1, -1):
        if ops[i] in SPLIT_WEAK:
            split = i
            break
    if split is None:
        for i in range(len(ops) - 1, -1, -1):
            if ops[i] in SPLIT_STRONG:
                split = i
                break
    if split is None:
        fail("no operator in %r" % t)
    for op in ops:
        if op not in SPLIT_WEAK + SPLIT_STRONG:
            fail("unknown operator %r in %r" % (op, t))

    def join(toks, opers):
        out = toks[0]
        for o, k in zip(opers, toks[1:]):
            out += o + k
        return out

    left = join(tokens[:split + 1], ops[:split])
    right = join(tokens[split + 1:], ops[split + 1:])
    return parse_formula(left) | parse_formula(right)


def as_text(value):
    """The text the dictionary reader keeps for a scale or limit: strings as
    they stand, numbers in printf %g form."""
    if isinstance(value, str):
        return value
    return "%g" % value


# ---------------------------------------------------------------------------
# Checks.

def count(items, key):
    out = {}
    for i in items:
        k = key(i)
        out[k] = out.get(k, 0) + 1
    return out


def expect(what, got, want):
    if got != want:
        fail("%s: expected %r, found %r" % (what, want, got))


def check_and_build(regs, enum_lists, datalog, legacy, bit_lists, tips, tip_names):
    # Addresses and counts.
    expect("number of registers", len(regs), EXPECTED["registers"])
    missing = sorted(set(ADDRESSES) - set(regs))
    extra = sorted(set(regs) - set(ADDRESSES))
    if missing or extra:
        fail("register addresses: missing %s, unexpected %s" % (missing, extra))
    expect("writeable/saved classes",
           count(regs.values(), lambda r: (r["write"], r["saved"])), EXPECTED["classes"])
    expect("access levels", count(regs.values(), lambda r: r["level"]), EXPECTED["levels"])
    expect("type texts", count(regs.values(), lambda r: r["type"]), EXPECTED["types"])

    # Value texts: exactly the enumeration registers have them.
    enums = {}
    for addr, block in enum_lists.items():
        if addr not in regs:
            fail("%s: register %d does not exist" % (block["where"], addr))
        if block["name"] != regs[addr]["name"]:
            fail("%s: name %r differs from the register's %r"
                 % (block["where"], block["name"], regs[addr]["name"]))
        if not block["items"]:
            fail("%s: no value texts" % block["where"])
        enums[addr] = dict(block["items"])
    for addr, sel in datalog.items():
        if addr in enums or addr not in regs:
            fail("%s: register %d cannot be a datalog selector" % (sel["where"], addr))
        if sel["name"] != regs[addr]["name"]:
            fail("%s: name %r differs from the register's %r"
                 % (sel["where"], sel["name"], regs[addr]["name"]))
        items = {}
        for v in DATALOG_RANGE:
            if v in sel["skip"]:
                continue
            items[v] = legacy.get(v, regs[v]["name"])
        enums[addr] = items
    enum_regs = {a for a, r in regs.items() if r["type"] == "enum"}
    if set(enums) != enum_regs:
        fail("value texts: enumerations without texts %s, texts on other registers %s"
             % (sorted(enum_regs - set(enums)), sorted(set(enums) - enum_regs)))
    expect("registers with value texts", len(enums), EXPECTED["enumerations"])

    # Bit texts: exactly the bit-vector registers have them.
    bits = {}
    for addr, block in bit_lists.items():
        if addr not in regs:
            fail("%s: register %d does not exist" % (block["where"], addr))
        if block["name"] != regs[addr]["name"]:
            fail("%s: name %r differs from the register's %r"
                 % (block["where"], block["name"], regs[addr]["name"]))
        if any(b < 0 or b > 15 for b in block["items"]):
            fail("%s: bit numbers must be 0 to 15" % block["where"])
        bits[addr] = dict(block["items"])
    bit_regs = {a for a, r in regs.items() if r["type"] == "bit vector"}
    if set(bits) != bit_regs:
        fail("bit texts: bit vectors without texts %s, texts on other registers %s"
             % (sorted(bit_regs - set(bits)), sorted(set(bits) - bit_regs)))
    expect("registers with bit texts", len(bits), EXPECTED["bit vectors"])

    # Help texts.
    for addr, (name, where) in tip_names.items():
        if addr not in regs:
            fail("%s: register %d does not exist" % (where, addr))
        if name != regs[addr]["name"]:
            fail("%s: name %r differs from the register's %r" % (where, name, regs[addr]["name"]))
    expect("help texts", len(tips), EXPECTED["tooltips"])
    lacking = sorted(TOOLTIP_REQUIRED - set(tips))
    if lacking:
        fail("registers shown with the dictionary's tooltip lack a help text: %s" % lacking)
    for addr in sorted(set(tips) & set(TOOLTIP_FORBIDDEN)):
        fail("register %d must not have a help text: %s" % (addr, TOOLTIP_FORBIDDEN[addr]))

    # Numbers and formulas.
    graph = {}
    for addr, r in sorted(regs.items()):
        refs = set()
        for key in ("scale", "min", "max"):
            v = r[key]
            if v is None:
                continue
            text = as_text(v)
            if not isinstance(v, str) and "e" in text:
                fail("register %d: %s %r would become %r, which no formula reads"
                     % (addr, key, v, text))
            if key == "scale" and not isinstance(v, str) and v == 0:
                fail("register %d: scale 0" % addr)
            try:
                refs |= parse_formula(text)
            except TableError as e:
                fail("register %d: %s %r does not parse: %s" % (addr, key, text, e))
        for ref in sorted(refs):
            if ref not in regs:
                fail("register %d refers to p[%d], which does not exist" % (addr, ref))
        graph[addr] = refs
        if r["decimals"] is not None and not 0 <= r["decimals"] <= 6:
            fail("register %d: decimals %r" % (addr, r["decimals"]))
        if r["step"] is not None and r["step"] <= 0:
            fail("register %d: step %r" % (addr, r["step"]))

    # No register may depend on itself, directly or through others.
    state = {}

    def visit(a, path):
        state[a] = 1
        for b in sorted(graph[a]):
            if state.get(b) == 1:
                fail("formula reference cycle: %s" % " -> ".join(str(x) for x in path + [a, b]))
            if state.get(b) is None:
                visit(b, path + [a])
        state[a] = 2

    for a in sorted(graph):
        if state.get(a) is None:
            visit(a, [])

    return enums, bits


# ---------------------------------------------------------------------------
# Output.

def entry_json(r, enums, bits, tips):
    e = {
        "address": r["address"],
        "name": r["name"],
        "read": True,
        "write": r["write"],
        "saved": r["saved"],
        "type": r["type"],
    }
    if r["units"] is not None:
        e["units"] = r["units"]
    e["scale"] = r["scale"]
    if r["decimals"] is not None:
        e["decimals"] = r["decimals"]
    if r["min"] is not None:
        e["min"] = r["min"]
    if r["max"] is not None:
        e["max"] = r["max"]
    e["singleStep"] = r["step"] if r["step"] is not None else 1
    e["isSigned"] = r["signed"]
    e["accessLevel"] = r["level"]
    a = r["address"]
    if a in tips:
        e["tooltip"] = tips[a]
    if a in enums:
        e["enumDefs"] = {str(k): enums[a][k] for k in sorted(enums[a])}
    if a in bits:
        e["bitDefs"] = {str(k): bits[a][k] for k in sorted(bits[a])}
    return e


def dictionary_text(regs, enums, bits, tips, addresses):
    doc = {str(a): entry_json(regs[a], enums, bits, tips) for a in sorted(addresses)}
    return json.dumps(doc, indent=4, ensure_ascii=False) + "\n"


def thermistor_text(presets):
    doc = {}
    for i, (name, volts) in enumerate(presets):
        doc[str(i)] = {"name": name,
                       "mappings": {t: v for t, v in zip(THERMISTOR_TEMPERATURES, volts)}}
    return json.dumps(doc, indent=4, ensure_ascii=False) + "\n"


def build():
    regs = read_registers()
    enum_lists, datalog, legacy = read_text_lists("enums.txt")
    bit_lists, bit_datalog, bit_legacy = read_text_lists("bits.txt")
    if bit_datalog or bit_legacy:
        fail("bits.txt: @datalog and @legacy belong in enums.txt")
    tips, tip_names = read_tooltips()
    enums, bits = check_and_build(regs, enum_lists, datalog, legacy, bit_lists, tips, tip_names)

    v6 = [a for a in regs if a not in V6_MISSING]
    expect("registers of the second dictionary", len(v6), EXPECTED["v6 registers"])

    presets = read_thermistors()
    expect("thermistor presets", len(presets), EXPECTED["thermistor presets"])

    outputs = {
        os.path.join("resources", "BOD.json"): dictionary_text(regs, enums, bits, tips, regs),
        os.path.join("resources", "BOD_v6.json"): dictionary_text(regs, enums, bits, tips, v6),
        os.path.join("resources", "temperature_voltage_map.json"): thermistor_text(presets),
    }
    summary = ("%d registers (%d in the second dictionary), %d enumerations with %d value "
               "texts, %d bit vectors with %d bit texts, %d help texts, %d thermistor presets"
               % (len(regs), len(v6), len(enums), sum(len(v) for v in enums.values()),
                  len(bits), sum(len(v) for v in bits.values()), len(tips), len(presets)))
    return outputs, summary


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true",
                    help="check the tables and compare with the committed files; write nothing")
    ap.add_argument("--root", default=ROOT, help="source tree root (default: %(default)s)")
    args = ap.parse_args()
    try:
        outputs, summary = build()
    except TableError as e:
        print("dictgen: error: %s" % e, file=sys.stderr)
        return 1
    stale = []
    for rel, text in outputs.items():
        path = os.path.join(args.root, rel)
        if args.check:
            try:
                with open(path, encoding="utf-8") as f:
                    if f.read() != text:
                        stale.append(rel)
            except OSError:
                stale.append(rel)
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    print("dictgen: " + summary)
    if stale:
        print("dictgen: error: out of date with the tables: %s (run tools/dictgen/dictgen.py)"
              % ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
