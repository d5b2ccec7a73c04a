// The desktop's open action for mail links.
//
// On Linux and the other free Unix systems, xdg-open hands each link to the mail program, started
// and waited for as services.h's RunUntilBound says; the query for a mail program is
// SchemeHandlerExists (xdg-mime). Both need no Qt and live in src/services. What this file adds
// is Qt's part: while either waits, every pending event is handled, user input included, so that
// the windows repaint and a click made meanwhile reaches its window now. Held back, it would be
// replayed once the batch is over (a second Send would send every message again); the caller
// guards what a click may start while it waits. Elsewhere the link goes to QDesktopServices, and
// the query to the system's own association.
#include <limits>

#include "platform.h"
#include "services.h"

#if defined(__unix__)
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#else
#include <QByteArray>
#include <QDesktopServices>
#include <QUrl>
#endif

namespace platform {
namespace {

// Set only by tests through SetDesktopOpener; nullptr means the desktop's own opener.
DesktopOpenerDouble* replacedOpener = nullptr;

// A batch's handle on the test's opener, which outlives it.
class ReplacedOpener final : public DesktopOpener {
 public:
  explicit ReplacedOpener(DesktopOpener& opener) : opener_(opener) {}
  bool MailHandlerExists() override { return opener_.MailHandlerExists(); }
  bool Open(const std::string& link) override { return opener_.Open(link); }

 private:
  DesktopOpener& opener_;
};

bool IsLink(const std::string& link) {
  return !link.empty() && link.front() != '-';
}

#if defined(__unix__)

void KeepWindowsPainted() {
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

class XdgOpener final : public DesktopOpener {
 public:
  XdgOpener() : xdgOpen_(FindOnPath("xdg-open")) {}

  bool MailHandlerExists() override {
    return !xdgOpen_.empty() &&
           SchemeHandlerExists("mailto", kHandOffBoundMilliseconds, KeepWindowsPainted);
  }

  bool Open(const std::string& link) override {
    return IsLink(link) && !xdgOpen_.empty() &&
           RunUntilBound(xdgOpen_, {link}, kHandOffBoundMilliseconds, KeepWindowsPainted);
  }

 private:
  const std::string xdgOpen_;
};

using SystemOpener = XdgOpener;

#else

class ServicesOpener final : public DesktopOpener {
 public:
  bool MailHandlerExists() override {
    return SchemeHandlerExists("mailto", kHandOffBoundMilliseconds);
  }

  bool Open(const std::string& link) override {
    return IsLink(link) &&
           QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(link)));
  }
};

using SystemOpener = ServicesOpener;

#endif

}  // namespace

std::size_t LongestDesktopLink() {
#if defined(__linux__)
  // The kernel's MAX_ARG_STRLEN is 32 pages; it counts the argument's closing zero byte.
  return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) * 32 - 1;
#else
  return std::numeric_limits<std::size_t>::max();
#endif
}

std::unique_ptr<DesktopOpener> LookUpDesktopOpener() {
  if (replacedOpener != nullptr) {
    ++replacedOpener->lookUps;
    return std::make_unique<ReplacedOpener>(*replacedOpener);
  }
  return std::make_unique<SystemOpener>();
}

void SetDesktopOpener(DesktopOpenerDouble* opener) {
  replacedOpener = opener;
}

bool DesktopOpenerDouble::MailHandlerExists() {
  ++queries;
  return handlerExists;
}

bool DesktopOpenerDouble::Open(const std::string& link) {
  return answer ? answer(link) : true;
}

}  // namespace platform
