#!/usr/bin/perl
# Exact-key search through Perl XBase's XBase::Index: for every key of KEYFILE
# (one a line, raw bytes), the first entry whose key equals it.
# Output, one line per key:  KEY <TAB> RECNO   (RECNO "-" when no entry has that key)
# Usage: index_seek.pl INDEXFILE KEYFILE [TAG]
use strict;
use warnings;
use XBase::Index;

binmode STDOUT;
my ($file, $keyfile, $tag) = @ARGV;
die "usage: index_seek.pl INDEXFILE KEYFILE [TAG]\n" unless defined $keyfile;
open(my $keys, '<:raw', $keyfile) or die "cannot read $keyfile: $!\n";
my $index = defined $tag ? XBase::Index->new($file, tag => $tag) : XBase::Index->new($file);
die "cannot open $file: " . XBase::Index->errstr . "\n" unless $index;
while (my $wanted = <$keys>) {
    chomp $wanted;
    my $found = '-';
    if ($index->prepare_select_eq($wanted)) {
        my ($key, $recno) = $index->fetch;
        if (defined $key) {
            (my $trimmed = $key) =~ s/[ \0]+$//;
            $found = $recno if $trimmed eq $wanted;
        }
    }
    print "$wanted\t$found\n";
}
