// Shared by the shell's test programs: one QApplication on the offscreen platform for the whole
// run, as there is no display in CI.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace kestrow::test {

class OffscreenApplication final : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override { application_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "kestrow-test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

inline void OffscreenApplication::SetUp() {
  // A test may ask for screens of its own ("offscreen:configfile=..."); any other platform is
  // replaced.
  if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("offscreen")))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  application_ = std::make_unique<QApplication>(argc_, argv_);
}

inline ::testing::Environment* const kOffscreenApplication =
    ::testing::AddGlobalTestEnvironment(new OffscreenApplication);

}  // namespace kestrow::test
