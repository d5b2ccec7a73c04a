#pragma once
// The xBase engine: dBase III tables (.dbf, character fields) and a FoxPro non-compact name index
// (.idx), behind the XDB... call surface the application uses. Plain C++, no Qt, one thread.
//
// ---- Handles and errors ----
// Handles are small positive integers, never reused within a process; 0 means "the open failed".
// A call on handle 0 or on an unknown handle changes nothing, sets XDBERROR to kXdbBadHandle, and
// answers 0 (counts, record numbers, EOF, BOF, seeks) or an empty text. No call throws (a file
// too large for memory gives kXdbOutOfMemory); bad files never crash the engine or make it read
// outside a buffer: they give an error number. The engine holds a table and its indexes in
// memory while they are open.
// XDBERROR is the last error set, like errno: successful calls leave it alone, it is kept until
// XDBRESETERROR. XDBOPEN and XDBOPENINDEX set it when they fail.
//
// ---- The table file (.dbf, dBase III) ----
//   bytes 0        version: 0x03 when we write; read also 0x04, 0x05, 0x30, 0x31, 0x83, 0x8B, 0xF5
//   bytes 1..3     date of last change: year - 1900, month, day
//   bytes 4..7     record count (little endian)
//   bytes 8..9     header length: 32 + 32 * fields + 1 (readers find the first record by it)
//   bytes 10..11   record length: 1 + sum of the field widths
//   byte  29       code page: 0x03, Windows ANSI (Windows-1252)
//   bytes 32..     one 32-byte descriptor per field: name (upper case, at most 10 characters,
//                  NUL padded to 11), type 'C', width at byte 16; the list ends with 0x0D
//   records        deletion flag (' ' or '*') and the fields, blank padded, never NULs
//   end            0x1A after the last record
// Records are numbered from 1 in file order. The engine never writes the flag '*': a delete is
// held in memory until XDBPACK writes the table without the record (see "Deleting" below).
// Other tools' tables are read when the header is
// consistent; fields of other types are read as their stored bytes. A table is rejected when the
// header or record length lies or the field list has no terminator. A count larger than the file
// holds whole (left by a power cut under an older version of this engine, or by another tool) is
// no reason to lose the table: it is opened with every whole record it holds, XdbCountCutAtOpen
// tells how many the count named beyond them, and an open for writing writes the count down.
// Bytes after the counted records (a torn append) are ignored and overwritten.
//
// ---- The index file (.idx, FoxPro non-compact) ----
//   header (512 bytes)  root node offset, free list (-1), file size (all little endian 32-bit),
//                       key length (16-bit), options 0, signature 0, key expression (NUL
//                       terminated, no blanks, e.g. "UPPER(APPNAME)"), empty FOR expression;
//                       bytes 456..511: the engine's own free list (16-bit count at 456, then up
//                       to 13 node offsets from 460), which other readers do not look at
//   nodes (512 bytes)   attributes (16-bit: 1 root, 2 leaf), key count (16-bit), left and right
//                       neighbour offsets (-1 when none), then entries of key + 4 bytes big
//                       endian: a record number in a leaf, a node offset in an inner node whose
//                       key is the last key below it. Unused bytes are zero.
// Keys are the first key-length characters of the field, upper-cased with AnsiUpper when the
// expression is UPPER(field), blank padded; entries are ordered by key bytes (unsigned), equal
// keys by record number. Deleted records stay in the index until XDBPACK.
// Application.idx: key expression UPPER(APPNAME), key length kNameKeyWidth (25).
// user.idx: key expression UPPER(LNAME), key length 25 (only copied by backup and restore).
//
// ---- Deleting, and records another tool flagged ----
// XDBDELETERECORD marks a record in the handle only; XDBPACK then writes the table without the
// marked records as one change (a new file beside the old, renamed over it), so a pack that fails
// or is cut short by a crash leaves the old table, with no flag on disk for a later pack to act
// on. Marks that no pack has written when the table is closed are dropped: the record stays.
// A record that already carries the flag '*' when the table is read (written by another xBase
// tool, or left by an older version of this engine) is kept by every pack, flag and all: the
// program shows and counts it as it shows every record, and removing it is the user's decision,
// by deleting it (a mark of this handle, which the pack then honours) or with the other tool.
// XDBDELETED answers 1 for both kinds; `tovri-tables dump` prints both with a leading '*'.
//
// ---- Locks: one writer at a time ----
// XDBOPEN locks the table file with flock before it reads it and holds the lock until XDBCLOSE:
// an exclusive lock in kXdbReadWrite, a shared one in kXdbReadOnlyMode. So every operation that
// opens a table, reads it and then writes it does all of that alone, whichever process runs it;
// a second process waits for the lock (see XdbSetLockWait) and then reads the table as the first
// left it. A lock that a pack or a restore has renamed another file over is taken again on the
// file that now has the name. Within one process a table open for reading and writing is not
// opened for reading and writing a second time: that XDBOPEN fails at once with
// kXdbTableLocked. Read-only opens beside it read without a lock of their own.
// Programs that replace a table file without opening it (a restore from a copy) take the same
// lock with XdbLockTable. The locks are advisory: a program that takes none is not stopped.
//
// ---- Files the engine makes ----
// Every file is replaced whole: written into a new file beside it, synced, and renamed over it.
// That new file is named ".NAME.new-XXXXXX" for NAME (XXXXXX six random letters and digits) and
// is created with O_CREAT | O_EXCL | O_NOFOLLOW, so two writers never share one and a symbolic
// link planted under such a name is never written through; the rename replaces NAME itself, never
// the file a link named NAME points to. A crash can leave one such file behind; nothing reads it,
// and it may be removed once no process holds a flock on it: the engine keeps each new file
// locked from its creation until it is renamed (and a packed table's stays the table's lock).
// XdbNewFileTarget tells such names apart. Tables and indexes that are not regular files (a FIFO,
// a device) are refused with kXdbNotAFile without waiting on them.
//
// ---- Between opens ----
// XDBCLOSE releases the table's lock and its file, but keeps what it read: the last few tables
// closed, and each index that was level with its table at the close. The next XDBOPEN of the same
// file takes the lock, compares the file's signature with the one kept, and reads the file again
// unless it is unchanged; XDBOPENINDEX does the same for the index (kept only while the table is
// also unchanged), and XDBREINDEX of an index so taken has nothing to rebuild. So an open of
// unchanged files costs a few system calls and every open still sees the files as they are.
// The rule: a file is unchanged when its device, inode, size, and modification and change
// times (to the nanosecond) are all as they were when it was read or last written by us.
// Its limit: a rewrite by another program that keeps the size and lands within one tick of the
// file system's clock, on a system that does not make the times finer when they have been read,
// leaves every one of these as it was; that one change is not seen until the file next changes.
// A writer of ours never makes such a change: every change it makes under the exclusive lock
// moves the modification time past the one it saw, within one tick a nanosecond further.
// Tables and indexes are mapped, not copied: their pages are the file's. A program that takes no
// lock and shortens a file while a call of ours reads it can end this process (SIGBUS); a writer
// of ours only ever cuts off bytes past the counted records, and a pack or a restore puts a new
// file under the name, which leaves the mapped one whole.
//
// ---- Crash safety: a killed process or a power cut ----
// A crash is the process killed at any moment, a write or sync failing, or the power cut. After
// any of them the table on disk is the one before the change in flight or the one after it, never
// a damaged one, and every change a call reported done (XDBERROR unchanged) is on disk: the
// table's bytes are synced before a call reports success. What this takes of the file system:
// each write of the engine (one record, one header, one 512-byte node, one journal entry) lands
// whole or not at all; writes not yet synced may reach the disk in any order or not at all; an
// fdatasync or fsync that returned keeps every earlier write of its file; a rename is kept once
// its folder is synced. A disk or file system that acknowledges flushes it has not made (a write
// cache without power-loss protection, a mount with barriers off) is beyond this promise.
// The write order is stated at the top of xbase_table.cpp. Every open index is kept current on
// disk after each append, put, delete, pack and rebuild, so a copy of it is a valid index. An
// append or a put changes an index file in place, writing only the nodes it changes: first all of
// them into the file's journal, synced, then each in its place (see xbase_index_nodes.cpp);
// XDBOPENINDEX completes a change cut short from the journal in memory, and
// XdbCompleteIndexJournal writes it to disk, so that readers without the journal (other xBase
// tools) see the whole tree again: tovri-tables and the program's start call it before anything
// reads the index. A rebuild that changes the order, a pack, and a file the engine cannot follow
// replace the index whole (new file beside it, then renamed). So after a crash an index may lag
// the table by the one interrupted change (the table is synced first): it is still a valid index,
// and the rebuild every application open does brings it level.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using DatabaseHandle = std::int32_t;
using IndexHandle = std::int32_t;

// ---- Error numbers (XDBERROR) ----
constexpr int kXdbOk = 0;
constexpr int kXdbFileMissing = 1;       // the file does not exist
constexpr int kXdbFileUnreadable = 2;    // the file exists but cannot be opened or read
constexpr int kXdbNotATable = 3;         // too short for a header, or an unknown version byte
constexpr int kXdbDamagedHeader = 4;     // header lengths, field list or count contradict the file
constexpr int kXdbDamagedIndex = 5;      // index header or nodes damaged (pointers outside, loops)
constexpr int kXdbFieldNotFound = 6;     // no field of that name or number
constexpr int kXdbWriteFailed = 7;       // a write, sync or rename failed; the old file stands
constexpr int kXdbBadHandle = 8;         // handle 0, unknown, or an index of another table
constexpr int kXdbRecordOutOfRange = 9;  // record number not between 1 and the count
constexpr int kXdbValueTooLong = 10;     // XDBASSIGNFIELD cut the value to the field's width
constexpr int kXdbIndexMismatch = 11;    // the index's key expression does not fit the table
constexpr int kXdbNoRecord = 12;         // no current record (EOF, BOF, nothing positioned)
constexpr int kXdbBadArgument = 13;      // an unknown mode, or a bad field list for a new table
constexpr int kXdbReadOnly = 14;         // a change to a table opened read-only
constexpr int kXdbOutOfMemory = 15;      // a table or index too large for the memory left
constexpr int kXdbTableLocked = 16;      // another program (or handle) holds the table's lock
constexpr int kXdbNotAFile = 17;         // the name is a FIFO, a device or a folder, not a file
// The change is stored in the table, but an index file could not be written: the index on disk
// lags by this change until it is rebuilt (every application open rebuilds it).
constexpr int kXdbIndexNotWritten = 18;

// ---- Opening and closing ----
// mode: kXdbReadWrite (0; a file that cannot be written is opened for reading, and changes to it
// then fail with kXdbWriteFailed) or kXdbReadOnly (changes fail with kXdbReadOnly).
constexpr int kXdbReadWrite = 0;
constexpr int kXdbReadOnlyMode = 1;
// Locks the table (see "Locks") and reads it whole. Returns 0 on failure (kXdbFileMissing ...
// kXdbDamagedHeader, kXdbTableLocked, kXdbNotAFile).
DatabaseHandle XDBOPEN(const std::string& fileName, int mode);
// Reads the index as it stands on disk (no rebuild) and binds it to the table. Returns 0 on
// failure (kXdbFileMissing, kXdbFileUnreadable, kXdbDamagedIndex, kXdbIndexMismatch, ...).
IndexHandle XDBOPENINDEX(const std::string& indexFileName, DatabaseHandle database);
// Rebuilds the index from the records and writes it (new file beside, renamed into place; an
// index already equal on disk is not rewritten). mode: 0 (any other value is treated as 0).
void XDBREINDEX(DatabaseHandle database, IndexHandle index, int mode);
// How many records the table's header counted, when it was opened, beyond the whole records its
// file held (see "The table file"); 0 for a sound table or a bad handle.
int XdbCountCutAtOpen(DatabaseHandle database);
// Completes on disk an index change that a crash cut short: when the index file's journal holds
// a change not all in place, writes the file whole as the change leaves it (new file beside,
// renamed); with levelWithTable, an index that then counts other records than the table (a pack
// cut short between the table and the index) is rebuilt too, as the program's open would. Opens the
// table for writing to do so (its lock, waiting as XdbSetLockWait says; a count larger than the
// file is written down as XDBOPEN does), and closes it again. Sets `completed` (when given) to
// whether it rewrote the index. Returns kXdbOk (also for a missing table or index, or nothing
// pending) or an error of the open, the index or the write; XDBERROR is left as it was. Call it
// while the table is not open in this process.
int XdbCompleteIndexJournal(const std::string& tableFileName, const std::string& indexFileName,
                            bool* completed = nullptr, bool levelWithTable = false);
// Closes the table and every index bound to it; every change is already on disk. What was read
// is kept for the next open (see "Between opens").
void XDBCLOSE(DatabaseHandle database);

// ---- Position ----
// The position is a current record, or EOF, or BOF (then there is no current record).
int XDBRECORDCOUNT(DatabaseHandle database);  // records in the file, deleted ones included
// The current record's number; 0 at EOF, at BOF and before any positioning.
int XDBRECORDNUMBER(DatabaseHandle database);
// Makes that record current (EOF and BOF 0); out of range: kXdbRecordOutOfRange, nothing moves.
void XDBGETRECORD(DatabaseHandle database, int recordNumber);
// Moves in index order. On an empty table MOVEFIRST and MOVELAST set both EOF and BOF. NEXT past
// the last entry sets EOF, PREV before the first sets BOF; NEXT from BOF goes to the first entry,
// PREV from EOF to the last; NEXT at EOF and PREV at BOF stay. NEXT/PREV with nothing positioned
// act as MOVEFIRST/MOVELAST.
void XDBMOVEFIRST(DatabaseHandle database, IndexHandle index);
void XDBMOVENEXT(DatabaseHandle database, IndexHandle index);
void XDBMOVELAST(DatabaseHandle database, IndexHandle index);
void XDBMOVEPREV(DatabaseHandle database, IndexHandle index);
int XDBEOF(DatabaseHandle database);  // 1 after moving past the last entry
int XDBBOF(DatabaseHandle database);  // 1 after moving before the first entry
// Keys are upper-cased with AnsiUpper by the seeks themselves when the index is UPPER(field).
// Exact: the first entry in index order whose record's whole upper-cased field (trailing blanks
// ignored) equals the key (trailing blanks ignored); names sharing their first 25 characters are
// told apart. Returns 1 and makes it current when found. Not found: returns 0 and leaves the
// position as XDBSEEKPARTIAL does when it finds nothing for the key cut to the key length.
int XDBSEEK(DatabaseHandle database, IndexHandle index, const std::string& key);
// Partial: the first entry whose index key begins with the key (cut to the key length, so a
// 25-character blank-padded key is an exact key match). Returns 1 and makes it current when
// found. Not found: returns 0 and leaves the position at the first entry whose key is greater
// (EOF 1 when there is none).
int XDBSEEKPARTIAL(DatabaseHandle database, IndexHandle index, const std::string& key);

// ---- Fields and records ----
// The record buffer is separate from the current record: XDBFIELDVALUE reads the current record;
// XDBCLEARBUFFER and XDBASSIGNFIELD change only the buffer, which XDBADDRECORD and XDBPUTRECORD
// write (and keep). A field is named by its name (any case) with number 0, or by its 1-based
// number with an empty name.
// The current record's field without trailing blanks (or NULs), bytes as stored. No current record:
// kXdbNoRecord and ""; unknown field: kXdbFieldNotFound and "".
std::string XDBFIELDVALUE(DatabaseHandle database, const std::string& fieldName, int fieldNumber);
// The same field by its 1-based number, without a copy: a view of the current record's bytes,
// valid until the next call that moves, changes or closes the table. Errors as XDBFIELDVALUE.
std::string_view XdbFieldView(DatabaseHandle database, int fieldNumber);
// Every field of the current record at once, in field order, each as XdbFieldView gives it: fills
// the first views and returns how many it filled (the fewer of the table's fields and the views).
// No current record: kXdbNoRecord and 0.
int XdbFieldViews(DatabaseHandle database, std::span<std::string_view> views);
// Every record of an open table at once, for a reader that visits them all (a dump): the
// records as the file holds them and the deletion marks as XDBDELETED tells them. Valid until the
// next call that changes, packs or closes the table. Reading it calls nothing else of the engine,
// so several threads may read it at once.
class XdbRecords {
 public:
  int count() const { return count_; }
  int fieldCount() const { return int(fields_.size()); }
  bool Deleted(int recordNumber) const;  // 1 <= recordNumber <= count()
  // Field 1 <= fieldNumber <= fieldCount() of the record, as XdbFieldView gives it.
  std::string_view Field(int recordNumber, int fieldNumber) const;
  std::size_t FieldWidth(int fieldNumber) const {
    return fields_[std::size_t(fieldNumber - 1)].width;
  }

 private:
  friend int XdbViewRecords(DatabaseHandle database, XdbRecords& records);
  struct Place {
    std::size_t offset, width;
  };
  const char* first_ = nullptr;  // record 1
  std::size_t length_ = 0;       // of a record
  int count_ = 0;
  std::vector<Place> fields_;
  std::vector<bool> marked_;  // by record number - 1: deletions not yet packed
};
// kXdbOk, or kXdbBadHandle (and an empty view).
int XdbViewRecords(DatabaseHandle database, XdbRecords& records);
void XDBCLEARBUFFER(DatabaseHandle database);  // all fields blank, not deleted
// Places the value, blank padded, into the buffer. Longer than the field: cut, kXdbValueTooLong.
void XDBASSIGNFIELD(DatabaseHandle database, const std::string& fieldName, int fieldNumber,
                    const std::string& value);
// The changes below tell apart three outcomes by XDBERROR: unchanged, the change is on disk; and
// kXdbWriteFailed (or kXdbReadOnly), nothing is changed, the table on disk and in memory is the
// one before the call; kXdbIndexNotWritten, the table change is on disk and only an index lags.
// Appends the buffer as the last record, makes it current, updates every open index on disk.
void XDBADDRECORD(DatabaseHandle database);
// Writes the buffer over record recordNumber (left unchanged), makes it current, updates the
// indexes on disk. Out of range: kXdbRecordOutOfRange and nothing written.
void XDBPUTRECORD(DatabaseHandle database, int& recordNumber);
// Marks the record deleted in this handle (see "Deleting"); the file is not touched. The record
// stays in the table and the indexes until XDBPACK.
void XDBDELETERECORD(DatabaseHandle database, int recordNumber);
// 1 when the current record is marked deleted in this handle or carries the flag '*' on disk.
int XDBDELETED(DatabaseHandle database);
// Removes the records marked by XDBDELETERECORD (new file beside, renamed into place), keeps
// records flagged '*' by others, renumbers in file order, rebuilds every open index on disk;
// record 1 becomes current (EOF and BOF 1 when empty). A failed pack keeps the marks.
void XDBPACK(DatabaseHandle database);

// ---- Locks without an open table (see "Locks") ----
// Takes the exclusive lock of a table file as a read-write XDBOPEN does, waiting as
// XdbSetLockWait says. Returns a lock handle, or 0 with XDBERROR set (kXdbFileMissing,
// kXdbNotAFile, kXdbTableLocked, ...).
int XdbLockTable(const std::string& fileName);
void XdbUnlockTable(int lock);  // an unknown handle is ignored
// How long XDBOPEN and XdbLockTable wait for a lock another program holds before they give up
// with kXdbTableLocked: milliseconds, 0 not at all, -1 as long as it takes.
constexpr int kXdbDefaultLockWait = 5000;
void XdbSetLockWait(int milliseconds);

// ---- Names of the engine's new files (see "Files the engine makes") ----
// The name of the file that a new file named entryName would replace ("Application.idx" for
// ".Application.idx.new-Ab3xY9"), or "" when entryName is not such a name.
std::string XdbNewFileTarget(const std::string& entryName);

// ---- Errors ----
int XDBERROR();
void XDBRESETERROR();
// A short English text for an error number; "unknown error" for any other number.
const char* XdbErrorText(int error);

// ---- Layout of an open table ----
int XdbFieldCount(DatabaseHandle database);                          // 0 on a bad handle
std::string XdbFieldName(DatabaseHandle database, int fieldNumber);  // "" when out of range
int XdbFieldWidth(DatabaseHandle database, int fieldNumber);         // 0 when out of range

// ---- Creating tables and indexes (failures also set XDBERROR) ----
struct XdbFieldLayout {
  std::string name;  // 1 to 10 characters A-Z, 0-9, _ (stored upper case)
  int width;         // 1 to 254
};
// Writes an empty table (new file beside, renamed into place). Returns an error number.
int XdbCreateTable(const std::string& fileName, const std::vector<XdbFieldLayout>& fields);
// Builds an index on an open table from its records, writes it, and returns its handle bound to
// the table (0 on failure, XDBERROR set). keyExpression: UPPER(FIELD) or FIELD, no blanks;
// keyLength 1 to the field's width.
IndexHandle XdbCreateIndex(const std::string& indexFileName, DatabaseHandle database,
                           const std::string& keyExpression, int keyLength);
// Writes the program's empty data set into folder (which must exist): Application.dbf,
// Application.idx, User.dbf, user.idx. Returns an error number.
int XdbCreateDataSet(const std::string& folder);

// ---- Checking ----
// kXdbOk when the table's records are sound (deletion flags ' ' or '*') and, when index is not 0,
// the index holds exactly the table's keys in order; otherwise an error number and fault names
// the first fault found.
int XdbCheck(DatabaseHandle database, IndexHandle index, std::string& fault);

// ---- The file-write seam ----
// Every write, sync, truncation and rename of the engine goes through this table, so that a test
// can fail the n-th write or cut it short. Each function returns what its POSIX namesake returns.
// The real ones call the operating-system layer, whose own table of calls (OsFileCalls in os.h)
// a test wraps instead to see every file call of the whole core, the engine's among them.
struct XdbFileOps {
  long (*pwrite)(int fd, const void* data, std::size_t size, std::int64_t offset);
  int (*fsync)(int fd);
  int (*ftruncate)(int fd, std::int64_t size);
  int (*rename)(const char* from, const char* to);
  // The sync of a file's data alone, which orders an index's new nodes before its header;
  // nullptr: such syncs go through fsync.
  int (*fdatasync)(int fd) = nullptr;
};
// nullptr restores the real functions.
void XdbSetFileOps(const XdbFileOps* ops);
const XdbFileOps& XdbRealFileOps();

// ---- Windows-1252 upper case: the mapping that orders the name index ----
// a-z and 0xE0-0xFE except 0xF7 (division sign) lose 0x20; 0x9A->0x8A (S caron), 0x9C->0x8C (oe),
// 0x9E->0x8E (z caron), 0xFF->0x9F (y diaeresis). Every other byte is kept (0xB5 micro, 0xDF sharp
// s have no single-byte capital).
std::string AnsiUpper(const std::string& text);

// ---- The program's two tables ----
// Field widths chosen so that no value a user types in practice is ever cut.
// Application.dbf: APPNAME, REGCODE, VEMAIL, REQUEST in that order.
// User.dbf: FNAME, LNAME, MYEMAIL, PIN, NEWPIN, SERVER, PASSWORD in that order.
constexpr int kAppNameWidth = 128;
constexpr int kRegCodeWidth = 128;
constexpr int kVendorEmailWidth = 128;
constexpr int kRequestWidth = 3;
constexpr int kNameKeyWidth = 25;
constexpr int kFirstNameWidth = 128;
constexpr int kLastNameWidth = 128;
constexpr int kUserEmailWidth = 128;
constexpr int kPinWidth = 8;
constexpr int kServerWidth = 128;
constexpr int kPasswordWidth = 128;
