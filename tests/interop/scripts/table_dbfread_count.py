#!/usr/bin/python3
# Prints what python3-dbfread counts in a table: the header's record count, the
# live records and the deleted records, separated by tabs.
# usage: table_dbfread_count.py IN.dbf
import sys

import dbfread

table = dbfread.DBF(sys.argv[1], raw=True, load=True)
print('%d\t%d\t%d' % (table.header.numrecords, len(table.records), len(table.deleted)))
