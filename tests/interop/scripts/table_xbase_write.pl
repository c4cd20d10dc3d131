#!/usr/bin/perl
# Writes a dBase III or IV table with memo through Perl XBase and the canonical
# dump of what it wrote.
# usage: table_xbase_write.pl OUT.dbf 3|4 SEED COUNT EXPECTED.tsv
use strict;
use warnings;
use XBase;
use Digest::MD5 qw(md5_hex);

my ($out, $version, $seed, $count, $expected) = @ARGV;
srand($seed);
my @letters = (('a' .. 'z'), ('A' .. 'Z'), ('0' .. '9'), map { chr } (0x81, 0x82, 0x94, 0x99, 0x9A, 0xA0, 0xA1, 0xA2, 0xE1));
sub text {
  my ($n) = @_;
  my $s = join '', map { rand() < 0.15 ? ' ' : $letters[int rand @letters] } 1 .. $n;
  $s =~ s/^ +| +$//g;
  return length $s ? $s : 'x';
}
my $table = XBase->create(
  name => $out, version => ($version == 4 ? 0x8B : 0x83),
  field_names => [qw(NAME QTY AMOUNT OK DAY NOTES)],
  field_types => [qw(C N N L D M)],
  field_lengths => [24, 6, 10, 1, 8, 10],
  field_decimals => [0, 0, 2, 0, 0, 0]) or die XBase->errstr;
open my $fh, '>:raw', $expected or die $!;
for my $r (1 .. $count) {
  my $name = text(1 + int rand 24);
  my $qty = int(rand(1099999)) - 99999;
  my $amount = (int(rand(1099999999)) - 99999999) / 100;
  my $ok = rand() < 0.5 ? 1 : 0;
  my $day = rand() < 0.2 ? '' : sprintf('%04d%02d%02d', 1900 + int rand 200, 1 + int rand 12, 1 + int rand 28);
  my $notes = rand() < 0.3 ? '' : join("\r\n", map { text(1 + int rand 60) } 1 .. 1 + int rand 40);
  $table->set_record($r - 1, $name, $qty, $amount, $ok, length $day ? $day : undef, $notes) or die $table->errstr;
  if (rand() < 0.15) {
    $table->delete_record($r - 1) or die $table->errstr;
    next;
  }
  my $memo = length $notes ? sprintf('%d:%s', length $notes, substr(md5_hex($notes), 0, 8)) : '';
  print $fh join("\t", $r, $name, $qty, sprintf('%.2f', $amount), $ok ? 'T' : 'F', $day, $memo), "\n";
}
close $fh;
$table->close;
