#include "helpers.h"

#include <fstream>
#include <iterator>

#include "os.h"

std::string MakeTemporaryFolder(const std::string& prefix) {
  std::string folder;
  return OsMakeUniqueFolder(prefix + "-", folder) == 0 ? folder : std::string();
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
