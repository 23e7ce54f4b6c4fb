// The wallet store: the data folder, the wallet list under the store lock (also against the wallet
// app in another process), bind files, registration and the legacy migration.
#include "wallet/store/wallet_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/os/os.h"
#include "tests/stand_ins/kivo_stand_in.h"
#include "tests/support/temp_files.h"
#include "wallet/store/hd_wallet.h"

using nlohmann::json;

namespace {

using test_files::DirEntries;
using test_files::FileText;
using test_files::MakeTempDir;
using test_files::ScopedEnv;

const char kInstance[] = "/games/V-Brikfall";
// The file name kInstance maps to: letters go to lower case, and the slashes and the dash become
// underscores.
const char kBindName[] = "_games_v_brikfall";

unsigned ModeOf(const std::string& path) {
  struct stat st;
  // The mask leaves at most 0777, so 0xFFFF cannot equal a real mode, and a path that does not
  // exist fails any comparison with one.
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0xFFFFu;
}

void Put(const std::string& path, const std::string& text, unsigned mode = 0600) {
  // A failed ASSERT leaves this helper, not the test that called it.
  ASSERT_TRUE(os::WriteFileAtomic(path, text, mode)) << path;
}

// With exceptions off, text that does not parse gives a discarded value, so the comparison fails
// instead of a throw ending the test.
json GetJson(const std::string& path) { return json::parse(FileText(path), nullptr, false); }

// Each test: a fresh LOCALAPPDATA and an unregistered process.
struct WalletStoreTest : ::testing::Test {
  ScopedEnv savedLocal{"LOCALAPPDATA"};
  std::string base;
  std::string data;

  // Tests with case tables call this again for each case, which gives the case its own empty
  // folder and clears the registration, binding and alias of the one before.
  void SetUp() override {
    base = MakeTempDir("wallet_store_test");
    ASSERT_FALSE(base.empty());
    setenv("LOCALAPPDATA", base.c_str(), 1);
    // Only the path is set. The folder does not exist yet, so a test that writes files itself has
    // to create it first.
    data = base + "/Veldomark";
    g_appRegistered = false;
    g_appName.clear();
    g_appInstance.clear();
    g_boundWalletId.clear();
    g_paymailAlias.clear();
  }
  std::string ListPath() const { return data + "/wallets.json"; }
  std::string BindPath() const { return data + "/binds/" + kBindName + ".json"; }
  std::string LegacyPath() const { return data + "/veldomark_kivo.json"; }
  void PutList(const std::string& text) {
    os::MakeDirectories(data);
    Put(ListPath(), text);
  }
};

int ChildStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code. It is reported as 100, apart from the small codes
  // the children below use for their own failures.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(WalletStoreFolder, DataFolderFromEnvironment) {
  // The guards cover all three variables the cases change, so the values from before the test are
  // back when it ends.
  ScopedEnv local("LOCALAPPDATA"), xdg("XDG_DATA_HOME"), home("HOME");
  std::string tmp = MakeTempDir("wallet_store_test");
  std::string cwd = os::CurrentDirectory();
  struct Case {
    const char* name;
    const char* local;  // nullptr: unset
    const char* xdg;
    const char* home;
    std::string expected;
  };
  const std::string t = tmp;
  const Case cases[] = {
      {"LOCALAPPDATA first", "/L", "/X", "/H", t + "/L/Veldomark"},
      {"empty LOCALAPPDATA: XDG data", "", "/X", "/H", t + "/X/Veldomark"},
      {"home's local share", nullptr, nullptr, "/H", t + "/H/.local/share/Veldomark"},
      {"nothing known: working directory", nullptr, nullptr, nullptr, "./Veldomark"},
  };
  // The last case resolves against the working directory, so that is moved into the temporary
  // folder to keep "./Veldomark" out of the source tree.
  ASSERT_TRUE(os::SetCurrentDirectory(tmp));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Handles three states: nullptr unsets the variable, an empty string sets it to empty, and
    // anything else becomes a path below the temporary folder. An empty variable must fall through
    // to the next choice just as an unset one does.
    auto set = [&](const char* var, const char* v) {
      if (v == nullptr) {
        unsetenv(var);
      } else {
        setenv(var, v[0] ? (t + v).c_str() : "", 1);
      }
    };
    set("LOCALAPPDATA", c.local);
    set("XDG_DATA_HOME", c.xdg);
    set("HOME", c.home);
    EXPECT_EQ(DataFolder(), c.expected);
    // The mode can be checked straight away because DataFolder creates the folder as well as
    // naming it.
    EXPECT_EQ(ModeOf(c.expected), 0700u) << "the data folder holds mnemonics: private to the user";
  }
  // The working directory belongs to the whole process, so later tests would otherwise run in the
  // temporary folder.
  os::SetCurrentDirectory(cwd);
}

TEST(WalletStoreFolder, NewWalletIdIsMillisecondsAndUsable) {
  // Clock readings on both sides of the call bound the time inside the id without assuming how
  // long the call takes.
  int64_t before = os::UnixTimeMillis();
  std::string id = NewWalletId();
  int64_t after = os::UnixTimeMillis();
  // The checks below read the second character and parse the rest as a number, so a shorter id has
  // to stop the test here.
  ASSERT_GE(id.size(), 2u);
  EXPECT_EQ(id[0], 'w');
  EXPECT_NE(id[1], '0');
  int64_t ms = std::stoll(id.substr(1));
  EXPECT_GE(ms, before);
  EXPECT_LE(ms, after);
  EXPECT_TRUE(IsSafeWalletId(id));
}

TEST(WalletStoreFolder, WalletIdsUsableInPaths) {
  // 64 characters is the longest id accepted. The id with a zero byte is built with an explicit
  // length, since a plain literal would end at "a" and pass as a good id.
  const std::pair<std::string, bool> cases[] = {
      {"w1700000000000", true}, {"A-b_9", true}, {std::string(64, 'x'), true}, {std::string(65, 'x'), false},
      {"", false}, {"../x", false}, {"a/b", false}, {"..", false}, {"a b", false}, {"a\\b", false},
      {std::string("a\0b", 3), false}, {"\xc3\xa9", false}};
  for (const auto& c : cases) EXPECT_EQ(IsSafeWalletId(c.first), c.second) << c.first;
}

TEST_F(WalletStoreTest, BindNames) {
  // Replacement goes byte by byte: in "C:\" the colon and the backslash each give an underscore,
  // and an accented letter of two bytes gives two. The last input has 120 characters and only its
  // final 96 are kept, because the end of a path tells installations apart better than its start.
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Games\\V-Brikfall", "c__games_v_brikfall"},
      {".", "_"},
      {"", "default"},
      {"/opt/\xc3\xa9t\xc3\xa9 Game", "_opt___t___game"},
      {std::string(24, 'A') + std::string(96, 'b'), std::string(96, 'b')},  // the end of a long path stays
  };
  for (const auto& c : cases) EXPECT_EQ(SanitiseBindName(c.first), c.second) << c.first;

  g_appInstance = kInstance;
  EXPECT_EQ(BindFilePath(), BindPath());
  EXPECT_EQ(ModeOf(data + "/binds"), 0700u);  // created by the call
}

TEST_F(WalletStoreTest, LoadWalletListForms) {
  struct Case {
    const char* name;
    std::string file;  // "<none>": no file
    json expected;
    bool usable;  // may be written back
  };
  // What a list that is missing or cannot be used reads as: an object whose "wallets" is an empty
  // array, so callers can go through it without checking.
  const json empty = {{"wallets", json::array()}};
  const std::string deep = "{\"wallets\": [{\"id\": \"w1\", \"x\": " + test_files::NestedArrays(100000) + "}]}";
  // Missing and unreadable lists give the same document, and only the flag separates them: a
  // missing list may be created, a damaged one must not be replaced. An object with a bad
  // "wallets" value is still usable, as its other keys are carried over.
  const Case cases[] = {
      {"missing", "<none>", empty, true},
      {"empty file", "", empty, false},
      {"an array", "[]", empty, false},
      {"a string", "\"wallets\"", empty, false},
      {"cut short", "{\"wallets\": [{\"id\": \"w1\"", empty, false},
      {"nested 100,000 levels", deep, empty, false},
      {"wallets not an array", "{\"wallets\": 5, \"theme\": \"dark\"}", {{"wallets", json::array()}, {"theme", "dark"}},
       true},
      {"stray text after the object", "{\"wallets\": [{\"id\": \"w1\"}]}\r\ngarbage{",
       {{"wallets", json::array({{{"id", "w1"}}})}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder, so the list of the previous case is removed first.
    os::RemoveFile(ListPath());
    if (c.file != "<none>") PutList(c.file);
    StoreLock lock;
    // Starts as the opposite of the expected answer, so a load that does not set the flag fails
    // the check.
    bool usable = !c.usable;
    EXPECT_EQ(LoadWalletList(&usable), c.expected);
    EXPECT_EQ(usable, c.usable);
  }
}

// A wallet list the game cannot read is the wallet app's all the same: neither the rename nor the
// migration may save the empty list it reads as over it, nor move it.
TEST_F(WalletStoreTest, UnreadableListIsNeverWrittenBack) {
  const std::string two =
      "{\"active\": \"w1\", \"wallets\": [{\"id\": \"w1\", \"name\": \"One\"}, {\"id\": \"w2\", \"name\": \"Two\"}]}";
  struct Case {
    std::string name;
    std::string text;
  };
  // The truncated text still holds both wallets' ids, so saving the empty list it reads as would
  // lose them for good.
  const Case cases[] = {
      {"truncated", two.substr(0, two.size() - 9)},
      {"empty", ""},
      {"not an object", "[{\"id\": \"w1\"}]"},
      {"nested 100,000 levels", "{\"wallets\": [], \"x\": " + test_files::NestedArrays(100000) + "}"},
  };
  const std::string legacy = "{\"mnemonic\": \"abandon ability\"}";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    PutList(c.text);
    // An alias is needed, since without one the rename returns before it touches the list and the
    // check would prove nothing.
    g_paymailAlias = "alice";
    RenameWalletToPaymail("w1");
    EXPECT_EQ(FileText(ListPath()), c.text) << "every byte of the wallet app's list survives";

    Put(LegacyPath(), legacy);
    RegisterAppInstance(kInstance, "V-Brikfall");  // migrates when it can
    EXPECT_EQ(FileText(ListPath()), c.text);
    EXPECT_EQ(FileText(LegacyPath()), legacy) << "the legacy wallet stays where it is";
    // No wallet folder may appear either: a copy of the legacy wallet that no list names would
    // leave a second mnemonic on disk.
    EXPECT_TRUE(DirEntries(data + "/wallets").empty());
    EXPECT_EQ(g_boundWalletId, "");
    EXPECT_TRUE(ListWallets().empty());
    EXPECT_EQ(DirEntries(data).size(), 4u) << "only the list, the legacy file, the lock and the binds folder";
  }

  for (test_files::Unreadable kind : {test_files::Unreadable::kMode000, test_files::Unreadable::kSocketNode}) {
    if (!test_files::CanMakeUnreadable(kind)) continue;
    SCOPED_TRACE(test_files::UnreadableName(kind));
    SetUp();
    os::MakeDirectories(data);
    // A list that exists but cannot be opened must not be taken for a missing one. Replacing a
    // file by rename needs no permission on the file itself, so mode 000 alone would not keep the
    // list from being overwritten.
    ASSERT_TRUE(test_files::PutUnreadable(kind, ListPath(), two));
    g_paymailAlias = "alice";
    RenameWalletToPaymail("w1");
    Put(LegacyPath(), legacy);
    MigrateLegacyWallet();
    EXPECT_TRUE(test_files::StillUnreadable(kind, ListPath(), two));
    EXPECT_EQ(FileText(LegacyPath()), legacy);
  }
}

TEST_F(WalletStoreTest, SaveWalletListWritesWholeIndentedDocument) {
  // The 5 is turned into an empty array on load, which is what lets push_back work below, and the
  // unrelated "theme" key has to survive the save.
  PutList("{\"wallets\": 5, \"theme\": \"dark\"}");
  StoreLock lock;
  json doc = LoadWalletList();
  doc["wallets"].push_back({{"id", "w1"}, {"name", "One"}});
  ASSERT_TRUE(SaveWalletList(doc));
  // Keys come out sorted because the library's default object is an ordered map, so "theme"
  // precedes "wallets" although it was read after it. The text is indented by two spaces and ends
  // in a newline.
  EXPECT_EQ(FileText(ListPath()),
            "{\n  \"theme\": \"dark\",\n  \"wallets\": [\n    {\n      \"id\": \"w1\",\n      \"name\": \"One\"\n"
            "    }\n  ]\n}\n");
  // A finished save leaves no temporary file beside the list.
  for (const std::string& name : DirEntries(data)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// The OS lock is taken by the outermost guard and held until it ends, also across nested guards.
TEST_F(WalletStoreTest, NestedStoreLockHoldsByteLockUntilOutermostEnds) {
  // A separate handle on the same lock file, which asks for the byte without waiting and so shows
  // whether a guard still holds it.
  os::FileLock probe;
  {
    StoreLock outer;
    {
      StoreLock inner;
    }
    EXPECT_FALSE(os::LockFileRange(probe, data + "/wallets.lock", 0, 1, false)) << "inner guard dropped the lock";
  }
  // Once the outermost guard is gone the same request succeeds, which shows that the refusal above
  // came from that guard.
  EXPECT_TRUE(os::LockFileRange(probe, data + "/wallets.lock", 0, 1, false));
  os::UnlockFileRange(probe);
}

// Against the wallet app in another process: each side waits for the other's lock, and neither side's
// change of the list is lost (the list is re-read under the lock, unknown keys kept).
TEST_F(WalletStoreTest, StoreLockSerialisesWithWalletAppProcess) {
  // "theme" and "color" are keys the rename has no use for; they show that it edits the document
  // and does not rebuild it.
  PutList("{\"theme\": \"dark\", \"wallets\": [{\"id\": \"w1\", \"name\": \"One\", \"color\": \"red\"}]}");
  g_paymailAlias = "alice";

  // 1. The wallet app holds the lock and changes the list; the game's rename waits for it.
  int toParent[2];
  // The pipe tells the parent that the child really holds the lock. Without it the rename could
  // finish before the child had started.
  ASSERT_EQ(pipe(toParent), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit with a code for each failed step, so it does not run the test
  // framework's cleanup a second time or go on into the parent's checks.
  if (pid == 0) {
    KivoStoreHold hold;
    if (!KivoLockStore(hold, data)) _exit(1);
    char b = 'L';
    if (write(toParent[1], &b, 1) != 1) _exit(2);
    // Gives the parent time to reach its rename and wait at the lock while the list on disk is
    // still the old one.
    os::SleepMs(300);
    json list = KivoReadWalletList(data);
    list["wallets"].push_back({{"id", "w2"}, {"name", "Two"}});
    list["kivo_seen"] = 1;
    bool ok = os::WriteFileAtomic(data + "/wallets.json", list.dump(2) + "\n");
    KivoUnlockStore(hold);
    _exit(ok ? 0 : 3);
  }
  char b = 0;
  ASSERT_EQ(read(toParent[0], &b, 1), 1);
  // This must block until the child unlocks, then read the list afresh. Had it read earlier, its
  // save would drop w2 and "kivo_seen".
  RenameWalletToPaymail("w1");
  ASSERT_EQ(ChildStatus(pid), 0);
  json list = GetJson(ListPath());
  EXPECT_EQ(list["theme"], "dark");
  EXPECT_EQ(list["kivo_seen"], 1);
  ASSERT_EQ(list["wallets"].size(), 2u);
  EXPECT_EQ(list["wallets"][0], json({{"id", "w1"}, {"name", "alice"}, {"color", "red"}}));
  EXPECT_EQ(list["wallets"][1]["id"], "w2");

  // 2. The game holds the lock across its read and write; the wallet app's edit waits for it.
  int toChild[2];
  // This time the signal runs the other way, from the parent to the child.
  ASSERT_EQ(pipe(toChild), 0);
  pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char go = 0;
    // The child starts its edit only after the parent has the lock and has read the list.
    if (read(toChild[0], &go, 1) != 1) _exit(1);
    bool ok = KivoEditWalletList(data, [](json& l) { l["wallets"].push_back({{"id", "w3"}, {"name", "Three"}}); });
    _exit(ok ? 0 : 2);
  }
  {
    // The block ends the lock before the parent waits for the child. Holding it longer would hang
    // both, the child waiting for the lock and the parent for the child.
    StoreLock lock;
    json mine = LoadWalletList();
    char go = 'g';
    ASSERT_EQ(write(toChild[1], &go, 1), 1);
    os::SleepMs(300);  // the wallet app tries its edit meanwhile
    // Changes the copy read before the child was told to go. If the child's edit had got through
    // meanwhile, saving this copy would wipe out w3.
    mine["wallets"][1]["name"] = "Second";
    ASSERT_TRUE(SaveWalletList(mine));
  }
  ASSERT_EQ(ChildStatus(pid), 0);
  list = GetJson(ListPath());
  // Three entries, with both the new name of w2 and the added w3, mean that neither side overwrote
  // the other.
  ASSERT_EQ(list["wallets"].size(), 3u);
  EXPECT_EQ(list["wallets"][1]["name"], "Second");
  EXPECT_EQ(list["wallets"][2]["id"], "w3");
}

TEST_F(WalletStoreTest, RegistrationBinds) {
  struct Case {
    const char* name;
    const char* list;   // nullptr: none
    const char* bind;   // nullptr: no bind file
    const char* bound;  // the expected binding
    bool rewritten;     // the bind file then names the binding
  };
  const char* one = "{\"wallets\": [{\"id\": \"w1\", \"name\": \"A\"}]}";
  const char* two = "{\"wallets\": [{\"id\": \"w1\"}, {\"id\": \"w2\"}]}";
  // A usable id in the bind file wins, even one the list does not hold, since the file records an
  // earlier choice. Without one, a wallet is bound only when it is the sole entry and its id is
  // fit for a path; with two wallets nothing is guessed.
  const Case cases[] = {
      {"the only wallet", one, nullptr, "w1", true},
      {"two wallets: none", two, nullptr, "", false},
      {"no list: none", nullptr, nullptr, "", false},
      {"bind file kept although not listed", one, "{\"app\": \"x\", \"wallet_id\": \"w9\"}", "w9", true},
      {"bind file that does not parse", two, "{\"wallet_id\": \"w2\"", "", false},
      {"bind file that does not parse, only wallet", one, "{\"wallet_id\"", "w1", true},
      {"wallet_id not a string", two, "{\"wallet_id\": 5}", "", false},
      {"bind file not an object", two, "[\"w2\"]", "", false},
      {"bound id not usable as a path", nullptr, "{\"wallet_id\": \"../x\"}", "", false},
      {"only wallet's id not usable as a path", "{\"wallets\": [{\"id\": \"a/b\"}]}", nullptr, "", false},
      {"only entry not an object", "{\"wallets\": [\"w1\"]}", nullptr, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.list) PutList(c.list);
    if (c.bind) {
      os::MakeDirectories(data + "/binds");
      Put(BindPath(), c.bind);
    }
    RegisterAppInstance(kInstance, "V-Brikfall");
    EXPECT_TRUE(g_appRegistered);
    EXPECT_EQ(g_boundWalletId, c.bound);
    if (c.rewritten) {
      // The whole document is compared, so the "x" that one case had as its app name must have
      // been replaced by the current one.
      EXPECT_EQ(GetJson(BindPath()), json({{"app", "V-Brikfall"}, {"instance", kInstance}, {"wallet_id", c.bound}}));
      const std::string file = data + "/wallets/" + c.bound + "/wallet.json";
      // A binding alone gives no path: the same call returns the file only after wallet.json
      // exists.
      EXPECT_EQ(BoundWalletFilePath(), "") << "no wallet file there yet";
      os::MakeDirectories(data + "/wallets/" + c.bound);
      Put(file, "{}");
      EXPECT_EQ(BoundWalletFilePath(), file);
    } else {
      // FileText gives "<missing>" for an absent file, so one comparison covers both a bind file
      // left untouched and one that was not created.
      EXPECT_EQ(FileText(BindPath()), c.bind ? c.bind : "<missing>");  // left as it was
      EXPECT_EQ(BoundWalletFilePath(), "");
    }
  }
}

TEST_F(WalletStoreTest, BindFileTextAndOddInstanceBytes) {
  PutList("{\"wallets\": [{\"id\": \"w1\"}]}");
  RegisterAppInstance(kInstance, "V-Brikfall");
  EXPECT_EQ(FileText(BindPath()),
            "{\n  \"app\": \"V-Brikfall\",\n  \"instance\": \"/games/V-Brikfall\",\n  \"wallet_id\": \"w1\"\n}");

  // An instance that is not UTF-8 still registers, always under the same bind name.
  SetUp();
  PutList("{\"wallets\": [{\"id\": \"w1\"}]}");
  // The slash and the two bytes that are not UTF-8 give the three underscores at the end of the
  // name. The library's dump throws on such bytes by default, so writing the instance into the
  // bind file needs care.
  const std::string odd = "/games/\xff\xfe";
  RegisterAppInstance(odd, "");
  std::string path = data + "/binds/_games___.json";
  EXPECT_EQ(BindFilePath(), path);
  json bind = GetJson(path);
  // An empty app name is stored as "App".
  EXPECT_EQ(bind["app"], "App");
  EXPECT_EQ(bind["wallet_id"], "w1");
  // The id is found again through the same odd instance, so writing and reading agree on the file.
  EXPECT_EQ(ReadBoundWalletId(), "w1");
}

TEST_F(WalletStoreTest, ReadAndWriteBoundWalletId) {
  // Before registration: from memory only, and nothing is written.
  g_boundWalletId = "w5";
  EXPECT_EQ(ReadBoundWalletId(), "w5");
  WriteBoundWalletId("w6");
  // The write is ignored altogether before registration, so memory keeps w5 and does not run ahead
  // of the disk.
  EXPECT_EQ(g_boundWalletId, "w5");
  EXPECT_FALSE(os::FileExists(data + "/binds"));

  g_boundWalletId.clear();
  RegisterAppInstance(kInstance, "V-Brikfall");
  EXPECT_EQ(ReadBoundWalletId(), "");
  // An empty id creates no bind file.
  WriteBoundWalletId("");
  EXPECT_FALSE(os::FileExists(BindPath()));

  WriteBoundWalletId("w7");
  // After registration a write changes memory and the file together.
  EXPECT_EQ(g_boundWalletId, "w7");
  EXPECT_EQ(ReadBoundWalletId(), "w7");
  EXPECT_EQ(GetJson(BindPath())["instance"], kInstance);

  // Identifiers that would leave the wallets folder are never taken.
  for (const char* bad : {"../x", "a/b", ".."}) {
    WriteBoundWalletId(bad);
    // A refused id leaves both the memory and the file at w7.
    EXPECT_EQ(g_boundWalletId, "w7") << bad;
    EXPECT_EQ(ReadBoundWalletId(), "w7") << bad;
  }

  // Read afresh on every call; memory is not changed by a read.
  Put(BindPath(), "{\"wallet_id\": \"w8\"}");
  EXPECT_EQ(ReadBoundWalletId(), "w8");
  EXPECT_EQ(g_boundWalletId, "w7");
  Put(BindPath(), "{\"wallet_id\": \"../../etc\"}");
  // A bad or broken file reads as no binding. The read does not fall back on the w7 still in
  // memory.
  EXPECT_EQ(ReadBoundWalletId(), "");
  Put(BindPath(), "{\"wallet_id\":");
  EXPECT_EQ(ReadBoundWalletId(), "");

  g_boundWalletId = "../x";  // however it got there, it never becomes a path
  EXPECT_EQ(BoundWalletFilePath(), "");
}

TEST_F(WalletStoreTest, MigrationMovesLegacyWalletIntoStore) {
  const std::string legacy = "{\"mnemonic\": \"abandon ability\", \"paymail\": \"bob\"}";
  os::MakeDirectories(data);
  // Written readable by all on purpose, so that the 0600 expected below must come from the
  // migration and not from the file's earlier mode.
  Put(LegacyPath(), legacy, 0644);
  // Registration migrates before it binds. The moved wallet is then the only one in the list,
  // which is why it ends up bound to this instance.
  RegisterAppInstance(kInstance, "V-Brikfall");

  EXPECT_FALSE(os::FileExists(LegacyPath()));
  json list = GetJson(ListPath());
  ASSERT_EQ(list["wallets"].size(), 1u);
  std::string id = list["wallets"][0]["id"];
  EXPECT_TRUE(IsSafeWalletId(id));
  EXPECT_EQ(list["wallets"][0]["name"], "Wallet 1");
  EXPECT_EQ(list["active"], id);
  std::string walletFile = data + "/wallets/" + id + "/wallet.json";
  // The content is moved byte for byte, including keys that the migration itself has no need to
  // understand.
  EXPECT_EQ(FileText(walletFile), legacy);
  EXPECT_EQ(ModeOf(walletFile), 0600u) << "the mnemonic must not be readable by other users";
  EXPECT_EQ(ModeOf(data + "/wallets/" + id), 0700u);
  EXPECT_EQ(g_boundWalletId, id);  // the only wallet

  MigrateLegacyWallet();  // nothing left to move
  // The second run must not add another entry for a wallet that has already moved.
  EXPECT_EQ(GetJson(ListPath())["wallets"].size(), 1u);
}

TEST_F(WalletStoreTest, MigrationLeavesLegacyWalletWhenItCannotMove) {
  const std::string legacy = "{\"priv\": \"00\"}";
  struct Case {
    const char* name;
    const char* list;      // the list before
    bool walletsIsAFile;   // the wallets folder cannot be made: move and copy fail
    bool listIsAFolder;    // the list cannot be written
  };
  // Each case stops the migration at a different point: an entry already in the list, a wallet
  // folder that cannot be made, and a list that cannot be saved. In all three the legacy file must
  // stay, as it may be the only copy of the key.
  const Case cases[] = {
      {"the list is not empty", "{\"wallets\": [{\"id\": \"w1\"}]}", false, false},
      {"move and copy fail", "{\"wallets\": []}", true, false},
      {"the list cannot be saved", nullptr, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    os::MakeDirectories(data);
    Put(LegacyPath(), legacy);
    if (c.list) PutList(c.list);
    // A plain file in the place of the folder makes any folder below it impossible to create.
    if (c.walletsIsAFile) Put(data + "/wallets", "not a folder");
    // The list path becomes a folder with something in it, which a rename cannot replace.
    if (c.listIsAFolder) os::MakeDirectories(ListPath() + "/x");
    std::string listBefore = FileText(ListPath());

    MigrateLegacyWallet();

    EXPECT_EQ(FileText(LegacyPath()), legacy);
    EXPECT_EQ(FileText(ListPath()), listBefore);
    // With a plain file at that path there is no folder to look through.
    if (!c.walletsIsAFile) {
      for (const std::string& id : DirEntries(data + "/wallets")) {
        // An id folder left behind is tolerated; a wallet.json in it is not, because that would be
        // a second copy of the key.
        EXPECT_FALSE(os::FileExists(data + "/wallets/" + id + "/wallet.json")) << "a stray copy in " << id;
      }
    }
  }
}

TEST_F(WalletStoreTest, ListingAndDisplayNames) {
  // Entries that are not objects, or whose id is absent, not a string or unfit for a path, are
  // left out. A missing name or one that is not a string falls back to the id, as for w2 and w3.
  PutList(
      "{\"wallets\": [{\"id\": \"w1\", \"name\": \"One\"}, \"w0\", {\"id\": \"w2\"}, {\"name\": \"no id\"},"
      " {\"id\": 5, \"name\": \"number\"}, {\"id\": \"w3\", \"name\": 7}, {\"id\": \"../x\", \"name\": \"bad\"},"
      " {\"id\": \"w1\", \"name\": \"Again\"}]}");
  std::vector<WalletEntry> got = ListWallets();
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const WalletEntry& e : got) pairs.emplace_back(e.id, e.name);
  // The order of the file is kept and so is the repeated w1.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"w1", "One"}, {"w2", "w2"}, {"w3", "w3"}, {"w1", "Again"}};
  EXPECT_EQ(pairs, expected);
  // With w1 listed twice, the first entry gives the name.
  EXPECT_EQ(WalletDisplayName("w1"), "One");
  // Ids are compared with case, and an id that is not found is shown as it is.
  EXPECT_EQ(WalletDisplayName("W1"), "W1");
  EXPECT_EQ(WalletDisplayName("w9"), "w9");
}

TEST_F(WalletStoreTest, RenameToPaymail) {
  // Written compactly on purpose: a save indents the text, so unchanged bytes prove that nothing
  // was written.
  const std::string odd = "{\"wallets\":[{\"id\":\"w1\",\"name\":\"One\",\"x\":1},{\"id\":\"w1\"},{\"id\":\"w2\"}]}";
  PutList(odd);
  RenameWalletToPaymail("w1");  // no alias: no file access
  EXPECT_EQ(FileText(ListPath()), odd);

  g_paymailAlias = "alice";
  RenameWalletToPaymail("");
  EXPECT_EQ(FileText(ListPath()), odd);

  RenameWalletToPaymail("w9");  // no entry matches: still rewritten
  EXPECT_NE(FileText(ListPath()), odd);
  // The bytes differ but the document is the same, so the rewrite changed only the layout.
  EXPECT_EQ(GetJson(ListPath()), json::parse(odd));

  RenameWalletToPaymail("w1");
  json list = GetJson(ListPath());
  EXPECT_EQ(list["wallets"][0], json({{"id", "w1"}, {"name", "alice"}, {"x", 1}}));
  // Both entries with the id w1 are renamed, also the one that had no name, while w2 is not given
  // one.
  EXPECT_EQ(list["wallets"][1]["name"], "alice");
  EXPECT_FALSE(list["wallets"][2].contains("name"));
}

// The stand-in writes the wallet app's files; the store reads them.
TEST_F(WalletStoreTest, WalletAppStandInCreatesWallets) {
  const std::string words = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                            "abandon about";
  std::string first = KivoCreateWallet(data, words, "Main");
  std::string second = KivoCreateWallet(data, words, "Spare");
  ASSERT_TRUE(IsSafeWalletId(first));
  ASSERT_TRUE(IsSafeWalletId(second));
  // Two wallets made right after each other from the same words must still get different ids, or
  // they would share one folder.
  EXPECT_NE(first, second);
  std::string file = data + "/wallets/" + first + "/wallet.json";
  EXPECT_EQ(ModeOf(file), 0600u);
  json wallet = GetJson(file);
  EXPECT_EQ(wallet["mnemonic"], words);
  EXPECT_EQ(wallet["version"], 2);
  EXPECT_EQ(wallet["recv"].size(), 6u);
  // Creating the second wallet leaves the first one active.
  EXPECT_EQ(GetJson(ListPath())["active"], first);

  std::vector<WalletEntry> listed = ListWallets();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, first);
  EXPECT_EQ(listed[1].name, "Spare");
  EXPECT_EQ(WalletDisplayName(second), "Spare");
}

}  // namespace
