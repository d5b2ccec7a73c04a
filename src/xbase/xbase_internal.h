#pragma once
// Inside the xBase engine: the table file, the index file and the file helpers behind xbase.h.

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os.h"
#include "text.h"
#include "xbase.h"
#include "xbase_index_entries.h"
#include "xbase_index_journal.h"

namespace xdb {

// ---- Files (xbase_file.cpp) ----
// A byte buffer whose growth does not zero what is about to be read over.
// Buffers of a few megabytes and more are placed on huge pages, so that a whole table is read
// in with a few dozen page faults instead of thousands.
void* AllocateLarge(std::size_t bytes);
void FreeLarge(void* memory);
constexpr std::size_t kLargeBuffer = std::size_t(4) << 20;

template <class T>
struct UninitializedAllocator : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n * sizeof(T) < kLargeBuffer)
      return std::allocator<T>::allocate(n);
    return static_cast<T*>(AllocateLarge(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) < kLargeBuffer)
      return std::allocator<T>::deallocate(p, n);
    FreeLarge(p);
  }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using Bytes = std::vector<char, UninitializedAllocator<char>>;

// Opens a path that must name a regular file (a FIFO or a device is refused without waiting on
// it); kXdbOk, kXdbFileMissing, kXdbFileUnreadable or kXdbNotAFile.
int OpenRegularFile(const std::string& path, bool forWriting, int& fd);
// Reads a whole regular file; returns kXdbOk or what OpenRegularFile returns.
int ReadWholeFile(const std::string& path, std::string& bytes);
int ReadWholeFile(const std::string& path, Bytes& bytes);
int ReadWholeFile(int fd, Bytes& bytes);
// A table file's bytes, mapped for reading and shared with the file: what the file holds, also
// just after our own writes to it, which reach the same pages. Only the first size() bytes are
// read; the mapping reaches a little further, so that appends seldom need a new one.
// Where a view cannot pass the end of its file (Windows), bytes beyond the view are read instead,
// into memory that then holds the whole file and takes each of our writes through Wrote; the
// view is let go of then, and before the file is kept between opens (LetGoOfFile).
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile() { Clear(); }
  MappedFile(MappedFile&& other) noexcept { *this = std::move(other); }
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  // Maps the first `size` bytes of the file open as fd; kXdbOk or kXdbOutOfMemory.
  int Map(int fd, std::uint64_t size);
  // Makes the first `size` bytes readable, mapping the file again (or reading what lies beyond
  // the view) when they lie beyond it.
  int Reach(int fd, std::uint64_t size);
  // Our own write of `bytes` at `offset` into the file: a view shows it already.
  void Wrote(std::uint64_t offset, std::string_view bytes) {
    if constexpr (!kOsViewsPassTheEnd)
      CopyWritten(offset, bytes);
  }
  // Holds the bytes in memory and lets go of the view, so that the file is no longer held.
  int LetGoOfFile();
  const char* data() const { return data_; }
  std::uint64_t size() const { return size_; }
  void Clear();

 private:
  void CopyWritten(std::uint64_t offset, std::string_view bytes);
  int ReadBeyond(int fd, std::uint64_t size);

  OsMapping view_;
  Bytes held_;  // the bytes, when memory holds them instead of a view
  const char* data_ = nullptr;
  std::uint64_t size_ = 0;
};

// Lets go of a view of a file nobody names any more (the table a pack replaced) on a thread of its
// own when it is large: the last hold of such a file frees its pages from the system's cache,
// which at a million records takes the system tens of milliseconds the pack need not wait for.
void LetGoOfInBackground(MappedFile old);

// What tells whether a file changed since the engine read it: the file (device and inode), its
// size, and its modification and change times in nanoseconds.
struct FileSignature {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified = 0, changed = 0;
  bool operator==(const FileSignature&) const = default;
};
bool SignatureOf(int fd, FileSignature& signature);
bool SignatureOf(const std::string& path, FileSignature& signature);
// The signature of fd after a write of ours, whose modification time is made later than the one
// in `before` (seen before the write) when the file system's clock has not moved on meanwhile.
FileSignature SignatureAfterWrite(int fd, const FileSignature& before);
// Maps a whole regular file for reading, with the signature of the file it maps.
int MapWholeFile(const std::string& path, MappedFile& file, FileSignature& signature);
// Reads exactly size bytes at offset; false on an error or an end of file before them.
bool ReadAt(int fd, char* data, std::size_t size, std::int64_t offset);
// Writes all bytes at offset through the seam; false on any failure.
bool WriteAt(int fd, std::string_view bytes, std::int64_t offset);

// A new file beside a target, under a unique name of its own (see xbase_file.cpp), that replaces
// the target whole by Commit: written, synced, renamed over the target. Removed again when it is
// destroyed uncommitted.
class NewFileBeside {
 public:
  explicit NewFileBeside(std::string target);
  ~NewFileBeside();
  NewFileBeside(const NewFileBeside&) = delete;
  NewFileBeside& operator=(const NewFileBeside&) = delete;
  int fd() const { return fd_; }       // open for reading and writing; -1 when it could not be made
  int Commit(std::string_view bytes);  // kXdbOk or kXdbWriteFailed (the target stands)
  // Commit in its two steps: bytes written at 0 and the file synced, then renamed over the
  // target and the folder synced; each kXdbOk or kXdbWriteFailed (the target stands).
  int Sync(std::string_view bytes);
  int Replace();
  int Release();  // after Commit: hands over the descriptor, which now is the target's

 private:
  std::string target_, name_;
  int fd_ = -1;
  bool created_ = false;
  bool committed_ = false;
};
// Replaces path by bytes through a NewFileBeside.
int ReplaceFile(const std::string& path, std::string_view bytes);

// ---- Table locks (xbase_file.cpp) ----
struct FileIdentity {
  std::uint64_t device = 0, inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
// flock, exclusive or shared, waiting as XdbSetLockWait says; kXdbOk, kXdbTableLocked, or
// kXdbFileUnreadable when the file system has no locks.
int LockFile(int fd, bool exclusive);
// Lets go of a lock LockFile took (a mapping of the file would otherwise hold it).
void UnlockFile(int fd);
// Whether path still names the file open as fd; identity is that file's.
bool StillNamed(int fd, const std::string& path, FileIdentity& identity);
const XdbFileOps& FileOps();
// Syncs a file's data (and its size), through the seam's fdatasync, else its fsync.
int SyncData(int fd);
std::uint32_t ReadLe32(const char* p);
std::uint16_t ReadLe16(const char* p);
void PutLe32(char* p, std::uint32_t value);
void PutLe16(char* p, std::uint16_t value);

// AnsiUpper of one byte, by the code page's table of 256.
inline char AnsiUpperByte(char c) {
  return static_cast<char>(Windows1252Upper(static_cast<unsigned char>(c)));
}

// ---- The table (xbase_table.cpp) ----
struct Field {
  std::string name;  // upper case as stored
  char type;
  int offset;  // within the record, after the deletion flag
  int width;
};

struct TableLayout {
  std::uint32_t headerLength = 0;
  std::uint32_t recordLength = 0;
  std::uint32_t count = 0;
  std::vector<Field> fields;
};

// Checks the header against the file; returns kXdbOk or why it is no table. With `counted`, a
// count larger than the file holds whole is no fault: layout counts the whole records, and
// `counted` gets the header's count.
int ParseTableHeader(std::string_view file, TableLayout& layout, std::uint32_t* counted = nullptr);
std::string TableHeaderBytes(const std::vector<XdbFieldLayout>& fields);

// An open table file and its lock: exclusive for reading and writing, shared for reading only,
// taken before the file is read and held until the table is closed. Within one process a file
// that a read-write table holds is not opened read-write a second time (kXdbTableLocked at once,
// since that lock could never be had); read-only opens beside it need no lock of their own.
struct KeptTable;

class Table {
 public:
  static int Open(const std::string& path, bool readOnly, std::unique_ptr<Table>& table);
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  std::uint32_t count() const { return layout_.count; }
  const std::vector<Field>& fields() const { return layout_.fields; }
  std::uint32_t recordLength() const { return layout_.recordLength; }
  // Record n (1-based, n <= count): recordLength bytes, the deletion flag first.
  const char* record(std::uint32_t n) const {
    return file_.data() + layout_.headerLength + std::size_t(n - 1) * layout_.recordLength;
  }
  int FieldIndex(std::string_view name) const;  // -1 when there is none
  // The file as memory holds it: taken when it is read, and again after each change of ours.
  const FileSignature& signature() const { return signature_; }
  // Called as the table is closed: its contents are kept for the next Open of the same file,
  // which takes them instead of reading the file when the file's signature is still this one.
  void Retire();

  // Each change answers kXdbOk when it is on disk, and otherwise an error with the disk (and
  // memory, which is read again from it) holding the table as it was before the call.
  int Append(std::string_view record);
  int Put(std::uint32_t n, std::string_view record);
  // Marks record n for the next Pack, in memory only: the file is not touched.
  int MarkDeleted(std::uint32_t n);
  // How many records the header counted beyond the whole records the file held at the open.
  std::uint32_t countCutAtOpen() const { return countCutAtOpen_; }
  // Whether record n carries the flag '*' on disk or is marked for the next Pack.
  bool Deleted(std::uint32_t n) const;
  // The marks for the next Pack, by record number - 1.
  const std::vector<bool>& marked() const { return marked_; }
  // Writes the table without the marked records in one step; records flagged '*' on disk but not
  // marked stay, flag and all.
  int Pack();
  // The records marked for the next Pack, ascending.
  std::vector<std::uint32_t> MarkedRecords() const;

 private:
  Table() = default;
  int Writable() const;  // kXdbOk, or why the table cannot be changed
  std::uint64_t OffsetOf(std::uint32_t n) const;
  // Writes through fd_ and into what memory holds of the file; false on any failure.
  bool WriteOwn(std::string_view bytes, std::uint64_t offset);
  int WriteHeaderFields(bool withCount);
  void WriteRecoveredCount();
  int ReloadAfterFailure(int error);
  int LockAndRead(const std::string& path, bool& kept);
  void ReleaseHeldFile();
  int TakeOverPacked(NewFileBeside& fresh, std::uint32_t count, std::uint64_t size);
  int ReopenAfterFailedReplace();
  void TakeKept(KeptTable& kept);

  std::string path_;
  int fd_ = -1;
  bool readOnly_ = false;
  bool writable_ = false;  // fd_ is open for writing
  bool locked_ = false;    // this table holds a lock of its own on fd_
  FileIdentity identity_;
  TableLayout layout_;
  MappedFile file_;  // the file: the header, the counted records, whatever follows them
  std::uint64_t fileSize_ = 0;
  std::vector<bool> marked_;  // by record number - 1: to be removed by the next Pack
  FileSignature signature_;
  std::uint32_t countCutAtOpen_ = 0;
};

// Lock handles of XdbLockTable (xbase_table.cpp): a lock without an open table.
int LockTableFile(const std::string& path, int& lock);
void UnlockTableFile(int lock);

// ---- The index (xbase_index.cpp) ----
struct KeyRule {
  std::string expression;
  int field = -1;
  int offset = 0;  // of the field within the record
  bool upper = false;
  int keyLength = 0;
};

// Resolves "UPPER(FIELD)" or "FIELD" against a table; kXdbOk or kXdbIndexMismatch.
int ResolveKeyRule(const Table& table, std::string_view expression, int keyLength, KeyRule& rule);

// The index file's nodes: 512 bytes each, the header first.
constexpr std::size_t kNodeSize = 512;
constexpr std::size_t kNodeHeaderSize = 12;
constexpr std::uint16_t kRootNode = 1;
constexpr std::uint16_t kLeafNode = 2;
constexpr std::uint32_t kNoNode = 0xFFFFFFFF;
constexpr int kMaxDepth = 32;
inline std::size_t EntriesPerNode(int keyLength) {
  return (kNodeSize - kNodeHeaderSize) / std::size_t(keyLength + 4);
}
inline std::uint32_t ReadBe32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t(u[0]) << 24 | std::uint32_t(u[1]) << 16 | std::uint32_t(u[2]) << 8 |
         std::uint32_t(u[3]);
}
inline void PutBe32(char* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<char>((value >> (8 * (3 - i))) & 0xFF);
}

struct IndexContents {
  std::string expression;
  int keyLength = 0;
  IndexEntries entries;  // in index order
};

// Reads an index file's header and walks its tree; kXdbOk or kXdbDamagedIndex.
int ParseIndexFile(std::string_view file, IndexContents& contents);
std::string IndexFileBytes(const IndexContents& contents);

// Where an index's nodes stand in its file (xbase_index_nodes.cpp), level by level, so that a
// change writes only the nodes it touches. A node's entries are implied by the counts: the
// leaves share out the entries in order, each inner node the nodes of the level below.
struct NodePlace {
  std::uint32_t offset = 0;      // in the file; 0 for a node not yet written
  std::uint32_t count = 0;       // entries
  std::uint32_t entries = 0;     // index entries below it (a leaf: its count)
  std::uint32_t firstChild = 0;  // an inner node: where its first entry's node stands below
};
struct IndexLayout {
  std::vector<std::vector<NodePlace>> levels;  // [0] the leaves, left to right; last: the root
  std::vector<std::uint32_t> free;             // nodes no longer used, as the header lists them
  std::uint32_t end = 0;                       // the file's size, where new nodes go
  JournalPlace journal;                        // none yet: at 0
  std::uint64_t sequence = 0;                  // of the last journal entry written
  // The nodes the change being made may alter (its paths, a split's halves, the neighbours of a
  // node removed), as level and place: compared with the file, and written where they differ.
  std::vector<std::pair<std::size_t, std::size_t>> touched;
  bool valid() const { return !levels.empty(); }
};
// The layout of a file already parsed into contents, when its tree is one the engine can change
// in place: balanced, every node's neighbours and every inner key as the tree implies. Answers
// false (and an empty layout) otherwise; the file is then rewritten whole at its next change.
bool ReadIndexLayout(std::string_view file, const IndexContents& contents, IndexLayout& layout);
// One change of the entries, at a position of the index order after (insert) or before (remove)
// it, to be written by the next WriteIndexChanges.
struct EntryChange {
  bool insert;
  std::size_t position;
};
// Writes the changes into the file open as fd (whose layout is `layout`, updated; after a
// failure it no longer describes the file and is to be dropped): the nodes whose bytes change,
// first into the journal, a sync, then in their places (xbase_index_journal.h). kXdbOk;
// kXdbWriteFailed with the file's tree as it was; kIndexChangeTooLarge, with nothing written,
// for a change of more nodes than a journal entry holds.
constexpr int kIndexChangeTooLarge = -1;
int WriteIndexChanges(int fd, const IndexContents& contents,
                      const std::vector<EntryChange>& changes, IndexLayout& layout);

class Index {
 public:
  // Without entries until Load or Rebuild.
  Index(std::string path, KeyRule rule) : path_(std::move(path)), rule_(std::move(rule)) {
    contents_.entries = IndexEntries(rule_.keyLength);
  }
  const KeyRule& rule() const { return rule_; }
  std::size_t size() const { return contents_.entries.size(); }
  std::uint32_t recordAt(std::size_t position) const { return contents_.entries.record(position); }
  std::string_view keyAt(std::size_t position) const { return contents_.entries.key(position); }
  std::string KeyOf(const char* record) const;

  // Takes entries as read from disk (`file`: the signature of the file read, `layout`: where its
  // nodes stand, when it can be changed in place).
  void Load(IndexContents contents, const FileSignature& file, IndexLayout layout);
  // Makes the entries those of the table's records, sorting only when they differ.
  void Rebuild(const Table& table);
  // Whether the entries are known to be what Rebuild would make: after a rebuild, and kept so
  // by every change since, each made through this index together with the table's.
  bool level() const { return level_; }
  // Whether the index file holds exactly the entries.
  bool onDisk() const { return onDisk_; }
  // The index file as the engine last read or wrote it.
  const FileSignature& fileSignature() const { return fileSignature_; }
  // The same file, reached by another name (a later open from another working folder).
  void Rename(std::string path) { path_ = std::move(path); }
  void Insert(std::uint32_t record, std::string_view key);
  void Remove(std::uint32_t record, std::string_view key);
  // Remove and Insert in one: the entry moves to its new place.
  void Replace(std::uint32_t record, std::string_view oldKey, std::string_view newKey);
  // Writes the file when it differs from what is on disk: the nodes the changes since the last
  // save touched, or the whole file when the order was rebuilt or the file cannot be changed in
  // place.
  int Save();
  // A pack in steps, for an index level with its table. First the entries without the removed
  // records (ascending), every later record renumbered, in the same order: no sort and no pass
  // over the table. Then the new file written beside the index and synced, under a name of its
  // own: kXdbOk, or an error with nothing staged. Both touch only this index and files of its
  // own, so they may run on a thread of their own while the table is written.
  struct AfterPack {
    IndexContents contents;
    std::string bytes;
    IndexLayout layout;
  };
  AfterPack EntriesAfterPack(const std::vector<std::uint32_t>& removed) const;
  int StageAfterPack(AfterPack packed);
  bool staged() const { return staged_ != nullptr; }
  // Once the packed table is on disk: the staged file renamed over the index. The
  // entries are the packed table's whatever the answer (kXdbOk or kXdbWriteFailed).
  int CommitStaged();
  void DropStaged() { staged_.reset(); }

  // First position whose key (cut to prefix.size()) is not less than prefix.
  std::size_t LowerBound(std::string_view prefix) const;
  // Position of the entry for record, or size() when absent.
  std::size_t Find(std::uint32_t record, std::string_view key) const;

 private:
  // First position after every entry ordered before or equal to (key, record).
  std::size_t UpperBound(std::uint32_t record, std::string_view key) const;
  // Whether the entries are every record of the table once, each with its key, in index order.
  bool HoldsExactly(const Table& table) const;

  std::string path_;
  KeyRule rule_;
  IndexContents contents_;
  bool onDisk_ = false;
  bool level_ = false;
  FileSignature fileSignature_;
  IndexLayout layout_;                // of the file as it stands; empty: rewrite it whole
  std::vector<EntryChange> pending_;  // made in memory since the file was last written
  struct StagedFile {
    explicit StagedFile(const std::string& path) : file(path) {}
    NewFileBeside file;
    IndexContents contents;
    IndexLayout layout;
  };
  std::unique_ptr<StagedFile> staged_;  // written by StageAfterPack, not yet committed
  int SaveWhole();
};

}  // namespace xdb
