#pragma once
// What tovri-tables does to a table beyond the engine's calls: RFC 4180 CSV out and in, the
// rebuild of an index, and the lock the program's table access takes. Plain C++, no Qt.
//
// CSV here is RFC 4180 in UTF-8: values separated by commas, rows ended by CR LF, a value that
// holds a comma, a double quote, CR or LF written inside double quotes with its quotes doubled.
// The first row names the table's fields. The tables hold Windows-1252 bytes; the conversion is
// exact both ways for every byte a table can hold.

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xbase.h"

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
// UTF-8 to Windows-1252. Returns false, naming the first offending character in `problem`, when
// the text is not UTF-8 or holds a character Windows-1252 cannot write.
bool Utf8ToWindows1252(std::string_view utf8, std::string& out, std::string& problem);

// ---- Dump --------------------------------------------------------------------------------------
// One line per record: "*" when it is marked deleted, then its fields without their trailing
// blanks, separated by "|", in UTF-8 when `utf8` (else the bytes as stored), ended by LF.
// The records in file order when `order` is empty, else the record numbers it lists. Writes to
// `out`; false when a write failed.
bool PrintDump(const XdbRecords& records, std::span<const int> order, bool utf8, std::FILE* out);

// ---- Export ------------------------------------------------------------------------------------
// The table as CSV: the header row of field names, then one row per record that is not marked
// deleted, in file order, or in the order of `indexFile` as it stands on disk when not null.
// Returns kXdbOk, or the engine's error number with `error` naming the file.
int ExportCsv(const std::string& tableFile, const std::string* indexFile, std::string& csv,
              std::string& error);

// ---- Import ------------------------------------------------------------------------------------
enum class ImportOutcome {
  Imported,  // every row appended, the index rebuilt, every row logged
  Refused,   // the file (or the table it was meant for) is not fit; nothing was changed
  Failed,    // the table could not be read, locked or written; nothing was changed
};
// Appends the CSV's rows to the table, with columns matched to fields by their header names
// (without regard to case; every field needs its column, and no other column may appear).
// All or nothing: the whole file is checked first (shape, UTF-8, Windows-1252, widths) and
// refused with the row and the column named; a write that fails puts the table back as it was.
// Holds the table lock throughout. Then rebuilds `indexFile` (made when missing or damaged) and
// appends one entry per row to TOVRI.dat beside the table, as the program's own save of that
// row logs it: Application.dbf rows as added applications, User.dbf rows as a user save. The
// user table holds one record and no password (the program keeps that in the credential store),
// so a file that would add a second user record or that carries a password is refused.
// `message` says what was done or why not; `imported` counts the rows written.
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
