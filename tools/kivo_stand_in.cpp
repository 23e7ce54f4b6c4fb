// The wallet-app stand-in as a program: creates wallets, lists them, renames one, or holds the store
// lock, in the game's data folder (or the one given with --data).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "tests/stand_ins/kivo_stand_in.h"
#include "wallet/wallet_store.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: kivo_stand_in [--data FOLDER] create NAME WORD...\n"
               "       kivo_stand_in [--data FOLDER] list\n"
               "       kivo_stand_in [--data FOLDER] rename ID NAME\n"
               "       kivo_stand_in [--data FOLDER] hold SECONDS\n");
  return 2;
}

std::string Field(const nlohmann::json& entry, const char* key) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string folder;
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
    for (size_t i = 2; i < args.size(); ++i) mnemonic += (i > 2 ? " " : "") + args[i];
    std::string id = KivoCreateWallet(folder, mnemonic, args[1]);
    if (id.empty()) {
      std::fprintf(stderr, "could not create the wallet in %s\n", folder.c_str());
      return 1;
    }
    std::printf("%s\n", id.c_str());
    return 0;
  }
  if (command == "list" && args.size() == 1) {
    nlohmann::json list = KivoReadWalletList(folder);
    for (const auto& entry : list["wallets"]) {
      if (!entry.is_object()) continue;
      std::printf("%s\t%s\n", Field(entry, "id").c_str(), Field(entry, "name").c_str());
    }
    return 0;
  }
  if (command == "rename" && args.size() == 3) {
    bool ok = KivoEditWalletList(folder, [&](nlohmann::json& list) {
      for (auto& entry : list["wallets"]) {
        if (entry.is_object() && Field(entry, "id") == args[1]) entry["name"] = args[2];
      }
    });
    return ok ? 0 : 1;
  }
  if (command == "hold" && args.size() == 2) {
    KivoStoreHold hold;
    if (!KivoLockStore(hold, folder)) return 1;
    std::printf("holding the store lock of %s\n", folder.c_str());
    std::fflush(stdout);
    os::SleepMs(static_cast<uint32_t>(std::strtoul(args[1].c_str(), nullptr, 10) * 1000u));
    KivoUnlockStore(hold);
    return 0;
  }
  return Usage();
}
