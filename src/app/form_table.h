#pragma once
// Forms as data for the shell's two dialogs: one row per control, in creation order, walked by
// one builder.

#include <span>

#include "forms.h"

struct ShellFormRow {
  ControlKind kind;
  int id;
  const char* caption;
  int x, y, width, height;
  std::uint32_t style, extendedStyle;
};

inline void AddShellFormRows(WindowHandle dialog, std::span<const ShellFormRow> rows) {
  for (const ShellFormRow& row : rows) {
    AddControl(dialog, row.kind, row.id, row.caption, row.x, row.y, row.width, row.height,
               row.style, row.extendedStyle);
  }
}
