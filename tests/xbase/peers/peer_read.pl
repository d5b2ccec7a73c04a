#!/usr/bin/perl
# Reads the table peer_writer made with Perl's XBase, and walks its Application.idx with
# index_dump and with prepare_select_with_index, comparing with DIR/expected.txt and
# DIR/expected-index.txt. Exit 0: same; 1: a difference; 77: XBase is not installed.
use strict;
use warnings;

my $folder = shift or die "usage: peer_read.pl DIR\n";
eval { require XBase; require XBase::Index; 1 } or do { print "SKIP: Perl XBase is not installed\n"; exit 77 };

sub slurp { open my $f, '<:raw', shift or die "$!\n"; local $/; my $text = <$f>; $text }
my @expected = map { [ s/^\*// ? 1 : 0, split /\|/, $_, -1 ] } split /\n/, slurp("$folder/expected.txt");
my @order = split /\n/, slurp("$folder/expected-index.txt");
my $faults = 0;
sub differ { print "$_[0]\n"; $faults++ }

my $table = XBase->new("$folder/Application.dbf") or die XBase->errstr;
differ("record count " . ($table->last_record + 1)) if $table->last_record + 1 != @expected;
for my $n (0 .. $#expected) {
  my ($deleted, @fields) = $table->get_record($n);
  my $got = join '|', ($deleted ? 1 : 0), map { defined $_ ? $_ : '' } @fields;
  my $want = join '|', @{ $expected[$n] };
  differ("record " . ($n + 1) . ": read '$got', expected '$want'") if $got ne $want;
}

# index_dump lists "KEY RECORD" in index order. (Without a tag argument it prints a blank line
# for a .idx file and stops, so it is given one; a .idx file has a single index anyway.)
my @dumped = map { /(\d+)$/ ? $1 : "?" } grep { length } split /\n/,
  `index_dump --type=char '$folder/Application.idx' APPNAME 2>/dev/null`;
differ("index_dump: " . scalar(@dumped) . " entries, first differing at "
       . (grep({ $dumped[$_] ne ($order[$_] // '') } 0 .. $#dumped))[0])
  if join(',', @dumped) ne join(',', @order);

# The cursor walks the index and skips deleted records.
my $cursor = $table->prepare_select_with_index("$folder/Application.idx", 'APPNAME')
  or die $table->errstr;
my @walked;
while (my @fields = $cursor->fetch) { push @walked, $cursor->last_fetched + 1 }
my @live = grep { !$expected[$_ - 1][0] } @order;
differ("prepare_select_with_index: " . scalar(@walked) . " records, expected " . scalar(@live))
  if join(',', @walked) ne join(',', @live);

print $faults ? "Perl XBase: $faults differences\n"
              : "Perl XBase: " . scalar(@expected) . " records, " . scalar(@dumped)
                . " index entries and the indexed walk as written\n";
exit($faults ? 1 : 0);
