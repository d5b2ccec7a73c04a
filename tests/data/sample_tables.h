#pragma once
// Fills the working folder's tables through the engine, so that tests work on real records.

#include <string>
#include <vector>

#include "data.h"

// Appends the applications to Application.dbf and rebuilds Application.idx on disk.
void AddApplications(const std::vector<ApplicationRecord>& records);
// Appends the user record to User.dbf.
void AddUser(const UserRecord& user);
// The names in the order Application.idx holds them on disk (the index is not rebuilt).
std::vector<std::string> NamesInStoredIndexOrder();
