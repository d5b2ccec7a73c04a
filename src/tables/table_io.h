#pragma once
// What tovri-tables does to a table beyond the engine's calls: RFC 4180 CSV out and in, the
// rebuild of an index, and the lock the program's table access takes. Plain C++, no Qt.
//
// CSV here is RFC 4180 in UTF-8: values separated by commas, rows ended by CR LF, a value that
// holds a comma, a double quote, CR or LF written inside double quotes with its quotes doubled.
// The first row names the table's fields. The tables hold Windows-1252 bytes; the conversion is
// exact both ways for every byte a table can hold.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xbase.h"

// ---- Names -------------------------------------------------------------------------------------
// A UTF-8 name as a path and back. std::filesystem takes plain strings in the ANSI code page on
// Windows, which cannot hold every name; UTF-8 is what every name here is.
inline std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// ---- The CSV format ----------------------------------------------------------------------------
// One row, each value quoted when it needs it, ended by CR LF. A row of one empty value is
// written as "" so that it is not an empty line.
std::string CsvRow(const std::vector<std::string>& values);
// Splits CSV text into rows of values. Rows may end with CR LF, LF or the end of the text; empty
// lines and a UTF-8 byte-order mark at the start are skipped. Rows are counted as a spreadsheet
// shows them: rows[0], the header, is row 1, whatever line breaks its values hold. Returns false,
// with the row and what is wrong in `error`, for a quote inside an unquoted value, text after a
// closing quote, a bare CR, or a quote left open.
bool ParseCsv(std::string_view text, std::vector<std::vector<std::string>>& rows,
              std::string& error);
// The same one row at a time, for a reader that keeps no more than a row: reads the row that
// starts at `at` into `values`, moves `at` past it and counts it in `rowNumber` (0 before the
// header). Returns false at the end of the text, or with `error` set (and `at` past the end) when
// the row is not well formed.
bool NextCsvRow(std::string_view text, std::size_t& at, int& rowNumber,
                std::vector<std::string>& values, std::string& error);
// UTF-8 to Windows-1252. Returns false, naming the first offending character in `problem`, when
// the text is not UTF-8 or holds a character Windows-1252 cannot write.
bool Utf8ToWindows1252(std::string_view utf8, std::string& out, std::string& problem);

// ---- Dump --------------------------------------------------------------------------------------
// One line per record: "*" when it is marked deleted, then its fields without their trailing
// blanks, separated by "|", in UTF-8 when `utf8` (else the bytes as stored), ended by LF.
// The records in file order when `order` is empty, else the record numbers it lists. Writes to
// `out`; false when a write failed.
bool PrintDump(const XdbRecords& records, std::span<const int> order, bool utf8, std::FILE* out);
// The machinery of the dump: the lines of records 0 <= i < total (record recordAt(i)) made in
// blocks, up to eight at once on threads; printLine(n, at) writes record n's line at `at`, with
// room for longestLine bytes, and returns its end; `take` receives the blocks in order. False
// when a take failed.
bool PrintInBlocks(int total, const std::function<int(int)>& recordAt, std::size_t longestLine,
                   const std::function<char*(int, char*)>& printLine,
                   const std::function<bool(const char*, std::size_t)>& take);

// ---- Export ------------------------------------------------------------------------------------
// The table as CSV: the header row of field names, then one row per record that is not marked
// deleted, in file order, or in the order of `indexFile` as it stands on disk when not null.
// Returns kXdbOk, or the engine's error number with `error` naming the file.
int ExportCsv(const std::string& tableFile, const std::string* indexFile, std::string& csv,
              std::string& error);

// ---- Import ------------------------------------------------------------------------------------
enum class ImportOutcome {
  Imported,   // every row appended, the index rebuilt, every row logged
  NotLogged,  // the rows and the index are stored; their entries wait for the next start
  Refused,    // the file (or the table it was meant for) is not fit; nothing was changed
  Failed,     // the table could not be read, locked or written, or the activity log cannot be
              // written; nothing was changed
};
// Appends the CSV's rows to the table, with columns matched to fields by their header names
// (without regard to case; every field needs its column, and no other column may appear).
// All or nothing, the log included (see csv_import.cpp and activity_log.h): a row is refused,
// and with it the whole file, naming the row and the column, for its shape, bytes that are not
// UTF-8, a character Windows-1252 lacks, a NUL byte, a value too wide, and what the dialogs
// would not store: in Application.dbf a blank name, code or e-mail, or a REQUEST other than Yes
// or No. Holds the table lock throughout and rebuilds `indexFile` (made when missing or
// damaged), which must be in the table's folder. Each row is logged in TOVRI.dat beside the
// table as the program's own save of it logs it: Application.dbf rows as added applications,
// User.dbf rows as a user save. The user table holds one record and no password (the program
// keeps that in the credential store), so a file that would add a second user record or that
// carries a password is refused. `message` says what was done or why not; `imported` counts
// the rows written.
ImportOutcome ImportCsv(const std::string& tableFile, const std::string& indexFile,
                        std::string_view csv, std::string& message, int& imported);

// ---- Index -------------------------------------------------------------------------------------
// Rebuilds the index of an open table; an index file that is missing or damaged is made anew,
// at most kNameKeyWidth wide: UPPER(LNAME) for the user table, as the shipped user.idx, UPPER of
// the first field for any other. Returns kXdbOk or the error number.
int RebuildIndex(DatabaseHandle table, const std::string& indexFile);
// Writes the index the program keeps for an open table (the key RebuildIndex gives a new one),
// whatever the file held before: an index of another key or width is replaced, not refused.
// Returns kXdbOk or the error number.
int BuildKeptIndex(DatabaseHandle table, const std::string& indexFile);
