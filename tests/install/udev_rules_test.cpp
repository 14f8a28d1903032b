// The udev rule written at build time gives access to exactly the vendor and
// product ids of the supported-device table, each once, in the form udev
// matches against sysfs.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "hid/supported_devices.h"

namespace {

using Id = std::pair<uint16_t, uint16_t>;

TEST(UdevRulesTest, TheRuleNamesExactlyTheSupportedIds) {
  std::ifstream file(ORVIK_UDEV_RULES);
  ASSERT_TRUE(file.is_open()) << "cannot read " << ORVIK_UDEV_RULES;
  // sysfs writes the ids as four lower-case hex digits; the match is
  // case-sensitive, so "3A7E" would never match.
  const std::regex rule(
      R"re(KERNEL=="hidraw\*", ATTRS\{idVendor\}=="([0-9a-f]{4})", )re"
      R"re(ATTRS\{idProduct\}=="([0-9a-f]{4})", TAG\+="uaccess")re");
  std::set<Id> named;
  std::string line;
  int number = 0;
  while (std::getline(file, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, rule)) << "line " << number << ": " << line;
    const Id id{static_cast<uint16_t>(std::stoul(m[1].str(), nullptr, 16)),
                static_cast<uint16_t>(std::stoul(m[2].str(), nullptr, 16))};
    EXPECT_TRUE(named.insert(id).second) << "line " << number << " repeats " << line;
  }
  std::set<Id> supported;
  for (const auto& row : orvik::hid::SupportedDeviceTable()) {
    ASSERT_NE(row.vendorId, 0) << "an empty row in the supported-device table";
    supported.insert({row.vendorId, row.productId});
  }
  EXPECT_EQ(named, supported);
}

}  // namespace
