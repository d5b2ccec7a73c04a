#pragma once
// What screen readers are told about the engine's windows: names, roles, states and reading
// order. The engine calls these from its builders; everything else happens in the
// accessibility interfaces that Qt asks for.

#include <span>

#include "forms.h"

#include <QChar>
#include <QString>
#include <functional>
#include <memory>

class QAccessibleEvent;
class QAccessibleInterface;
class QLabel;
class QLineEdit;
class QMessageBox;
class QWidget;

// Puts the engine's own interfaces ahead of Qt's. Safe to call again; call it after the
// application object exists and before the first dialog widget is made.
void InstallFormAccessibility();

// Names the dialog's controls from its form table: each edit box after the caption directly
// above or directly to the left of it (all the captions along its top edge when there are
// several: column headings), else after the captioned group frame that holds it; images after
// their picture; the status line "Status".
void DescribeFormForReaders(WindowHandle dialog, std::span<const FormRow> rows);

// Leaves a control out of what readers read: it holds state that the user is not meant to see.
void MarkHeldOutOfReading(QWidget* control);

// Names a message box's icon by its kind, as a reader should announce it.
void NameMessageBoxIcon(QMessageBox& box);

// What a reader is given for a password box's text: one mask character per character, as other
// desktop toolkits give it, so that nothing typed there is ever spoken.
inline constexpr QChar kPasswordMask{0x25CF};
bool IsPasswordBox(const QLineEdit* edit);
// The text of a one-line box as readers are told it, in its interfaces and in its events.
QString ReaderTextOf(const QLineEdit* edit, const QString& text);
QAccessibleInterface* NewLineEditAccessible(QLineEdit* edit);
// An event about a password box's text as readers are told it, masked; nullptr for every other
// event, which goes out as it is.
std::unique_ptr<QAccessibleEvent> MaskedForReaders(const QAccessibleEvent& event);
// Whether an event is kept from readers: a one-line box's selection change made by the focus
// entering or leaving it (the focus itself reads the text and its selection).
bool SkippedForReaders(const QAccessibleEvent& event);
// Tells readers a line's new text when it changed in a shown window that takes input (no dialog
// or message box over it): at once in the active window, else as soon as that window is active
// again, as after a message box over it has closed. Called by the engine whenever it sets a
// label's text.
void TellReadersOfNewText(QLabel* line);
// Test seam: hears the text of every notice given to readers, as it goes out (nullptr: none).
void SetNoticeListener(std::function<void(const QString& text)> listener);
