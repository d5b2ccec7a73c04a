/*
 * Checks the engine against other tools by running them as child processes. RunPeerWriter has a
 * Python script write a table; PeerWalk has Perl print a table's records and the order its index
 * gives, and EngineWalk builds the same kind of text from the engine's calls, so that a test can
 * compare the two strings.
 */
#include "peer_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers.h"
#include "xbase.h"

namespace {

// Runs the writer without a shell, with the arguments as given.
void RunPeerWriter(const std::string& kind, int textWidth) {
  const std::string python = "/usr/bin/python3";
  const std::string script = TOVRI_PEER_TABLES_SCRIPT;
  const std::string width = std::to_string(textWidth);
  ChildOptions writerOptions;
  writerOptions.argv = {python, script, kind, width};
  const ChildResult writer = RunChild(writerOptions);
  std::cerr << writer.err;
  ASSERT_EQ(writer.exitStatus, 0) << script << " " << kind << " " << width << " failed";
}

// A table or index that cannot be read prints its error and exits with 0, so that PeerWalk hands
// the message back as text; another status means that perl itself failed. Record numbers count
// from 0 here, hence the + 1 in both places.
const char kPeerWalkScript[] = R"(
use strict; use warnings; use XBase;
my ($table_file, $index_file) = @ARGV;
my $table = XBase->new($table_file) or do { print "error: ", XBase->errstr, "\n"; exit 0 };
for my $n (0 .. $table->last_record) {
  my ($deleted, @fields) = $table->get_record($n);
  s/\s+$// for grep { defined } @fields;
  print $deleted ? "*" : "", $n + 1, "|", join("|", map { defined $_ ? $_ : "" } @fields), "\n";
}
my $cursor = $table->prepare_select_with_index($index_file, "APPNAME")
  or do { print "error: ", $table->errstr, "\n"; exit 0 };
my @walked;
while (my @fields = $cursor->fetch) { push @walked, $cursor->last_fetched + 1 }
print "walk: @walked\n";
)";

}  // namespace

std::string PeerWalk(const std::string& tableFile, const std::string& indexFile) {
  ChildOptions walkOptions;
  walkOptions.argv = {"/usr/bin/perl", "-e", kPeerWalkScript, tableFile, indexFile};
  const ChildResult walk = RunChild(walkOptions);
  std::cerr << walk.err;
  if (walk.exitStatus != 0)
    return "error: perl failed: " + walk.out;
  return walk.out;
}

std::string EngineWalk(const std::string& tableFile, const std::string& indexFile) {
  XDBRESETERROR();
  const DatabaseHandle table = XDBOPEN(tableFile, 0);
  const IndexHandle index = XDBOPENINDEX(indexFile, table);
  std::string text;
  for (int n = 1; n <= XDBRECORDCOUNT(table); ++n) {
    XDBGETRECORD(table, n);
    text += (XDBDELETED(table) ? "*" : "") + std::to_string(n);
    for (int field = 1; field <= XdbFieldCount(table); ++field) {
      std::string value = XDBFIELDVALUE(table, "", field);
      // For a value of blanks alone find_last_not_of gives npos, and npos + 1 is 0, so the whole
      // value goes.
      value.erase(value.find_last_not_of(' ') + 1);
      text += "|" + value;
    }
    text += "\n";
  }
  text += "walk:";
  for (XDBMOVEFIRST(table, index); !XDBEOF(table); XDBMOVENEXT(table, index))
    text += " " + std::to_string(XDBRECORDNUMBER(table));
  XDBCLOSE(table);
  // Read once, after the close: the single check covers the whole walk, and an error replaces the
  // text gathered so far.
  const int error = XDBERROR();
  XDBRESETERROR();
  return error == kXdbOk ? text + "\n" : "error " + std::to_string(error);
}

void WritePeerApplicationTable(int textWidth) {
  RunPeerWriter("application", textWidth);
  XDBRESETERROR();
  const DatabaseHandle table = XDBOPEN("Application.dbf", 0);
  // Keys are in capitals, so alpha comes before Zeta, where the plain bytes would put Zeta first.
  ASSERT_NE(XdbCreateIndex("Application.idx", table, "UPPER(APPNAME)", kNameKeyWidth), 0)
      << XdbErrorText(XDBERROR());
  XDBCLOSE(table);
  XDBRESETERROR();
}

void WritePeerUserTable(int textWidth) {
  RunPeerWriter("user", textWidth);
}
