// What the window manager is asked to allow a dialog: moving, closing where the dialog has a
// system menu, and nothing else. Qt words its X11 hints from the window flags, but for a caption
// bar without buttons it asks for the window manager's default decorations, which include the
// minimise and maximise buttons; so the engine writes the Motif hints itself.
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include "forms_internal.h"

#ifdef TOVRI_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

// The fields of _MOTIF_WM_HINTS and the bits used here, as the Motif window manager defined them.
constexpr std::uint32_t kHintFunctions = 1 << 0;
constexpr std::uint32_t kHintDecorations = 1 << 1;
constexpr std::uint32_t kFunctionMove = 1 << 2;
constexpr std::uint32_t kFunctionClose = 1 << 5;
constexpr std::uint32_t kDecorationBorder = 1 << 1;
constexpr std::uint32_t kDecorationTitle = 1 << 3;
constexpr std::uint32_t kDecorationMenu = 1 << 4;

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

}  // namespace

void AskWindowManagerForDialogActions(QWidget* window, bool hasSystemMenu) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection() || !window->windowHandle())
    return;
  xcb_connection_t* connection = x11->connection();
  const xcb_atom_t hintsAtom = InternAtom(connection, "_MOTIF_WM_HINTS");
  if (hintsAtom == XCB_ATOM_NONE)
    return;
  // flags, functions, decorations, input mode, status
  const std::array<std::uint32_t, 5> hints = {
      kHintFunctions | kHintDecorations,
      kFunctionMove | (hasSystemMenu ? kFunctionClose : 0),
      kDecorationBorder | kDecorationTitle | (hasSystemMenu ? kDecorationMenu : 0),
      0,
      0,
  };
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                      static_cast<xcb_window_t>(window->windowHandle()->winId()), hintsAtom,
                      hintsAtom, 32, static_cast<std::uint32_t>(hints.size()), hints.data());
  xcb_flush(connection);
}

#else

void AskWindowManagerForDialogActions(QWidget*, bool) {}

#endif
