#pragma once
// Pieces the browsing and the saving operations share; not part of the registry's interface.

#include <compare>
#include <optional>
#include <string>
#include <vector>

#include "forms.h"

// The open Application Information dialog, or nullptr after telling the user it is missing.
WindowHandle FindApplicationDialogOrWarn();

// A warning or notice titled "TOVRI System Message"; returns the button pressed.
int SystemMessage(const std::string& text, std::uint32_t uType);

// ---- The list after a change ------------------------------------------------------------------
// Taken before a change, with the table open: whether the list still shows the table as it is,
// and the keys of the records the change may touch (the name's key before and after).
struct ListChange {
  bool listInStep = false;
  std::vector<std::string> keys;
};
ListChange ListChangeAhead(WindowHandle dialog, std::vector<std::string> keys);
// After the change, with the table closed: the count, and the list's lines of those keys only
// while the list was in step, otherwise the whole list, as ApplicationList does. Either way the
// list then holds byte for byte what ApplicationList would give.
void RefreshApplicationList(const ListChange& change);

// A box counts as filled when it holds a character other than the space character.
bool IsFilled(const std::string& text);

// Fills name, code and e-mail boxes; checks Yes only for a request of exactly "Yes".
void ShowApplication(WindowHandle dialog, const std::string& name, const std::string& code,
                     const std::string& email, const std::string& request);
void ClearApplicationBoxes(WindowHandle dialog);
// Empties the main window's status line, which showed the count, once a delete has left no
// record: it follows the last change as the count line does.
void ClearCountFromStatusLine();

// ---- Field widths ------------------------------------------------------------------------------
// Limits the name, code and e-mail boxes to the widths of the fields they feed in Application.dbf
// as it is now; a table that cannot be read leaves them unlimited.
void LimitBoxesToFieldWidths(WindowHandle dialog);
// Whether every value the form would store fits its field of the open application table; if one
// does not, tells the user which field holds how many characters, puts the focus on its control
// and answers false.
bool FormFitsTheTable(WindowHandle dialog);

// ---- Name order -------------------------------------------------------------------------------
// A record's place in name order: its index key, then its whole upper-cased name, then its name
// as stored (byte order: capitals before small letters), then its record number. Names that
// differ only in letter case, which other tools can store, are so told apart and each is met in
// turn. The functions below work on the open application table and its index and leave the
// position where they last read; they answer nothing when there is no such record.
struct NamePlace {
  std::string key;        // the 25-character index key
  std::string upperName;  // the whole name, upper-cased
  std::string name;       // the whole name as stored
  int record = 0;
  auto operator<=>(const NamePlace&) const = default;
};
std::optional<NamePlace> FirstInNameOrder();
std::optional<NamePlace> LastInNameOrder();
std::optional<NamePlace> AfterInNameOrder(const NamePlace& place);
std::optional<NamePlace> BeforeInNameOrder(const NamePlace& place);
// What the form shows of a record: the boxes that tell apart records whose names are equal
// without regard to case.
struct ShownBoxes {
  std::string name, code, email;
};
// The record the form shows: among the records whose whole name equals the name box without
// regard to case, the one whose stored name, then code, then e-mail equal the boxes as typed
// (the first in name order where none does). Nothing when no whole name matches.
std::optional<NamePlace> ShownRecord(const ShownBoxes& boxes);
// The record the name box names for stepping: the shown record; when no whole name matches, the
// first record at the position a partial seek on the box's key leaves.
std::optional<NamePlace> NamedInNameBox(const ShownBoxes& boxes);
// The first record in name order whose whole upper-cased name begins with the upper-cased text.
// A text of up to 25 characters is matched against the index key, as the index seek matches it.
std::optional<NamePlace> FirstNameBeginningWith(const std::string& text);
