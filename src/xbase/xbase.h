#pragma once
// The xBase engine: dBase III tables (.dbf, character fields) and a FoxPro non-compact name index
// (.idx), behind the XDB... call surface the application uses. Plain C++, no Qt.
//
// (The engine's author completes this header: error numbers, layouts, the creation calls and the
// write order that keeps appends, puts and packs crash-safe.)

#include <cstdint>
#include <string>

using DatabaseHandle = std::int32_t;
using IndexHandle = std::int32_t;

// ---- Opening and closing ----
DatabaseHandle XDBOPEN(const std::string& fileName, int mode);
IndexHandle XDBOPENINDEX(const std::string& indexFileName, DatabaseHandle database);
void XDBREINDEX(DatabaseHandle database, IndexHandle index, int mode);
void XDBCLOSE(DatabaseHandle database);

// ---- Position ----
int XDBRECORDCOUNT(DatabaseHandle database);
int XDBRECORDNUMBER(DatabaseHandle database);
void XDBGETRECORD(DatabaseHandle database, int recordNumber);
void XDBMOVEFIRST(DatabaseHandle database, IndexHandle index);
void XDBMOVENEXT(DatabaseHandle database, IndexHandle index);
void XDBMOVELAST(DatabaseHandle database, IndexHandle index);
void XDBMOVEPREV(DatabaseHandle database, IndexHandle index);
int XDBEOF(DatabaseHandle database);
int XDBBOF(DatabaseHandle database);
int XDBSEEK(DatabaseHandle database, IndexHandle index, const std::string& key);
int XDBSEEKPARTIAL(DatabaseHandle database, IndexHandle index, const std::string& key);

// ---- Fields and records ----
std::string XDBFIELDVALUE(DatabaseHandle database, const std::string& fieldName, int fieldNumber);
void XDBCLEARBUFFER(DatabaseHandle database);
void XDBASSIGNFIELD(DatabaseHandle database, const std::string& fieldName, int fieldNumber,
                    const std::string& value);
void XDBADDRECORD(DatabaseHandle database);
void XDBPUTRECORD(DatabaseHandle database, int& recordNumber);
void XDBDELETERECORD(DatabaseHandle database, int recordNumber);
void XDBPACK(DatabaseHandle database);

// ---- Errors ----
int XDBERROR();
void XDBRESETERROR();
const char* XdbErrorText(int error);

// ---- Windows-1252 upper case: the mapping that orders the name index ----
std::string AnsiUpper(const std::string& text);

// ---- The program's two tables ----
// Field widths chosen so that no value a user types in practice is ever cut.
constexpr int kAppNameWidth = 128;
constexpr int kRegCodeWidth = 128;
constexpr int kVendorEmailWidth = 128;
constexpr int kRequestWidth = 3;
constexpr int kNameKeyWidth = 25;
constexpr int kFirstNameWidth = 128;
constexpr int kLastNameWidth = 128;
constexpr int kUserEmailWidth = 128;
constexpr int kPinWidth = 8;
constexpr int kServerWidth = 128;
constexpr int kPasswordWidth = 128;
