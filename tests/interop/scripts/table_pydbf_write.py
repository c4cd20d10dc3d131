#!/usr/bin/python3
# Writes a table with python3-dbf and the canonical dump of what it wrote.
# usage: table_pydbf_write.py OUT.dbf db3|fp SEED COUNT EXPECTED.tsv
import hashlib
import random
import sys

import dbf

out, kind, seed, count, expected = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
rng = random.Random(seed)
codepage = 'cp852'
national = 'áéíóöőúüűÁÉÖÜß'
letters = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789' + national


def text(n):
    s = ''.join(rng.choice(letters + ' ') for _ in range(n)).strip()
    return s or 'x'


fields = 'name C(24); qty N(6,0); amount N(10,2); ok L; day D; notes M'
if kind == 'fp':
    fields += '; ratio F(12,4)'
table = dbf.Table(out, fields, dbf_type=kind, codepage=codepage)
table.open(mode=dbf.READ_WRITE)
lines = []
for r in range(1, count + 1):
    name = text(rng.randint(1, 24))
    qty = rng.randint(-99999, 999999)
    amount = rng.randint(-99999999, 999999999) / 100
    ok = rng.choice([True, False])
    day = None if rng.random() < 0.2 else dbf.Date(rng.randint(1900, 2099), rng.randint(1, 12), rng.randint(1, 28))
    notes = '' if rng.random() < 0.3 else '\r\n'.join(text(rng.randint(1, 60)) for _ in range(rng.randint(1, 40)))
    values = [name, qty, amount, ok, day, notes]
    if kind == 'fp':
        ratio = rng.randint(-9999999, 99999999) / 10000
        values.append(ratio)
    table.append(tuple(values))
    deleted = rng.random() < 0.15
    if deleted:
        dbf.delete(table[-1])
        continue
    memo = notes.encode(codepage)
    cells = [str(r), name.encode(codepage).decode('latin-1'), '%d' % qty, '%.2f' % amount, 'T' if ok else 'F',
             '' if day is None else day.strftime('%Y%m%d'),
             '' if not memo else '%d:%s' % (len(memo), hashlib.md5(memo).hexdigest()[:8])]
    if kind == 'fp':
        cells.append('%.4f' % ratio)
    lines.append('\t'.join(cells))
table.close()
with open(expected, 'wb') as f:
    f.write(''.join(line + '\n' for line in lines).encode('latin-1'))
