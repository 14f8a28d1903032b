// A program that starts like ours: single_instance_helper NAME [WAKE_TIMEOUT_MS]
//
// First instance: prints "first", then "woken" for every wake-up, and exits 0
// when its stdin is closed or sends a line. Second instance: exits at once
// with kWoke when the first confirmed the wake-up, kNotWoken otherwise.
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <string>

#include "platform/single_instance_guard.h"

namespace {
constexpr int kWoke = 10;
constexpr int kNotWoken = 11;
constexpr int kUsage = 2;
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return kUsage;
  const int wakeTimeoutMs = argc > 2 ? std::stoi(argv[2]) : 3000;

  orvik::platform::SingleInstanceGuard guard(argv[1]);
  if (!guard.Acquire()) return guard.WakeFirst(wakeTimeoutMs) ? kWoke : kNotWoken;

  guard.SetWakeHandler([] {
    std::puts("woken");
    std::fflush(stdout);
  });
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  std::puts("first");
  std::fflush(stdout);
  return app.exec();
}
