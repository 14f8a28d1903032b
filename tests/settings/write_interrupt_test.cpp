// A write interrupted at any point - an error such as a full disk, or the
// process dying - must leave either the old file or the new one, never a mix
// and never nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "platform/data_folder.h"
#include "settings/json_file.h"
#include "settings_test_support.h"

namespace orvik::settings {
namespace {

using platform::WriteStage;
using testing::FileNames;
using testing::HookGuard;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// A document large enough to go out in several chunks.
Json::Value BigDocument() {
  Json::Value v;
  for (int i = 0; i < 400; ++i) v["Device"][0]["KeyList"][i]["Assignment"] = 0x200000 + i;
  return v;
}

// Every point at which the write can be interrupted: before creating the
// temporary file, before each chunk, before the flush, the close and the
// rename.
std::vector<std::pair<WriteStage, size_t>> InterruptionPoints(size_t size) {
  std::vector<std::pair<WriteStage, size_t>> points = {{WriteStage::CreateTemp, 0}};
  for (size_t offset = 0; offset < size; offset += platform::kWriteChunk) {
    points.emplace_back(WriteStage::Write, offset);
  }
  points.emplace_back(WriteStage::Sync, size);
  points.emplace_back(WriteStage::Close, size);
  points.emplace_back(WriteStage::Rename, size);
  return points;
}

TEST(WriteInterruptTest, AFailingStepKeepsTheOldFileAndCleansUp) {
  HookGuard guard;
  TempFolder dir;
  const auto file = dir / "p.Json";
  const std::string oldBytes = "{ \"old\" : true }";
  const Json::Value doc = BigDocument();
  const size_t newSize = RenderJsonFile(doc).size();
  ASSERT_GT(newSize, 3 * platform::kWriteChunk);

  for (auto [stage, offset] : InterruptionPoints(newSize)) {
    SCOPED_TRACE(::testing::Message() << "stage " << static_cast<int>(stage) << " at " << offset);
    WriteBytes(file, oldBytes);
    platform::SetWriteFaultHookForTesting([stage = stage, offset = offset](WriteStage s, size_t o) {
      return (s == stage && o == offset) ? ENOSPC : 0;
    });
    EXPECT_FALSE(WriteJsonFile(file, doc));
    EXPECT_EQ(ReadBytes(file), oldBytes);
    EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"p.Json"});
  }
  platform::SetWriteFaultHookForTesting({});
  ASSERT_TRUE(WriteJsonFile(file, doc));
  EXPECT_EQ(ReadBytes(file), RenderJsonFile(doc));
}

TEST(WriteInterruptTest, AFailedFirstWriteLeavesNoFile) {
  HookGuard guard;
  TempFolder dir;
  platform::SetWriteFaultHookForTesting(
      [](WriteStage s, size_t) { return s == WriteStage::Sync ? EIO : 0; });
  EXPECT_FALSE(WriteJsonFile(dir / "new.Json", BigDocument()));
  EXPECT_TRUE(FileNames(dir.path()).empty());
}

TEST(WriteInterruptTest, ACrashAtAnyPointLeavesTheOldOrTheNewFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempFolder dir;
  const auto file = dir / "p.Json";
  const std::string oldBytes = "{ \"old\" : true }";
  const Json::Value doc = BigDocument();
  const std::string newBytes = RenderJsonFile(doc);

  for (auto [stage, offset] : InterruptionPoints(newBytes.size())) {
    SCOPED_TRACE(::testing::Message() << "stage " << static_cast<int>(stage) << " at " << offset);
    WriteBytes(file, oldBytes);
    // The child process dies at the point, without any clean-up.
    EXPECT_EXIT(
        {
          platform::SetWriteFaultHookForTesting([stage = stage, offset = offset](WriteStage s, size_t o) {
            if (s == stage && o == offset) ::_exit(7);
            return 0;
          });
          (void)WriteJsonFile(file, doc);
          ::_exit(0);
        },
        ::testing::ExitedWithCode(7), "");
    const std::string now = ReadBytes(file);
    EXPECT_TRUE(now == oldBytes || now == newBytes);
    // A crash may leave its hidden temporary file behind; never a partial
    // profile under the real name.
    for (const auto& name : FileNames(dir.path())) {
      if (name != "p.Json") {
        EXPECT_EQ(name.rfind(".p.Json.tmp-", 0), 0u) << name;
        std::filesystem::remove(dir / name);
      }
    }
  }
}

}  // namespace
}  // namespace orvik::settings
