// The boxes against the widths of the fields they feed, as the table that is open has them.
//
// A table made by another tool may hold narrower fields than the ones this program creates. The
// engine would cut a longer value without a word while the log and the form keep it whole, so
// the boxes are limited to the widths when the dialog opens, and a save refuses, naming the field
// and its width, what the table could not hold whole (the file may have been replaced meanwhile).

#include <string>

#include "data.h"
#include "registry.h"
#include "registry_internal.h"

namespace {

// Each value a save stores, by the field number it is assigned to.
struct StoredBox {
  int id;     // the control the value comes from
  int field;  // 1 APPNAME, 2 REGCODE, 3 VEMAIL, 4 REQUEST
};
constexpr StoredBox kStoredBoxes[] = {
    {kNameBox, 1}, {kCodeBox, 2}, {kEmailBox, 3}, {kYesOption, 4}};

std::string StoredValue(WindowHandle dialog, const StoredBox& box) {
  if (box.id == kYesOption)
    return GetOptionState(dialog, kYesOption) == 1 ? "Yes" : "No";
  return GetControlText(dialog, box.id);
}

std::string FieldTooNarrowText(const std::string& field, int width, std::size_t length) {
  return "The table's field " + field + " holds no more than " + std::to_string(width) +
         " characters; this entry has " + std::to_string(length) +
         ".\r\nShorten it and save again: nothing was saved.";
}

}  // namespace

void LimitBoxesToFieldWidths(WindowHandle dialog) {
  XDBRESETERROR();
  const DatabaseHandle table = XDBOPEN("Application.dbf", kXdbReadOnlyMode);
  // A table that cannot be read leaves the boxes without a limit; every operation reports it.
  for (const StoredBox& box : kStoredBoxes) {
    if (box.id != kYesOption)
      SetControlTextLimit(dialog, box.id, XdbFieldWidth(table, box.field));
  }
  if (table != 0)
    XDBCLOSE(table);
  XDBRESETERROR();
}

bool FormFitsTheTable(WindowHandle dialog) {
  for (const StoredBox& box : kStoredBoxes) {
    const std::string value = StoredValue(dialog, box);
    const int width = XdbFieldWidth(ApplicationDatabase, box.field);
    if (width > 0 && value.size() > std::size_t(width)) {
      SystemMessage(
          FieldTooNarrowText(XdbFieldName(ApplicationDatabase, box.field), width, value.size()),
          MB_WARNING);
      SetControlFocus(dialog, box.id);
      return false;
    }
  }
  return true;
}
