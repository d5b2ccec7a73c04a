// The table file: reading a dBase III .dbf whole, and the writes that change it.
//
// Write order. A crash (the process killed, or a write failing) at any point leaves either the old
// or the new table on disk, never a damaged one:
//  1. Append writes the record and the 0x1A end marker after the last counted record, in one write.
//  2. Only then does it write the header's date and count: until that write the header still
//     counts the old records, and readers ignore the bytes after them.
//  3. A later append writes over any such torn tail, and truncates whatever lies beyond its end.
//  4. Put writes the record over itself in one write, then the header's date: other records are
//     never touched, and the record being written holds its old or its new bytes (a write that
//     fails part way is followed by one that puts the old bytes back).
//  5. Delete writes the one deletion-flag byte.
//  6. Pack builds the whole new table in "<name>.new" beside the old, syncs it, renames it over the
//     old name (atomic) and syncs the folder; the old file stands until the rename.
//  7. Indexes are written after the table (see xbase_index.cpp), each replaced whole the same way.
// After a failed write the table is read again from disk, so memory never runs ahead of the file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "xbase_internal.h"

namespace xdb {
namespace {

constexpr std::size_t kFileHeaderSize = 32;
constexpr std::size_t kDescriptorSize = 32;
constexpr char kTerminator = 0x0D;
constexpr char kEndMarker = 0x1A;
constexpr unsigned char kWindowsAnsi = 0x03;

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
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  header[1] = static_cast<char>(local.tm_year & 0xFF);  // years since 1900
  header[2] = static_cast<char>(local.tm_mon + 1);
  header[3] = static_cast<char>(local.tm_mday);
}

}  // namespace

int ParseTableHeader(std::string_view file, TableLayout& layout) {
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
  if (needed > file.size())
    return kXdbDamagedHeader;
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

int Table::Open(const std::string& path, bool readOnly, std::unique_ptr<Table>& table) {
  std::unique_ptr<Table> fresh(new Table);
  fresh->path_ = path;
  fresh->readOnly_ = readOnly;
  if (!readOnly)
    fresh->fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  Bytes bytes;
  if (const int error = ReadWholeFile(path, bytes); error != kXdbOk)
    return error;
  if (const int error = ParseTableHeader({bytes.data(), bytes.size()}, fresh->layout_);
      error != kXdbOk)
    return error;
  fresh->fileSize_ = bytes.size();
  bytes.resize(fresh->OffsetOf(fresh->layout_.count + 1));  // the records, not what follows
  fresh->file_ = std::move(bytes);
  table = std::move(fresh);
  return kXdbOk;
}

Table::~Table() {
  if (fd_ >= 0)
    ::close(fd_);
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
  StampDate(file_.data());
  if (withCount)
    PutLe32(file_.data() + 4, layout_.count);
  const std::size_t length = withCount ? 7 : 3;
  return WriteAt(fd_, std::string_view(file_.data() + 1, length), 1) ? kXdbOk : kXdbWriteFailed;
}

int Table::ReloadAfterFailure(int error) {
  Bytes bytes;
  TableLayout layout;
  if (ReadWholeFile(path_, bytes) == kXdbOk &&
      ParseTableHeader({bytes.data(), bytes.size()}, layout) == kXdbOk &&
      layout.recordLength == layout_.recordLength) {
    layout_ = layout;
    fileSize_ = bytes.size();
    bytes.resize(OffsetOf(layout_.count + 1));
    file_ = std::move(bytes);
  }
  return error;
}

int Table::Writable() const {
  if (readOnly_)
    return kXdbReadOnly;
  return fd_ < 0 ? kXdbWriteFailed : kXdbOk;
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
  if (!WriteAt(fd_, bytes, static_cast<std::int64_t>(end)))
    return ReloadAfterFailure(kXdbWriteFailed);
  ++layout_.count;
  if (WriteHeaderFields(true) != kXdbOk)
    return ReloadAfterFailure(kXdbWriteFailed);
  const std::uint64_t newSize = end + bytes.size();
  if (fileSize_ > newSize && FileOps().ftruncate(fd_, static_cast<std::int64_t>(newSize)) != 0)
    return ReloadAfterFailure(kXdbWriteFailed);
  fileSize_ = newSize;
  file_.insert(file_.end(), record.begin(), record.end());
  return kXdbOk;
}

int Table::Put(std::uint32_t n, std::string_view record) {
  if (const int refused = Writable(); refused != kXdbOk)
    return refused;
  const std::uint64_t at = OffsetOf(n);
  if (!WriteAt(fd_, record, static_cast<std::int64_t>(at))) {
    WriteAt(fd_, std::string_view(this->record(n), layout_.recordLength),
            static_cast<std::int64_t>(at));  // put the old bytes back when the disk lets us
    return ReloadAfterFailure(kXdbWriteFailed);
  }
  std::copy(record.begin(), record.end(), file_.begin() + std::ptrdiff_t(at));
  if (WriteHeaderFields(false) != kXdbOk)
    return ReloadAfterFailure(kXdbWriteFailed);
  return kXdbOk;
}

int Table::MarkDeleted(std::uint32_t n) {
  if (const int refused = Writable(); refused != kXdbOk)
    return refused;
  const std::uint64_t at = OffsetOf(n);
  if (!WriteAt(fd_, "*", static_cast<std::int64_t>(at)))
    return ReloadAfterFailure(kXdbWriteFailed);
  file_[at] = '*';
  return kXdbOk;
}

int Table::Pack() {
  if (const int refused = Writable(); refused != kXdbOk)
    return refused;
  Bytes packed(file_.begin(), file_.begin() + layout_.headerLength);
  packed.reserve(file_.size() + 1);
  std::uint32_t count = 0;
  for (std::uint32_t n = 1; n <= layout_.count; ++n) {
    if (record(n)[0] == '*')
      continue;
    packed.insert(packed.end(), record(n), record(n) + layout_.recordLength);
    ++count;
  }
  StampDate(packed.data());
  PutLe32(packed.data() + 4, count);
  packed.push_back(kEndMarker);
  if (ReplaceFile(path_, std::string_view(packed.data(), packed.size())) != kXdbOk)
    return kXdbWriteFailed;
  const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return ReloadAfterFailure(kXdbWriteFailed);
  ::close(fd_);
  fd_ = fd;
  fileSize_ = packed.size();
  packed.pop_back();
  file_ = std::move(packed);
  layout_.count = count;
  return kXdbOk;
}

}  // namespace xdb
