#!/usr/bin/python3
"""Prints the values python3-dbfread reads from tables, in the form of values_xbase.pl:
for each table a line "# NAME" (its file name), then one line per live record, numbers as
"%.17g", text trimmed (raw bytes), memos as LENGTH:MD5-8 (empty when empty or none),
_NullFlags left out.
Usage: values_dbfread.py TABLE...
"""
import hashlib
import os
import sys

from dbfread import DBF


def cell(field, value):
    if value is None:
        return ''
    if field.type in 'NFBIY':
        return '%.17g' % value
    if field.type == 'C':
        return value.encode('latin-1').strip(b' ').decode('latin-1')
    if field.type == 'M':
        data = value.encode('latin-1') if isinstance(value, str) else bytes(value)
        return '%d:%s' % (len(data), hashlib.md5(data).hexdigest()[:8]) if data else ''
    return str(value)


out = sys.stdout.buffer
for path in sys.argv[1:]:
    out.write(('# %s\n' % os.path.basename(path)).encode('latin-1'))
    table = DBF(path, encoding='latin-1', char_decode_errors='strict')
    fields = [f for f in table.fields if f.type != '0']
    for record in table:
        out.write('\t'.join(cell(f, record[f.name]) for f in fields).encode('latin-1') + b'\n')
