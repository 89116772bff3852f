#!/usr/bin/env python3
"""Writes the generated seeds of the fuzz targets into tests/fuzz/corpus/.

The result pages of page_reader were saved from quillon-demo-directory (plus two written
by hand); everything else is made here, so the seeds can be made again:

    python3 tests/fuzz/make-seeds.py
"""

import math
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
CORPUS = HERE / "corpus"
REFDATA = HERE.parent.parent / "refdata"


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


# --- name_decoder: tokens as UTF-16LE code units


def utf16_units(units):
    return b"".join(struct.pack("<H", u) for u in units)


def token(text):
    return utf16_units([ord(c) for c in text])


def name_decoder_seeds():
    write("name_decoder", "plain", token("YWJjZA=="))
    write("name_decoder", "no-padding", token("YWJjZGVm"))
    write("name_decoder", "blanks-and-breaks", token("  QU\r\nJD\t"))
    write("name_decoder", "padding-inside", token("QUJD=QUJD QQ=QUJD"))
    write("name_decoder", "high-bytes", token("w6k=5Lit////AAAA"))
    write("name_decoder", "quotes", token('QU"J\\D\''))
    # Characters above 255 count by their low 8 bits; lone surrogates and line separators.
    write("name_decoder", "wide-units",
          utf16_units([0x0151, 0x0155, 0x013D, 0x2028, 0xD800, 0x41, 0xDC00, 0x4E2F, 0xFFFF]))
    write("name_decoder", "odd-length", token("QUJD") + b"R")


# --- packed_stream: 8-byte length + zlib (level 9), and a stored form


def packed(content):
    return struct.pack("<q", len(content)) + zlib.compress(content, 9)


def stored_form(items):
    form = b"ZoFS" + bytes([1]) + struct.pack("<I", len(items))
    for name, tag, content in items:
        if name:
            raw = name.encode("utf-8")
            form += b"\x01" + struct.pack("<I", len(raw)) + raw
        form += b"\x02" + struct.pack("<i", tag)
        if content is not None:
            stream = packed(content)
            data = struct.pack("<I", len(stream)) + stream
            form += b"\x03" + struct.pack("<I", len(data)) + data
        form += b"\x00"
    return form


def packed_stream_seeds():
    script = (REFDATA / "DecodeName.txt").read_bytes()
    cities = (REFDATA / "ExCity.txt").read_bytes()
    write("packed_stream", "DecodeName.txt.packed", packed(script))
    write("packed_stream", "ExCity.txt.packed", packed(cities))
    write("packed_stream", "empty.packed", packed(b""))
    write("packed_stream", "gbk-text.packed", packed("北京市,东城区\r\n".encode("gbk")))
    # A header claiming a terabyte in front of three bytes: unpacking must not reserve
    # memory on the header's word.
    write("packed_stream", "lying-length.packed", struct.pack("<q", 1 << 40) + zlib.compress(b"abc", 9))
    write("packed_stream", "program.form",
          stored_form([("DecodeName.txt", 0, script[:600]), ("ExCity.txt", 0, cities[:600])]))
    write("packed_stream", "unnamed-empty.form", stored_form([(None, -1, None), ("a.bin", 7, b"\0\1")]))


# --- settings_file: Config.ini as the program writes it (GBK, CR LF)


def ini(lines, end="\r\n"):
    return end.join(lines).encode("gbk") + end.encode()


def settings_file_seeds():
    write("settings_file", "closed-with-conditions", ini([
        "[Options]", "db3File=C:\\Quillon\\Data\\Data.db3", "Sleep=1", "Page=20", "WriteDb3=1",
        "AllCity=0", "NSNode=0", "AutoSave=1", "RetryBusy=1", "SkipKnown=0",
        "Province=黑龙江省 ", "City=哈尔滨市", "AgeFrom=18", "AgeTo=30", "Nick=张三", "Sex=1"]))
    write("settings_file", "first-close", ini([
        "[Options]", "db3File=", "Sleep=0", "Page=5", "WriteDb3=0", "AllCity=0", "NSNode=0",
        "AutoSave=0", "RetryBusy=1", "SkipKnown=0"]))
    write("settings_file", "edited-by-hand", ini([
        "; written by hand", "[Other]", "Page=3", "", "  [ options ]  ", "  page = 0x1F ",
        "Sex=$2", "Sleep=-1", "AutoSave=yes", "Nick=a=b", "[Options]", "Page=1"], end="\n"))
    write("settings_file", "no-final-break", "[Options]\r\nPage=99".encode("gbk"))


# --- wave_reader: small RIFF WAVE files and MPEG audio


def chunk(cid, body):
    return cid + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def riff(chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def fmt(tag, channels, rate, bits, extra=None, block=None):
    block = block if block is not None else channels * bits // 8
    record = struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits)
    if extra is not None:
        record += struct.pack("<H", len(extra)) + extra
    return chunk(b"fmt ", record)


def tone(count, bits, channels):
    out = bytearray()
    for i in range(count):
        v = math.sin(2 * math.pi * 440 * i / 8000)
        for _ in range(channels):
            if bits == 8:
                out += bytes([int(128 + 100 * v)])
            elif bits == 16:
                out += struct.pack("<h", int(12000 * v))
            elif bits == 24:
                out += struct.pack("<i", int(3000000 * v))[:3]
            else:
                out += struct.pack("<i", int(800000000 * v))
    return bytes(out)


def mpeg_frames(count):
    """Mono MPEG-1 Layer III frames, 44100 Hz, 128 kbit/s, each a quiet tone."""
    frame = bytearray(417)
    bit = 0

    def put(value, bits):
        nonlocal bit
        for k in range(bits - 1, -1, -1):
            if (value >> k) & 1:
                frame[bit // 8] |= 0x80 >> (bit % 8)
            bit += 1

    put(0xFFFB, 16)
    put(0x90, 8)
    put(0xC0, 8)
    put(0, 9)
    put(0, 5)
    put(0, 4)
    for _ in range(2):
        for value, bits in ((5, 12), (0, 9), (200, 8), (0, 4), (0, 1), (0, 15), (0, 4),
                            (0, 3), (0, 1), (0, 1), (1, 1)):
            put(value, bits)
    frame[21] = 0x73
    frame[22] = 0x80
    return bytes(frame) * count


def wave_reader_seeds():
    write("wave_reader", "pcm16-mono.wav", riff([fmt(1, 1, 8000, 16), chunk(b"data", tone(200, 16, 1))]))
    write("wave_reader", "pcm8-stereo-list.wav", riff([
        fmt(1, 2, 8000, 8), chunk(b"LIST", b"INFOISFT\x05\0\0\0sox\0\0"),
        chunk(b"data", tone(151, 8, 2)[:301])]))
    write("wave_reader", "pcm24-fmt18.wav", riff([fmt(1, 1, 8000, 24, extra=b""),
                                                  chunk(b"data", tone(120, 24, 1))]))
    write("wave_reader", "pcm32-stereo.wav", riff([fmt(1, 2, 8000, 32), chunk(b"data", tone(60, 32, 2))]))
    floats = b"".join(struct.pack("<f", math.sin(i / 5)) for i in range(150))
    write("wave_reader", "float32.wav", riff([fmt(3, 1, 8000, 32), chunk(b"fact", struct.pack("<I", 150)),
                                               chunk(b"data", floats)]))
    guid = struct.pack("<H", 1) + bytes.fromhex("000000001000800000aa00389b71")
    write("wave_reader", "extensible.wav", riff([
        fmt(0xFFFE, 2, 8000, 16, extra=struct.pack("<HI", 16, 3) + guid),
        chunk(b"data", tone(100, 16, 2))]))
    write("wave_reader", "adpcm-extra2.wav", riff([
        fmt(2, 1, 8000, 4, extra=b"\xf4\x01", block=256), chunk(b"data", bytes(range(256)))]))
    mp3_extra = struct.pack("<HIHHH", 1, 2, 417, 1, 1393)
    write("wave_reader", "riff-mp3.wav", riff([
        chunk(b"fmt ", struct.pack("<HHIIHH", 0x55, 1, 44100, 16000, 1, 0) +
              struct.pack("<H", 12) + mp3_extra),
        chunk(b"data", mpeg_frames(2))]))
    write("wave_reader", "frames.mp3", mpeg_frames(3))
    id3 = b"ID3\x03\x00\x00\x00\x00\x00\x0aTIT2\x00\x00\x00\x00\x00\x00"
    write("wave_reader", "id3-junk-frames.mp3", id3 + b"junk\xff\xe0" + mpeg_frames(2))


def main():
    name_decoder_seeds()
    packed_stream_seeds()
    settings_file_seeds()
    wave_reader_seeds()


if __name__ == "__main__":
    main()
