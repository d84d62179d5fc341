#!/usr/bin/env python3
"""Writes the seed corpus of saved-state blobs for quilma_state_fuzzer into corpus/.

A blob is the framework's XML state wrapper: the magic 0x21324356 and the text length as
little-endian 32-bit integers, the XML text, a zero byte. The seeds are valid states, states
the processor must accept with care, and broken ones it must reject without touching anything.
The unit tests read the same folder as their table of cases: a blob named "valid-..." must
restore, one named "rejected-..." must leave every parameter as it was.
Run it again after changing the list; the fuzzer and the tests take the folder as it is.
"""

import pathlib
import struct

MAGIC = 0x21324356
HEADER = '<?xml version="1.0" encoding="UTF-8"?> '
IDS = ("bypass", "input_gain", "noise_suppression", "output_gain")


def blob(text, length=None, magic=MAGIC):
    body = text.encode("utf-8") + b"\0"
    if length is None:
        length = len(body) - 1
    return struct.pack("<II", magic, length & 0xFFFFFFFF) + body


def raw(text):
    """Text bytes as they are, without a closing zero byte."""
    return struct.pack("<II", MAGIC, len(text)) + text


def state(values, root="RudoZir", extra=""):
    children = "".join('<PARAM id="%s" value="%s"/>' % (i, v) for i, v in zip(IDS, values))
    return HEADER + "<%s>%s%s</%s>" % (root, children, extra, root)


seeds = {
    "valid-defaults": blob(state(("0.0", "0.0", "1.0", "0.001000000047497451"))),
    "valid-everything-changed": blob(state(("1.0", "6.5", "0.0", "-3.2"))),
    "valid-root-letter-case": blob(state(("0", "2.4", "1", "0"), root="rudozir")),
    "valid-missing-child": blob(HEADER + '<RudoZir><PARAM id="input_gain" value="3.333"/></RudoZir>'),
    "valid-out-of-range": blob(state(("7", "12.345", "-4", "99"))),
    "valid-extra-elements": blob(state(("0", "1", "1", "0"), extra='<PARAM id="unknown" value="5"/><Other a="b"/>')),
    "valid-reordered": blob(HEADER + "<RudoZir>" + "".join('<PARAM value="1" id="%s"/>' % i for i in reversed(IDS)) + "</RudoZir>"),
    "valid-no-declaration": blob('<RudoZir><PARAM id="input_gain" value="9.99"/></RudoZir>'),
    "valid-text-values": blob(state(("yes", "abc", "", "1e3"))),
    "rejected-long-exponent": blob(state(("0", "5", "1", "0E0010000000417497451"))),
    "valid-infinities": blob(state(("inf", "-inf", "1e999", "-1e999"))),
    "valid-length-too-long": blob(state(("0", "5", "1", "0")), length=1 << 30),
    "valid-utf8-and-entities": blob(HEADER + '<RudoZir note="&#x263A; &amp; &lt;"><PARAM id="input_gain" value="4"/></RudoZir>'),
    "rejected-nan": blob(state(("nan", "5", "1", "0"))),
    "rejected-wrong-root": blob(state(("0", "5", "1", "0"), root="OtherRoot")),
    "rejected-root-with-suffix": blob(state(("1.0", "6.5", "0.0", "-3.2"), root="RudoZirX")),
    "rejected-unclosed": blob(HEADER + '<RudoZir><PARAM id="input_gain" value="5"></RudoZir>'),
    "rejected-not-xml": blob("not xml at all"),
    "rejected-zero-length": blob(state(("0", "5", "1", "0")), length=0),
    "rejected-negative-length": blob(state(("0", "5", "1", "0")), length=0xFFFFFFFF),
    "rejected-wrong-magic": blob(state(("0", "5", "1", "0")), magic=0x21324357),
    "rejected-wrong-magic-nine-bytes": blob(state(("0", "5", "1", "0")), magic=0x21324357)[:9],
    "rejected-eight-bytes": struct.pack("<II", MAGIC, 4),
    "rejected-empty": b"",
    "rejected-doctype-entity": blob(HEADER + '<!DOCTYPE RudoZir [<!ENTITY e "x">]><RudoZir>&e;</RudoZir>'),
    "rejected-cut-reference": blob('<RudoZir><PARAM id="input_gain" value="5" note="&#x262'),
    "rejected-entity-name-markup": blob(HEADER + '<RudoZir><PARAM id="input_gain" value="5"/>&<a>&#x41;</RudoZir>'),
    "rejected-bare-ampersand": blob(state(("1.0", "6.5", "0.0", "-3.2"), extra="Tom & Jerry")),
    "rejected-empty-reference": blob(state(("1.0", "6.5", "0.0", "-3.2"), extra="&#;")),
    "rejected-long-reference": blob(state(("1.0", "6.5", "0.0", "-3.2"), extra="&#x123456789;")),
    "valid-comment-and-cdata": blob(HEADER + '<RudoZir><!-- a < b --><PARAM id="input_gain" value="&#51;"/><![CDATA[<]]></RudoZir>'),
    "rejected-instruction-in-root": blob(state(("0", "5", "1", "0"), extra="<?pi?>text")),
    "rejected-deep-nesting": blob(HEADER + "<RudoZir>" + "<a>" * 2000 + "</a>" * 2000 + "</RudoZir>"),
    # 257 '<' with the declaration, the root and four parameters: one more than a restore takes.
    "rejected-nesting-just-too-deep": blob(state(("1.0", "6.5", "0.0", "-3.2"), extra="<a>" * 125 + "</a>" * 125)),
    "rejected-too-many-elements": blob(state(("1.0", "6.5", "0.0", "-3.2"), extra="<a/>" * 250)),
    "valid-nesting-hundred": blob(HEADER + "<RudoZir>" + '<a n="/>">' * 100 + "</a>" * 100 + "</RudoZir>"),
    "rejected-instruction-after-quote": blob(HEADER + '<RudoZir><PARAM id="input_gain" value="5" x "<?pi?>text"/></RudoZir>'),
    "rejected-truncated": blob(state(("0", "5", "1", "0")))[:60],
    "rejected-repeated-attribute": blob(HEADER + '<RudoZir><PARAM id="bypass" value="1" value="0"/></RudoZir>'),
    "rejected-cut-utf8": raw(HEADER.encode() + b'<RudoZir><PARAM id="input_gain" value="5\xe2'),
}

folder = pathlib.Path(__file__).resolve().parent / "corpus"
folder.mkdir(exist_ok=True)

for name, data in seeds.items():
    (folder / name).write_bytes(data)
