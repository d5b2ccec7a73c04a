#pragma once

#include <string>

// The peers are Linux programs (python3, perl), which a Windows build of the tests run under wine
// cannot start: there the checks that need a peer are left out, and the engine's own are kept.
#ifdef _WIN32
inline constexpr bool kPeersRun = false;
#else
inline constexpr bool kPeersRun = true;
#endif
// Tables from another tool: an empty Application.dbf or User.dbf in the current working folder,
// written by python3-dbf with the program's fields in the program's order, the text fields as
// wide as asked. Each call fails the test when the writer fails.

// Also builds Application.idx on it with the engine, as the peer writes no FoxPro index.
void WritePeerApplicationTable(int textWidth);
void WritePeerUserTable(int textWidth);

// What Perl's XBase (libdbd-xbase-perl), which knows nothing of the engine's index journal, reads
// of a table and its FoxPro index: a line "N|FIELD1|FIELD2..." per record (N from 1, '*' before
// it when flagged deleted, trailing blanks removed), then "walk:" and the record numbers its
// indexed cursor visits. A table or index it cannot read gives a line "error: ..." instead.
std::string PeerWalk(const std::string& tableFile, const std::string& indexFile);
// The engine's reading of the same table and index in the same words: what a peer's walk must
// give. "error N" when the engine cannot read them.
std::string EngineWalk(const std::string& tableFile, const std::string& indexFile);
