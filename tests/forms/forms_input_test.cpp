// Groups: what an edit box accepts, for every kind of box (plain, upper-case, password,
// multi-line): typed and pasted text outside Windows-1252 is refused, visibly, and what is kept
// reads back byte for byte; text inside it is taken, typed or pasted; a one-line box refuses a
// paste holding a line break or longer than its limit, whole, while typing at the limit stays;
// a multi-line box refuses a paste that does not fit its limit (a line break counting two bytes)
// the same way; a password box's refusal names no character; the context menu's Paste and a drop
// are looked at as the paste key is.
#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolTip>

#include "form_test_support.h"

namespace {

enum class Action { Type, Paste };

struct InputCase {
  const char* name;
  std::uint32_t style;  // of the box; 0 the default edit style
  const char* before;   // the box's text (Windows-1252 bytes) before the action
  Action action;
  const char16_t* input;
  const char* after;        // the box's text afterwards, Windows-1252 bytes
  const char16_t* refused;  // what the user is told was not accepted; nullptr: nothing refused
  int limit = 0;            // the box's text limit; 0 none set
  const char16_t* untold = nullptr;  // what the refusal must not show
};

void PrintTo(const InputCase& row, std::ostream* out) {
  *out << row.name;
}

constexpr std::uint32_t kPlain = 0;
constexpr std::uint32_t kUpperCase = 0x50010088;
constexpr std::uint32_t kPassword = 0x500100A0;
constexpr std::uint32_t kMultiLine = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE;

const std::u16string kCode130(130, u'K');
const std::u16string kCode128(128, u'K');
const std::string kStored128(128, 'K');

const InputCase kInputCases[] = {
    {"plain paste outside is refused whole", kPlain, "Beetle", Action::Paste, u"Жук€é", "Beetle",
     u"Жук"},
    {"plain typing outside is refused key by key", kPlain, "", Action::Type, u"Жук€é", "\x80\xE9",
     u"Ж"},
    {"plain paste inside is taken", kPlain, "Beetle", Action::Paste, u"€é", "Beetle\x80\xE9",
     nullptr},
    {"plain paste of two Chinese characters is refused", kPlain, "", Action::Paste, u"中文", "",
     u"中文"},
    {"plain typing a character beyond the first plane is refused", kPlain, "ab", Action::Type,
     u"\U0001F600", "ab", u"\U0001F600"},
    {"upper-case paste outside is refused whole", kUpperCase, "AB12", Action::Paste, u"cd日本",
     "AB12", u"日本"},
    {"upper-case typing keeps the capitals it can hold", kUpperCase, "", Action::Type, u"ab中é",
     "AB\xC9", u"中"},
    {"password paste outside is refused whole, naming no character", kPassword, "pw", Action::Paste,
     u"секрет", "pw", u"Not accepted", 0, u"с"},
    {"password paste inside is taken", kPassword, "pw", Action::Paste, u"é", "pw\xE9", nullptr},
    {"password typing outside is refused key by key, naming no character", kPassword, "",
     Action::Type, u"p中w", "pw", u"Not accepted", 0, u"中"},
    {"plain paste of two lines is refused whole", kPlain, "x", Action::Paste, u"ab\r\ncd", "x",
     u"line break"},
    {"plain paste of a line and its line break is refused whole", kPlain, "", Action::Paste,
     u"code\n", "", u"line break"},
    {"upper-case paste of two lines is refused whole", kUpperCase, "", Action::Paste, u"ab\ncd", "",
     u"line break"},
    {"password paste of two lines is refused whole", kPassword, "", Action::Paste, u"pw\r\n", "",
     u"line break"},
    {"plain paste longer than the limit is refused whole, naming the limit", kPlain, "",
     Action::Paste, kCode130.c_str(), "", u"128", 128},
    {"plain paste that would overflow a filled box is refused whole", kPlain, "abcdefgh",
     Action::Paste, u"123", "abcdefgh", u"at most 10", 10},
    {"plain paste that fills the box to its limit is taken", kPlain, "", Action::Paste,
     kCode128.c_str(), kStored128.c_str(), nullptr, 128},
    {"plain typing at the limit changes nothing and says nothing", kPlain, "abcd", Action::Type,
     u"e", "abcd", nullptr, 4},
    {"multi-line paste outside is refused whole", kMultiLine, "Dear vendor", Action::Paste,
     u" – Жук", "Dear vendor", u"Жук"},
    {"multi-line typing outside is refused key by key", kMultiLine, "", Action::Type, u"a日b€",
     "ab\x80", u"日"},
    {"multi-line paste inside is taken", kMultiLine, "Dear", Action::Paste, u" vendor€",
     "Dear vendor\x80", nullptr},
    {"multi-line paste longer than the limit is refused whole, naming the limit", kMultiLine, "",
     Action::Paste, kCode130.c_str(), "", u"128", 128},
    {"multi-line paste whose line break overflows the limit is refused whole", kMultiLine, "Dear",
     Action::Paste, u"\nyou", "Dear", u"at most 8", 8},
    {"multi-line paste that fills the box to its limit, a break as two bytes, is taken", kMultiLine,
     "Dear", Action::Paste, u"\nyo", "Dear\r\nyo", nullptr, 8},
    {"multi-line typing at the limit changes nothing and says nothing", kMultiLine, "abcd",
     Action::Type, u"e", "abcd", nullptr, 4},
};

class InputFilterTest : public ::testing::TestWithParam<InputCase> {};

// What the user was told at the box after each key or paste.
QString TipNow() {
  const QString tip = QToolTip::isVisible() ? QToolTip::text() : QString();
  QToolTip::hideText();
  return tip;
}

QString Act(QWidget* box, Action action, const QString& input) {
  // After what the box holds.
  QTest::keyClick(box, Qt::Key_End,
                  qobject_cast<QLineEdit*>(box) ? Qt::NoModifier : Qt::ControlModifier);
  if (action == Action::Paste) {
    QGuiApplication::clipboard()->setText(input);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    return TipNow();
  }
  QString told;
  for (qsizetype i = 0; i < input.size(); ++i) {
    const qsizetype length = input[i].isHighSurrogate() ? 2 : 1;
    const QString key = input.mid(i, length);
    if (length == 1 && key[0].unicode() < 0x80)
      QTest::keyClick(box, key[0].toLatin1());
    else  // a key of a national keyboard: no key code, only its text
      QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, key, Qt::NoModifier);
    told += TipNow();
    i += length - 1;
  }
  return told;
}

TEST_P(InputFilterTest, KeepsOnlyWhatWindows1252Holds) {
  const InputCase& row = GetParam();
  ResetRecording();
  WindowHandle dialog = NewTestDialog();
  AddControl(dialog, ControlKind::Edit, 3001, "", 10, 10, 150, 40, row.style, WS_EX_CLIENTEDGE);
  std::string after = "not read";
  QString told;
  WhenRunning([&] {
    if (row.limit > 0)
      SetControlTextLimit(dialog, 3001, row.limit);
    SetControlText(dialog, 3001, row.before);
    QWidget* box = WidgetOf(GetControl(dialog, 3001));
    box->setFocus();
    QToolTip::hideText();
    told = Act(box, row.action, QString::fromUtf16(row.input));
    after = GetControlText(dialog, 3001);
    CloseDialog(dialog, 0);
  });
  RunModal(dialog, RecordingCallback);
  EXPECT_EQ(after, row.after);
  if (row.refused == nullptr) {
    EXPECT_TRUE(told.isEmpty()) << told.toStdString();
  } else {
    EXPECT_TRUE(told.contains(QString::fromUtf16(row.refused)))
        << "the refusal is shown at the box: " << told.toStdString();
  }
  if (row.untold != nullptr) {
    EXPECT_FALSE(told.contains(QString::fromUtf16(row.untold))) << told.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, InputFilterTest, ::testing::ValuesIn(kInputCases),
                         [](const auto& info) {
                           std::string name;
                           for (const char c : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// The text of a box limited to 8 characters and holding "x" after `give` has given it `text`.
std::string AfterGiving(const QString& text,
                        const std::function<void(QLineEdit*, const QString&)>& give) {
  ResetRecording();
  WindowHandle dialog = NewTestDialog();
  AddControl(dialog, ControlKind::Edit, 3001, "", 10, 10, 150, 14, kPlain, WS_EX_CLIENTEDGE);
  std::string after = "not read";
  WhenRunning([&] {
    SetControlTextLimit(dialog, 3001, 8);
    SetControlText(dialog, 3001, "x");
    auto* box = qobject_cast<QLineEdit*>(WidgetOf(GetControl(dialog, 3001)));
    box->setFocus();
    box->end(false);
    give(box, text);
    after = GetControlText(dialog, 3001);
    QToolTip::hideText();
    CloseDialog(dialog, 0);
  });
  RunModal(dialog, RecordingCallback);
  return after;
}

// The Paste of the box's context menu; answers whether the menu had one.
bool PasteFromContextMenu(QLineEdit* box, const QString& text) {
  QGuiApplication::clipboard()->setText(text);
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5),
                              box->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(box, &menuEvent);
  WaitUntil([] { return QApplication::activePopupWidget() != nullptr; });
  QWidget* menu = QApplication::activePopupWidget();
  if (menu == nullptr)
    return false;
  bool found = false;
  for (QAction* action : menu->actions()) {
    if (action->text().startsWith(QLatin1String("&Paste"))) {
      found = true;
      action->trigger();
    }
  }
  menu->close();
  return found;
}

// A drop from another program, at the end of the box's text.
void DropFromElsewhere(QLineEdit* box, const QString& text) {
  QMimeData data;
  data.setText(text);
  const QPointF end(box->width() - 2, box->height() / 2);
  QDragEnterEvent enter(end.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &enter);
  QDropEvent drop(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &drop);
}

// The context menu's Paste and a drop take the same look as the paste key.
TEST(OtherWaysInTest, RefuseWhatThePasteKeyRefuses) {
  struct Row {
    const char* name;
    QString text;
    const char* after;
  };
  const Row rows[] = {{"two lines", QStringLiteral("ab\r\ncd"), "x"},
                      {"longer than the limit", QString(9, u'k'), "x"},
                      {"one line that fits", QStringLiteral("yz"), "xyz"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bool pasteFound = false;
    EXPECT_EQ(AfterGiving(row.text,
                          [&](QLineEdit* box, const QString& text) {
                            pasteFound = PasteFromContextMenu(box, text);
                          }),
              row.after)
        << "context menu";
    EXPECT_TRUE(pasteFound);
    EXPECT_EQ(AfterGiving(row.text, DropFromElsewhere), row.after) << "drop";
  }
}

}  // namespace
