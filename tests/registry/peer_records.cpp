/*
 * Hands the table to a Python script run as a separate process, so that records are written and
 * read without the program's own database code. Appending passes the values as arguments and waits
 * for the exit status; reading collects the script's output through a pipe and splits it into
 * lines.
 */
#include "peer_records.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>

extern char** environ;

void AppendWithPeer(const std::vector<ApplicationRecord>& records) {
  std::vector<std::string> words = {"/usr/bin/python3", TOVRI_PEER_RECORDS_SCRIPT, "append"};
  // Four arguments per record; an empty value is still passed as an empty word, so the grouping
  // holds.
  for (const ApplicationRecord& record : records)
    words.insert(words.end(), {record.APPNAME, record.REGCODE, record.VEMAIL, record.REQUEST});
  std::vector<char*> argv;
  // These pointers refer into the strings of words, which must not change until the spawn.
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python3-dbf could not append";
}

// Every record as dbfread reads it, "name|code|email|request" in file order.
std::vector<std::string> ReadWithPeer() {
  const std::string command =
      std::string("/usr/bin/python3 '") + TOVRI_PEER_RECORDS_SCRIPT + "' read";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char chunk[4096];
  // A failed popen skips the loop and is reported as -1 below.
  for (std::size_t got; pipe && (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    out.append(chunk, got);
  EXPECT_EQ(pipe ? pclose(pipe) : -1, 0) << "dbfread could not read the table";
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
       start = end + 1)
    lines.push_back(out.substr(start, end - start));
  return lines;
}

std::string PeerLine(const ApplicationRecord& record) {
  return record.APPNAME + "|" + record.REGCODE + "|" + record.VEMAIL + "|" + record.REQUEST;
}
