#include "peer_tables.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "xbase.h"

extern char** environ;

namespace {

// Runs the writer without a shell, with the arguments as given.
void RunPeerWriter(const std::string& kind, int textWidth) {
  const std::string python = "/usr/bin/python3";
  const std::string script = TOVRI_PEER_TABLES_SCRIPT;
  const std::string width = std::to_string(textWidth);
  std::vector<char*> argv = {const_cast<char*>(python.c_str()), const_cast<char*>(script.c_str()),
                             const_cast<char*>(kind.c_str()), const_cast<char*>(width.c_str()),
                             nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, python.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << script << " " << kind << " " << width << " failed";
}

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
  const std::string perl = "/usr/bin/perl";
  std::vector<char*> argv = {
      const_cast<char*>(perl.c_str()),      const_cast<char*>("-e"),
      const_cast<char*>(kPeerWalkScript),   const_cast<char*>(tableFile.c_str()),
      const_cast<char*>(indexFile.c_str()), nullptr};
  int ends[2];
  if (pipe(ends) != 0)
    return "error: no pipe";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, perl.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, std::size_t(got));
  close(ends[0]);
  int status = 0;
  if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return "error: perl failed: " + output;
  return output;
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
      value.erase(value.find_last_not_of(' ') + 1);
      text += "|" + value;
    }
    text += "\n";
  }
  text += "walk:";
  for (XDBMOVEFIRST(table, index); !XDBEOF(table); XDBMOVENEXT(table, index))
    text += " " + std::to_string(XDBRECORDNUMBER(table));
  XDBCLOSE(table);
  const int error = XDBERROR();
  XDBRESETERROR();
  return error == kXdbOk ? text + "\n" : "error " + std::to_string(error);
}

void WritePeerApplicationTable(int textWidth) {
  RunPeerWriter("application", textWidth);
  XDBRESETERROR();
  const DatabaseHandle table = XDBOPEN("Application.dbf", 0);
  ASSERT_NE(XdbCreateIndex("Application.idx", table, "UPPER(APPNAME)", kNameKeyWidth), 0)
      << XdbErrorText(XDBERROR());
  XDBCLOSE(table);
  XDBRESETERROR();
}

void WritePeerUserTable(int textWidth) {
  RunPeerWriter("user", textWidth);
}
