#!/usr/bin/python3
"""Prints the values python3-dbf reads from tables, in the form of values_xbase.pl: for each
table a line "# NAME" (its file name), then one line per live record, numbers as "%.17g",
text trimmed (raw bytes), memos as LENGTH:MD5-8 (empty when empty or null; python3-dbf
keeps _NullFlags to itself).
Usage: values_pydbf.py TABLE...
"""
import hashlib
import os
import sys

import dbf

out = sys.stdout.buffer
for path in sys.argv[1:]:
    out.write(('# %s\n' % os.path.basename(path)).encode('latin-1'))
    # cp437 maps every byte, so the text goes back to the same bytes.
    table = dbf.Table(path, codepage='cp437')
    table.open()
    for record in table:
        if dbf.is_deleted(record):
            continue
        cells = []
        for name in table.field_names:
            kind = chr(table.field_info(name)[0])
            value = record[name]
            if value is None or value is dbf.Null:
                cells.append('')
            elif kind in 'NFBIY':
                cells.append('%.17g' % value)
            elif kind == 'C':
                cells.append(value.strip().encode('cp437').decode('latin-1'))
            elif kind == 'M':
                data = value.encode('cp437')
                cells.append('%d:%s' % (len(data), hashlib.md5(data).hexdigest()[:8]) if data else '')
            else:
                cells.append(str(value))
        out.write('\t'.join(cells).encode('latin-1') + b'\n')
    table.close()
