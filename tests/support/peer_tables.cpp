#include "peer_tables.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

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

}  // namespace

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
