#pragma once
// The program's tables in the current working folder, written and read through the engine's own
// calls as an independent user of the files would; each call fails the test when the engine
// reports an error.

#include <vector>

#include "data.h"

// Appends the records to Application.dbf with no index open (each append would rewrite it), then
// rebuilds Application.idx once.
void StoreApplications(const std::vector<ApplicationRecord>& records);
// Appends the records to User.dbf.
void StoreUsers(const std::vector<UserRecord>& records);

// Every record, in record-number order.
std::vector<ApplicationRecord> StoredApplications();
std::vector<UserRecord> StoredUsers();
