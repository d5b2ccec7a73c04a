#pragma once
// A temporary folder with the program's empty tables, and small helpers over the XDB calls.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "xbase.h"

// A case's description as a test name: every character but a letter or a digit becomes '_'.
std::string CaseName(std::string description);

// Where the deletion flag of a record (from 1) lies in a table file's bytes.
std::size_t FlagOffset(const std::string& tableBytes, int record);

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
  // Sets the deletion flag '*' of a record in a closed table file, as another xBase tool does.
  void FlagOnDisk(const std::string& table, int record) const;

  std::filesystem::path folder_;
  DatabaseHandle db_ = 0;
  IndexHandle index_ = 0;
};
