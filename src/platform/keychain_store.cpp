// The operating system's credential store through QtKeychain: Secret Service on Linux,
// Credential Manager on Windows, Keychain on macOS. Never QtKeychain's plain-text fallback.
//
// One entry of ours per working folder: service "TOVRI", key "tovri.mail-server-password:" and
// the working folder's resolved path (links followed), so that working folders, being
// independent sets of data, never share or remove each other's password. On Windows the key
// alone names the credential, hence a name no other program would choose. Older versions kept
// one entry for every folder under the key "tovri.mail-server-password" alone: the first folder
// that finds no entry of its own takes that one over (written under its own key, then removed).
// The secret is kept as text, converted from the program's Windows-1252 bytes, so that the store
// shows what the user typed. Nothing here writes the secret, or an error text that could hold it,
// anywhere.
#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QString>

#include "keychain_module.h"
#include "text.h"

namespace platform {
namespace {

const QString kService = QStringLiteral("TOVRI");
const QString kSingleEntryKey = QStringLiteral("tovri.mail-server-password");

QString KeyOfWorkingFolder() {
  const QString folder = QDir::current().canonicalPath();
  return kSingleEntryKey + QLatin1Char(':') + (folder.isEmpty() ? QDir::currentPath() : folder);
}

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
QKeychain::Error Run(QKeychain::Job& job, const QString& key) {
  if (QCoreApplication::instance() == nullptr) {
    return QKeychain::OtherError;  // QtKeychain needs the program's event loop
  }
  job.setAutoDelete(false);
  job.setInsecureFallback(false);
  job.setKey(key);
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

CredentialStatus ReadEntry(const QString& key, std::string& secret) {
  QKeychain::ReadPasswordJob job(kService);
  const CredentialStatus status = StatusOf(Run(job, key));
  if (status == CredentialStatus::Ok) {
    secret = ToWindows1252(job.textData());
  }
  return status;
}

CredentialStatus WriteEntry(const QString& key, const std::string& secret) {
  QKeychain::WritePasswordJob job(kService);
  job.setTextData(FromWindows1252(secret));
  return StatusOf(Run(job, key));
}

// The Secret Service answers a delete of no entry as done, so the entry is looked up first.
CredentialStatus RemoveEntry(const QString& key) {
  std::string existing;
  const CredentialStatus found = ReadEntry(key, existing);
  existing.assign(existing.size(), '\0');
  if (found != CredentialStatus::Ok) {
    return found;
  }
  QKeychain::DeletePasswordJob job(kService);
  return StatusOf(Run(job, key));
}

class KeychainStore : public CredentialStore {
 public:
  // A folder without an entry of its own takes over the single entry of older versions.
  CredentialStatus Read(std::string& secret) override {
    const QString key = KeyOfWorkingFolder();
    const CredentialStatus status = ReadEntry(key, secret);
    if (status != CredentialStatus::NotFound) {
      return status;
    }
    std::string older;
    if (ReadEntry(kSingleEntryKey, older) != CredentialStatus::Ok) {
      return CredentialStatus::NotFound;
    }
    if (WriteEntry(key, older) == CredentialStatus::Ok) {
      RemoveEntry(kSingleEntryKey);
    }
    secret = older;
    older.assign(older.size(), '\0');
    return CredentialStatus::Ok;
  }

  CredentialStatus Write(const std::string& secret) override {
    return WriteEntry(KeyOfWorkingFolder(), secret);
  }

  CredentialStatus Remove() override { return RemoveEntry(KeyOfWorkingFolder()); }
};

}  // namespace

}  // namespace platform

extern "C" __attribute__((visibility("default"))) platform::CredentialStore*
TovriMakeKeychainStore() {
  return new platform::KeychainStore;
}
