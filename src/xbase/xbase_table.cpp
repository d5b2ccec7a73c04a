// The table file: a dBase III .dbf mapped whole (xbase_file.cpp), and the writes that change it.
// The mapping shares the file's pages, so every write of ours is in memory as soon as it is made.
//
// Write order. A crash at any point leaves either the old or the new table on disk, never a
// damaged one, and a change the call reported done is on disk. A crash is the process killed, a
// write failing, or a power cut; of a power cut we assume what a journalling file system on a
// disk that honours its flushes gives: every write the engine makes lands whole or not at all
// (each is one pwrite of at most a record, a header or a node), writes may reach the disk in any
// order until an fdatasync or fsync of their file returns, and a rename is kept once its folder
// has been synced. What a disk that drops its flushes keeps is beyond any order of ours.
//  1. Append writes the record and the 0x1A end marker after the last counted record, in one write,
//     cuts off whatever lay beyond them (a torn tail of an earlier append), and syncs the file:
//     the record is on disk before anything counts it.
//  2. Only then does it write the header's date and count, and sync again before it answers:
//     until that write the header still counts the old records, and readers ignore the bytes
//     after them. The count written is the commit; a count write or sync that fails is followed
//     by one that puts the old bytes back.
//  3. Put writes the record over itself in one write, then the header's date, and syncs before it
//     answers: other records are never touched, and the record being written holds its old or its
//     new bytes (a write or sync that fails is followed by one that puts the old bytes back).
//  4. Delete writes nothing: it marks the record in memory for the next pack. A failed or
//     interrupted pack therefore leaves no flag behind that a later pack could act on.
//  5. Pack builds the whole new table in a new file beside the old (a unique name, see
//     xbase_file.cpp), locks it, syncs it, renames it over the old name (atomic) and syncs the
//     folder; the old file stands until the rename, and the new one is locked before anyone can
//     open it by the table's name. The old file stays open, mapped and locked until the rename;
//     where the system refuses to rename over a file that is mapped or open (Windows), its
//     mapping and then its handle are let go of just before the rename is made again.
//  6. Indexes are written after the table (see xbase_index.cpp and xbase_index_nodes.cpp): after
//     a power cut an index may lag the table by the one change in flight, never lead it. A pack
//     writes and syncs an index's new file beside it while the table's new file is written, but
//     renames it over the index only once the table's rename is synced with its folder.
//  7. A header that counts more records than the file holds whole (a power cut under an older
//     version of this engine, which did not sync, or another tool) is read as counting the whole
//     records it does hold: every one of them is kept, the open tells how many the count lost
//     (XdbCountCutAtOpen), and an open for writing writes the count down, synced.
// After a failed write the table's header is read again from disk, so that memory never runs
// ahead of the file.
// Every change is made under the table's exclusive lock, taken by Open before the table is read.

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>

#include "os.h"
#include "xbase_internal.h"

namespace xdb {
namespace {

constexpr std::size_t kFileHeaderSize = 32;
constexpr std::size_t kDescriptorSize = 32;
constexpr char kTerminator = 0x0D;
constexpr char kEndMarker = 0x1A;
constexpr std::size_t kCopyBlockBytes = std::size_t(1) << 20;
constexpr unsigned char kWindowsAnsi = 0x03;

// The table files this process holds, by file: how many exclusive and shared holders. Written
// only by Hold and LetGo, on the engine's one thread. Never destroyed, so that tables still open
// when the process ends (and are closed by their own destructors) find it.
struct Holders {
  int exclusive = 0, shared = 0;
};
auto& held = *new std::map<std::pair<std::uint64_t, std::uint64_t>, Holders>;

Holders& HoldersOf(const FileIdentity& file) {
  return held[{file.device, file.inode}];
}
void Hold(const FileIdentity& file, bool exclusive) {
  Holders& holders = HoldersOf(file);
  ++(exclusive ? holders.exclusive : holders.shared);
}
void LetGo(const FileIdentity& file, bool exclusive) {
  Holders& holders = HoldersOf(file);
  --(exclusive ? holders.exclusive : holders.shared);
  if (holders.exclusive == 0 && holders.shared == 0)
    held.erase({file.device, file.inode});
}

// Opens path (a regular file) and takes its lock, starting again when the name has meanwhile
// been given to another file. `lockOwn` false: this process already holds the file exclusively,
// so a reader needs no lock of its own. Answers kXdbOk with fd open and locked, or an error.
int OpenLocked(const std::string& path, bool exclusive, bool tryWrite, int& fd, bool& writable,
               bool& lockOwn, FileIdentity& identity) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    writable = tryWrite;
    int error = OpenRegularFile(path, tryWrite, fd);
    if (tryWrite && error == kXdbFileUnreadable) {  // no write permission: read, refuse changes
      writable = false;
      error = OpenRegularFile(path, false, fd);
    }
    if (error != kXdbOk)
      return error;
    StillNamed(fd, path, identity);
    const Holders holders =
        held.count({identity.device, identity.inode}) ? HoldersOf(identity) : Holders{};
    if (exclusive && (holders.exclusive > 0 || holders.shared > 0)) {
      OsClose(fd);
      return kXdbTableLocked;  // our own lock: waiting for it would never end
    }
    lockOwn = holders.exclusive == 0;
    if (lockOwn) {
      if (const int locked = LockFile(fd, exclusive); locked != kXdbOk) {
        OsClose(fd);
        return locked;
      }
    }
    if (StillNamed(fd, path, identity))
      return kXdbOk;
    OsClose(fd);  // replaced while we waited: lock the file that now has the name
  }
  return kXdbTableLocked;
}

// Lock handles of XdbLockTable.
struct FileLock {
  int fd;
  FileIdentity identity;
};
std::map<int, FileLock> locks;
int nextLock = 1;

bool KnownVersion(unsigned char version) {
  switch (version) {
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x30:
    case 0x31:
    case 0x83:
    case 0x8B:
    case 0xF5:
      return true;
    default:
      return false;
  }
}

void StampDate(char* header) {
  const std::tm local = OsLocalTime(std::time(nullptr));
  header[1] = static_cast<char>(local.tm_year & 0xFF);  // years since 1900
  header[2] = static_cast<char>(local.tm_mon + 1);
  header[3] = static_cast<char>(local.tm_mday);
}

}  // namespace

int ParseTableHeader(std::string_view file, TableLayout& layout, std::uint32_t* counted) {
  if (file.size() < kFileHeaderSize)
    return kXdbNotATable;
  if (!KnownVersion(static_cast<unsigned char>(file[0])))
    return kXdbNotATable;
  layout = TableLayout{};
  layout.count = ReadLe32(file.data() + 4);
  layout.headerLength = ReadLe16(file.data() + 8);
  layout.recordLength = ReadLe16(file.data() + 10);
  if (layout.headerLength < kFileHeaderSize + 1 || layout.headerLength > file.size())
    return kXdbDamagedHeader;
  std::size_t at = kFileHeaderSize;
  std::uint32_t width = 1;  // the deletion flag
  for (;;) {
    if (at >= layout.headerLength)
      return kXdbDamagedHeader;  // no terminator
    if (file[at] == kTerminator)
      break;
    if (at + kDescriptorSize > layout.headerLength)
      return kXdbDamagedHeader;
    const char* d = file.data() + at;
    Field field;
    field.name.assign(d, strnlen(d, 11));
    field.type = d[11];
    field.width = static_cast<unsigned char>(d[16]);
    if (field.type == 'C')
      field.width += static_cast<unsigned char>(d[17]) * 256;
    field.offset = static_cast<int>(width);
    if (field.name.empty() || field.width == 0)
      return kXdbDamagedHeader;
    width += static_cast<std::uint32_t>(field.width);
    layout.fields.push_back(std::move(field));
    at += kDescriptorSize;
  }
  if (layout.fields.empty() || width != layout.recordLength)
    return kXdbDamagedHeader;
  const std::uint64_t needed =
      std::uint64_t(layout.headerLength) + std::uint64_t(layout.count) * layout.recordLength;
  if (needed > file.size()) {
    if (!counted)
      return kXdbDamagedHeader;
    *counted = layout.count;
    layout.count = std::uint32_t((file.size() - layout.headerLength) / layout.recordLength);
  }
  return kXdbOk;
}

std::string TableHeaderBytes(const std::vector<XdbFieldLayout>& fields) {
  std::string header(kFileHeaderSize + kDescriptorSize * fields.size() + 1, '\0');
  header[0] = 0x03;
  StampDate(header.data());
  PutLe16(header.data() + 8, static_cast<std::uint16_t>(header.size()));
  std::uint32_t recordLength = 1;
  for (const XdbFieldLayout& field : fields)
    recordLength += static_cast<std::uint32_t>(field.width);
  PutLe16(header.data() + 10, static_cast<std::uint16_t>(recordLength));
  header[29] = static_cast<char>(kWindowsAnsi);
  char* d = header.data() + kFileHeaderSize;
  for (const XdbFieldLayout& field : fields) {
    for (std::size_t i = 0; i < field.name.size() && i < 10; ++i)
      d[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(field.name[i])));
    d[11] = 'C';
    d[16] = static_cast<char>(field.width);
    d += kDescriptorSize;
  }
  header.back() = kTerminator;
  return header;
}

// Tables closed lately, kept for the next open of the same unchanged file; the most recent last.
// Written only by Retire and LockAndRead, on the engine's one thread.
struct KeptTable {
  FileSignature signature;
  TableLayout layout;
  MappedFile file;
  std::uint64_t fileSize = 0;
};
constexpr std::size_t kTablesKept = 4;
auto& keptTables = *new std::vector<KeptTable>;

void Table::Retire() {
  // A count cut at the open is kept out, so that the next open finds the cut (and writes it).
  if (fd_ < 0 || signature_ == FileSignature{} || countCutAtOpen_ > 0)
    return;
  // Where a file that is held cannot be replaced or removed, memory holds the kept bytes.
  if (!kOsReplacesHeldFiles && file_.LetGoOfFile() != kXdbOk)
    return;
  std::erase_if(keptTables, [&](const KeptTable& kept) {
    return kept.signature.device == signature_.device && kept.signature.inode == signature_.inode;
  });
  if (keptTables.size() == kTablesKept)
    keptTables.erase(keptTables.begin());
  keptTables.push_back({signature_, std::move(layout_), std::move(file_), fileSize_});
  layout_ = TableLayout{};
}

void Table::TakeKept(KeptTable& kept) {
  layout_ = std::move(kept.layout);
  file_ = std::move(kept.file);
  fileSize_ = kept.fileSize;
}

int Table::Open(const std::string& path, bool readOnly, std::unique_ptr<Table>& table) {
  std::unique_ptr<Table> fresh(new Table);
  fresh->path_ = path;
  fresh->readOnly_ = readOnly;
  bool kept = false;
  if (const int error = fresh->LockAndRead(path, kept); error != kXdbOk)
    return error;
  if (kept) {
    fresh->marked_.assign(fresh->layout_.count, false);
    table = std::move(fresh);
    return kXdbOk;
  }
  const MappedFile& file = fresh->file_;
  std::uint32_t counted = 0;
  if (const int error = ParseTableHeader({file.data(), file.size()}, fresh->layout_, &counted);
      error != kXdbOk)
    return error;
  fresh->fileSize_ = file.size();
  fresh->marked_.assign(fresh->layout_.count, false);
  if (counted > fresh->layout_.count) {
    fresh->countCutAtOpen_ = counted - fresh->layout_.count;
    fresh->WriteRecoveredCount();
  }
  table = std::move(fresh);
  return kXdbOk;
}

void Table::WriteRecoveredCount() {
  // A count that cannot be written stays on disk as it was; memory counts the whole records, and
  // the next append writes the count that follows them.
  if (Writable() != kXdbOk || WriteHeaderFields(true) != kXdbOk || SyncData(fd_) != 0)
    return;
  signature_ = SignatureAfterWrite(fd_, signature_);
}

int Table::LockAndRead(const std::string& path, bool& kept) {
  if (const int error =
          OpenLocked(path, !readOnly_, !readOnly_, fd_, writable_, locked_, identity_);
      error != kXdbOk) {
    fd_ = -1;
    return error;
  }
  Hold(identity_, !readOnly_);
  if (!SignatureOf(fd_, signature_))
    return kXdbFileUnreadable;
  const auto same = std::find_if(keptTables.begin(), keptTables.end(),
                                 [&](const KeptTable& k) { return k.signature == signature_; });
  kept = same != keptTables.end();
  if (kept) {
    TakeKept(*same);
    keptTables.erase(same);
    return kXdbOk;
  }
  return file_.Map(fd_, signature_.size);  // mapped, not read: nothing is copied or zeroed
}

Table::~Table() {
  if (fd_ < 0)
    return;
  LetGo(identity_, !readOnly_);
  // The mapping, which may be kept for the next open, holds the file open: the lock is let go
  // of explicitly, not with the descriptor.
  if (locked_)
    UnlockFile(fd_);
  OsClose(fd_);
}

int LockTableFile(const std::string& path, int& lock) {
  FileLock taken{};
  bool writable = false;
  bool lockOwn = false;
  if (const int error = OpenLocked(path, true, false, taken.fd, writable, lockOwn, taken.identity);
      error != kXdbOk)
    return error;
  Hold(taken.identity, true);
  lock = nextLock++;
  locks[lock] = taken;
  return kXdbOk;
}

void UnlockTableFile(int lock) {
  const auto found = locks.find(lock);
  if (found == locks.end())
    return;
  LetGo(found->second.identity, true);
  OsClose(found->second.fd);
  locks.erase(found);
}

int Table::FieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < layout_.fields.size(); ++i) {
    const std::string& field = layout_.fields[i].name;
    if (field.size() == name.size() &&
        std::equal(field.begin(), field.end(), name.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) ==
                 std::toupper(static_cast<unsigned char>(b));
        }))
      return static_cast<int>(i);
  }
  return -1;
}

int Table::WriteHeaderFields(bool withCount) {
  char header[8];
  std::memcpy(header, file_.data(), sizeof header);
  StampDate(header);
  if (withCount)
    PutLe32(header + 4, layout_.count);
  const std::size_t length = withCount ? 7 : 3;
  return WriteOwn(std::string_view(header + 1, length), 1) ? kXdbOk : kXdbWriteFailed;
}

int Table::ReloadAfterFailure(int error) {
  MappedFile file;
  TableLayout layout;
  if (!SignatureOf(fd_, signature_))
    signature_ = FileSignature{};
  if (file.Map(fd_, signature_.size) == kXdbOk &&
      ParseTableHeader({file.data(), file.size()}, layout) == kXdbOk &&
      layout.recordLength == layout_.recordLength) {
    layout_ = layout;
    fileSize_ = file.size();
    file_ = std::move(file);
    marked_.resize(layout_.count, false);
  }
  return error;
}

int Table::Writable() const {
  if (readOnly_)
    return kXdbReadOnly;
  return writable_ ? kXdbOk : kXdbWriteFailed;
}

bool Table::WriteOwn(std::string_view bytes, std::uint64_t offset) {
  if (!WriteAt(fd_, bytes, static_cast<std::int64_t>(offset)))
    return false;
  file_.Wrote(offset, bytes);
  return true;
}

std::uint64_t Table::OffsetOf(std::uint32_t n) const {
  return layout_.headerLength + std::uint64_t(n - 1) * layout_.recordLength;
}

int Table::Append(std::string_view record) {
  if (const int refused = Writable(); refused != kXdbOk)
    return refused;
  const std::uint64_t end = OffsetOf(layout_.count + 1);
  std::string bytes(record);
  bytes.push_back(kEndMarker);
  if (!WriteOwn(bytes, end))
    return ReloadAfterFailure(kXdbWriteFailed);
  const std::uint64_t newSize = end + bytes.size();
  // A file cannot be cut while a view of it is held where views cannot pass its end (Windows).
  if (fileSize_ > newSize && !kOsViewsPassTheEnd && file_.LetGoOfFile() != kXdbOk)
    return ReloadAfterFailure(kXdbOutOfMemory);
  if (fileSize_ > newSize && FileOps().ftruncate(fd_, static_cast<std::int64_t>(newSize)) != 0)
    return ReloadAfterFailure(kXdbWriteFailed);
  fileSize_ = newSize;
  if (SyncData(fd_) != 0)  // the record on disk before the count that takes it in
    return ReloadAfterFailure(kXdbWriteFailed);
  const std::string oldHeader(file_.data() + 1, 7);
  ++layout_.count;
  if (WriteHeaderFields(true) != kXdbOk || SyncData(fd_) != 0) {
    WriteOwn(oldHeader, 1);  // put the old count back when the disk lets us
    return ReloadAfterFailure(kXdbWriteFailed);
  }
  if (file_.Reach(fd_, newSize) != kXdbOk)
    return ReloadAfterFailure(kXdbOutOfMemory);
  marked_.push_back(false);
  signature_ = SignatureAfterWrite(fd_, signature_);
  return kXdbOk;
}

int Table::Put(std::uint32_t n, std::string_view record) {
  if (const int refused = Writable(); refused != kXdbOk)
    return refused;
  const std::uint64_t at = OffsetOf(n);
  // Copied first: the mapping shows whatever part of the new bytes a failing write got in.
  const std::string old(this->record(n), layout_.recordLength);
  if (!WriteOwn(record, at)) {
    WriteOwn(old, at);  // the old bytes back when the disk lets us
    return ReloadAfterFailure(kXdbWriteFailed);
  }
  (void)WriteHeaderFields(false);  // the date of the change is a courtesy
  if (SyncData(fd_) != 0) {
    WriteOwn(old, at);
    return ReloadAfterFailure(kXdbWriteFailed);
  }
  signature_ = SignatureAfterWrite(fd_, signature_);
  return kXdbOk;
}

int Table::MarkDeleted(std::uint32_t n) {
  if (const int refused = Writable(); refused != kXdbOk)
    return refused;
  marked_[n - 1] = true;
  return kXdbOk;
}

bool Table::Deleted(std::uint32_t n) const {
  return record(n)[0] == '*' || marked_[n - 1];
}

std::vector<std::uint32_t> Table::MarkedRecords() const {
  std::vector<std::uint32_t> records;
  for (std::uint32_t n = 1; n <= marked_.size(); ++n)
    if (marked_[n - 1])
      records.push_back(n);
  return records;
}

int Table::Pack() {
  if (const int refused = Writable(); refused != kXdbOk)
    return refused;
  // The records go from the table's file into the new one through a buffer of about a megabyte,
  // each block read once and written once, the deleted records squeezed out of it first; the
  // header with the new count goes last, before the sync. Reading the file rather than its view
  // spares the faults of a view not yet touched, which cost the system more than a read.
  NewFileBeside fresh(path_);
  bool written = fresh.fd() >= 0;
  std::uint32_t count = 0;
  std::size_t end = layout_.headerLength;
  const std::size_t recordLength = layout_.recordLength;
  const std::uint32_t perBlock =
      static_cast<std::uint32_t>(std::max<std::size_t>(1, kCopyBlockBytes / recordLength));
  Bytes block;
  try {
    block.resize(std::size_t(std::min(perBlock, layout_.count)) * recordLength);
  } catch (const std::bad_alloc&) {
    written = false;
  }
  for (std::uint32_t done = 0; written && done < layout_.count;) {
    const std::uint32_t records = std::min(perBlock, layout_.count - done);
    const std::size_t from = layout_.headerLength + std::size_t(done) * recordLength;
    written = ReadAt(fd_, block.data(), std::size_t(records) * recordLength, std::int64_t(from));
    std::size_t kept = 0;
    for (std::uint32_t i = 0; i < records;) {  // each run of kept records moved up at once
      std::uint32_t after = i;
      while (after < records && !marked_[done + after])
        ++after;
      const std::size_t runBytes = std::size_t(after - i) * recordLength;
      if (kept != std::size_t(i) * recordLength)
        std::memmove(block.data() + kept, block.data() + std::size_t(i) * recordLength, runBytes);
      kept += runBytes;
      i = after + 1;  // past the deleted record that ended the run
    }
    written = written && WriteAt(fresh.fd(), std::string_view(block.data(), kept),
                                 static_cast<std::int64_t>(end));
    end += kept;
    count += static_cast<std::uint32_t>(kept / recordLength);
    done += records;
  }
  Bytes header(file_.data(), file_.data() + layout_.headerLength);
  StampDate(header.data());
  PutLe32(header.data() + 4, count);
  written = written &&
            WriteAt(fresh.fd(), std::string_view(&kEndMarker, 1), static_cast<std::int64_t>(end)) &&
            WriteAt(fresh.fd(), std::string_view(header.data(), header.size()), 0);
  if (!written || fresh.Sync({}) != kXdbOk)
    return kXdbWriteFailed;  // the old file stands, and memory with it
  // Renamed over the table while it is still open, mapped and locked, so that no other writer
  // finds it unlocked in between. Where the system refuses to rename over a file that is mapped
  // or open (Windows), the old table's mapping goes first, then its handle, each followed by the
  // rename again: the new file, locked since it was made, takes their place at once.
  bool replaced = fresh.Replace() == kXdbOk;
  if (!replaced) {
    file_ = MappedFile{};
    replaced = fresh.Replace() == kXdbOk;
  }
  ReleaseHeldFile();
  if (!replaced && fresh.Replace() != kXdbOk)
    return ReopenAfterFailedReplace();
  return TakeOverPacked(fresh, count, end + 1);
}

void Table::ReleaseHeldFile() {
  LetGo(identity_, true);
  if (locked_)
    UnlockFile(fd_);
  OsClose(fd_);
}

int Table::TakeOverPacked(NewFileBeside& fresh, std::uint32_t count, std::uint64_t size) {
  fd_ = fresh.Release();
  locked_ = true;  // the new file's own lock, taken when it was made
  // Known by its name, as every other open of the table knows it: under wine a descriptor made
  // under the new file's own name tells another volume (0) than one opened by the table's name.
  StillNamed(fd_, path_, identity_);
  if (OsFileInfo named; OsInfoOfPath(path_, true, named) == 0 && named.exists)
    identity_ = {named.device, named.inode};
  Hold(identity_, true);
  if (!SignatureOf(fd_, signature_))
    signature_ = FileSignature{};
  fileSize_ = size;
  marked_.assign(count, false);
  LetGoOfInBackground(std::move(file_));
  if (file_.Map(fd_, fileSize_) != kXdbOk)
    return ReloadAfterFailure(kXdbOutOfMemory);
  layout_.count = count;
  return kXdbOk;
}

int Table::ReopenAfterFailedReplace() {
  // The old table still has the name (on Windows another program may have opened it while it was
  // let go of): it is opened and locked again and read as a failed write leaves it, or, when that
  // cannot be had, this handle holds no table and refuses every change.
  if (OpenLocked(path_, true, true, fd_, writable_, locked_, identity_) != kXdbOk) {
    fd_ = -1;
    writable_ = false;
    file_ = MappedFile{};
    layout_.count = 0;
    marked_.clear();
    fileSize_ = 0;
    signature_ = FileSignature{};
    return kXdbWriteFailed;
  }
  Hold(identity_, true);
  ReloadAfterFailure(kXdbWriteFailed);
  if (file_.data() == nullptr) {  // not mapped again: no records to be read
    layout_.count = 0;
    marked_.clear();
  }
  return kXdbWriteFailed;
}

}  // namespace xdb
