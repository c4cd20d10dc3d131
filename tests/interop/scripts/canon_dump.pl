#!/usr/bin/perl
# Canonical dump of a dBase table through Perl XBase (libdbd-xbase-perl), the oracle our
# own dbf-canon is compared against. One line per live record, in record-number order:
#   RECNO <TAB> field... where C is trimmed at both ends (raw bytes), N/F have exactly the
#   declared decimals, L is T/F (blank: empty), D is YYYYMMDD, M is LENGTH:MD5-first-8-hex.
# Usage: canon_dump.pl TABLE
use strict;
use warnings;
use XBase;
use Digest::MD5 qw(md5_hex);

binmode STDOUT;
my $name = shift @ARGV or die "usage: canon_dump.pl TABLE\n";
my $table = XBase->new(name => $name) or die "cannot open $name: " . XBase->errstr . "\n";
my @types = $table->field_types;
my @decimals = $table->field_decimals;

for my $recno (0 .. $table->last_record) {
    my ($deleted, @values) = $table->get_record($recno);
    die "cannot read record " . ($recno + 1) . ": " . $table->errstr . "\n" unless defined $deleted;
    next if $deleted;
    my @out = ($recno + 1);
    for my $i (0 .. $#types) {
        my ($type, $v) = ($types[$i], $values[$i]);
        if (!defined $v) {
            push @out, '';
        } elsif ($type eq 'C') {
            $v =~ s/^ +//;
            $v =~ s/ +$//;
            push @out, $v;
        } elsif ($type eq 'N' || $type eq 'F') {
            push @out, ($v =~ /^\s*$/) ? '' : sprintf('%.*f', $decimals[$i], $v);
        } elsif ($type eq 'L') {
            push @out, $v ? 'T' : 'F';
        } elsif ($type eq 'D') {
            push @out, $v;
        } elsif ($type eq 'M') {
            push @out, length($v) ? length($v) . ':' . substr(md5_hex($v), 0, 8) : '';
        } else {
            push @out, $v;
        }
    }
    print join("\t", @out), "\n";
}
