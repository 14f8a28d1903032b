#include "platform/single_instance_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/product.h"
#include "private_bus.h"

namespace orvik::platform {
namespace {

using testing::RunTool;
using testing::ToolResult;

constexpr int kWoke = 10;  // exit codes of single_instance_helper
constexpr int kNotWoken = 11;

// One start of the helper program that stays running (a first instance).
class Instance {
 public:
  void Start() {
    process_.start(QStringLiteral(SINGLE_INSTANCE_HELPER), {QString::fromLatin1(kProductTitle)});
  }
  bool WaitForOutput(const QByteArray& line, int times = 1) {
    return QTest::qWaitFor([&] { return Count(line) >= times || Ended(); }, 10000) &&
           Count(line) >= times;
  }
  int Count(const QByteArray& line) {
    output_ += process_.readAllStandardOutput();
    return static_cast<int>(output_.count(line + '\n'));
  }
  bool Ended() const { return process_.state() == QProcess::NotRunning; }
  bool WaitForEnd() {
    return QTest::qWaitFor([&] { return Ended(); }, 10000);
  }
  QProcess& process() { return process_; }

 private:
  QProcess process_;
  QByteArray output_;
};

// Sets an environment variable for the life of the object (the helper
// processes inherit it), then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value)
      : name_(name), saved_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (had_) {
      qputenv(name_, saved_);
    } else {
      qunsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  QByteArray saved_;
  bool had_;
};

// Every test gets its own runtime and data folders, inherited by the helper
// processes.
class SingleInstanceGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime_.isValid());
    ASSERT_TRUE(dataHome_.isValid());
    runtimeEnv_.emplace("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
    dataEnv_.emplace("XDG_DATA_HOME", dataHome_.path().toUtf8());
  }
  void TearDown() override {
    runtimeEnv_.reset();
    dataEnv_.reset();
  }
  static int SecondStart(int wakeTimeoutMs = 3000) {
    return SecondStartResult(wakeTimeoutMs).exitCode;
  }
  static void Quit(Instance& first) {
    first.process().closeWriteChannel();
    ASSERT_TRUE(first.WaitForEnd());
    EXPECT_EQ(first.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.process().exitCode(), 0);
  }

  static ToolResult SecondStartResult(int wakeTimeoutMs) {
    return RunTool(QStringLiteral(SINGLE_INSTANCE_HELPER),
                   {QString::fromLatin1(kProductTitle), QString::number(wakeTimeoutMs)});
  }

  QTemporaryDir runtime_;
  QTemporaryDir dataHome_;
  std::optional<ScopedEnv> runtimeEnv_;
  std::optional<ScopedEnv> dataEnv_;
};

TEST_F(SingleInstanceGuardTest, EachSecondStartWakesTheFirstOnceAndEnds) {
  Instance first;
  first.Start();
  ASSERT_TRUE(first.WaitForOutput("first"));

  EXPECT_EQ(SecondStart(), kWoke);
  ASSERT_TRUE(first.WaitForOutput("woken"));
  QTest::qWait(300);  // a doubled wake-up would show up here
  EXPECT_EQ(first.Count("woken"), 1);

  EXPECT_EQ(SecondStart(), kWoke);
  ASSERT_TRUE(first.WaitForOutput("woken", 2));
  EXPECT_EQ(first.Count("first"), 1);

  // A clean exit frees the name for the next start.
  Quit(first);
  Instance next;
  next.Start();
  EXPECT_TRUE(next.WaitForOutput("first"));
  Quit(next);
}

TEST_F(SingleInstanceGuardTest, CrashedFirstInstanceDoesNotBlockTheNextStart) {
  Instance crashed;
  crashed.Start();
  ASSERT_TRUE(crashed.WaitForOutput("first"));
  crashed.process().kill();  // no chance to clean up
  ASSERT_TRUE(crashed.WaitForEnd());
  const QString socket = QString::fromStdString(SingleInstanceServerPath(kProductTitle));
  ASSERT_TRUE(QFileInfo::exists(socket)) << "the crash should leave its socket behind";

  Instance next;
  next.Start();
  ASSERT_TRUE(next.WaitForOutput("first"));
  EXPECT_EQ(SecondStart(), kWoke);
  EXPECT_TRUE(next.WaitForOutput("woken"));
  Quit(next);
}

TEST_F(SingleInstanceGuardTest, SimultaneousStartsLeaveExactlyOneFirst) {
  std::array<Instance, 4> starts;
  for (auto& s : starts) s.Start();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        int ended = 0;
        for (auto& s : starts) ended += s.Ended() ? 1 : 0;
        return ended == static_cast<int>(starts.size()) - 1;
      },
      15000));
  Instance* first = nullptr;
  for (auto& s : starts) {
    if (s.Ended()) {
      EXPECT_EQ(s.process().exitCode(), kWoke);
      EXPECT_EQ(s.Count("first"), 0);
    } else {
      first = &s;
    }
  }
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->WaitForOutput("first"));
  EXPECT_TRUE(first->WaitForOutput("woken", static_cast<int>(starts.size()) - 1));
  Quit(*first);
}

TEST_F(SingleInstanceGuardTest, HungFirstInstanceLetsTheSecondGiveUp) {
  Instance first;
  first.Start();
  ASSERT_TRUE(first.WaitForOutput("first"));
  const auto pid = static_cast<pid_t>(first.process().processId());
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);

  EXPECT_EQ(SecondStart(500), kNotWoken);

  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  Quit(first);
}

TEST_F(SingleInstanceGuardTest, AStartWithAnotherRuntimeFolderButTheSameDataFolderIsASecond) {
  Instance first;
  first.Start();
  ASSERT_TRUE(first.WaitForOutput("first"));

  QTemporaryDir otherRuntime;
  ASSERT_TRUE(otherRuntime.isValid());
  ScopedEnv elsewhere("XDG_RUNTIME_DIR", otherRuntime.path().toUtf8());

  // It finds the first instance through the data folder and wakes it.
  EXPECT_EQ(SecondStart(), kWoke);
  EXPECT_TRUE(first.WaitForOutput("woken"));

  // When the first cannot answer, the second still ends, and says why.
  const auto pid = static_cast<pid_t>(first.process().processId());
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  const ToolResult unanswered = SecondStartResult(500);
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  EXPECT_EQ(unanswered.exitCode, kNotWoken);
  EXPECT_TRUE(unanswered.output.contains(QStringLiteral("already running")))
      << unanswered.output.toStdString();
  EXPECT_TRUE(unanswered.output.contains(dataHome_.path())) << unanswered.output.toStdString();

  Quit(first);
}

TEST_F(SingleInstanceGuardTest, ServerPathIsPerUserHashedAndUsableAsSocketName) {
  const std::string uid = std::to_string(::getuid());
  const std::string names[] = {kProductTitle, "../../etc/passwd", std::string(400, 'x'), "",
                               "ORVIK TZ4100 Torunament Brenn RGB "};
  std::set<std::string> paths;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = SingleInstanceServerPath(name);
    const std::string file = path.substr(path.rfind('/') + 1);
    EXPECT_NE(file.find("-" + uid + "-"), std::string::npos) << file;
    EXPECT_EQ(file.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz-"), std::string::npos)
        << file;
    EXPECT_LT(path.size(), 108u) << "must fit a Unix socket address";
    EXPECT_EQ(SingleInstanceServerPath(name), path);
    paths.insert(path);
  }
  EXPECT_EQ(paths.size(), std::size(names));
}

}  // namespace
}  // namespace orvik::platform
