#pragma once
// Each test gets its own working folder, filled from the shipped data set, and the process's
// current directory points at it while the test runs.

#include <gtest/gtest.h>

#include <string>

#include "forms.h"

class WorkingFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Path of a file in the working folder.
  std::string PathOf(const std::string& name) const;
  std::string ReadFile(const std::string& name) const;
  void WriteFile(const std::string& name, const std::string& bytes) const;

  // Message boxes are answered by `answers` in order (IDOK when it runs out) and recorded.
  struct ShownMessage {
    std::string text, title;
    std::uint32_t uType;
  };
  std::vector<ShownMessage> messages;
  std::vector<int> answers;

  std::string folder;

 private:
  std::string previousDirectory_;
};

// The shipped data set the build made (tables, indexes, templates, BNG).
std::string DatasetFolder();
