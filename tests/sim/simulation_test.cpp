#include "sim/simulation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orvik::sim {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SimulationMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvik-sim-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  fs::path folder_;
};

// What --sim-memory leaves behind: every memory a device's kind dumps, one
// file each, named by the device, holding what the device holds at the end.
TEST_F(SimulationMemoryTest, MemoriesAreWrittenWholeUnderTheDevicesNames) {
  std::string error;
  auto simulation = Simulation::FromList("keyboard,keyboard", &error);
  ASSERT_TRUE(simulation) << error;
  EmulatedKeyboard* second = simulation->Keyboard(1);
  ASSERT_NE(second, nullptr);
  Bytes keys = second->KeyBlock();
  keys[0] = 0x77;
  second->SetKeyBlock(keys);
  // An older, longer file of the same name is replaced, not overwritten in part.
  {
    std::ofstream old(folder_ / "keyboard_2_params.bin", std::ios::binary);
    old << std::string(4096, 'x');
  }

  ASSERT_TRUE(simulation->WriteMemories(folder_.string()));
  for (size_t d = 0; d < 2; ++d) {
    const EmulatedKeyboard* k = simulation->Keyboard(d);
    const std::string stem = "keyboard_" + std::to_string(d + 1);
    SCOPED_TRACE(stem);
    EXPECT_EQ(FileBytes(folder_ / (stem + "_keys.bin")), k->KeyBlock());
    EXPECT_EQ(FileBytes(folder_ / (stem + "_params.bin")), k->ParamMemory());
    EXPECT_EQ(FileBytes(folder_ / (stem + "_macros.bin")), k->MacroMemory());
  }
  EXPECT_EQ(FileBytes(folder_ / "keyboard_2_keys.bin")[0], 0x77);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder_)) files += entry.is_regular_file();
  EXPECT_EQ(files, 6u) << "no temporary file is left behind";

  EXPECT_FALSE(simulation->WriteMemories((folder_ / "missing").string()));
}

// Faults given on the command line reach every device, each counting its
// own requests.
TEST(SimulationFaultTest, FaultsReachEveryDevice) {
  std::string error;
  auto simulation = Simulation::FromList("keyboard,keyboard", &error);
  ASSERT_TRUE(simulation) << error;
  simulation->PlugAll();
  std::vector<CommandFault> faults;
  ASSERT_TRUE(ParseCommandFaults("status-fe=any:1", &faults, &error)) << error;
  simulation->AddFaults(faults);
  for (size_t d = 0; d < 2; ++d) {
    SCOPED_TRACE(d);
    EXPECT_TRUE(simulation->IsPlugged(d));
    EmulatedDevice* k = simulation->DeviceAt(d);
    ASSERT_NE(k, nullptr);
    uint8_t request[64] = {EmulatedDevice::kCommandReportId, 0x01, 0x00, 0x01};  // begin
    k->OnOutputReport(request, sizeof(request));
    EXPECT_FALSE(k->InConfig()) << "refused with 0xFE: not carried out";
    k->OnOutputReport(request, sizeof(request));
    EXPECT_TRUE(k->InConfig());
  }
  simulation->SetPlugged(0, false);
  EXPECT_FALSE(simulation->IsPlugged(0));
  EXPECT_TRUE(simulation->IsPlugged(1));
}

}  // namespace
}  // namespace orvik::sim

namespace orvik::sim {
namespace {

// A firmware version is decimal, or hex after 0x: a leading 0 is not octal,
// and a sign or a space is no version.
TEST(SimulationVersionTest, ReadsDecimalOrHexOnly) {
  struct Case {
    const char* list;
    int version;  // 0: refused
  };
  const Case cases[] = {
      {"keyboard@0x0102", 0x0102}, {"keyboard@258", 258},   {"keyboard@010", 10},
      {"keyboard@0104", 104},      {"keyboard@09", 9},      {"keyboard@0xFFFF", 0xFFFF},
      {"keyboard@0", 0},           {"keyboard@0x10000", 0}, {"keyboard@-1", 0},
      {"keyboard@ 5", 0},          {"keyboard@+5", 0},      {"keyboard@0x", 0},
      {"keyboard@5x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    std::string error;
    auto simulation = Simulation::FromList(c.list, &error);
    if (c.version == 0) {
      EXPECT_FALSE(simulation);
      EXPECT_FALSE(error.empty());
      continue;
    }
    ASSERT_TRUE(simulation) << error;
    const auto info = simulation->Keyboard(0)->DeviceInfo();
    EXPECT_EQ(info[0] | (info[1] << 8), c.version);
  }
}

}  // namespace
}  // namespace orvik::sim
