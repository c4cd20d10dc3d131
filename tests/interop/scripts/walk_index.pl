#!/usr/bin/perl
# Walks index tags in key order through Perl XBase's XBase::Index, the oracle for our
# dbf-canon --walk. One line per entry:  FORMAT:TAG <TAB> KEY <TAB> RECNO
#   FORMAT is MDX or NDX; an NDX's tag name is its file name without extension, upper case.
#   KEY: character keys raw with trailing blanks removed; numeric keys with up to 10
#   significant digits; date keys YYYYMMDD.
# Key bytes as XBase::Index hands them out of an .mdx:
#   'C'  raw text of the key length;
#   'N'  12-byte packed decimal: byte 0 = exponent + 0x34, byte 1 bit 0x80 = negative,
#        bytes 2-11 = digits as BCD, first digit in the high nibble (value 0.d1d2... x 10^exp);
#   'D'  8-byte little-endian IEEE double holding the Julian day number.
# Out of an .ndx, numeric keys come as numbers; a numeric key over a single D field is a
# Julian day number.
# Usage: walk_index.pl TABLE [INDEXFILE...]   (the table's production .mdx is walked first
# when a file of the table's name with extension .mdx exists, in tag-table order)
use strict;
use warnings;
use XBase;
use XBase::Index;
use File::Basename qw(fileparse);

binmode STDOUT;
my ($table_name, @single_files) = @ARGV;
die "usage: walk_index.pl TABLE [INDEXFILE...]\n" unless defined $table_name;
my $table = XBase->new(name => $table_name) or die "cannot open $table_name: " . XBase->errstr . "\n";
my %field_type;
@field_type{map { uc } $table->field_names} = $table->field_types;

sub julian_to_ymd {
    my ($jd) = @_;
    # Fliegel and Van Flandern: Julian day number to Gregorian date.
    my $l = int($jd) + 68569;
    my $n = int(4 * $l / 146097);
    $l = $l - int((146097 * $n + 3) / 4);
    my $i = int(4000 * ($l + 1) / 1461001);
    $l = $l - int(1461 * $i / 4) + 31;
    my $j = int(80 * $l / 2447);
    my $day = $l - int(2447 * $j / 80);
    $l = int($j / 11);
    my $month = $j + 2 - 12 * $l;
    my $year = 100 * ($n - 49) + $i + $l;
    return sprintf('%04d%02d%02d', $year, $month, $day);
}

sub number_text { my ($v) = @_; my $t = sprintf('%.10g', $v); $t = '0' if $t eq '-0'; return $t; }

sub packed_decimal_text {
    my ($key) = @_;
    my @b = unpack('C*', $key);
    my $exp = $b[0] - 0x34;
    my $negative = $b[1] & 0x80;
    my $digits = join('', map { sprintf('%02x', $_) } @b[2 .. $#b]);
    $digits =~ s/0+$//;
    return '0' if $digits eq '';
    my $v = ('0.' . $digits) * (10 ** $exp);
    return number_text($negative ? -$v : $v);
}

sub char_text { my ($k) = @_; $k =~ s/[ \0]+$//; return $k; }

sub walk {
    my ($index, $label, $decode) = @_;
    $index->prepare_select or die "cannot walk $label: " . $index->errstr . "\n";
    while (my ($key, $recno) = $index->fetch) {
        print join("\t", $label, $decode->($key), $recno), "\n";
    }
}

my ($stem, $dir) = fileparse($table_name, qr/\.[^.]*/);
my ($mdx) = grep { -f $_ } map { "$dir$stem$_" } ('.mdx', '.MDX', '.Mdx');
if (defined $mdx) {
    my $file = XBase::Index->new($mdx) or die "cannot open $mdx: " . XBase::Index->errstr . "\n";
    my $tags = $file->{tags};
    for my $tag (sort { $tags->{$a}{header_page} <=> $tags->{$b}{header_page} } keys %$tags) {
        my $type = $tags->{$tag}{key_type};
        my $index = XBase::Index->new($mdx, tag => $tag) or die "cannot open tag $tag: " . XBase::Index->errstr . "\n";
        my $decode = $type eq 'N' ? \&packed_decimal_text
                   : $type eq 'D' ? sub { julian_to_ymd(unpack('d<', $_[0])) }
                   : \&char_text;
        walk($index, "MDX:$tag", $decode);
    }
}
for my $ndx (@single_files) {
    my $index = XBase::Index->new($ndx) or die "cannot open $ndx: " . XBase::Index->errstr . "\n";
    my ($name) = fileparse($ndx, qr/\.[^.]*/);
    my $expr = uc($index->{key_string} // '');
    $expr =~ s/^\s+|\s+$//g;
    my $decode = !$index->{key_type} ? \&char_text
               : ($field_type{$expr} // '') eq 'D' ? sub { julian_to_ymd($_[0]) }
               : \&number_text;
    walk($index, 'NDX:' . uc($name), $decode);
}
