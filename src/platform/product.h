// The product's title: the name of the per-user data folder, the window title
// and the name other instances and applications find this program by.
#pragma once

namespace orvik::platform {

inline constexpr char kProductTitle[] = "ORVIK TZ4100 Torunament Brenn RGB";

}  // namespace orvik::platform
