// A child for the child-process tests: prints its arguments one per line, then the value of
// TOVRI_CHILD_VALUE (or "<unset>"), then its working folder, copies standard input to standard
// error, and exits with the status its first argument names.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "os.h"

int main(int argc, char** argv) {
  OsBinaryStandardStreams();
  for (int i = 1; i < argc; ++i)
    std::printf("%s\n", argv[i]);
  const char* value = std::getenv("TOVRI_CHILD_VALUE");
  std::string folder;
  OsCurrentFolder(folder);
  std::printf("%s\n%s\n", value != nullptr ? value : "<unset>", folder.c_str());
  int c;
  while ((c = std::getchar()) != EOF)
    std::fputc(c, stderr);
  return argc > 1 ? std::atoi(argv[1]) : 0;
}
