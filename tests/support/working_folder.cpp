/*
 * Builds a throwaway folder from the data set before each test, makes it the current directory and
 * answers message boxes from a list; afterwards it goes back and deletes the folder. The
 * environment has to name the data set.
 */
#include "working_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::string DatasetFolder() {
  const char* dataset = std::getenv("TOVRI_DATASET");
  return dataset ? dataset : "";
}

void WorkingFolderTest::SetUp() {
  previousDirectory_ = fs::current_path().string();
  std::string pattern = (fs::temp_directory_path() / "tovri-test-XXXXXX").string();
  // mkdtemp writes the name it chose over the six X's in pattern.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  folder = pattern;
  const std::string dataset = DatasetFolder();
  ASSERT_FALSE(dataset.empty()) << "TOVRI_DATASET is not set";
  fs::copy(dataset, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // Comes after the copy, since a relative data set path counts from the old directory.
  fs::current_path(folder);
  SetMessageResponder(
      [this](const std::string& text, const std::string& title, std::uint32_t uType) {
        messages.push_back({text, title, uType});
        if (answers.empty())
          return IDOK;
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
      });
}

void WorkingFolderTest::TearDown() {
  // The responder holds a pointer to this fixture, so it must go before the fixture does.
  SetMessageResponder(nullptr);
  fs::current_path(previousDirectory_);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

std::string WorkingFolderTest::PathOf(const std::string& name) const {
  return (fs::path(folder) / name).string();
}

// A file that cannot be opened reads as an empty string.
std::string WorkingFolderTest::ReadFile(const std::string& name) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WorkingFolderTest::WriteFile(const std::string& name, const std::string& bytes) const {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out << bytes;
}
