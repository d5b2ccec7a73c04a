// Groups: two running instances of the program on one working folder, each saving new
// applications through the real dialog, operations and table engine at the same time: every
// record saved is stored once, logged once, in the index, and no instance shows any message.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "registry_fixture.h"

namespace {

// The count each instance gets as its argument and the checks below use: two prefixes of 100 saves
// make 200 names, "first 0" to "second 99".
constexpr int kSavesEach = 100;

struct Instance {
  pid_t pid = -1;
  int go = -1;  // its standard input
  std::string output;
};

Instance Start(const std::string& prefix, const std::string& outputFile) {
  int input[2];
  EXPECT_EQ(pipe(input), 0);
  Instance instance;
  instance.output = outputFile;
  instance.pid = fork();
  if (instance.pid == 0) {
    // Redirections survive execl, so both must be made before it. The early exits tell failures
    // apart in the printed wait status: _exit(3) shows as 768, _exit(4) as 1024.
    dup2(input[0], 0);
    close(input[1]);
    if (!freopen(outputFile.c_str(), "w", stdout))
      _exit(3);
    const std::string count = std::to_string(kSavesEach);
    execl(TOVRI_SAVE_INSTANCE, TOVRI_SAVE_INSTANCE, prefix.c_str(), count.c_str(),
          static_cast<char*>(nullptr));
    _exit(4);
  }
  close(input[0]);
  instance.go = input[1];
  return instance;
}

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

using TwoInstancesTest = RegistryTest;

TEST_F(TwoInstancesTest, TwoHundredSavesFromTwoInstancesLoseNothingAndShowNoFalseError) {
  std::vector<Instance> instances;
  for (const char* prefix : {"first", "second"})
    instances.push_back(Start(prefix, folder + "-" + prefix + ".out"));
  // Both processes exist before either gets its newline, so the cost of starting the second does
  // not put its saves after the first's.
  for (const Instance& instance : instances) {
    EXPECT_EQ(write(instance.go, "\n", 1), 1);
    close(instance.go);
  }
  // The table, log and index are read only after both waits, when neither process can still be
  // writing.
  for (const Instance& instance : instances) {
    int status = 0;
    waitpid(instance.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream shown(instance.output);
    const std::string messages((std::istreambuf_iterator<char>(shown)),
                               std::istreambuf_iterator<char>());
    EXPECT_EQ(messages, "") << "messages shown by " << instance.output;
    std::remove(instance.output.c_str());
  }
  std::map<std::string, int> stored;
  for (const ApplicationRecord& record : StoredApplications())
    ++stored[record.APPNAME];
  const std::string log = LogBytes();
  EXPECT_EQ(Occurrences(log, "Application Record Added "), 2 * kSavesEach);
  for (const char* prefix : {"first", "second"}) {
    for (int k = 0; k < kSavesEach; ++k) {
      const std::string name = std::string(prefix) + " " + std::to_string(k);
      EXPECT_EQ(stored[name], 1) << name;
      // The trailing spaces end the name: without them "first 1" would also match the entries of
      // "first 10" to "first 19".
      EXPECT_EQ(Occurrences(log, "App name = " + name + "   "), 1) << name;
    }
  }
  // stored[name] adds a missing name with count 0, so by now the map holds all 200 expected names,
  // and a larger size means a record under some other name.
  EXPECT_EQ(stored.size(), std::size_t(2 * kSavesEach));
  ExpectIndexCurrent();
}

}  // namespace
