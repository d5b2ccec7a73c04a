// Upper case, the error texts, and the creation of tables and of the program's empty data set.

#include <string>
#include <vector>

#include "xbase.h"
#include "xbase_internal.h"

// Works on a copy, one byte at a time, so the result has the argument's length and an empty text
// gives an empty one.
std::string AnsiUpper(const std::string& text) {
  std::string upper = text;
  for (char& c : upper)
    c = xdb::AnsiUpperByte(c);
  return upper;
}

// Hands out string literals, so the pointer stays valid and the caller must not free it. A code
// without a case of its own gets "unknown error", never a null pointer.
const char* XdbErrorText(int error) {
  switch (error) {
    case kXdbOk:
      return "no error";
    case kXdbFileMissing:
      return "file not found";
    case kXdbFileUnreadable:
      return "file cannot be opened or read";
    case kXdbNotATable:
      return "not a dBase table";
    case kXdbDamagedHeader:
      return "damaged table header";
    case kXdbDamagedIndex:
      return "damaged index";
    case kXdbFieldNotFound:
      return "field not found";
    case kXdbWriteFailed:
      return "write failed";
    case kXdbBadHandle:
      return "bad handle";
    case kXdbRecordOutOfRange:
      return "record number out of range";
    case kXdbValueTooLong:
      return "value longer than the field";
    case kXdbIndexMismatch:
      return "index does not fit the table";
    case kXdbNoRecord:
      return "no current record";
    case kXdbBadArgument:
      return "bad argument";
    case kXdbReadOnly:
      return "table opened read-only";
    case kXdbOutOfMemory:
      return "not enough memory";
    case kXdbTableLocked:
      return "table in use by another program";
    case kXdbNotAFile:
      return "not a regular file";
    case kXdbIndexNotWritten:
      return "change stored, but the index could not be written";
    default:
      return "unknown error";
  }
}

namespace {

// Accepts one to ten letters, digits or underscores. Ten is the dBase limit: the name's slot in
// the header holds eleven bytes, the closing zero included.
bool GoodFieldName(const std::string& name) {
  if (name.empty() || name.size() > 10)
    return false;
  for (const char c : name) {
    // The inner cast keeps bytes above 0x7F from reaching toupper as negative values, which is
    // undefined. The folding serves this test alone: "Pin" passes, but is not rewritten.
    const auto u = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
    if (!((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'))
      return false;
  }
  return true;
}

int CreateTableWithIndex(const std::string& table, const std::vector<XdbFieldLayout>& fields,
                         const std::string& index, const std::string& expression) {
  if (const int error = XdbCreateTable(table, fields); error != kXdbOk)
    return error;
  const DatabaseHandle database = XDBOPEN(table, kXdbReadWrite);
  // The error is copied, here and after the index step, before XDBCLOSE runs, so closing the table
  // cannot replace the code that is returned.
  int error = database == 0 ? XDBERROR() : kXdbOk;
  if (database != 0 && XdbCreateIndex(index, database, expression, kNameKeyWidth) == 0)
    error = XDBERROR();
  if (database != 0)
    XDBCLOSE(database);
  return error;
}

}  // namespace

int XdbCreateTable(const std::string& fileName, const std::vector<XdbFieldLayout>& fields) {
  if (fields.empty() || fields.size() > 254)
    return kXdbBadArgument;
  // A dBase record starts with a one-byte deletion flag, hence the 1: fields of 10 and 20 bytes
  // make records of 31.
  int recordLength = 1;
  for (const XdbFieldLayout& field : fields) {
    if (!GoodFieldName(field.name) || field.width < 1 || field.width > 254)
      return kXdbBadArgument;
    recordLength += field.width;
  }
  if (recordLength > 65535)
    return kXdbBadArgument;
  std::string file = xdb::TableHeaderBytes(fields);
  // 0x1A is dBase's end-of-file mark; right after the header it makes a table without records.
  file.push_back(0x1A);
  return xdb::ReplaceFile(fileName, file);
}

int XdbCreateDataSet(const std::string& folder) {
  // Without the ".", an empty folder would turn the names below into "/Application.dbf", a path at
  // the root.
  const std::string base = folder.empty() ? std::string(".") : folder;
  const std::vector<XdbFieldLayout> application{{"APPNAME", kAppNameWidth},
                                                {"REGCODE", kRegCodeWidth},
                                                {"VEMAIL", kVendorEmailWidth},
                                                {"REQUEST", kRequestWidth}};
  const std::vector<XdbFieldLayout> user{{"FNAME", kFirstNameWidth},   {"LNAME", kLastNameWidth},
                                         {"MYEMAIL", kUserEmailWidth}, {"PIN", kPinWidth},
                                         {"NEWPIN", kPinWidth},        {"SERVER", kServerWidth},
                                         {"PASSWORD", kPasswordWidth}};
  if (const int error = CreateTableWithIndex(base + "/Application.dbf", application,
                                             base + "/Application.idx", "UPPER(APPNAME)");
      error != kXdbOk)
    return error;
  // Reached only when the Application table and index were made; if this step fails, nothing here
  // removes them. The index name starts in lower case, which matters to whoever opens it on a
  // case-sensitive file system.
  return CreateTableWithIndex(base + "/User.dbf", user, base + "/user.idx", "UPPER(LNAME)");
}
