#!/usr/bin/python3
# Reads a dBase III table with python3-dbf (values) and python3-dbfread (header)
# and writes its canonical dump, preceded by one header line:
#   #HEADER<TAB>version<TAB>records<TAB>header length<TAB>record length<TAB>language<TAB>yyyymmdd
# usage: table_pydbf_dump.py IN.dbf OUT.tsv
import hashlib
import sys

import dbf
import dbfread

src, out = sys.argv[1], sys.argv[2]
header = dbfread.DBF(src, load=False, raw=True).header
lines = ['\t'.join(['#HEADER', '%d' % header.dbversion, '%d' % header.numrecords, '%d' % header.headerlen,
                    '%d' % header.recordlen, '%d' % header.language_driver,
                    '%04d%02d%02d' % (1900 + header.year, header.month, header.day)])]
# cp437 maps every byte, so the text goes back to the same bytes.
table = dbf.Table(src, codepage='cp437')
table.open()
for index, record in enumerate(table):
    if dbf.is_deleted(record):
        continue
    cells = [str(index + 1)]
    for name in table.field_names:
        kind, length, decimals, _ = table.field_info(name)
        value = record[name]
        kind = chr(kind)
        if kind == 'C':
            cells.append(value.strip().encode('cp437').decode('latin-1'))
        elif kind in 'NF':
            cells.append('' if value is None else '%.*f' % (decimals, value))
        elif kind == 'L':
            cells.append('' if value is None else ('T' if value else 'F'))
        elif kind == 'D':
            cells.append('' if not value else value.strftime('%Y%m%d'))
        elif kind == 'M':
            memo = (value or '').encode('cp437')
            cells.append('' if not memo else '%d:%s' % (len(memo), hashlib.md5(memo).hexdigest()[:8]))
        else:
            cells.append(str(value))
    lines.append('\t'.join(cells))
table.close()
with open(out, 'wb') as f:
    f.write(''.join(line + '\n' for line in lines).encode('latin-1'))
