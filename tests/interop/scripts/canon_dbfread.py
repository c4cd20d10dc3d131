#!/usr/bin/python3
"""Canonical dump of a dBase table through python3-dbfread, a second oracle for dbf-canon.

Same form as canon_dump.pl: RECNO, then every field; C trimmed at both ends (raw bytes),
N/F with exactly the declared decimals, L T/F (blank: empty), D YYYYMMDD, M LENGTH:MD5-8.
dbfread hands out live records only, so the record numbers come from the deletion flags,
read straight from the table:  header bytes 8-9 = header length, 10-11 = record length
(little-endian); each record starts with its flag byte, '*' = deleted.
Text is decoded as Latin-1 so that every byte comes back unchanged.
dbfread takes the length word of a dBase IV memo block (bytes 4-7 after FF FF 08 00) as the
length of the data, while dBase IV counts the 8-byte block header in it: it hands out the
memo plus the 8 bytes that follow it, or fewer where the file ends; and it stops at the first
0x1F byte. For tables with a dBase IV memo (version byte 0x8B or 0xCB) the table is read from
a copy whose memo file has 8 zero bytes appended, and the extra bytes are cut off again. They
are padding (no 0x1F) or the start of the next value, FF FF 08 00 and its length word, where a
0x1F byte can end them early (extra_bytes works out how many there are).
Memos that themselves hold 0x1F or FF FF 08 00 near their end are beyond this oracle.
Usage: canon_dbfread.py TABLE
"""
import glob
import hashlib
import os
import shutil
import struct
import sys
import tempfile

from dbfread import DBF


def read_header(path):
    with open(path, 'rb') as f:
        return f.read(32)


def live_record_numbers(path, header, count):
    with open(path, 'rb') as f:
        header_length, record_length = struct.unpack('<HH', header[8:12])
        numbers = []
        for recno in range(1, count + 1):
            f.seek(header_length + (recno - 1) * record_length)
            if f.read(1) != b'*':
                numbers.append(recno)
        return numbers


BLOCK_HEADER = b'\xff\xff\x08\x00'


def extra_bytes(data):
    """How many of dbfread's bytes lie past the memo: the most of 8 down to 0 that fits.

    Past a value of length L come the rest of its 512-byte block (blanks or zeros), then
    the next value's header; dbfread stops early only at a 0x1F in that header's length word.
    """
    for count in range(8, -1, -1):
        length = len(data) - count
        if length < 0:
            continue
        padding = -(length + 8) % 512
        extra = data[length:]
        head, rest = extra[:padding], extra[padding:]
        if any(b not in (0x20, 0x00) for b in head):
            continue
        if rest[:4] != BLOCK_HEADER[:len(rest[:4])]:
            continue
        if count < 8 and len(rest) < 4:
            continue
        return count
    return 8


def text(field, value, db4_memo):
    if value is None:
        return ''
    kind = field.type
    if kind == 'C':
        return value.encode('latin-1').strip(b' ').decode('latin-1')
    if kind in 'NF':
        return '%.*f' % (field.decimal_count, value)
    if kind == 'L':
        return 'T' if value else 'F'
    if kind == 'D':
        return value.strftime('%Y%m%d')
    if kind == 'M':
        data = value.encode('latin-1') if isinstance(value, str) else bytes(value)
        if db4_memo:
            data = data[:-extra_bytes(data)]
        return '%d:%s' % (len(data), hashlib.md5(data).hexdigest()[:8]) if data else ''
    return str(value)


def copy_with_padded_memo(path, folder):
    stem = os.path.splitext(path)[0]
    copy = os.path.join(folder, os.path.basename(path))
    shutil.copyfile(path, copy)
    for memo in glob.glob(glob.escape(stem) + '.*'):
        if os.path.splitext(memo)[1].lower() == '.dbt':
            padded = os.path.join(folder, os.path.basename(memo))
            shutil.copyfile(memo, padded)
            with open(padded, 'ab') as f:
                f.write(bytes(8))
    return copy


def main():
    path = sys.argv[1]
    header = read_header(path)
    db4_memo = header[0] in (0x8B, 0xCB)
    with tempfile.TemporaryDirectory() as folder:
        table = DBF(copy_with_padded_memo(path, folder) if db4_memo else path,
                    encoding='latin-1', char_decode_errors='strict')
        records = list(table)
        deleted = len(list(table.deleted))
    numbers = live_record_numbers(path, header, len(records) + deleted)
    if len(numbers) != len(records):
        sys.exit('deletion flags disagree with dbfread: %d live flags, %d records' % (len(numbers), len(records)))
    out = sys.stdout.buffer
    for recno, record in zip(numbers, records):
        line = [str(recno)] + [text(f, record[f.name], db4_memo) for f in table.fields]
        out.write('\t'.join(line).encode('latin-1') + b'\n')


if __name__ == '__main__':
    main()
