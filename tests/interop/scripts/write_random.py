#!/usr/bin/python3
"""Writes a table of random contents through python3-dbf, for our reader to read back.

Usage: write_random.py KIND TABLE SEED COUNT [--no-split-terminator]
  KIND  db3: dBase III table (version byte 0x83) with a .dbt memo, code page 437;
        fp:  FoxPro table (0xF5) with an .fpt memo, code page 852.
Fields: NAME C(25), AMOUNT N(12,3), QTY N(5,0), SINCE D, ACTIVE L, NOTES M. About one
record in eight is deleted; every kind of field is sometimes blank. Text holds bytes
above 0x7F of the table's code page and leading blanks; memos run from a few bytes to
several blocks, never holding 0x1A (the dBase III memo terminator) or NUL.
--no-split-terminator leaves out memos of 511 bytes modulo 512, whose 0x1A 0x1A terminator
straddles two blocks of a dBase III .dbt: Perl XBase looks for the terminator within one
block only and reads such a memo on into the following blocks.
"""
import datetime
import random
import sys

import dbf

FIELDS = 'NAME C(25); AMOUNT N(12,3); QTY N(5,0); SINCE D; ACTIVE L; NOTES M'
CODEPAGES = {'db3': 'cp437', 'fp': 'cp852'}


def random_bytes(rng, length):
    pool = bytes(range(0x20, 0x7F)) + bytes(range(0x80, 0xFF)) + b'   '
    return bytes(rng.choice(pool) for _ in range(length))


def random_row(rng, codepage, split_terminator):
    def maybe(value):
        return None if rng.random() < 0.1 else value
    name = random_bytes(rng, rng.randint(0, 25)).decode(codepage)
    amount = maybe(rng.randint(-99999999, 99999999) / 1000.0)
    qty = maybe(rng.randint(-9999, 99999))
    since = maybe(datetime.date(1900, 1, 1) + datetime.timedelta(days=rng.randint(0, 73000)))
    active = maybe(rng.random() < 0.5)
    memo_length = rng.choice([0, 0, 1, 10, 100, 504, 505, 511, 512, 513, 1000, 1023, 2000, rng.randint(1, 3000)])
    if not split_terminator and memo_length % 512 == 511:
        memo_length += 1
    memo = random_bytes(rng, memo_length).decode(codepage)
    return (name, amount, qty, since, active, memo)


def main():
    kind, path, seed, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    split_terminator = '--no-split-terminator' not in sys.argv[5:]
    rng = random.Random(seed)
    table = dbf.Table(path, FIELDS, dbf_type=kind, codepage=CODEPAGES[kind])
    table.open(mode=dbf.READ_WRITE)
    for _ in range(count):
        table.append(random_row(rng, CODEPAGES[kind], split_terminator))
        if rng.random() < 0.125:
            with table[-1] as record:
                dbf.delete(record)
    table.close()


if __name__ == '__main__':
    main()
