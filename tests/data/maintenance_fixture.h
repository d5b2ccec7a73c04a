#pragma once
// The working folder the Databases dialog's tests start from: two applications and one user
// stored, user.idx built from User.dbf as the program keeps it, and the texts of a restore that
// both the round trips and the repairs expect.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sample_tables.h"
#include "stored_tables.h"
#include "working_folder.h"

inline const std::vector<std::string> kLiveNames = {"Application.dbf", "User.dbf",
                                                    "Application.idx", "user.idx"};
inline constexpr const char* kBeforeRestoreNote =
    "The files as they were before this restore are kept in the folder\r\n"
    "BNG/Before restore: to undo the restore, close TOVRI and copy them\r\n"
    "back into the working folder.";
inline const std::string kRestoreComplete =
    std::string("Databases and indexes have now been\r\nrestored - close and restart TOVRI\r\n") +
    kBeforeRestoreNote;

class MaintenanceFolderTest : public WorkingFolderTest {
 protected:
  void SetUp() override {
    WorkingFolderTest::SetUp();
    StoreApplications({{"Maps", "K-1", "maps@vendor.example", "Yes"},
                       {"atlas", "K-2", "atlas@vendor.example", "No"}});
    StoreUsers({{"Ann", "Lee", "ann@home.example", "ABCD1234", "", "smtp.home.example", ""}});
    RebuildStoredUserIndex();
    messages.clear();
  }

  // user.idx as the program keeps it: built from User.dbf.
  static void RebuildStoredUserIndex() {
    const DatabaseHandle users = XDBOPEN("User.dbf", 0);
    ASSERT_TRUE(RebuildUserIndex(users));
    XDBCLOSE(users);
    XDBRESETERROR();
  }

  // A second state of every live file, different from the first.
  void ChangeEveryLiveFile() {
    StoreApplications({{"Zebra", "K-3", "z@vendor.example", "No"}});
    StoreUsers({{"Second", "Record", "", "", "", "", ""}});
    RebuildStoredUserIndex();
  }

  // The bytes of the four files, live or in BNG; a missing file reads as "<missing>".
  std::map<std::string, std::string> Snapshot(const std::string& prefix) const {
    std::map<std::string, std::string> files;
    for (const std::string& name : kLiveNames) {
      const std::string path = prefix + name;
      files[name] = std::filesystem::exists(PathOf(path)) ? ReadFile(path) : "<missing>";
    }
    return files;
  }
};
