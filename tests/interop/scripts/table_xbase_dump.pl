#!/usr/bin/perl
# Reads a table through Perl XBase and writes its canonical dump, preceded by
#   #HEADER<TAB>version<TAB>records<TAB>header length<TAB>record length<TAB>yyyymmdd
# usage: table_xbase_dump.pl IN.dbf OUT.tsv
use strict;
use warnings;
use XBase;
use Digest::MD5 qw(md5_hex);

my ($src, $out) = @ARGV;
my $table = XBase->new($src) or die XBase->errstr;
my $info = $table->header_info;
my ($change) = $info =~ m{Last change:\s*(\d+)/(\d+)/(\d+)} ? sprintf('%04d%02d%02d', $1, $2, $3) : ('');
open my $fh, '>:raw', $out or die $!;
print $fh join("\t", '#HEADER', $table->{version}, $table->last_record + 1, $table->{header_len},
               $table->{record_len}, $change), "\n";
my @names = $table->field_names;
my @types = $table->field_types;
my @decimals = $table->field_decimals;
for my $i (0 .. $table->last_record) {
  my ($deleted, @values) = $table->get_record($i);
  die $table->errstr unless defined $deleted;
  next if $deleted;
  my @cells = ($i + 1);
  for my $f (0 .. $#names) {
    my ($type, $value) = ($types[$f], $values[$f]);
    if ($type eq 'C') { $value = '' unless defined $value; $value =~ s/^ +| +$//g; push @cells, $value; }
    elsif ($type eq 'N' || $type eq 'F') { push @cells, defined $value && $value ne '' ? sprintf('%.*f', $decimals[$f], $value) : ''; }
    elsif ($type eq 'L') { push @cells, !defined $value || $value !~ /^[TtYyFfNn01]/ ? "" : ($value =~ /^[TtYy1]/ ? "T" : "F"); }
    elsif ($type eq 'D') { push @cells, defined $value ? $value : ''; }
    elsif ($type eq 'M') { push @cells, defined $value && length $value ? sprintf('%d:%s', length $value, substr(md5_hex($value), 0, 8)) : ''; }
    else { push @cells, defined $value ? $value : ''; }
  }
  print $fh join("\t", @cells), "\n";
}
close $fh;
