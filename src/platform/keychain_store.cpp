// The operating system's credential store through QtKeychain: Secret Service on Linux,
// Credential Manager on Windows, Keychain on macOS. Never QtKeychain's plain-text fallback.
//
// One entry of ours: service "TOVRI", key "tovri.mail-server-password" (on Windows the key alone
// names the credential, hence a name no other program would choose). The secret is kept as text,
// converted from the program's Windows-1252 bytes, so that the store shows what the user typed.
// Nothing here writes the secret, or an error text that could hold it, anywhere.
#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <array>

#include "platform.h"

namespace platform {
namespace {

const QString kService = QStringLiteral("TOVRI");
const QString kKey = QStringLiteral("tovri.mail-server-password");

// Unicode of the Windows-1252 bytes 0x80 to 0x9F; the five unassigned bytes keep their C1 code
// point, so that every byte converts there and back unchanged.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString FromWindows1252(const std::string& bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char byte : bytes) {
    const auto code = static_cast<unsigned char>(byte);
    text.append(QChar(code >= 0x80 && code <= 0x9F ? kHighControls[code - 0x80] : code));
  }
  return text;
}

std::string ToWindows1252(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar character : text) {
    const char16_t code = character.unicode();
    char byte = '?';  // a character that Windows-1252 cannot hold
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
      byte = static_cast<char>(code);
    }
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
      if (kHighControls[i] == code) {
        byte = static_cast<char>(0x80 + i);
      }
    }
    bytes.push_back(byte);
  }
  return bytes;
}

// Runs a job to its end in a local event loop. User input waits meanwhile, so that no other
// command of the program can start inside the call.
QKeychain::Error Run(QKeychain::Job& job) {
  if (QCoreApplication::instance() == nullptr) {
    return QKeychain::OtherError;  // QtKeychain needs the program's event loop
  }
  job.setAutoDelete(false);
  job.setInsecureFallback(false);
  job.setKey(kKey);
  bool finished = false;
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, [&finished, &loop] {
    finished = true;
    loop.quit();
  });
  job.start();
  if (!finished) {
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  return job.error();
}

CredentialStatus StatusOf(QKeychain::Error error) {
  switch (error) {
    case QKeychain::NoError:
      return CredentialStatus::Ok;
    case QKeychain::EntryNotFound:
      return CredentialStatus::NotFound;
    default:
      return CredentialStatus::Unavailable;
  }
}

class KeychainStore : public CredentialStore {
 public:
  CredentialStatus Read(std::string& secret) override {
    QKeychain::ReadPasswordJob job(kService);
    const CredentialStatus status = StatusOf(Run(job));
    if (status == CredentialStatus::Ok) {
      secret = ToWindows1252(job.textData());
    }
    return status;
  }

  CredentialStatus Write(const std::string& secret) override {
    QKeychain::WritePasswordJob job(kService);
    job.setTextData(FromWindows1252(secret));
    return StatusOf(Run(job));
  }

  // The Secret Service answers a delete of no entry as done, so the entry is looked up first.
  CredentialStatus Remove() override {
    std::string existing;
    const CredentialStatus found = Read(existing);
    existing.assign(existing.size(), '\0');
    if (found != CredentialStatus::Ok) {
      return found;
    }
    QKeychain::DeletePasswordJob job(kService);
    return StatusOf(Run(job));
  }
};

}  // namespace

std::unique_ptr<CredentialStore> MakeSystemCredentialStore() {
  return std::make_unique<KeychainStore>();
}

}  // namespace platform
