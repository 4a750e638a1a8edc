#!/usr/bin/env python3
"""Reads an .xls workbook with xlrd and prints what a reader finds in it as JSON.

usage: xls_read_back.py FILE [--digest]

Prints {"sheets", "warnings", "rows", "cols", "cells"} for the first sheet;
each cell is {"value", "type", "format"}: the text, xlrd's cell type name and
the number format string reached through the cell's XF. xlrd's complaints
(warnings and notes, such as DIMENSIONS that disagree with the cells) go to
"warnings". With --digest the cells are left out and "sha256" holds the
digest of all values (UTF-8; cells joined by U+001F, rows ended by U+001E),
"types" and "formats" the distinct type names and formats.
"""
import hashlib
import io
import json
import sys

import xlrd

TYPE_NAMES = {
    xlrd.XL_CELL_EMPTY: "empty",
    xlrd.XL_CELL_TEXT: "text",
    xlrd.XL_CELL_NUMBER: "number",
    xlrd.XL_CELL_DATE: "date",
    xlrd.XL_CELL_BOOLEAN: "boolean",
    xlrd.XL_CELL_ERROR: "error",
    xlrd.XL_CELL_BLANK: "blank",
}


def main(argv):
    if len(argv) not in (2, 3) or (len(argv) == 3 and argv[2] != "--digest"):
        print(__doc__, file=sys.stderr)
        return 2
    log = io.StringIO()
    book = xlrd.open_workbook(argv[1], formatting_info=True, ragged_rows=True,
                              logfile=log, verbosity=1)
    sheet = book.sheet_by_index(0)
    result = {"sheets": book.nsheets, "rows": sheet.nrows, "cols": sheet.ncols}
    cells = []
    for r in range(sheet.nrows):
        row = []
        for c in range(sheet.row_len(r)):
            cell = sheet.cell(r, c)
            fmt = None
            if cell.xf_index is not None and 0 <= cell.xf_index < len(book.xf_list):
                fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
            row.append({
                "value": cell.value if isinstance(cell.value, str) else repr(cell.value),
                "type": TYPE_NAMES.get(cell.ctype, str(cell.ctype)),
                "format": fmt,
            })
        cells.append(row)
    if len(argv) == 3:
        digest = hashlib.sha256()
        for row in cells:
            digest.update("\x1f".join(cell["value"] for cell in row).encode("utf-8"))
            digest.update("\x1e".encode("utf-8"))
        result["sha256"] = digest.hexdigest()
        result["types"] = sorted({cell["type"] for row in cells for cell in row})
        result["formats"] = sorted({str(cell["format"]) for row in cells for cell in row})
    else:
        result["cells"] = cells
    # At verbosity 1 xlrd also reports what it found (code page, date mode,
    # colours); its complaints are the lines that say so.
    result["warnings"] = "".join(
        line for line in log.getvalue().splitlines(True)
        if any(mark in line for mark in ("WARNING", "NOTE", "ERROR", "***")))
    json.dump(result, sys.stdout, ensure_ascii=False)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
