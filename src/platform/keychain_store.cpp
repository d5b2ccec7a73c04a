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

#include "keychain_module.h"
#include "text.h"

namespace platform {
namespace {

const QString kService = QStringLiteral("TOVRI");
const QString kKey = QStringLiteral("tovri.mail-server-password");

QString FromWindows1252(const std::string& bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char byte : bytes)
    text.append(QChar(Windows1252ToUnicode(static_cast<unsigned char>(byte))));
  return text;
}

std::string ToWindows1252(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar character : text) {
    const int byte = UnicodeToWindows1252(character.unicode());
    bytes.push_back(static_cast<char>(byte < 0 ? '?' : byte));  // '?': no Windows-1252 byte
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

}  // namespace platform

extern "C" __attribute__((visibility("default"))) platform::CredentialStore*
TovriMakeKeychainStore() {
  return new platform::KeychainStore;
}
