// gtest main for tests of the Qt-based stand-ins: they need a QCoreApplication
// whose event loop the tests spin while they wait.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
