// The XDB... call surface: handles, the position, the record buffer, and the calls that keep the
// open indexes level with the table after every change.

#include "xbase.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "xbase_index_journal.h"
#include "xbase_internal.h"

namespace {

struct OpenTable {
  std::unique_ptr<xdb::Table> table;
  std::string buffer;
  std::uint32_t current = 0;  // 0: no current record
  bool eof = false;
  bool bof = false;
  IndexHandle cachedIndex = 0;  // where `current` was last found, to step without a search
  std::size_t cachedPosition = 0;
  std::vector<IndexHandle> indexes;
};

struct OpenIndex {
  std::unique_ptr<xdb::Index> index;
  DatabaseHandle table = 0;
};

// The engine's state for the one thread that uses it: open tables and indexes by handle, the
// last error (kept until XDBRESETERROR, as errno is).
std::map<DatabaseHandle, OpenTable> tables;
std::map<IndexHandle, OpenIndex> indexes;

// Indexes closed lately while level with their table, kept for the next open of the same index
// file over the same unchanged table (see "Between opens" in xbase.h); the most recent last.
struct KeptIndex {
  xdb::FileSignature table, file;
  std::unique_ptr<xdb::Index> index;
};
constexpr std::size_t kIndexesKept = 4;
std::vector<KeptIndex> keptIndexes;

void KeepIndex(const xdb::Table& table, std::unique_ptr<xdb::Index> index) {
  // Only an index whose file holds exactly its entries: an open reads the index as it stands.
  if (!index->level() || !index->onDisk() || table.signature() == xdb::FileSignature{} ||
      index->fileSignature() == xdb::FileSignature{})
    return;
  const xdb::FileSignature& file = index->fileSignature();
  std::erase_if(keptIndexes, [&](const KeptIndex& kept) {
    return kept.file.device == file.device && kept.file.inode == file.inode;
  });
  if (keptIndexes.size() == kIndexesKept)
    keptIndexes.erase(keptIndexes.begin());
  keptIndexes.push_back({table.signature(), file, std::move(index)});
}

// The kept index of this file, when neither it nor the table has changed since it was kept.
std::unique_ptr<xdb::Index> TakeKeptIndex(const xdb::Table& table, const std::string& path) {
  xdb::FileSignature file;
  if (!xdb::SignatureOf(path, file))
    return nullptr;
  const auto same = std::find_if(keptIndexes.begin(), keptIndexes.end(), [&](const auto& kept) {
    return kept.file == file && kept.table == table.signature();
  });
  if (same == keptIndexes.end())
    return nullptr;
  std::unique_ptr<xdb::Index> index = std::move(same->index);
  keptIndexes.erase(same);
  index->Rename(path);
  return index;
}
DatabaseHandle nextTableHandle = 1;
IndexHandle nextIndexHandle = 1;
int lastError = kXdbOk;

void Fail(int error) {
  lastError = error;
}

// Runs a call that allocates in proportion to a file; running out of memory becomes an error
// number instead of an exception across the interface.
template <class Call>
auto Guarded(Call call) -> decltype(call()) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    Fail(kXdbOutOfMemory);
    return decltype(call())();
  }
}

// The table last found: a walk calls for the same handle many times over. Cleared by XDBCLOSE.
DatabaseHandle lastFound = 0;
OpenTable* lastFoundTable = nullptr;

OpenTable* FindTable(DatabaseHandle database) {
  if (database == lastFound && lastFoundTable)
    return lastFoundTable;
  const auto found = tables.find(database);
  if (found == tables.end()) {
    Fail(kXdbBadHandle);
    return nullptr;
  }
  lastFound = database;
  lastFoundTable = &found->second;
  return lastFoundTable;
}

xdb::Index* FindIndex(DatabaseHandle database, IndexHandle index) {
  const auto found = indexes.find(index);
  if (found == indexes.end() || found->second.table != database) {
    Fail(kXdbBadHandle);
    return nullptr;
  }
  return found->second.index.get();
}

bool FindBoth(DatabaseHandle database, IndexHandle handle, OpenTable*& open,
              const xdb::Index*& index) {
  open = FindTable(database);
  index = open ? FindIndex(database, handle) : nullptr;
  return index != nullptr;
}

// Field by name (number 0) or by 1-based number (empty name); -1 and kXdbFieldNotFound if none.
int ResolveField(const OpenTable& open, const std::string& name, int number) {
  const int count = static_cast<int>(open.table->fields().size());
  const int field = name.empty() ? (number >= 1 && number <= count ? number - 1 : -1)
                                 : open.table->FieldIndex(name);
  if (field < 0)
    Fail(kXdbFieldNotFound);
  return field;
}

// Walks in index order jump about the table; fetching the bytes of a record a few steps ahead
// hides most of the wait for memory.
void PrefetchRecord(const OpenTable& open, std::uint32_t record) {
  if (record < 1 || record > open.table->count())
    return;
  const char* bytes = open.table->record(record);
  for (std::uint32_t at = 0; at < open.table->recordLength(); at += 64)
    __builtin_prefetch(bytes + at);
}

void SetAt(OpenTable& open, IndexHandle handle, const xdb::Index& index, std::size_t position) {
  constexpr std::size_t kAhead = 8;  // far enough for the memory to answer before the walk
  if (position + kAhead < index.size())
    PrefetchRecord(open, index.recordAt(position + kAhead));
  open.current = index.recordAt(position);
  open.eof = open.bof = false;
  open.cachedIndex = handle;
  open.cachedPosition = position;
}

void SetEof(OpenTable& open) {
  open.current = 0;
  open.eof = true;
  open.bof = false;
}

void SetBof(OpenTable& open) {
  open.current = 0;
  open.bof = true;
  open.eof = false;
}

// Where the current record stands in the index; index.size() when it is not there.
std::size_t PositionIn(const OpenTable& open, IndexHandle handle, const xdb::Index& index) {
  if (open.cachedIndex == handle && open.cachedPosition < index.size() &&
      index.recordAt(open.cachedPosition) == open.current)
    return open.cachedPosition;
  if (open.current == 0 || open.current > open.table->count())
    return index.size();
  return index.Find(open.current, index.KeyOf(open.table->record(open.current)));
}

// Brings every index of the table level with it in memory and on disk.
int RebuildIndexes(OpenTable& open) {
  int error = kXdbOk;
  for (IndexHandle handle : open.indexes) {
    xdb::Index& index = *indexes[handle].index;
    index.Rebuild(*open.table);
    if (const int saved = index.Save(); saved != kXdbOk)
      error = saved;
  }
  open.cachedIndex = 0;
  return error;
}

// After a failed write the table has been read again from disk; the indexes follow it.
void FailWrite(OpenTable& open, int error) {
  Fail(error);
  if (const int rebuilt = RebuildIndexes(open); rebuilt != kXdbOk)
    Fail(rebuilt);
  if (open.current > open.table->count())
    open.current = 0;
}

IndexHandle RegisterIndex(OpenTable& open, DatabaseHandle database,
                          std::unique_ptr<xdb::Index> index) {
  const IndexHandle handle = nextIndexHandle++;
  indexes[handle] = OpenIndex{std::move(index), database};
  open.indexes.push_back(handle);
  return handle;
}

void Move(DatabaseHandle database, IndexHandle handle, bool forward, bool step) {
  OpenTable* open = nullptr;
  const xdb::Index* index = nullptr;
  if (!FindBoth(database, handle, open, index))
    return;
  if (index->size() == 0) {
    open->current = 0;
    open->eof = open->bof = true;
    return;
  }
  const std::size_t last = index->size() - 1;
  if (!step)
    return SetAt(*open, handle, *index, forward ? 0 : last);
  if (forward ? open->eof : open->bof)
    return;
  if (forward ? open->bof : open->eof)
    return SetAt(*open, handle, *index, forward ? 0 : last);
  const std::size_t position = PositionIn(*open, handle, *index);
  if (position == index->size())
    return SetAt(*open, handle, *index, forward ? 0 : last);
  if (forward) {
    if (position == last)
      return SetEof(*open);
    return SetAt(*open, handle, *index, position + 1);
  }
  if (position == 0)
    return SetBof(*open);
  SetAt(*open, handle, *index, position - 1);
}

#ifndef __SSE2__
// How many bytes of a word read from memory come after its last byte that is not a blank, given
// the word xor eight blanks (not 0).
int BlankBytesAtTheEnd(std::uint64_t differs) {
  if constexpr (std::endian::native == std::endian::little)
    return std::countl_zero(differs) / 8;
  else
    return std::countr_zero(differs) / 8;
}
#endif

std::string_view TrimRight(std::string_view text) {
  // Fields are mostly padding: many bytes are tested at once from the end (sixteen where the
  // processor compares them so, else a word of eight), and those that hold the last text give
  // its end without a branch per byte.
  const char* data = text.data();
  std::size_t length = text.size();
#ifdef __SSE2__
  const __m128i blanks = _mm_set1_epi8(' ');
  for (; length >= 16; length -= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + length - 16));
    const unsigned nonBlank = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blanks))) ^ 0xFFFFu;
    if (nonBlank != 0) {
      length -= std::size_t(std::countl_zero(nonBlank) - 16);  // the blanks after the last text
      if (data[length - 1] != '\0')
        return std::string_view(data, length);
      break;  // a NUL, which is padding too: on byte by byte
    }
  }
#else
  constexpr std::uint64_t kBlankWord = 0x2020202020202020ULL;
  for (; length >= 8; length -= 8) {
    std::uint64_t word;
    std::memcpy(&word, data + length - 8, 8);
    if (const std::uint64_t differs = word ^ kBlankWord; differs != 0) {
      length -= std::size_t(BlankBytesAtTheEnd(differs));
      if (data[length - 1] != '\0')
        return std::string_view(data, length);
      break;  // a NUL, which is padding too: on byte by byte
    }
  }
#endif
  while (length > 0 && (data[length - 1] == ' ' || data[length - 1] == '\0'))
    --length;
  return std::string_view(data, length);
}

}  // namespace

static DatabaseHandle OpenTableGuarded(const std::string& fileName, int mode) {
  if (mode != kXdbReadWrite && mode != kXdbReadOnlyMode) {
    Fail(kXdbBadArgument);
    return 0;
  }
  OpenTable open;
  if (const int error = xdb::Table::Open(fileName, mode == kXdbReadOnlyMode, open.table);
      error != kXdbOk) {
    Fail(error);
    return 0;
  }
  open.buffer.assign(open.table->recordLength(), ' ');
  const DatabaseHandle handle = nextTableHandle++;
  tables[handle] = std::move(open);
  return handle;
}

static IndexHandle OpenIndexGuarded(const std::string& indexFileName, DatabaseHandle database) {
  OpenTable* open = FindTable(database);
  if (!open)
    return 0;
  if (std::unique_ptr<xdb::Index> kept = TakeKeptIndex(*open->table, indexFileName))
    return RegisterIndex(*open, database, std::move(kept));
  xdb::MappedFile mapped;
  xdb::IndexContents contents;
  xdb::KeyRule rule;
  xdb::FileSignature file;
  int error = xdb::MapWholeFile(indexFileName, mapped, file);
  // A change cut short by a crash is completed from the journal, in memory; the file is then
  // written whole at its next save.
  std::string replayed;
  const bool replay =
      error == kXdbOk && xdb::ReplayIndexJournal({mapped.data(), mapped.size()}, replayed);
  const std::string_view bytes =
      replay ? std::string_view(replayed) : std::string_view(mapped.data(), mapped.size());
  if (error == kXdbOk)
    error = xdb::ParseIndexFile(bytes, contents);
  if (error == kXdbOk)
    error = xdb::ResolveKeyRule(*open->table, contents.expression, contents.keyLength, rule);
  if (error != kXdbOk) {
    Fail(error);
    return 0;
  }
  auto index = std::make_unique<xdb::Index>(indexFileName, rule);
  xdb::IndexLayout layout;
  if (!replay)
    xdb::ReadIndexLayout(bytes, contents, layout);
  index->Load(std::move(contents), file, std::move(layout));
  return RegisterIndex(*open, database, std::move(index));
}

static IndexHandle CreateIndexGuarded(const std::string& indexFileName, DatabaseHandle database,
                                      const std::string& keyExpression, int keyLength) {
  OpenTable* open = FindTable(database);
  if (!open)
    return 0;
  xdb::KeyRule rule;
  if (const int error = xdb::ResolveKeyRule(*open->table, keyExpression, keyLength, rule);
      error != kXdbOk || keyExpression.find(' ') != std::string::npos) {
    Fail(error != kXdbOk ? error : kXdbBadArgument);
    return 0;
  }
  auto index = std::make_unique<xdb::Index>(indexFileName, rule);
  index->Rebuild(*open->table);
  if (const int error = index->Save(); error != kXdbOk) {
    Fail(error);
    return 0;
  }
  return RegisterIndex(*open, database, std::move(index));
}

static void ReindexGuarded(DatabaseHandle database, IndexHandle index) {
  OpenTable* open = FindTable(database);
  if (!open)
    return;
  xdb::Index* target = FindIndex(database, index);
  if (!target)
    return;
  if (!target->level()) {
    target->Rebuild(*open->table);
    open->cachedIndex = 0;
  }
  if (const int error = target->Save(); error != kXdbOk)
    Fail(error);
}

int XdbCountCutAtOpen(DatabaseHandle database) {
  const OpenTable* open = FindTable(database);
  return open ? static_cast<int>(open->table->countCutAtOpen()) : 0;
}

// The replayed file is written whole, not node by node: a reader without the journal sees the
// tree before the completion or after it, and a crash during it leaves the journal to do it again.
// An index that lags its table by a change whole files make (a pack renamed over the table, and
// the power cut before the index followed) counts other records than the table: it is rebuilt.
static int CompleteIndexJournalGuarded(const std::string& tableFileName,
                                       const std::string& indexFileName, bool* completed,
                                       bool levelWithTable) {
  if (completed)
    *completed = false;
  const int earlier = std::exchange(lastError, kXdbOk);  // given back: the answer says it all
  const DatabaseHandle database = OpenTableGuarded(tableFileName, kXdbReadWrite);
  if (database == 0) {
    const int error = lastError == kXdbFileMissing ? kXdbOk : lastError;  // no table: nothing
    lastError = earlier;
    return error;
  }
  std::string file, replayed;
  int error = xdb::ReadWholeFile(indexFileName, file);
  bool rewritten = false;
  if (error == kXdbOk && xdb::ReplayIndexJournal(file, replayed)) {
    xdb::IndexContents contents;
    error = xdb::ParseIndexFile(replayed, contents);
    if (error == kXdbOk)
      error = xdb::ReplaceFile(indexFileName, replayed);
    rewritten = error == kXdbOk;
  }
  if (error == kXdbOk && levelWithTable) {
    const OpenTable& open = *FindTable(database);
    const IndexHandle index = OpenIndexGuarded(indexFileName, database);
    if (index != 0 && indexes[index].index->size() != open.table->count()) {
      ReindexGuarded(database, index);
      rewritten = lastError == kXdbOk;
    }
    error = index != 0 ? lastError : kXdbOk;
  }
  if (error == kXdbFileMissing)
    error = kXdbOk;  // no index, nothing pending
  XDBCLOSE(database);
  if (completed)
    *completed = rewritten;
  lastError = earlier;
  return error;
}

void XDBCLOSE(DatabaseHandle database) {
  OpenTable* open = FindTable(database);
  if (!open)
    return;
  for (IndexHandle handle : open->indexes) {
    KeepIndex(*open->table, std::move(indexes[handle].index));
    indexes.erase(handle);
  }
  open->table->Retire();
  tables.erase(database);
  lastFoundTable = nullptr;
}

int XDBRECORDCOUNT(DatabaseHandle database) {
  const OpenTable* open = FindTable(database);
  return open ? static_cast<int>(open->table->count()) : 0;
}

int XDBRECORDNUMBER(DatabaseHandle database) {
  const OpenTable* open = FindTable(database);
  return open ? static_cast<int>(open->current) : 0;
}

void XDBGETRECORD(DatabaseHandle database, int recordNumber) {
  OpenTable* open = FindTable(database);
  if (!open)
    return;
  if (recordNumber < 1 || std::uint32_t(recordNumber) > open->table->count())
    return Fail(kXdbRecordOutOfRange);
  open->current = std::uint32_t(recordNumber);
  open->eof = open->bof = false;
}

void XDBMOVEFIRST(DatabaseHandle database, IndexHandle index) {
  Move(database, index, true, false);
}
void XDBMOVENEXT(DatabaseHandle database, IndexHandle index) {
  Move(database, index, true, true);
}
void XDBMOVELAST(DatabaseHandle database, IndexHandle index) {
  Move(database, index, false, false);
}
void XDBMOVEPREV(DatabaseHandle database, IndexHandle index) {
  Move(database, index, false, true);
}

int XDBEOF(DatabaseHandle database) {
  const OpenTable* open = FindTable(database);
  return open && open->eof ? 1 : 0;
}

int XDBBOF(DatabaseHandle database) {
  const OpenTable* open = FindTable(database);
  return open && open->bof ? 1 : 0;
}

namespace {

// The search key as the index holds keys: upper-cased when the index is, cut to the key length.
std::string IndexKeyForm(const xdb::Index& index, const std::string& key) {
  std::string form = index.rule().upper ? AnsiUpper(key) : key;
  if (form.size() > std::size_t(index.rule().keyLength))
    form.resize(index.rule().keyLength);
  return form;
}

// Leaves the position on `position` (EOF when past the end) and answers `found`.
int Land(OpenTable& open, IndexHandle handle, const xdb::Index& index, std::size_t position,
         bool found) {
  if (position >= index.size()) {
    SetEof(open);
    return 0;
  }
  SetAt(open, handle, index, position);
  return found ? 1 : 0;
}

}  // namespace

int XDBSEEKPARTIAL(DatabaseHandle database, IndexHandle handle, const std::string& key) {
  OpenTable* open = nullptr;
  const xdb::Index* index = nullptr;
  if (!FindBoth(database, handle, open, index))
    return 0;
  const std::string prefix = IndexKeyForm(*index, key);
  const std::size_t position = index->LowerBound(prefix);
  const bool found = position < index->size() && index->keyAt(position).starts_with(prefix);
  return Land(*open, handle, *index, position, found);
}

int XDBSEEK(DatabaseHandle database, IndexHandle handle, const std::string& key) {
  OpenTable* open = nullptr;
  const xdb::Index* index = nullptr;
  if (!FindBoth(database, handle, open, index))
    return 0;
  const xdb::KeyRule& rule = index->rule();
  const std::string whole(TrimRight(rule.upper ? AnsiUpper(key) : key));
  std::string padded = IndexKeyForm(*index, whole);
  padded.resize(std::size_t(rule.keyLength), ' ');
  const xdb::Table& table = *open->table;
  const int width = table.fields()[std::size_t(rule.field)].width;
  std::size_t position = index->LowerBound(padded);
  for (; position < index->size() && index->keyAt(position) == padded; ++position) {
    const std::uint32_t record = index->recordAt(position);
    if (record < 1 || record > table.count())
      continue;
    std::string value(table.record(record) + rule.offset, std::size_t(width));
    if (TrimRight(rule.upper ? AnsiUpper(value) : value) == whole)
      return Land(*open, handle, *index, position, true);
  }
  return Land(*open, handle, *index, position, false);
}

namespace {

std::string_view FieldOfCurrent(DatabaseHandle database, const std::string& fieldName,
                                int fieldNumber) {
  const OpenTable* open = FindTable(database);
  if (!open)
    return {};
  const int field = ResolveField(*open, fieldName, fieldNumber);
  if (field < 0)
    return {};
  if (open->current == 0 || open->current > open->table->count()) {
    Fail(kXdbNoRecord);
    return {};
  }
  const xdb::Field& layout = open->table->fields()[std::size_t(field)];
  return TrimRight(std::string_view(open->table->record(open->current) + layout.offset,
                                    std::size_t(layout.width)));
}

}  // namespace

std::string XDBFIELDVALUE(DatabaseHandle database, const std::string& fieldName, int fieldNumber) {
  return std::string(FieldOfCurrent(database, fieldName, fieldNumber));
}

std::string_view XdbFieldView(DatabaseHandle database, int fieldNumber) {
  return FieldOfCurrent(database, {}, fieldNumber);
}

int XdbFieldViews(DatabaseHandle database, std::span<std::string_view> views) {
  const OpenTable* open = FindTable(database);
  if (!open)
    return 0;
  if (open->current == 0 || open->current > open->table->count()) {
    Fail(kXdbNoRecord);
    return 0;
  }
  const char* record = open->table->record(open->current);
  const auto& fields = open->table->fields();
  const std::size_t count = std::min(fields.size(), views.size());
  for (std::size_t field = 0; field < count; ++field)
    views[field] = TrimRight(
        std::string_view(record + fields[field].offset, std::size_t(fields[field].width)));
  return int(count);
}

int XdbViewRecords(DatabaseHandle database, XdbRecords& records) {
  records = XdbRecords{};
  const OpenTable* open = FindTable(database);
  if (!open)
    return kXdbBadHandle;
  const xdb::Table& table = *open->table;
  records.count_ = int(table.count());
  records.length_ = table.recordLength();
  records.first_ = table.count() > 0 ? table.record(1) : nullptr;
  for (const xdb::Field& field : table.fields())
    records.fields_.push_back({std::size_t(field.offset), std::size_t(field.width)});
  records.marked_ = table.marked();
  return kXdbOk;
}

bool XdbRecords::Deleted(int recordNumber) const {
  const auto n = std::size_t(recordNumber - 1);
  return first_[n * length_] == '*' || marked_[n];
}

std::string_view XdbRecords::Field(int recordNumber, int fieldNumber) const {
  const Place& field = fields_[std::size_t(fieldNumber - 1)];
  return TrimRight(std::string_view(first_ + std::size_t(recordNumber - 1) * length_ + field.offset,
                                    field.width));
}

void XDBCLEARBUFFER(DatabaseHandle database) {
  OpenTable* open = FindTable(database);
  if (open)
    open->buffer.assign(open->table->recordLength(), ' ');
}

void XDBASSIGNFIELD(DatabaseHandle database, const std::string& fieldName, int fieldNumber,
                    const std::string& value) {
  OpenTable* open = FindTable(database);
  if (!open)
    return;
  const int field = ResolveField(*open, fieldName, fieldNumber);
  if (field < 0)
    return;
  const xdb::Field& layout = open->table->fields()[std::size_t(field)];
  const auto width = std::size_t(layout.width);
  if (value.size() > width)
    Fail(kXdbValueTooLong);
  std::string placed = value.substr(0, width);
  placed.resize(width, ' ');
  open->buffer.replace(std::size_t(layout.offset), width, placed);
}

static void AddRecordGuarded(DatabaseHandle database) {
  OpenTable* open = FindTable(database);
  if (!open)
    return;
  std::string record = open->buffer;
  record[0] = ' ';
  if (const int error = open->table->Append(record); error != kXdbOk)
    return FailWrite(*open, error);
  const std::uint32_t added = open->table->count();
  for (IndexHandle handle : open->indexes) {
    xdb::Index& index = *indexes[handle].index;
    index.Insert(added, index.KeyOf(open->table->record(added)));
    if (index.Save() != kXdbOk)
      Fail(kXdbIndexNotWritten);
  }
  open->current = added;
  open->eof = open->bof = false;
}

static void PutRecordGuarded(DatabaseHandle database, int& recordNumber) {
  OpenTable* open = FindTable(database);
  if (!open)
    return;
  if (recordNumber < 1 || std::uint32_t(recordNumber) > open->table->count())
    return Fail(kXdbRecordOutOfRange);
  const auto n = std::uint32_t(recordNumber);
  std::vector<std::string> oldKeys;
  for (IndexHandle handle : open->indexes)
    oldKeys.push_back(indexes[handle].index->KeyOf(open->table->record(n)));
  std::string record = open->buffer;
  record[0] = open->table->record(n)[0];  // a put keeps the deletion flag
  if (const int error = open->table->Put(n, record); error != kXdbOk)
    return FailWrite(*open, error);
  for (std::size_t i = 0; i < open->indexes.size(); ++i) {
    xdb::Index& index = *indexes[open->indexes[i]].index;
    const std::string key = index.KeyOf(open->table->record(n));
    if (key == oldKeys[i])
      continue;  // the entry stands as it is: nothing to write
    index.Replace(n, oldKeys[i], key);
    if (index.Save() != kXdbOk)
      Fail(kXdbIndexNotWritten);
  }
  open->cachedIndex = 0;
  open->current = n;
  open->eof = open->bof = false;
}

void XDBDELETERECORD(DatabaseHandle database, int recordNumber) {
  OpenTable* open = FindTable(database);
  if (!open)
    return;
  if (recordNumber < 1 || std::uint32_t(recordNumber) > open->table->count())
    return Fail(kXdbRecordOutOfRange);
  if (const int error = open->table->MarkDeleted(std::uint32_t(recordNumber)); error != kXdbOk)
    Fail(error);
}

int XDBDELETED(DatabaseHandle database) {
  const OpenTable* open = FindTable(database);
  if (!open || open->current == 0 || open->current > open->table->count())
    return 0;
  return open->table->Deleted(open->current) ? 1 : 0;
}

int XdbLockTable(const std::string& fileName) {
  int lock = 0;
  if (const int error = xdb::LockTableFile(fileName, lock); error != kXdbOk) {
    Fail(error);
    return 0;
  }
  return lock;
}

void XdbUnlockTable(int lock) {
  xdb::UnlockTableFile(lock);
}

static void PackGuarded(DatabaseHandle database) {
  OpenTable* open = FindTable(database);
  if (!open)
    return;
  // An index level with the table follows the pack without a sort: its entries are worked out
  // and its new file written beside it on a thread of its own while this one writes the table's,
  // and the new file is renamed into place after the table's (so that it is never newer than the
  // table on disk). Any other index, and one whose new file could not be written, is rebuilt and
  // saved after the pack.
  const std::vector<std::uint32_t> removed = open->table->MarkedRecords();
  std::vector<xdb::Index*> following;
  for (IndexHandle handle : open->indexes)
    if (xdb::Index& index = *indexes[handle].index; index.level() && !removed.empty())
      following.push_back(&index);
  std::vector<std::jthread> workers;
  const auto stage = [&](std::size_t i) {
    try {
      following[i]->StageAfterPack(following[i]->EntriesAfterPack(removed));
    } catch (const std::bad_alloc&) {  // left to the rebuild after the pack
    }
  };
  for (std::size_t i = 0; i < following.size(); ++i) {
    try {
      workers.emplace_back(stage, i);
    } catch (const std::system_error&) {  // no thread to be had: this one does it
      stage(i);
    }
  }
  // Joined once the table's new file has its name, so that an index's write and sync overlap
  // the table's sync as well as its write.
  const int error = open->table->Pack();
  workers.clear();
  if (error != kXdbOk) {
    for (IndexHandle handle : open->indexes)
      indexes[handle].index->DropStaged();
    return FailWrite(*open, error);
  }
  int indexError = kXdbOk;
  for (IndexHandle handle : open->indexes) {
    xdb::Index& index = *indexes[handle].index;
    if (!index.staged())
      index.Rebuild(*open->table);
    if ((index.staged() ? index.CommitStaged() : index.Save()) != kXdbOk)
      indexError = kXdbIndexNotWritten;
  }
  open->cachedIndex = 0;
  if (indexError != kXdbOk)
    Fail(indexError);
  const bool empty = open->table->count() == 0;
  open->current = empty ? 0 : 1;
  open->eof = open->bof = empty;
}

int XDBERROR() {
  return lastError;
}
void XDBRESETERROR() {
  lastError = kXdbOk;
}

int XdbFieldCount(DatabaseHandle database) {
  const OpenTable* open = FindTable(database);
  return open ? static_cast<int>(open->table->fields().size()) : 0;
}

std::string XdbFieldName(DatabaseHandle database, int fieldNumber) {
  const OpenTable* open = FindTable(database);
  if (!open)
    return {};
  const int field = ResolveField(*open, {}, fieldNumber);
  return field < 0 ? std::string() : open->table->fields()[std::size_t(field)].name;
}

int XdbFieldWidth(DatabaseHandle database, int fieldNumber) {
  const OpenTable* open = FindTable(database);
  if (!open)
    return 0;
  const int field = ResolveField(*open, {}, fieldNumber);
  return field < 0 ? 0 : open->table->fields()[std::size_t(field)].width;
}

int XdbCheck(DatabaseHandle database, IndexHandle index, std::string& fault) {
  const OpenTable* open = FindTable(database);
  if (!open) {
    fault = "bad table handle";
    return kXdbBadHandle;
  }
  const xdb::Table& table = *open->table;
  for (std::uint32_t n = 1; n <= table.count(); ++n) {
    const char flag = table.record(n)[0];
    if (flag != ' ' && flag != '*') {
      fault = "record " + std::to_string(n) + " has a deletion flag that is neither blank nor *";
      return kXdbDamagedHeader;
    }
  }
  if (index == 0)
    return kXdbOk;
  const xdb::Index* loaded = FindIndex(database, index);
  if (!loaded) {
    fault = "bad index handle";
    return kXdbBadHandle;
  }
  xdb::Index expected("", loaded->rule());
  expected.Rebuild(table);
  if (loaded->size() != expected.size()) {
    fault = "the index holds " + std::to_string(loaded->size()) + " entries, the table " +
            std::to_string(expected.size()) + " records";
    return kXdbDamagedIndex;
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (loaded->recordAt(i) != expected.recordAt(i) || loaded->keyAt(i) != expected.keyAt(i)) {
      fault = "index entry " + std::to_string(i + 1) + " holds record " +
              std::to_string(loaded->recordAt(i)) + " with key \"" + std::string(loaded->keyAt(i)) +
              "\", the table's order has record " + std::to_string(expected.recordAt(i)) +
              " with key \"" + std::string(expected.keyAt(i)) + "\"";
      return kXdbDamagedIndex;
    }
  }
  return kXdbOk;
}

// ---- The calls that read or rebuild whole files, with running out of memory as an error ----

DatabaseHandle XDBOPEN(const std::string& fileName, int mode) {
  return Guarded([&] { return OpenTableGuarded(fileName, mode); });
}

IndexHandle XDBOPENINDEX(const std::string& indexFileName, DatabaseHandle database) {
  return Guarded([&] { return OpenIndexGuarded(indexFileName, database); });
}

IndexHandle XdbCreateIndex(const std::string& indexFileName, DatabaseHandle database,
                           const std::string& keyExpression, int keyLength) {
  return Guarded(
      [&] { return CreateIndexGuarded(indexFileName, database, keyExpression, keyLength); });
}

int XdbCompleteIndexJournal(const std::string& tableFileName, const std::string& indexFileName,
                            bool* completed, bool levelWithTable) {
  const int earlier = lastError;
  int error = kXdbOutOfMemory;
  Guarded([&] {
    error = CompleteIndexJournalGuarded(tableFileName, indexFileName, completed, levelWithTable);
  });
  lastError = earlier;
  return error;
}

void XDBREINDEX(DatabaseHandle database, IndexHandle index, int /*mode*/) {
  Guarded([&] { ReindexGuarded(database, index); });
}

void XDBADDRECORD(DatabaseHandle database) {
  Guarded([&] { AddRecordGuarded(database); });
}

void XDBPUTRECORD(DatabaseHandle database, int& recordNumber) {
  Guarded([&] { PutRecordGuarded(database, recordNumber); });
}

void XDBPACK(DatabaseHandle database) {
  Guarded([&] { PackGuarded(database); });
}
