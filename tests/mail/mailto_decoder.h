#pragma once
// A mailto link read back as a mail program reads it, written apart from the program's encoder:
// the link is checked against the URI grammar, split into its header fields, percent-decoded and
// converted from UTF-8 to Windows-1252 with iconv.

#include <string>
#include <utility>
#include <vector>

struct DecodedMailto {
  bool wellFormed = false;  // only legal URI bytes, every "%" followed by two hex digits
  std::string problem;      // why not, when not
  std::string to;
  // The header fields in link order, names and values decoded.
  std::vector<std::pair<std::string, std::string>> fields;
  // The value of the only field of that name; empty when absent or repeated.
  std::string Field(const std::string& name) const;
  // The field names in order, joined with ",": "cc,subject,body" for our links.
  std::string FieldNames() const;
};

DecodedMailto DecodeMailto(const std::string& link);
