#pragma once
// What an edit box accepts: only characters that Windows-1252 holds, since every box's text
// ends up in a table, a template or the log as single-byte text. A typed key, a paste or a drop
// holding anything else is refused whole and the user is told at the box; nothing is changed
// silently into '?'. A one-line box also refuses, whole and with the same word, a paste, drop or
// input-method text that holds a line break or does not fit the box's limit, and a multi-line
// box one that does not fit its limit: what is stored is what the box shows, never a silently
// shortened value.

#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

// Gives a one-line box its filter; upperCase also turns letters into capitals as they are typed
// or set, where Windows-1252 has the capital (ES_UPPERCASE).
void FilterLineEditInput(QLineEdit* edit, bool upperCase);

// Whether a multi-line box may take this text; when not, tells the user at the box.
bool AcceptsInput(QWidget* box, const QString& text);
// Whether a multi-line box may take TEXT in place of its selection within LIMIT bytes (a line break
// counts two, as stored; 0 is no limit) and its characters; a text that does not fit is refused
// whole and, unless it was TYPED, told.
bool AcceptsMultiLineInsertion(QPlainTextEdit* edit, const QString& text, int limit, bool typed);
// The bytes TEXT takes as stored, with every line break as CR LF.
qsizetype MultiLineBytes(const QString& text);

// The characters of the text that Windows-1252 cannot hold, each once, in order.
QString CharactersOutsideWindows1252(const QString& text);

// What the user reads at the box when input was refused. A password box's refusal names no
// character: the tip is on screen for anyone to read.
QString RefusedInputText(const QString& refused);
QString RefusedPasswordInputText();
QString RefusedLineBreakText();
QString RefusedTooLongText(int limit);
