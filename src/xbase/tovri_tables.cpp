// tovri-tables: makes the shipped empty data set, and lets a user look into, check and rebuild
// the tables and indexes. Exit status: 0 done, 1 check found a fault, 2 bad arguments or a file
// that cannot be read.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "xbase.h"

namespace {

// main picks a command by its name and operand count, and what the command returns becomes the
// exit status. Dump, Reindex and Check open the table through OpenTable and close it again before
// returning; Create hands its folder to XdbCreateDataSet. Engine failures show in one last-error
// number that a later success does not clear, so resets and the moment a message is built both
// matter.
constexpr int kDone = 0;
constexpr int kFault = 1;
constexpr int kUsage = 2;

const char kHelp[] =
    "Usage: tovri-tables COMMAND ...\n"
    "  create DIR              write the empty data set into DIR: Application.dbf with\n"
    "                          Application.idx, User.dbf and user.idx\n"
    "  dump TABLE [INDEX]      print one line per record, fields joined by '|', trailing\n"
    "                          blanks removed, in file order or in the order of INDEX as it\n"
    "                          stands on disk; a record marked deleted starts with '*'\n"
    "  reindex TABLE INDEX     rebuild INDEX from TABLE (created when missing or damaged)\n"
    "  check TABLE [INDEX]     exit 0 when TABLE is sound and INDEX holds exactly its keys in\n"
    "                          order; otherwise name the fault and exit 1\n"
    "  --help                  show this text\n"
    "Every command takes the table's lock first, as TOVRI does, and waits while another\n"
    "program holds it.\n"
    "Exit status: 0 done, 1 check found a fault, 2 bad arguments or an unreadable file.\n";

int Complain(const std::string& message, int status = kUsage) {
  std::fprintf(stderr, "tovri-tables: %s\n", message.c_str());
  return status;
}

std::string Failure(const std::string& file) {
  const int error = XDBERROR();
  return file + ": " + XdbErrorText(error) + " (error " + std::to_string(error) + ")";
}

// Separates a file that could not be read (status 2) from one that was read and found faulty
// (status 1); only Check draws this distinction.
bool ReadFailure(int error) {
  return error == kXdbFileMissing || error == kXdbFileUnreadable || error == kXdbNotAFile;
}

// Opens a table under its lock as the program does; when another program holds it, says so and
// waits for it as long as it takes, so that a reindex never rebuilds from a table being changed.
DatabaseHandle OpenTable(const std::string& tableFile, int mode) {
  // The first try does not wait, so that the notice is printed before the second try blocks.
  XdbSetLockWait(0);
  XDBRESETERROR();
  DatabaseHandle table = XDBOPEN(tableFile, mode);
  if (table == 0 && XDBERROR() == kXdbTableLocked) {
    std::fprintf(stderr, "tovri-tables: %s is in use by another program; waiting for it\n",
                 tableFile.c_str());
    XdbSetLockWait(-1);
    // A successful open leaves the last error alone, so the locked error would otherwise outlast
    // the wait.
    XDBRESETERROR();
    table = XDBOPEN(tableFile, mode);
  }
  return table;
}

void PrintCurrent(DatabaseHandle table) {
  std::string line = XDBDELETED(table) ? "*" : "";
  const int fields = XdbFieldCount(table);
  // Fields count from 1, and the empty name makes XDBFIELDVALUE go by number. An empty field keeps
  // its place: A, nothing, B prints as A||B.
  for (int field = 1; field <= fields; ++field) {
    if (field > 1)
      line += '|';
    line += XDBFIELDVALUE(table, "", field);
  }
  line += '\n';
  // Written by length, because a NUL inside a value survives the trimming and would end a C string
  // early.
  std::fwrite(line.data(), 1, line.size(), stdout);
}

int Dump(const std::string& tableFile, const std::string* indexFile) {
  const DatabaseHandle table = OpenTable(tableFile, kXdbReadOnlyMode);
  if (table == 0)
    return Complain(Failure(tableFile));
  if (!indexFile) {
    for (int n = 1; n <= XDBRECORDCOUNT(table); ++n) {
      XDBGETRECORD(table, n);
      PrintCurrent(table);
    }
  } else {
    const IndexHandle index = XDBOPENINDEX(*indexFile, table);
    if (index == 0) {
      // Built before the close, while the error number still tells of the index.
      const std::string message = Failure(*indexFile);
      XDBCLOSE(table);
      return Complain(message);
    }
    // An empty index sets EOF at once, so nothing is printed; stepping past the last entry sets it
    // too.
    for (XDBMOVEFIRST(table, index); !XDBEOF(table); XDBMOVENEXT(table, index))
      PrintCurrent(table);
  }
  XDBCLOSE(table);
  return std::fflush(stdout) == 0 ? kDone : Complain("cannot write the dump");
}

int Reindex(const std::string& tableFile, const std::string& indexFile) {
  const DatabaseHandle table = OpenTable(tableFile, kXdbReadWrite);
  if (table == 0)
    return Complain(Failure(tableFile));
  XDBRESETERROR();
  IndexHandle index = XDBOPENINDEX(indexFile, table);
  if (index != 0) {
    // Sorts the entries anew only when the index is not already level with the table, but saves in
    // either case.
    XDBREINDEX(table, index, 0);
  } else if (XDBERROR() == kXdbFileMissing || XDBERROR() == kXdbDamagedIndex) {
    // Without this reset the error from the failed open would make a successful creation look like
    // a failure below. Any other open error leaves the index file untouched and is reported.
    XDBRESETERROR();
    const bool application = XdbFieldName(table, 1) == "APPNAME";
    const std::string field = application ? "APPNAME" : XdbFieldName(table, 1);
    // A first field narrower than kNameKeyWidth is indexed whole, a wider one by its first
    // kNameKeyWidth characters.
    const int width = XdbFieldWidth(table, 1);
    index = XdbCreateIndex(indexFile, table, "UPPER(" + field + ")",
                           width < kNameKeyWidth ? width : kNameKeyWidth);
  }
  // A valid handle is not enough: XDBREINDEX returns nothing, so a failed save shows only in the
  // error number.
  const std::string message = index == 0 || XDBERROR() != kXdbOk ? Failure(indexFile) : "";
  XDBCLOSE(table);
  return message.empty() ? kDone : Complain(message);
}

int Check(const std::string& tableFile, const std::string* indexFile) {
  const DatabaseHandle table = OpenTable(tableFile, kXdbReadOnlyMode);
  if (table == 0)
    return Complain(Failure(tableFile), ReadFailure(XDBERROR()) ? kUsage : kFault);
  IndexHandle index = 0;
  if (indexFile) {
    index = XDBOPENINDEX(*indexFile, table);
    if (index == 0) {
      const std::string message = Failure(*indexFile);
      const int status = ReadFailure(XDBERROR()) ? kUsage : kFault;
      XDBCLOSE(table);
      return Complain(message, status);
    }
  }
  std::string fault;
  // With index 0 only the deletion flags are checked; otherwise a fresh index is built in memory
  // and compared entry by entry.
  const int error = XdbCheck(table, index, fault);
  XDBCLOSE(table);
  if (error != kXdbOk)
    return Complain(
        (indexFile && error == kXdbDamagedIndex ? *indexFile : tableFile) + ": " + fault, kFault);
  return kDone;
}

int Create(const std::string& folder) {
  std::error_code failure;
  // The error_code form reports failure without throwing, and an existing folder is no error; the
  // exit status follows XdbCreateDataSet alone.
  std::filesystem::create_directories(folder, failure);
  if (const int error = XdbCreateDataSet(folder); error != kXdbOk)
    return Complain(folder + ": " + XdbErrorText(error) + " (error " + std::to_string(error) + ")");
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kHelp, stdout);
    return kDone;
  }
  const std::string command = args.empty() ? "" : args[0];
  // The command itself is not counted: "dump T I" has two operands and second points at I, while
  // "dump T" leaves it null.
  const std::size_t operands = args.empty() ? 0 : args.size() - 1;
  const std::string* second = operands == 2 ? &args[2] : nullptr;
  if (command == "create" && operands == 1)
    return Create(args[1]);
  if (command == "dump" && (operands == 1 || operands == 2))
    return Dump(args[1], second);
  if (command == "reindex" && operands == 2)
    return Reindex(args[1], args[2]);
  if (command == "check" && (operands == 1 || operands == 2))
    return Check(args[1], second);
  return Complain(command.empty() ? "no command given (try --help)"
                                  : "bad command or arguments: " + command + " (try --help)");
}
