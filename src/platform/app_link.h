// The application link: the four link messages this program exchanges with
// other applications of the user's session, and the device report it hands to
// the "DidaVidi" companion program.
//
// On the wire (D-Bus session bus; the names are ours):
//
//   our service     "org.orvik.Link", object "/org/orvik/Link",
//                   interface "org.orvik.Link"
//   broadcast       signal  Message(s name, u wParam, x lParam)
//   incoming        method  Post(s name, u wParam, x lParam) on our service, or
//                   the signal Message emitted by another program on the bus
//   device report   method  CopyData(i tag, ay data) called on service
//                   "org.orvik.DidaVidi", object "/org/orvik/DidaVidi",
//                   interface "org.orvik.DidaVidi", tag 5, 1024 bytes;
//                   only when that service is on the bus
//
// `name` is one of the four message names below, compared without regard to
// case (other programs have always been free to spell them either way).
// wParam and lParam are 32-bit values; lParam travels as a 64-bit integer and
// must fit in 32 bits signed.
//
// Every incoming message is checked before anyone acts on it:
//
//   message        accepted with                  on acceptance
//   Forward        any wParam, any lParam         handed on
//   Announce       never (we are its sender)      -
//   LightControl   wParam 1, lParam 0 or 1        handed on
//   Query          any wParam, any lParam         handed on
//   Game_Start,    wParam 0, 1 or 2 and lParam    handed on
//   Game_End,      one of the current device's
//   Game_Kill,     effect numbers (SetGameEffects)
//   Game_Death
//
// Unknown names and values outside the table are dropped (a Post gets an
// InvalidArgs error reply so the caller learns why; a signal is just dropped).
// Accepted messages reach the handler from the event loop, after the Post
// call has been answered, like a posted window message. Like a window's
// message queue, the way to the handler is bounded: while 10000 accepted
// messages wait for it, more are dropped (a Post gets a LimitsExceeded
// error).
//
// Device reports: at most one CopyData call is outstanding. A report made
// while the companion has not answered the previous one waits, and a newer
// report replaces the waiting one, so the companion gets the latest state
// once it answers, fails, leaves the bus or lets 5 s pass. Whether the
// companion is on the bus is learnt from the bus's own announcements, not
// asked per report; right after Start() it is not known yet (the bus answers
// within milliseconds), and a report made before that is not sent.
//
// Without a session bus (DBUS_SESSION_BUS_ADDRESS unset or unreachable) the
// link is silent: Start() returns false and every send does nothing.
//
// Threading: create and use the link on the thread that runs the Qt event
// loop (a QCoreApplication must exist); the handler runs on that thread.
// Start() and Stop() wait for the bus itself to give or take back our name,
// and for the bus connection's thread; nothing else waits for either, nor
// for another program. Whatever other programs
// send is read, checked and let go on the bus connection's own thread, so no
// message, however large, can stall the connection (see app_link.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

class QDBusConnection;

namespace orvik::platform {

enum class LinkMessage { Forward, Announce, LightControl, Query, GameStart, GameEnd, GameKill, GameDeath };

inline constexpr char kLinkForwardName[] = "{4695579F-999A-41d4-9FAF-EFFCE93EBF15}";
inline constexpr char kLinkAnnounceName[] = "{4695579F-999A-41d4-9FAF-EFFCE93EBF16}";
inline constexpr char kLinkLightControlName[] = "{4695579F-999A-41d4-9FAF-EFFCE93EBF17}";
inline constexpr char kLinkQueryName[] = "{4695579F-999A-41d4-9FAF-EFFCE93EBF18}";
// Game events other programs send: the current device switches its effect.
inline constexpr char kLinkGameStartName[] = "Game_Start";
inline constexpr char kLinkGameEndName[] = "Game_End";
inline constexpr char kLinkGameKillName[] = "Game_Kill";
inline constexpr char kLinkGameDeathName[] = "Game_Death";
// Effect numbers a game event can name: 0 .. kMaxGameEffects - 1.
inline constexpr int kMaxGameEffects = 64;

inline constexpr char kLinkService[] = "org.orvik.Link";
inline constexpr char kLinkPath[] = "/org/orvik/Link";
inline constexpr char kLinkInterface[] = "org.orvik.Link";

inline constexpr char kReportPeerService[] = "org.orvik.DidaVidi";
inline constexpr char kReportPeerPath[] = "/org/orvik/DidaVidi";
inline constexpr char kReportPeerInterface[] = "org.orvik.DidaVidi";
inline constexpr int kDeviceReportTag = 5;
inline constexpr size_t kDeviceReportSize = 1024;

const char* LinkMessageName(LinkMessage message);
// The message of that name, ignoring case; nothing for any other name.
std::optional<LinkMessage> LinkMessageFromName(std::string_view name);
bool IsGameEvent(LinkMessage message);
// Whether an incoming message with these values may be acted on (table
// above). gameEffects: bit n set when effect n is one of the current
// device's.
bool IsAcceptedIncoming(LinkMessage message, uint32_t wParam, int64_t lParam,
                        uint64_t gameEffects = 0);

class AppLink {
 public:
  using Handler = std::function<void(LinkMessage message, uint32_t wParam, int32_t lParam)>;

  AppLink();  // on the session bus
  explicit AppLink(const QDBusConnection& bus);
  ~AppLink();
  AppLink(const AppLink&) = delete;
  AppLink& operator=(const AppLink&) = delete;

  // Receives every accepted incoming message.
  void SetHandler(Handler handler);
  // The effect numbers the current device has (bit n for effect n; 0 while
  // there is no current device): a game event naming another is refused
  // with an error reply. Any thread.
  void SetGameEffects(uint64_t effects);

  // Puts our object and service on the bus and starts listening. False (and
  // the link stays silent) when there is no bus or the service name is owned
  // by another program.
  [[nodiscard]] bool Start();
  void Stop();
  bool IsActive() const;

  // Emits the Message signal; false when the link is silent or the bus
  // refused it.
  bool Broadcast(LinkMessage message, uint32_t wParam, int32_t lParam);

  // Hands the device report to the companion program when it is on the bus.
  // The block must be exactly kDeviceReportSize bytes. True when the call went
  // out or waits behind the one the companion has not answered yet (see
  // above); false when the link is silent, the block has the wrong size, the
  // companion is not there or the call cannot be made. Never waits.
  bool SendDeviceReport(std::span<const uint8_t> block);

 private:
  class Adaptor;
  std::unique_ptr<Adaptor> adaptor_;
};

}  // namespace orvik::platform
