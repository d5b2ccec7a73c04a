#pragma once
// Reads the working folder's application index through the engine, as it stands on disk.

#include <string>
#include <vector>

// The names in the order Application.idx holds them on disk (the index is not rebuilt).
std::vector<std::string> NamesInStoredIndexOrder();
