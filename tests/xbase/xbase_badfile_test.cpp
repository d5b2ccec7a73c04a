// Groups: damaged tables (each damage made from a good table) give their error numbers; damaged
// indexes likewise; tables other tools write (other version bytes, no end marker, a torn tail)
// still open.

#include <cstring>

#include "xbase_fixture.h"

namespace {

// Little-endian helpers to damage a header in place.
void Put16(std::string& bytes, std::size_t at, unsigned value) {
  // Low byte first, so 300 (0x012C) is stored as 2C 01. The string is never grown: both bytes must
  // already lie inside it.
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}
void Put32(std::string& bytes, std::size_t at, unsigned value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + std::size_t(i)] = static_cast<char>(value >> (8 * i));
}

// One damaged copy and the error number its open should give; kXdbOk means the file must still
// open.
struct DamageRow {
  const char* name;
  std::string bytes;
  int error;
};

// A good file's bytes changed by `change`, with the error number opening it should give.
template <class Change>
DamageRow Damaged(const std::string& good, const char* name, Change change, int error) {
  // Works on a copy, so damages never add up from row to row and the good bytes stay good.
  std::string bytes = good;
  change(bytes);
  return {name, bytes, error};
}

// Keeps the bytes of a sound three-record table and its index, read after closing. The tests
// damage copies under other names, because the index rows need the good Application.dbf beside
// them.
class BadFileTest : public XbaseTest {
 protected:
  void SetUp() override {
    XbaseTest::SetUp();
    db_ = XDBOPEN(Path("Application.dbf"), 0);
    AddNames({"one", "two", "three"});  // without the index, so that the rebuild writes it whole
    XDBCLOSE(db_);
    OpenApplication();
    XDBCLOSE(db_);
    db_ = 0;
    table_ = ReadFile("Application.dbf");
    index_bytes_ = ReadFile("Application.idx");
  }
  // Gives kXdbOk when the table opens, otherwise the error number. The reset keeps an earlier
  // row's error out, and an open that succeeds must not leave an error set.
  int OpenError(const std::string& bytes) {
    WriteFile("damaged.dbf", bytes);
    XDBRESETERROR();
    const DatabaseHandle handle = XDBOPEN(Path("damaged.dbf"), 0);
    const int error = XDBERROR();
    if (handle != 0) {
      EXPECT_EQ(error, kXdbOk);
      XDBCLOSE(handle);
    }
    return handle != 0 ? kXdbOk : error;
  }
  // The error is reset after the table is opened, so what is read back comes from opening the
  // index alone.
  int IndexError(const std::string& bytes) {
    WriteFile("damaged.idx", bytes);
    const DatabaseHandle handle = XDBOPEN(Path("Application.dbf"), kXdbReadOnlyMode);
    XDBRESETERROR();
    const IndexHandle index = XDBOPENINDEX(Path("damaged.idx"), handle);
    const int error = index != 0 ? kXdbOk : XDBERROR();
    if (index != 0) {
      XDBMOVEFIRST(handle, index);  // a loaded index can be walked to the end
      // The limit of 100 steps, far above three records, turns an endless walk into a failed
      // expectation instead of a hang.
      for (int steps = 0; !XDBEOF(handle) && steps < 100; ++steps)
        XDBMOVENEXT(handle, index);
      EXPECT_EQ(XDBEOF(handle), 1);
    }
    XDBCLOSE(handle);
    return error;
  }
  std::string table_, index_bytes_;
};

TEST_F(BadFileTest, DamagedTablesGiveTheirErrorNumbers) {
  // The sizes are worked out by hand: 32 + 4 * 32 + 1 = 161 header bytes and 388 bytes a record,
  // so the good file has 161 + 3 * 388 + 1 = 1326 bytes.
  const std::size_t header = 32 + 4 * 32 + 1;
  const std::size_t record = 1 + 128 * 3 + 3;
  std::vector<DamageRow> rows{
      {"empty file", "", kXdbNotATable},
      {"shorter than a header", table_.substr(0, 20), kXdbNotATable},
      // A count past the whole records is opened with those it holds (GoldenTest's recovery).
      {"truncated inside the records", table_.substr(0, header + record + 10), kXdbOk},
      {"header cut inside the field list", table_.substr(0, 100), kXdbDamagedHeader},
  };
  auto damaged = [&](const char* name, auto change, int error) {
    rows.push_back(Damaged(table_, name, change, error));
  };
  damaged(
      "unknown version byte", [](std::string& b) { b[0] = 0x07; }, kXdbNotATable);
  damaged(
      "count larger than the file", [](std::string& b) { Put32(b, 4, 4); }, kXdbOk);
  // Multiplied by 388 this count no longer fits 32 bits, so it also tries the size arithmetic; the
  // open must still succeed.
  damaged(
      "huge count", [](std::string& b) { Put32(b, 4, 0xFFFFFFFF); }, kXdbOk);
  damaged(
      "header length past the end", [](std::string& b) { Put16(b, 8, 0xFFFF); }, kXdbDamagedHeader);
  damaged(
      "header length below 33", [](std::string& b) { Put16(b, 8, 10); }, kXdbDamagedHeader);
  // The fields and the flag add up to 388, so 300 contradicts the field list.
  damaged(
      "record length lies", [](std::string& b) { Put16(b, 10, 300); }, kXdbDamagedHeader);
  damaged(
      "field list without terminator", [&](std::string& b) { b[header - 1] = 'X'; },
      kXdbDamagedHeader);
  damaged(
      "field of width 0", [](std::string& b) { b[32 + 16] = 0; }, kXdbDamagedHeader);
  // The terminator stands where the first field descriptor should begin, which ends the list at
  // once.
  damaged(
      "no field at all", [](std::string& b) { b[32] = 0x0D; }, kXdbDamagedHeader);
  damaged(
      "dBase IV version byte", [](std::string& b) { b[0] = 0x04; }, kXdbOk);
  damaged(
      "FoxPro version byte", [](std::string& b) { b[0] = static_cast<char>(0x30); }, kXdbOk);
  damaged(
      "other code page", [](std::string& b) { b[29] = 0x57; }, kXdbOk);
  damaged(
      "no end marker", [](std::string& b) { b.pop_back(); }, kXdbOk);
  damaged(
      "torn tail after the records", [&](std::string& b) { b += std::string(50, 'x'); }, kXdbOk);
  for (const DamageRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(OpenError(row.bytes), row.error);
  }
}

TEST_F(BadFileTest, DamagedIndexesGiveTheirErrorNumbers) {
  // The offsets below count on a 512-byte header followed by one node that is both root and leaf.
  ASSERT_EQ(index_bytes_.size(), 1024u);
  std::vector<DamageRow> rows{
      {"empty", "", kXdbDamagedIndex},
      {"header only", index_bytes_.substr(0, 512), kXdbDamagedIndex},
      {"cut inside the root", index_bytes_.substr(0, 700), kXdbDamagedIndex},
  };
  auto damaged = [&](const char* name, auto change, int error) {
    rows.push_back(Damaged(index_bytes_, name, change, error));
  };
  damaged(
      "root outside the file", [](std::string& b) { Put32(b, 0, 4096); }, kXdbDamagedIndex);
  // Byte 700 lies inside the file but is no multiple of 512, so a range check alone would let it
  // through.
  damaged(
      "root not on a node boundary", [](std::string& b) { Put32(b, 0, 700); }, kXdbDamagedIndex);
  damaged(
      "root is the header", [](std::string& b) { Put32(b, 0, 0); }, kXdbDamagedIndex);
  damaged(
      "key length 0", [](std::string& b) { Put16(b, 12, 0); }, kXdbDamagedIndex);
  // An entry takes 25 key bytes and a 4-byte number: 40 of them need 1160 bytes, more than a
  // 512-byte node has.
  damaged(
      "more keys than a node holds", [](std::string& b) { Put16(b, 514, 40); }, kXdbDamagedIndex);
  // The expression is one character shorter than UPPER(APPNAME), so the written zero byte covers
  // the old closing bracket.
  damaged(
      "key expression of another field",
      [](std::string& b) { std::memcpy(b.data() + 16, "UPPER(VEMAIL)\0", 14); }, kXdbOk);
  damaged(
      "key expression of no field",
      [](std::string& b) { std::memcpy(b.data() + 16, "UPPER(NOSUCH)\0", 14); }, kXdbIndexMismatch);
  // The name field is 128 wide, so a key of 130 cannot come from it.
  damaged(
      "key longer than the field", [](std::string& b) { Put16(b, 12, 130); }, kXdbIndexMismatch);
  // An inner root whose child points outside the file, and one that points back at itself.
  damaged(
      "inner node pointing outside",
      [](std::string& b) {
        // Flag value 1 is root without leaf, so the number after the first key is read as a
        // child's file offset, high byte first; 0x7F there points far past 1024.
        Put16(b, 512, 1);
        b[512 + 12 + 25] = 0x7F;
      },
      kXdbDamagedIndex);
  damaged(
      "inner node pointing at itself",
      [](std::string& b) {
        // Offset 0x200 is 512, the root's own place: following it without a check would never
        // reach a leaf.
        Put16(b, 512, 1);
        std::memcpy(b.data() + 512 + 12 + 25, "\0\0\x02\0", 4);
      },
      kXdbDamagedIndex);
  // Sets the low byte of the first entry's record number to 99 in a table of three. The open must
  // succeed and the walk must still reach the end.
  damaged(
      "leaf record number past the table", [](std::string& b) { b[512 + 12 + 28] = 99; }, kXdbOk);
  for (const DamageRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IndexError(row.bytes), row.error);
  }
}

// The 700 stray bytes are longer than one record, so the appended record cannot cover them all.
TEST_F(BadFileTest, AppendOverATornTailLeavesASoundTable) {
  WriteFile("Application.dbf", table_ + std::string(700, 'x'));
  OpenApplication();
  AddNames({"four"});
  EXPECT_EQ(XDBERROR(), kXdbOk);
  EXPECT_EQ(FileOrder(), (std::vector<std::string>{"one", "two", "three", "four"}));
  const std::string bytes = ReadFile("Application.dbf");
  // 161 + 4 * 388 + 1 = 1714 bytes, less than the 2026 before the append: the rest of the tail
  // must be cut off, not just overwritten.
  EXPECT_EQ(bytes.size(), 32 + 4 * 32 + 1 + 4 * (1 + 3 * 128 + 3) + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
}

}  // namespace
