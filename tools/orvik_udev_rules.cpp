// orvik-udev-rules: writes the udev rule that gives the user of the local
// session read and write access to the hidraw nodes of every supported
// device, from the supported-device table itself, so the rule the package
// installs names exactly the devices the program drives. Run at build time.
//   orvik-udev-rules OUTPUT
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hid/supported_devices.h"
#include "platform/data_folder.h"

namespace {

// The table's vendor and product ids, each pair once, in the table's order.
std::vector<std::pair<uint16_t, uint16_t>> SupportedIds() {
  std::vector<std::pair<uint16_t, uint16_t>> ids;
  for (const orvik::hid::SupportedDeviceEntry& row : orvik::hid::SupportedDeviceTable()) {
    const std::pair<uint16_t, uint16_t> id{row.vendorId, row.productId};
    bool seen = false;
    for (const auto& known : ids) seen = seen || known == id;
    if (!seen) ids.push_back(id);
  }
  return ids;
}

std::string RuleText() {
  std::string text =
      "# Generated at build time from the program's supported-device table by\n"
      "# orvik-udev-rules: do not edit.\n"
      "#\n"
      "# The user of the local session (the \"uaccess\" tag, applied by the\n"
      "# 73-seat-late rules) may read and write the hidraw nodes of every\n"
      "# supported device, so the program never needs to run as root.\n";
  for (const auto& [vendor, product] : SupportedIds()) {
    // sysfs spells the ids as four lower-case hex digits, and the match is
    // case-sensitive.
    char line[128];
    std::snprintf(line, sizeof line,
                  "KERNEL==\"hidraw*\", ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", "
                  "TAG+=\"uaccess\"\n",
                  static_cast<unsigned>(vendor), static_cast<unsigned>(product));
    text += line;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0' || std::strcmp(argv[1], "--help") == 0) {
    std::fputs("usage: orvik-udev-rules OUTPUT\n", stderr);
    return 64;
  }
  int error = 0;
  if (!orvik::platform::WriteFileAtomically(argv[1], RuleText(), &error)) {
    std::fprintf(stderr, "orvik-udev-rules: cannot write %s: %s\n", argv[1], std::strerror(error));
    return 1;
  }
  return 0;
}
