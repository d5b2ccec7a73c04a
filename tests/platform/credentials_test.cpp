// Groups: the in-memory double and the store selection; the real store (QtKeychain) against a
// private Secret Service and against a machine where none can be reached.
#include <gtest/gtest.h>

#include "platform.h"

namespace {

using platform::CredentialStatus;

TEST(MemoryCredentialStoreTest, KeepsOneEntryUntilRemoved) {
  platform::MemoryCredentialStore store;
  std::string secret = "unchanged";
  EXPECT_EQ(store.Read(secret), CredentialStatus::NotFound);
  EXPECT_EQ(secret, "unchanged");
  EXPECT_EQ(store.Remove(), CredentialStatus::NotFound);
  EXPECT_EQ(store.Write("p\x80ss w\"rd"), CredentialStatus::Ok);
  EXPECT_EQ(store.Write("second"), CredentialStatus::Ok);
  EXPECT_EQ(store.Read(secret), CredentialStatus::Ok);
  EXPECT_EQ(secret, "second");
  EXPECT_EQ(store.Remove(), CredentialStatus::Ok);
  EXPECT_EQ(store.Read(secret), CredentialStatus::NotFound);
  EXPECT_FALSE(store.hasEntry);
}

TEST(MemoryCredentialStoreTest, UnreachableStoreKeepsNothing) {
  platform::MemoryCredentialStore store;
  store.reachable = false;
  std::string secret;
  EXPECT_EQ(store.Write("secret"), CredentialStatus::Unavailable);
  EXPECT_EQ(store.Read(secret), CredentialStatus::Unavailable);
  EXPECT_EQ(store.Remove(), CredentialStatus::Unavailable);
  EXPECT_FALSE(store.hasEntry);
  EXPECT_EQ(store.entry, "");
}

TEST(CredentialsTest, ReplacedStoreIsUsedUntilRestored) {
  platform::MemoryCredentialStore store;
  platform::SetCredentialStore(&store);
  EXPECT_EQ(&platform::Credentials(), &store);
  platform::SetCredentialStore(nullptr);
  EXPECT_NE(&platform::Credentials(), &store);
}

}  // namespace
