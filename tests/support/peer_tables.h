#pragma once
// Tables from another tool: an empty Application.dbf or User.dbf in the current working folder,
// written by python3-dbf with the program's fields in the program's order, the text fields as
// wide as asked. Each call fails the test when the writer fails.

// Also builds Application.idx on it with the engine, as the peer writes no FoxPro index.
void WritePeerApplicationTable(int textWidth);
void WritePeerUserTable(int textWidth);
