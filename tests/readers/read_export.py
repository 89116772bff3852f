"""Reads an exported CSV or Excel workbook with independent readers and prints JSON.

    read_export.py csv FILE   -> {"bom", "line_ends_crlf", "rows"}
    read_export.py xlsx FILE  -> {"sheets": [{"name", "freeze", "bold_header", "widths",
                                               "formulas", "non_strings", "rows"}]}

The CSV goes through Python's csv module, the workbook through openpyxl.
"""
import csv
import io
import json
import re
import sys


def line_ends_crlf(data):
    # Outside quoted fields every record ends in CR LF and no CR or LF stands alone.
    quoted = False
    i = 0
    while i < len(data):
        c = data[i]
        if c == ord('"'):
            quoted = not quoted
        elif not quoted:
            if c == ord('\r'):
                if i + 1 >= len(data) or data[i + 1] != ord('\n'):
                    return False
                i += 1
            elif c == ord('\n'):
                return False
        i += 1
    return data.endswith(b"\r\n")


def read_csv(path):
    with open(path, "rb") as f:
        data = f.read()
    bom = data.startswith(b"\xef\xbb\xbf")
    text = data.decode("utf-8-sig")
    rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    return {"bom": bom, "line_ends_crlf": line_ends_crlf(data), "rows": rows}


ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def cell_text(value):
    # OOXML writes characters XML cannot hold as _xHHHH_; Excel shows them decoded.
    if value is None:
        return ""
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), str(value))


def read_xlsx(path):
    import openpyxl

    book = openpyxl.load_workbook(path)
    sheets = []
    for ws in book.worksheets:
        rows, formulas, non_strings = [], 0, 0
        for row in ws.iter_rows():
            for cell in row:
                if cell.data_type == "f":
                    formulas += 1
                elif cell.value is not None and cell.data_type != "s":
                    non_strings += 1
            rows.append([cell_text(c.value) for c in row])
        header = list(ws.iter_rows(min_row=1, max_row=1))
        bold = bool(header) and all(c.font is not None and c.font.b for c in header[0])
        widths = {k: v.width for k, v in ws.column_dimensions.items()}
        sheets.append({"name": ws.title, "freeze": ws.freeze_panes, "bold_header": bold,
                       "widths": widths, "formulas": formulas, "non_strings": non_strings,
                       "rows": rows})
    return {"sheets": sheets}


def main():
    kind, path = sys.argv[1], sys.argv[2]
    result = read_csv(path) if kind == "csv" else read_xlsx(path)
    sys.stdout.buffer.write(json.dumps(result, ensure_ascii=False).encode("utf-8"))


if __name__ == "__main__":
    main()
