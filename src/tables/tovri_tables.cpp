// tovri-tables: makes the shipped empty data set, and lets a user look into, check and rebuild
// the tables and indexes, and move rows out to CSV and in from it. Exit status: 0 done, 1 check
// found a fault or an import was refused, 2 bad arguments or a file that cannot be read or
// written.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "activity_log.h"
#include "os.h"
#include "services.h"
#include "table_io.h"
#include "text.h"
#include "xbase.h"

namespace {

constexpr int kDone = 0;
constexpr int kFault = 1;
constexpr int kUsage = 2;

const char kHelp[] =
    "Usage: tovri-tables COMMAND ...\n"
    "Tables are dBase III files (.dbf) holding Windows-1252 text; indexes are FoxPro .idx files.\n"
    "\n"
    "  create DIR              write the empty data set into DIR: Application.dbf with\n"
    "                          Application.idx, User.dbf and user.idx. When DIR holds any of\n"
    "                          them already (in any letter case), names it, replaces nothing\n"
    "                          and exits 1\n"
    "  create --replace DIR    the same, replacing the tables and indexes DIR holds: every\n"
    "                          record in them is lost\n"
    "  dump TABLE [INDEX]      print one line per record, fields joined by '|', trailing\n"
    "                          blanks removed, in file order or in the order of INDEX as it\n"
    "                          stands on disk; a record marked deleted starts with '*'. The\n"
    "                          bytes are the table's own (Windows-1252)\n"
    "  dump --utf8 TABLE [INDEX]\n"
    "                          the same in UTF-8, for a terminal or a UTF-8 file\n"
    "  reindex TABLE INDEX     write INDEX anew from TABLE, keyed as TOVRI keeps it, whatever\n"
    "                          the file held before (missing, damaged or of another key)\n"
    "  check TABLE [INDEX]     exit 0 when TABLE is sound and INDEX holds exactly its keys in\n"
    "                          order; otherwise name the fault and exit 1\n"
    "  export-csv TABLE [INDEX]\n"
    "                          print the table as CSV (RFC 4180, UTF-8, rows ended by CR LF):\n"
    "                          a header row of the field names, then one row per record in file\n"
    "                          order or in the order of INDEX; deleted records are left out\n"
    "  import-csv TABLE INDEX FILE\n"
    "                          append the rows of the CSV file FILE (UTF-8; '-' reads standard\n"
    "                          input) to TABLE. Its first row names the fields, in any order and\n"
    "                          letter case; every field needs its column. Holds the table's lock\n"
    "                          (as TOVRI does while it changes a table), rebuilds INDEX, and\n"
    "                          logs each row in TOVRI.dat beside the table as TOVRI's own save\n"
    "                          would. All or nothing, the log included: a value too wide for\n"
    "                          its field, with a character Windows-1252 lacks or a NUL byte, or\n"
    "                          one TOVRI's dialogs would not store (an empty name, code or\n"
    "                          e-mail, REQUEST other than Yes or No) refuses the whole file,\n"
    "                          naming the row (the header is row 1) and the column, and exits 1.\n"
    "                          A log that cannot be written changes nothing and exits 2. An\n"
    "                          import cut short is completed by the next command\n"
    "  --help                  show this text\n"
    "  --version               show the version\n"
    "\n"
    "Every command takes the table's lock first, as TOVRI does, and waits while another\n"
    "program holds it. Each first completes a change that a crash cut short (the index's\n"
    "journal, which other xBase tools do not read), and says so.\n"
    "Exit status: 0 done, 1 check found a fault or an import was refused, 2 bad arguments, or\n"
    "a file that cannot be read, locked or written.\n"
    "Example, a spreadsheet's codes into the working folder of TOVRI (close TOVRI first):\n"
    "  cd ~/.local/share/tovri\n"
    "  tovri-tables export-csv Application.dbf > codes.csv\n"
    "  tovri-tables import-csv Application.dbf Application.idx codes-from-spreadsheet.csv\n";

int Complain(const std::string& message, int status = kUsage) {
  std::fprintf(stderr, "tovri-tables: %s\n", message.c_str());
  return status;
}

std::string Failure(const std::string& file) {
  const int error = XDBERROR();
  return file + ": " + XdbErrorText(error) + " (error " + std::to_string(error) + ")";
}

bool ReadFailure(int error) {
  return error == kXdbFileMissing || error == kXdbFileUnreadable || error == kXdbNotAFile;
}

// Opens a table under its lock as the program does; when another program holds it, says so and
// waits for it as long as it takes, so that a reindex never rebuilds from a table being changed.
DatabaseHandle OpenTable(const std::string& tableFile, int mode) {
  XdbSetLockWait(0);
  XDBRESETERROR();
  DatabaseHandle table = XDBOPEN(tableFile, mode);
  if (table == 0 && XDBERROR() == kXdbTableLocked) {
    std::fprintf(stderr, "tovri-tables: %s is in use by another program; waiting for it\n",
                 tableFile.c_str());
    XdbSetLockWait(-1);
    XDBRESETERROR();
    table = XDBOPEN(tableFile, mode);
  }
  return table;
}

int Dump(const std::string& tableFile, const std::string* indexFile, bool utf8) {
  const DatabaseHandle table = OpenTable(tableFile, kXdbReadOnlyMode);
  if (table == 0)
    return Complain(Failure(tableFile));
  std::vector<int> order;  // empty: file order
  if (indexFile) {
    const IndexHandle index = XDBOPENINDEX(*indexFile, table);
    if (index == 0) {
      const std::string message = Failure(*indexFile);
      XDBCLOSE(table);
      return Complain(message);
    }
    for (XDBMOVEFIRST(table, index); !XDBEOF(table); XDBMOVENEXT(table, index))
      order.push_back(XDBRECORDNUMBER(table));
  }
  XdbRecords records;
  XdbViewRecords(table, records);
  const bool written = PrintDump(records, order, utf8, stdout);
  XDBCLOSE(table);
  return std::fflush(stdout) == 0 && written ? kDone : Complain("cannot write the dump");
}

int Reindex(const std::string& tableFile, const std::string& indexFile) {
  const DatabaseHandle table = OpenTable(tableFile, kXdbReadWrite);
  if (table == 0)
    return Complain(Failure(tableFile));
  const std::string message = BuildKeptIndex(table, indexFile) != kXdbOk ? Failure(indexFile) : "";
  XDBCLOSE(table);
  return message.empty() ? kDone : Complain(message);
}

int Export(const std::string& tableFile, const std::string* indexFile) {
  std::string csv, error;
  if (ExportCsv(tableFile, indexFile, csv, error) != kXdbOk)
    return Complain(error);
  std::fwrite(csv.data(), 1, csv.size(), stdout);
  return std::fflush(stdout) == 0 ? kDone : Complain("cannot write the CSV");
}

int Import(const std::string& tableFile, const std::string& indexFile, const std::string& csvFile) {
  std::string csv;
  if (csvFile == "-") {
    csv.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(csvFile, std::ios::binary);
    if (!in)
      return Complain(csvFile + ": cannot be read");
    csv.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
      return Complain(csvFile + ": cannot be read");
  }
  std::string message;
  int imported = 0;
  switch (ImportCsv(tableFile, indexFile, csv, message, imported)) {
    case ImportOutcome::Imported:
      std::printf("%s\n", message.c_str());
      return kDone;
    case ImportOutcome::NotLogged:
      return Complain(message);
    case ImportOutcome::Refused:
      return Complain(csvFile + " refused, nothing imported: " + message, kFault);
    case ImportOutcome::Failed:
      break;
  }
  return Complain(message);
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
  const int error = XdbCheck(table, index, fault);
  XDBCLOSE(table);
  if (error != kXdbOk)
    return Complain(
        (indexFile && error == kXdbDamagedIndex ? *indexFile : tableFile) + ": " + fault, kFault);
  return kDone;
}

// The index another tool reads beside a table named without one: the same name with .idx.
std::string IndexBeside(const std::string& tableFile) {
  const std::size_t dot = tableFile.rfind('.');
  const std::size_t nameStart = tableFile.size() - platform::BaseNameOf(tableFile).size();
  const bool suffixed = dot != std::string::npos && dot >= nameStart;
  return (suffixed ? tableFile.substr(0, dot) : tableFile) + ".idx";
}

// Before anything reads the files: a change of the index that a crash cut short is completed on
// disk (its journal applied, or the index rebuilt after a pack cut short), and a header count
// past the table's whole records is written down, so that other xBase tools read them whole too.
// Says what it did on `notes`; a table that does not open is left to the command to report.
void CompletePendingChanges(const std::string& tableFile, const std::string* indexFile,
                            std::FILE* notes) {
  const DatabaseHandle table = OpenTable(tableFile, kXdbReadOnlyMode);
  if (table == 0)
    return;
  const int cut = XdbCountCutAtOpen(table);
  XDBCLOSE(table);
  const std::string index = indexFile ? *indexFile : IndexBeside(tableFile);
  XdbSetLockWait(-1);
  bool completed = false;
  XDBRESETERROR();
  const int error = XdbCompleteIndexJournal(tableFile, index, &completed);
  XDBRESETERROR();
  if (cut > 0)
    std::fprintf(notes,
                 "tovri-tables: %s: the header counted %d records past the end of the file, "
                 "left by a crash; every whole record is kept and the count is set to them\n",
                 tableFile.c_str(), cut);
  if (completed)
    std::fprintf(notes,
                 "tovri-tables: %s: completed a change of the index that a crash had cut short\n",
                 index.c_str());
  else if (error != kXdbOk && indexFile)
    std::fprintf(stderr, "tovri-tables: %s: a change cut short could not be completed: %s\n",
                 index.c_str(), XdbErrorText(error));
}

// The files of the data set that `folder` holds already, spelled as they are there; a name in
// another letter case counts, as TOVRI would open it.
std::vector<std::string> DataSetFilesPresent(const std::string& folder) {
  std::vector<std::string> present;
  std::error_code failure;
  for (const auto& entry : std::filesystem::directory_iterator(PathOf(folder), failure)) {
    std::string name = Utf8Of(entry.path().filename());
    std::string lower = name;
    for (char& c : lower)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* file : {"application.dbf", "application.idx", "user.dbf", "user.idx"}) {
      if (lower == file)
        present.push_back(folder + "/" + name);
    }
  }
  std::sort(present.begin(), present.end());
  return present;
}

// Takes a table's lock as OpenTable does, saying so while another program holds it.
int LockTable(const std::string& tableFile) {
  XdbSetLockWait(0);
  XDBRESETERROR();
  int lock = XdbLockTable(tableFile);
  if (lock == 0 && XDBERROR() == kXdbTableLocked) {
    std::fprintf(stderr, "tovri-tables: %s is in use by another program; waiting for it\n",
                 tableFile.c_str());
    XdbSetLockWait(-1);
    XDBRESETERROR();
    lock = XdbLockTable(tableFile);
  }
  return lock;
}

// A table's records are never replaced by accident: over files already there only --replace
// writes, and then under the lock of each table it replaces, as every other command takes it.
int Create(const std::string& folder, bool replace) {
  std::error_code failure;
  std::filesystem::create_directories(PathOf(folder), failure);
  const std::vector<std::string> present = DataSetFilesPresent(folder);
  if (!present.empty() && !replace)
    return Complain(present.front() +
                        " exists; nothing was replaced (create --replace replaces the tables "
                        "and indexes, and their records are lost)",
                    kFault);
  std::vector<int> locks;
  for (const std::string& file : present) {
    if (!file.ends_with(".dbf") && !file.ends_with(".DBF"))
      continue;
    const int lock = LockTable(file);
    if (lock == 0) {
      for (const int held : locks)
        XdbUnlockTable(held);
      return Complain(Failure(file));
    }
    locks.push_back(lock);
  }
  const int error = XdbCreateDataSet(folder);
  for (const int held : locks)
    XdbUnlockTable(held);
  if (error != kXdbOk)
    return Complain(folder + ": " + XdbErrorText(error) + " (error " + std::to_string(error) + ")");
  return kDone;
}

// An import cut short by a kill is completed (or its leftovers removed) in the folder of the
// table a command names, before the command reads anything there.
void CompleteImportsBeside(const std::vector<std::string>& args) {
  if (args.size() < 2 || args[0] == "create" || args[0] == "--help" || args[0] == "-h")
    return;
  const std::string& table = args[1] == "--utf8" && args.size() > 2 ? args[2] : args[1];
  const std::filesystem::path folder = PathOf(table).parent_path();
  std::string problem;
  const int completed = CompleteInterruptedImports(folder.empty() ? "." : Utf8Of(folder), problem);
  if (completed > 0)
    std::fprintf(stderr, "tovri-tables: an interrupted import was completed\n");
  if (!problem.empty())
    std::fprintf(stderr, "tovri-tables: an interrupted import could not be completed: %s\n",
                 problem.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Tables, CSV and dumps are bytes: no line end may be translated on the way in or out.
  OsBinaryStandardStreams();
  const std::vector<std::string> args = OsArguments(argc, argv);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kHelp, stdout);
    return kDone;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("tovri-tables %s\n", TOVRI_VERSION);
    return kDone;
  }
  CompleteImportsBeside(args);
  const std::string command = args.empty() ? "" : args[0];
  const std::size_t operands = args.empty() ? 0 : args.size() - 1;
  const std::string* second = operands == 2 ? &args[2] : nullptr;
  if (command == "create" && operands == 1)
    return Create(args[1], false);
  if (command == "create" && operands == 2 && args[1] == "--replace")
    return Create(args[2], true);
  const bool known = command == "dump" || command == "reindex" || command == "check" ||
                     command == "export-csv" || command == "import-csv";
  const std::size_t tableAt = command == "dump" && operands >= 2 && args[1] == "--utf8" ? 2 : 1;
  if (known && operands >= tableAt && operands <= tableAt + 2) {
    const bool indexed = operands > tableAt;
    CompletePendingChanges(args[tableAt], indexed ? &args[tableAt + 1] : nullptr,
                           command == "check" ? stdout : stderr);
  }
  if (command == "dump" && operands >= 2 && args[1] == "--utf8" && operands <= 3)
    return Dump(args[2], operands == 3 ? &args[3] : nullptr, true);
  if (command == "dump" && (operands == 1 || operands == 2) && args[1] != "--utf8")
    return Dump(args[1], second, false);
  if (command == "reindex" && operands == 2)
    return Reindex(args[1], args[2]);
  if (command == "check" && (operands == 1 || operands == 2))
    return Check(args[1], second);
  if (command == "export-csv" && (operands == 1 || operands == 2))
    return Export(args[1], second);
  if (command == "import-csv" && operands == 3)
    return Import(args[1], args[2], args[3]);
  return Complain(command.empty() ? "no command given (try --help)"
                                  : "bad command or arguments: " + command + " (try --help)");
}
