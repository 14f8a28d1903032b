/*
 * Chooses the HID platform in use, either one installed through SetCurrentHidPlatform or a Linux
 * backend built on first use, gives the default WatchChanges that reports no changes, and builds
 * collection paths.
 */
#include "platform/hid_platform.h"

#include <atomic>
#include <cstdio>

#include "platform/hid_linux.h"

namespace orvik::platform {
namespace {

// Null means no platform is installed; the release store in SetCurrentHidPlatform pairs with the
// acquire load in CurrentHidPlatform.
std::atomic<HidPlatform*> g_installed{nullptr};

HidPlatform& LinuxBackend() {
  static LinuxHidPlatform backend;
  return backend;
}

}  // namespace

std::unique_ptr<HidChangeWatch> HidPlatform::WatchChanges(std::string* why) {
  if (why != nullptr) *why = "this HID backend reports no changes";
  return nullptr;
}

HidPlatform& CurrentHidPlatform() {
  HidPlatform* installed = g_installed.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : LinuxBackend();
}

void SetCurrentHidPlatform(HidPlatform* platform) {
  g_installed.store(platform, std::memory_order_release);
}

std::string MakeHidPath(uint16_t vendorId, uint16_t productId, int interfaceNumber,
                        int collectionNumber, const std::string& node) {
  // Longest middle part: "hid#vid_ffff&pid_ffff&mi_ffffffff&colffffffff#".
  char middle[64];
  // For example vendor 0x046d, product 0xc52b, interface 2 and collection 1 give
  // "hid#vid_046d&pid_c52b&mi_02&col01#" followed by node; a negative interface or a collection of
  // 0 leaves that part out.
  int used = std::snprintf(middle, sizeof middle, "hid#vid_%04x&pid_%04x", vendorId, productId);
  if (interfaceNumber >= 0 && used > 0) {
    used += std::snprintf(middle + used, sizeof middle - static_cast<size_t>(used), "&mi_%02x",
                          static_cast<unsigned>(interfaceNumber));
  }
  if (collectionNumber > 0 && used > 0) {
    used += std::snprintf(middle + used, sizeof middle - static_cast<size_t>(used), "&col%02x",
                          static_cast<unsigned>(collectionNumber));
  }
  std::string path(middle);
  path.push_back('#');
  path.append(node);
  return path;
}

}  // namespace orvik::platform
