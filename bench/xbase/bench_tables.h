#pragma once
// Tables for the benchmarks: Application.dbf with its Application.idx holding n records of
// varied names (mixed case, accented, some longer than the key).

#include <string>

// Writes folder/Application.dbf and folder/Application.idx with n records; folder must exist.
void MakeApplicationTable(const std::string& folder, int records);
// The name of record n (1-based) as MakeApplicationTable writes it.
std::string BenchName(int record);
