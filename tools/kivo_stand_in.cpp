// The wallet-app stand-in as a program: creates wallets, lists them, renames one, publishes a paymail
// name for one, holds the store lock, or runs as the wallet app answering the game's connect requests, in
// the game's data folder (or the one given with --data).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "tests/stand_ins/kivo_stand_in.h"
#include "wallet/crypto/bip32.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/wallet_store.h"
#include "wallet/wallet_settings.h"

namespace {

// Each wrong command line ends here. The help goes to stderr, so stdout carries only results, and
// the returned 2 becomes the exit code, apart from the 1 of a command that was understood but
// failed.
int Usage() {
  std::fprintf(stderr,
               "usage: kivo_stand_in [--data FOLDER] create NAME WORD...\n"
               "       kivo_stand_in [--data FOLDER] list\n"
               "       kivo_stand_in [--data FOLDER] rename ID NAME\n"
               "       kivo_stand_in [--data FOLDER] publish WALLET ALIAS\n"
               "       kivo_stand_in [--data FOLDER] hold SECONDS\n"
               "       kivo_stand_in [--data FOLDER] serve approve [WALLET] | deny | silent\n"
               "\n"
               "create prints the new wallet's id and the receive address to fund. publish gives the wallet\n"
               "WALLET (an id or a name) the paymail name ALIAS@" SERVICE_DOMAIN ", as the wallet app does; the game\n"
               "claims it at the service and renames the wallet after it. serve runs as the wallet app until it\n"
               "is stopped (Ctrl+C): its window is found and raised by the game, and every connect request made\n"
               "after its start is approved (naming WALLET by its id when given: an id, a name, or the published\n"
               "paymail name), denied, or left unanswered.\n"
               "\n"
               "To connect the game by hand, with the same user and environment for both programs:\n"
               "  cmake --build build-test --target vbrikfall kivo_stand_in\n"
               "  build-test/bin/kivo_stand_in create Alice WORD...    (12 BIP39 words)\n"
               "  build-test/bin/kivo_stand_in publish Alice alice\n"
               "  build-test/bin/kivo_stand_in serve approve Alice     (leave it running)\n"
               "  build-test/bin/V-Brikfall                            (press Connect)\n"
               "The test build's game plays against build-test/bin/stand_in_server: see the README.\n");
  return 2;
}

// Runs the wallet app until SIGINT or SIGTERM; each raise and request is printed.
int Serve(const std::string& folder, const KivoAnswer& answer) {
  // Blocked before any thread starts, so that only sigwait below takes them.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  // New threads inherit this mask, so the block has to come before the app is built. Unblocked,
  // SIGINT would by default end the process at once and Stop would never run.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  KivoApp app(folder, answer);
  // The window comes first: if it cannot be opened, Serve leaves before Watch and answers no
  // request.
  if (!app.OpenWindow([] {
        std::printf("raised\n");
        // Into a pipe or file stdout is fully buffered, so without the flush a reading script
        // would see the line late.
        std::fflush(stdout);
      })) {
    std::fprintf(stderr, "another wallet app is running, or the instance registry cannot be used\n");
    return 1;
  }
  // The answer is fixed for the whole run, so one word serves all requests. It points at a string
  // literal, so the callback below can keep a copy of the pointer.
  const char* verdict = answer.kind == KivoAnswer::kApprove ? "approved"
                        : answer.kind == KivoAnswer::kDeny  ? "denied"
                                                            : "left unanswered";
  app.Watch(100, [verdict](const std::string& id) {
    std::printf("request %s %s\n", id.c_str(), verdict);
    std::fflush(stdout);
  });
  if (answer.kind == KivoAnswer::kApprove && !answer.walletId.empty())
    std::printf("serving connect requests in %s, approving wallet %s\n", folder.c_str(), answer.walletId.c_str());
  else
    std::printf("serving connect requests in %s\n", folder.c_str());
  std::fflush(stdout);
  int signal = 0;
  // Blocks this thread until one of the two signals arrives. Both lead to the same orderly stop,
  // so the number received is not looked at.
  sigwait(&stops, &signal);
  app.Stop();
  return 0;
}

// The wallet's first receive address (m/44'/236'/1'/0/0), the one the game shows for a new wallet.
std::string ReceiveAddress(const std::string& mnemonic) {
  // The derivation is given a path but no words: they go in through the global g_mnemonic, so the
  // lock is held from setting it to wiping it.
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  // Keys cached from earlier words must not answer for these. The second call below likewise
  // leaves none of this wallet's keys behind.
  ForgetCachedKeys();
  g_mnemonic = mnemonic;
  std::string priv, pub, address;
  const bool ok = DeriveKeyAtPath(WalletKeyPath(1, 0), priv, pub, address);
  os::WipeString(priv);
  os::WipeString(g_mnemonic);
  ForgetCachedKeys();
  // An empty string means the derivation failed; create relies on that to reject the words.
  return ok ? address : "";
}

// A missing or non-string member reads as an empty string instead of throwing, so an odd entry
// does not end the listing.
std::string Field(const nlohmann::json& entry, const char* key) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string folder;
  // The option counts only in first place and with a folder after it. "--data F list" shrinks to
  // "list", so the commands below see the same positions either way; a lone "--data" matches no
  // command and gets the usage text.
  if (args.size() >= 2 && args[0] == "--data") {
    folder = args[1];
    args.erase(args.begin(), args.begin() + 2);
  } else {
    folder = DataFolder();
  }
  if (args.empty()) return Usage();
  const std::string& command = args[0];

  if (command == "create" && args.size() >= 3) {
    std::string mnemonic;
    // Rejoins the words with single spaces: the arguments create, Alice, w1, w2 give "w1 w2".
    for (size_t i = 2; i < args.size(); ++i) mnemonic += (i > 2 ? " " : "") + args[i];
    // Derived before anything is stored, so words that yield no address leave no wallet behind.
    const std::string address = ReceiveAddress(mnemonic);
    if (address.empty()) {
      os::WipeString(mnemonic);
      std::fprintf(stderr, "the words do not make a wallet\n");
      return 1;
    }
    std::string id = KivoCreateWallet(folder, mnemonic, args[1]);
    os::WipeString(mnemonic);
    if (id.empty()) {
      std::fprintf(stderr, "could not create the wallet in %s\n", folder.c_str());
      return 1;
    }
    std::printf("wallet %s (%s) in %s\nreceive address %s\n", id.c_str(), args[1].c_str(), folder.c_str(),
                address.c_str());
    return 0;
  }
  if (command == "publish" && args.size() == 3) {
    const std::string id = KivoFindWallet(folder, args[1]);
    if (id.empty()) {
      std::fprintf(stderr, "no wallet %s in %s\n", args[1].c_str(), folder.c_str());
      return 1;
    }
    if (!KivoPublishName(folder, id, args[2])) {
      std::fprintf(stderr, "could not write the wallet file of %s\n", id.c_str());
      return 1;
    }
    std::printf("wallet %s publishes %s@%s\n", id.c_str(), args[2].c_str(), SERVICE_DOMAIN);
    return 0;
  }
  if (command == "list" && args.size() == 1) {
    nlohmann::json list = KivoReadWalletList(folder);
    // A list object without "wallets" gains a null member here, which loops zero times and prints
    // nothing.
    for (const auto& entry : list["wallets"]) {
      if (!entry.is_object()) continue;
      std::printf("%s\t%s\n", Field(entry, "id").c_str(), Field(entry, "name").c_str());
    }
    return 0;
  }
  if (command == "rename" && args.size() == 3) {
    bool ok = KivoEditWalletList(folder, [&](nlohmann::json& list) {
      // The entries are taken by reference, so that the new name lands in the list handed to the
      // callback and not in a copy.
      for (auto& entry : list["wallets"]) {
        // Matches by id alone, whereas publish looks its wallet up first. The object test comes
        // first because indexing a string or number by key would throw.
        if (entry.is_object() && Field(entry, "id") == args[1]) entry["name"] = args[2];
      }
    });
    return ok ? 0 : 1;
  }
  if (command == "hold" && args.size() == 2) {
    KivoStoreHold hold;
    if (!KivoLockStore(hold, folder)) return 1;
    std::printf("holding the store lock of %s\n", folder.c_str());
    // Sent before the sleep, so a script waiting for this line knows the lock is already held.
    std::fflush(stdout);
    os::SleepMs(static_cast<uint32_t>(std::strtoul(args[1].c_str(), nullptr, 10) * 1000u));
    KivoUnlockStore(hold);
    return 0;
  }
  if (command == "serve" && args.size() >= 2) {
    KivoAnswer answer;
    if (args[1] == "approve" && args.size() <= 3) {
      answer.kind = KivoAnswer::kApprove;
      if (args.size() == 3) {
        // Looked up once, before serving, so an unknown wallet fails at the start and not at the
        // first request. Without the argument walletId is not set here.
        answer.walletId = KivoFindWallet(folder, args[2]);
        if (answer.walletId.empty()) {
          std::fprintf(stderr, "no wallet %s in %s\n", args[2].c_str(), folder.c_str());
          return 1;
        }
      }
    } else if (args[1] == "deny" && args.size() == 2) {
      answer.kind = KivoAnswer::kDeny;
    } else if (args[1] == "silent" && args.size() == 2) {
      answer.kind = KivoAnswer::kSilent;
    } else {
      // Surplus arguments end here too, such as a wallet after deny.
      return Usage();
    }
    return Serve(folder, answer);
  }
  return Usage();
}
