#!/usr/bin/python3
# Prints the header fields of a table as python3-dbfread reads them:
#   version<TAB>records<TAB>header length<TAB>record length<TAB>language<TAB>yyyymmdd
# usage: table_dbfread_header.py IN.dbf OUT.txt
import sys

import dbfread

header = dbfread.DBF(sys.argv[1], load=False, raw=True).header
with open(sys.argv[2], 'w') as out:
    out.write('\t'.join(['%d' % header.dbversion, '%d' % header.numrecords, '%d' % header.headerlen,
                         '%d' % header.recordlen, '%d' % header.language_driver,
                         '%04d%02d%02d' % (1900 + header.year, header.month, header.day)]) + '\n')
