#!/usr/bin/perl
# Writes a dBase IV table (version byte 0x8B) with a .dbt memo of random contents through
# Perl XBase (its version 11 gives the 0x8B byte and a dBase IV memo), for our reader to read back.
# Usage: write_random.pl TABLE SEED COUNT
# Fields: NAME C(25), AMOUNT N(12,3), QTY N(5,0), SINCE D, ACTIVE L, NOTES M. About one
# record in eight is deleted; every kind of field is sometimes blank. Text holds bytes above
# 0x7F and leading blanks; memos run from a few bytes to several 512-byte blocks.
use strict;
use warnings;
use XBase;

my ($path, $seed, $count) = @ARGV;
die "usage: write_random.pl TABLE SEED COUNT\n" unless defined $count;
srand($seed);

my @pool = ((0x20 .. 0x7E), (0x80 .. 0xFE), 0x20, 0x20, 0x20);
sub random_bytes { my ($n) = @_; return join('', map { chr($pool[int(rand(@pool))]) } 1 .. $n); }
sub maybe { my ($v) = @_; return rand() < 0.1 ? undef : $v; }

my $table = XBase->create(
    name => $path, version => 11, codepage => 0x02,
    field_names => [qw(NAME AMOUNT QTY SINCE ACTIVE NOTES)],
    field_types => [qw(C N N D L M)],
    field_lengths => [25, 12, 5, 8, 1, 10],
    field_decimals => [0, 3, 0, 0, 0, 0],
) or die "cannot create $path: " . XBase->errstr . "\n";

my @memo_lengths = (0, 0, 1, 10, 100, 503, 504, 505, 511, 512, 513, 1000, 2000);
for my $recno (0 .. $count - 1) {
    my $name = random_bytes(int(rand(26)));
    my $amount = maybe(sprintf('%.3f', (int(rand(199999999)) - 99999999) / 1000));
    my $qty = maybe(int(rand(109999)) - 9999);
    my $since;
    if (rand() >= 0.1) {
        my @t = gmtime(-2208988800 + int(rand(73000)) * 86400);    # 1900-01-01 onwards
        $since = sprintf('%04d%02d%02d', $t[5] + 1900, $t[4] + 1, $t[3]);
    }
    my $active = maybe(rand() < 0.5 ? 'T' : 'F');
    my $memo_length = rand() < 0.2 ? 1 + int(rand(3000)) : $memo_lengths[int(rand(@memo_lengths))];
    my $memo = $memo_length ? random_bytes($memo_length) : undef;
    $table->set_record($recno, $name, $amount, $qty, $since, $active, $memo)
        or die "cannot write record " . ($recno + 1) . ": " . $table->errstr . "\n";
    if (rand() < 0.125) {
        $table->delete_record($recno) or die "cannot delete record " . ($recno + 1) . ": " . $table->errstr . "\n";
    }
}
$table->close;

