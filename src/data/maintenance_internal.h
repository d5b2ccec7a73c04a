#pragma once
// Shared by database maintenance and the start-up tidy: the table pairs, how the engine judges
// a pair before it is copied, and the journals of Restore and Backup.

#include <string>
#include <utility>
#include <vector>

#include "services.h"

namespace maintenance {

// Positions in kDatabaseFileNames.
struct TablePair {
  int table, index;
  const char* keyExpression;
  std::vector<const char*> fields;  // the table must have these
  bool indexOptional;               // a missing index file is no fault (user.idx)
};
const std::vector<TablePair>& TablePairs();

// The reason given for an entry that is there but is no plain file (a folder, a FIFO).
inline constexpr const char* kNotAPlainFile = "not a plain file";

// The engine's verdict on one pair of files. Reasons are "" for a file that is fine or missing,
// else a short text such as "not a dBase table".
struct PairVerdict {
  bool sound = false;
  bool tableMissing = false, indexMissing = false;
  std::string tableReason, indexReason;
};
// Opens the table read-only and its index, and checks that the index holds exactly the table's
// keys. Leaves XDBERROR at 0.
PairVerdict CheckPair(const TablePair& pair, const std::string& tablePath,
                      const std::string& indexPath);

// The journal names each temporary and the live file it replaces, as (temporary, target). It is
// written whole (new file, synced, renamed into place) before the first rename and removed after
// the last; the folders of the temporaries it names are synced before it, so that a power cut
// never leaves a journal whose copies are gone.
bool WriteRestoreJournal(const std::vector<std::pair<std::string, std::string>>& entries);
void RemoveRestoreJournal();
// The (temporary, target) entries of the journal; `present` tells whether a journal file exists
// at all (a journal that cannot be read gives no entries).
std::vector<std::pair<std::string, std::string>> ReadRestoreJournal(bool& present);

// Backup's journal, of the same form, in its own file: the copies staged in BNG and the BNG files
// they replace. An entry whose temporary is "" names a BNG file to remove (a user.idx that would
// not fit the User.dbf copied).
bool WriteBackupJournal(const std::vector<std::pair<std::string, std::string>>& entries);
void RemoveBackupJournal();
std::vector<std::pair<std::string, std::string>> ReadBackupJournal(bool& present);

}  // namespace maintenance
