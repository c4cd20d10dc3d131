#!/usr/bin/perl
# Prints the values Perl XBase reads from tables: for each table a line "# NAME" (its file
# name), then one line per live record, fields separated by tabs: numbers as "%.17g" of the
# number it reads (empty when it reads none), text trimmed at both ends (raw bytes), memos
# as LENGTH:MD5-8 of their raw bytes (empty when empty), other values as Perl XBase hands
# them out. _NullFlags is left out.
# usage: values_xbase.pl TABLE...
use strict;
use warnings;
use XBase;
use Digest::MD5 qw(md5_hex);
use File::Basename qw(basename);

binmode STDOUT, ':raw';
for my $path (@ARGV) {
  print '# ', basename($path), "\n";
  my $table = XBase->new($path) or die XBase->errstr;
  my @names = $table->field_names;
  my @types = $table->field_types;
  for my $i (0 .. $table->last_record) {
    my ($deleted, @values) = $table->get_record($i);
    die $table->errstr unless defined $deleted;
    next if $deleted;
    my @cells;
    for my $f (0 .. $#names) {
      next if $types[$f] eq '0';
      my ($type, $value) = ($types[$f], $values[$f]);
      if (!defined $value) { push @cells, ''; }
      elsif ($type =~ /^[NFBIY]$/) { push @cells, $value eq '' ? '' : sprintf('%.17g', $value); }
      elsif ($type eq 'C') { $value =~ s/^ +| +$//g; push @cells, $value; }
      elsif ($type eq 'M') { push @cells, length $value ? sprintf('%d:%s', length $value, substr(md5_hex($value), 0, 8)) : ''; }
      else { push @cells, $value; }
    }
    print join("\t", @cells), "\n";
  }
}
