#!/usr/bin/perl
# Writes TABLE with Perl's XBase from ROWS (lines "deleted|APPNAME|REGCODE", Windows-1252), for
# peer_write.py to check with our engine. Exit 77 when XBase is not installed.
use strict;
use warnings;

my ($path, $rows) = @ARGV;
eval { require XBase; 1 } or do { print "SKIP: Perl XBase is not installed\n"; exit 77 };
open my $in, '<:raw', $rows or die "$rows: $!\n";
my @rows = map { chomp; [ split /\|/, $_, -1 ] } <$in>;
unlink $path;
my $table = XBase->create(name => $path, field_names => ['APPNAME', 'REGCODE'],
                          field_types => ['C', 'C'], field_lengths => [60, 10],
                          field_decimals => [0, 0]) or die XBase->errstr;
for my $n (0 .. $#rows) {
  $table->set_record($n, $rows[$n][1], $rows[$n][2]) or die $table->errstr;
  $table->delete_record($n) if $rows[$n][0];
}
$table->close;
exit 0;
