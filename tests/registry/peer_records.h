#pragma once
// Application.dbf in the current folder through xBase tools no one here wrote (peer_records.py):
// records appended by python3-dbf, and read back by dbfread. Each call fails the test when the
// tool fails.

#include <string>
#include <vector>

#include "data.h"

void AppendWithPeer(const std::vector<ApplicationRecord>& records);
// Every record not marked deleted, "name|code|email|request" in file order.
std::vector<std::string> ReadWithPeer();
// A record as ReadWithPeer gives it.
std::string PeerLine(const ApplicationRecord& record);
