// The README's local play followed as written: the commands of its two local-play sections run by the shell
// in a fresh folder, with the data folder of the test (the built wallet stand-in and stand-in server, on the
// build's fixed ports), and the test build's game, started as the program starts it, walks connect, entry,
// run, record, board and report against them. Nothing in this process stands in for a service: the game's
// requests go where the build's settings send them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "app/board/board_building.h"
#include "app/board/board_window.h"
#include "app/cabinet/main_window.h"
#include "app/common/app_state.h"
#include "app/game/game.h"
#include "cabinet_fixture.h"
#include "kivo_process.h"
#include "platform/os/os.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test.h"
#include "report_steps.h"
#include "scripted_run.h"
#include "tests/stand_ins/https_stand_in.h"
#include "tests/stand_ins/kivo_stand_in.h"
#include "tests/support/fixture_wallet_keys.h"
#include "tests/support/temp_files.h"
#include "wallet/store/kivo_files.h"
#include "wallet/vd_kivo_wallet.h"
#include "wallet/wallet_settings.h"

extern char** environ;

namespace {

using Lines = std::vector<std::string>;

// The lines of the code blocks of the README section titled title ("## " + title up to the next "## ").
Lines CodeOfSection(const std::string& readme, const std::string& title) {
  Lines code;
  std::istringstream in(readme);
  std::string line;
  bool inSection = false, inCode = false;
  while (std::getline(in, line)) {
    if (!inCode && line.compare(0, 3, "## ") == 0) inSection = line == "## " + title;
    if (!inSection) continue;
    if (line.compare(0, 3, "```") == 0) {
      inCode = !inCode;
    } else if (inCode) {
      code.push_back(line);
    }
  }
  return code;
}

// One command per line, a here-document joined to the line that opens it.
Lines Commands(const Lines& code) {
  Lines commands;
  for (size_t i = 0; i < code.size(); ++i) {
    std::string command = code[i];
    const size_t opens = code[i].find("<<'");
    const size_t closes = opens == std::string::npos ? opens : code[i].find('\'', opens + 3);
    if (closes != std::string::npos) {
      const std::string end = code[i].substr(opens + 3, closes - opens - 3);
      while (++i < code.size()) {
        command += "\n" + code[i];
        if (code[i] == end) break;
      }
    }
    commands.push_back(command);
  }
  return commands;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// A command of the README run by /bin/sh in folder, in a process group of its own, with the test's
// environment; what it prints (both streams) kept in a file.
class Shell {
 public:
  Shell(const std::string& folder, const std::string& command, const std::string& outputFile) : out_(outputFile) {
    const std::string script = "cd '" + folder + "' || exit 97\n" + command + "\n";
    std::vector<std::string> args = {"/bin/sh", "-c", script};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawn(&pid_, "/bin/sh", &actions, &attributes, argv.data(), environ) != 0) pid_ = 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Shell() { Stop(); }
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Waits until the command ends (true, with its exit code) or, still running, prints "serving" (false:
  // a server the README leaves running). A minute at most.
  bool Settle(int& exitCode) {
    exitCode = -1;
    for (int i = 0; i < 6000 && pid_ > 0; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
      }
      if (Output().find("serving") != std::string::npos) return false;
      os::SleepMs(10);
    }
    return pid_ <= 0;
  }
  bool Running() const { return pid_ > 0; }
  void Stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  std::string Output() const { return test_files::FileText(out_); }

 private:
  std::string out_;
  pid_t pid_ = 0;
};

// The first of the build's fixed loopback ports (the service's and those of the endpoint URLs) that another
// program holds; 0 when all are free.
int TakenFixedPort() {
  std::vector<int> ports = {std::atoi(SERVICE_HOST_PORT)};
  for (const std::string url : {WOC_API_BASE, ARC_TX_URL, ORDINALS_API_BASE, RELEASE_PAGE_URL}) {
    const size_t host = url.find("://") + 3, path = url.find('/', host), colon = url.rfind(':', path);
    ports.push_back(colon > host && colon < path ? std::atoi(url.c_str() + colon + 1) : 443);
  }
  for (int port : ports) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const bool taken = ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == EADDRINUSE;
    ::close(probe);
    if (taken) return port;
  }
  return 0;
}

class ReadmePlayTest : public CabinetTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(registry_.dir.empty());
    // The build's fixed ports are the machine's: one test process (or pinned-host test) at a time.
    std::string why;
    portLock_ = stand_in::LockServicePort(&why);
    ASSERT_GE(portLock_, 0) << why;
    // No stand-in of this process redirects the game's requests.
    stand_in::Stop();
    CabinetTest::SetUp();
    play_ = dataHome_ + "/play";
    ASSERT_TRUE(os::MakeDirectories(play_));
    std::error_code error;
    std::filesystem::create_directory_symlink(BRIKFALL_BINARY_DIR, play_ + "/build-test", error);
    ASSERT_FALSE(error) << error.message();
  }
  void TearDown() override {
    for (int i = 0; i < 5000 && g_boardLoading; ++i) {
      ui::test::PumpUntilIdle();
      os::SleepMs(1);
    }
    servers_.clear();   // before the data folder goes
    CabinetTest::TearDown();
    {
      std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
      ForgetWallet();
      g_boundWalletId.clear();
    }
    if (portLock_ >= 0) ::close(portLock_);
  }

  // Runs command as the README gives it; a server is left running. False (the output in the failure) when
  // a command that ends fails.
  ::testing::AssertionResult Run(const std::string& command) {
    const std::string output = dataHome_ + "/out-" + std::to_string(outputs_++) + ".txt";
    auto shell = std::make_unique<Shell>(play_, command, output);
    int exitCode = -1;
    const bool ended = shell->Settle(exitCode);
    last_ = shell->Output();
    if (!ended) {
      servers_.push_back(std::move(shell));
      serverCommands_.push_back(command);
      return ::testing::AssertionSuccess();
    }
    if (exitCode != 0)
      return ::testing::AssertionFailure() << command << "\nexit code " << exitCode << ":\n" << last_;
    return ::testing::AssertionSuccess();
  }
  // What the index-th server started printed.
  std::string ServerOutput(size_t index) const { return index < servers_.size() ? servers_[index]->Output() : ""; }

  // Pumps until the stand-in server (the second server started) has printed text.
  bool ServerPrinted(const std::string& text) {
    return PumpUntil([&] { return ServerOutput(1).find(text) != std::string::npos; });
  }

  PrivateInstanceRegistry registry_;   // made before the cabinet starts
  int portLock_ = -1;
  std::string play_;
  std::string last_;
  int outputs_ = 0;
  std::vector<std::unique_ptr<Shell>> servers_;
  Lines serverCommands_;
};

TEST_F(ReadmePlayTest, TheLocalPlaySectionsWalkTheWholeRoad) {
  if (const int port = TakenFixedPort()) GTEST_SKIP() << "port " << port << " is taken by another program";
  const std::string readme = test_files::FileText(std::string(BRIKFALL_SOURCE_DIR) + "/README.md");
  Lines commands = Commands(CodeOfSection(readme, "A wallet for local play"));
  for (const std::string& c : Commands(CodeOfSection(readme, "A chain for local play"))) commands.push_back(c);
  ASSERT_FALSE(commands.empty()) << "the README has no local-play commands";

  // The game is this process's cabinet; the build commands name every program that the others run.
  const std::string game = "build-test/bin/" + std::filesystem::path(BRIKFALL_PROGRAM_PATH).filename().string();
  ASSERT_EQ(commands.back(), game) << "the last command starts the game";
  commands.pop_back();
  std::string targets;
  for (const std::string& c : commands) {
    if (c.compare(0, 6, "cmake ") == 0 && c.find(" --target ") != std::string::npos)
      targets += c.substr(c.find(" --target ") + 9) + " ";
  }
  for (const std::string& c : commands) {
    const std::string program = c.compare(0, 15, "build-test/bin/") == 0 ? c.substr(15, c.find(' ') - 15) : "";
    if (!program.empty()) {
      EXPECT_NE(targets.find(" " + program + " "), std::string::npos) << program << " is not built first";
    }
  }
  EXPECT_NE(targets.find(" vbrikfall "), std::string::npos) << "the game is not built first";

  // A request of an earlier attempt, never answered: a stand-in started now must leave it.
  const std::string data = DataFolder();
  ASSERT_TRUE(os::MakeDirectories(ConnectFolderPath(data), 0700));
  const std::string leftover = ConnectFolderPath(data) + "/earlier";
  const auto earlier = ConnectRequestDocument("V-Brikfall", "earlier", "1", os::UnixTimeSeconds() - 60);
  ASSERT_TRUE(os::WriteFileAtomic(leftover + KIVO_REQUEST_SUFFIX, earlier.dump(), 0600));

  std::string receiveAddress;
  for (std::string command : commands) {
    if (command.compare(0, 6, "cmake ") == 0) continue;   // the test's build made these programs
    ReplaceAll(command, "WORD...", fixture::kMnemonic);
    ReplaceAll(command, "YOUR RECEIVE ADDRESS", receiveAddress);
    ASSERT_TRUE(Run(command));
    const size_t said = last_.find("receive address ");
    if (said != std::string::npos) {
      const size_t from = said + 16;
      receiveAddress = last_.substr(from, last_.find_first_of(" \n", from) - from);
    }
  }
  EXPECT_EQ(receiveAddress, fixture::kReceive[0].address) << "the address the wallet shows first";
  ASSERT_EQ(servers_.size(), 2u) << "the wallet stand-in and the stand-in server are left running";

  // Connect: approved by the wallet stand-in, the leftover left alone; the wallet's published name shows.
  ClickControl(IDC_CONNECT);
  ASSERT_TRUE(PumpUntil([] { return !g_busy; }));
  EXPECT_EQ(Status(), L"Connected. Play when you are funded.");
  ASSERT_TRUE(IsWalletConnected()) << ServerOutput(0);
  EXPECT_NE(ServerOutput(0).find(" approved\n"), std::string::npos) << ServerOutput(0);
  EXPECT_FALSE(os::FileExists(leftover + KIVO_REPLY_SUFFIX)) << "the earlier request was answered";
  EXPECT_EQ(ui::GetText(Control(IDC_WALLET_LINE)), L"Wallet: alice@" SERVICE_DOMAIN);
  EXPECT_TRUE(PumpUntil([&] {
    return ui::GetText(Control(IDC_BALANCE_LINE)) == L"Kivo balance:  0.00020000 BSV" && !g_balanceThreadRunning.load();
  })) << ServerOutput(1);
  // The balance refresh claimed the name at the service.
  ASSERT_TRUE(ServerPrinted("claim of alice@" SERVICE_DOMAIN " by " + std::string(fixture::kIdentity.pub) + ": taken"))
      << ServerOutput(1);

  // The entry: paid and taken by the chain.
  ui::test::AnswerMessageBoxes({ui::IDOK});
  ClickControl(IDC_PLAY);
  ASSERT_TRUE(PumpUntil([] { return !g_busy; }));
  ASSERT_EQ(g_appState, APP_PLAYING) << ui::test::ShownMessageBoxes().size() << " boxes; status "
                                     << std::string(Status().begin(), Status().end());
  EXPECT_TRUE(ServerPrinted(" broadcast " + g_entryTxid + ": taken")) << ServerOutput(1);

  // The run, then its record: signed, taken, and read back as this week's row of the board.
  PlayScriptedRun();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(g_appState, APP_GAME_OVER);
  ClickControl(IDC_RECORD_SCORE);
  ASSERT_TRUE(PumpUntil([] { return !g_busy && !g_boardLoading; }));
  ASSERT_EQ(g_appState, APP_SCORE_RECORDED) << std::string(Status().begin(), Status().end()) << "\n"
                                            << ServerOutput(1);
  EXPECT_TRUE(ServerPrinted(" broadcast " + g_scoreTxid + ": taken")) << ServerOutput(1);
  ASSERT_EQ(g_weeklyBoard.size(), 1u) << g_boardMessage;
  EXPECT_EQ(g_weeklyBoard[0].handle, "alice");
  EXPECT_EQ(g_weeklyBoard[0].score, g_finalScore);
  EXPECT_EQ(g_weeklyBoard[0].txid, g_scoreTxid);
  EXPECT_TRUE(g_boardWindow && ui::IsWindowAlive(g_boardWindow));

  // The report: sent and taken.
  ASSERT_TRUE(report_steps::OpenTypeAndSend(main_, "The ball went through the paddle."));
  ASSERT_TRUE(PumpUntil([] { return !g_busy; }));
  const std::wstring sent = Status();
  ASSERT_EQ(sent.compare(0, 13, L"Report sent. "), 0) << std::string(sent.begin(), sent.end());
  EXPECT_TRUE(ServerPrinted(" broadcast " + std::string(sent.begin() + 13, sent.end()) + ": taken"))
      << ServerOutput(1);

  // The game renamed the wallet after its paymail name; the README's wallet stand-in, started again, still
  // finds it and approves it by its id.
  const auto list = KivoReadWalletList(data)["wallets"];
  ASSERT_EQ(list.size(), 1u) << list;
  EXPECT_EQ(list[0].value("name", ""), "alice");
  servers_[0]->Stop();
  ASSERT_TRUE(Run(serverCommands_[0]));
  ASSERT_EQ(servers_.size(), 3u) << last_;
  ClickControl(IDC_UNBIND);
  ASSERT_FALSE(IsWalletConnected());
  ClickControl(IDC_CONNECT);
  ASSERT_TRUE(PumpUntil([] { return !g_busy; }));
  EXPECT_EQ(Status(), L"Connected. Play when you are funded.");
  EXPECT_TRUE(IsWalletConnected());
  EXPECT_NE(servers_[2]->Output().find(" approved\n"), std::string::npos) << servers_[2]->Output();
}

}  // namespace
