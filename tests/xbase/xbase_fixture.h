#pragma once
// A temporary folder with the program's empty tables, and small helpers over the XDB calls.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "xbase.h"

struct AppRow {
  std::string name, code, email, request;
};

class XbaseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  // Opens Application.dbf with Application.idx (both from the empty data set) as the program does.
  void OpenApplication();
  void Reopen();
  void Add(const AppRow& row);
  void AddNames(const std::vector<std::string>& names);
  // APPNAME of every record, walked in index order from the first (or from the last).
  std::vector<std::string> WalkForward();
  std::vector<std::string> WalkBackward();
  std::vector<std::string> FileOrder();
  std::string Name() { return XDBFIELDVALUE(db_, "APPNAME", 0); }
  std::string ReadFile(const std::string& name) const;
  void WriteFile(const std::string& name, const std::string& bytes) const;

  std::filesystem::path folder_;
  DatabaseHandle db_ = 0;
  IndexHandle index_ = 0;
};
