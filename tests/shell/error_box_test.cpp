// The error box: its text, caption, icon and button, and the guard that turns an exception out of a
// handler into that box.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <stdexcept>

#include "shell/qt/ErrorBox.h"
#include "tests/shell/modal_boxes.h"
#include "tests/shell/offscreen_app.h"

namespace kestrow::qt {
namespace {

using kestrow::test::NextBox;

// A full stop is added only when the last character's code is above that of '.', 0x2E: '/' at
// 0x2F, ']', digits, letters and the Japanese endings get one. '!' at 0x21, ')' at 0x29 and '-' at
// 0x2D do not, nor does a text already ending in '.'. The empty message stays empty.
TEST(ErrorBoxTest, AddsAFullStopOnlyAfterACharacterAboveIt) {
  struct Case {
    const char* message;
    const char* shown;
  };
  const Case cases[] = {
      {"abc", "abc."},
      {"'MinWidth' のﾃﾞｰﾀ型が不正です", "'MinWidth' のﾃﾞｰﾀ型が不正です."},
      {"ends.", "ends."},
      {"bang!", "bang!"},
      {"dash-", "dash-"},
      {"slash/", "slash/."},
      {"digit 7", "digit 7."},
      {"(bracket)", "(bracket)"},
      {"[path]", "[path]."},
      {"、", "、."},
      {"", ""},
  };
  // The message is streamed with each failure so the failing row of the table can be told apart.
  for (const Case& c : cases)
    EXPECT_EQ(ErrorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
}

// The first check holds only while no earlier test in this process has set the title; the title
// set here stays for the tests that follow.
TEST(ErrorBoxTest, TitleIsTheExecutableNameUntilTheProgramSetsIt) {
  EXPECT_EQ(ApplicationTitle(), QCoreApplication::applicationName());
  SetApplicationTitle(QStringLiteral("Kestrow  Ver 1.4"));
  EXPECT_EQ(ApplicationTitle(), QStringLiteral("Kestrow  Ver 1.4"));
}

TEST(ErrorBoxTest, ShowsTheMessageWithCriticalIconAndOneOk) {
  SetApplicationTitle(QStringLiteral("Kestrow  Ver 1.4"));
  // The NextBox records the next message box and answers it with Ok, so ShowErrorBox returns
  // instead of waiting on a user.
  const NextBox box(QMessageBox::Ok);
  ShowErrorBox(QStringLiteral("ｷｰ System の作成に失敗しました"));
  ASSERT_TRUE(box.Box().has_value());
  EXPECT_EQ(box.Box()->title, QStringLiteral("Kestrow  Ver 1.4"));
  EXPECT_EQ(box.Box()->text, QStringLiteral("ｷｰ System の作成に失敗しました."));
  EXPECT_EQ(box.Box()->icon, QMessageBox::Critical);
  EXPECT_EQ(box.Box()->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

TEST(ErrorBoxTest, ShowsAMessageThatLooksLikeMarkupAsItIs) {
  const NextBox box(QMessageBox::Ok);
  ShowErrorBox(QStringLiteral("/tmp/<b>x を開けません"));
  ASSERT_TRUE(box.Box().has_value());
  EXPECT_EQ(box.Box()->text, QStringLiteral("/tmp/<b>x を開けません."));
  // Plain text keeps "<b>" as characters; rich text would take it for markup and drop it from the
  // shown text.
  EXPECT_EQ(box.Box()->textFormat, Qt::PlainText);
}

TEST(ErrorBoxTest, GuardedWorkThatEndsNormallyShowsNothing) {
  const NextBox box(QMessageBox::Ok);
  bool ran = false;
  EXPECT_TRUE(Guarded([&] { ran = true; }));
  // Events are run once so that a box posted for later would have come up before the check that
  // none did.
  QCoreApplication::processEvents();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(box.Box().has_value());
}

// Guarded returns false when the work throws, and the work stops at the throw. A std exception
// shows its own message; anything else shows a fixed message. Both get the usual full stop.
TEST(ErrorBoxTest, GuardedWorkThatThrowsShowsTheErrorAndStops) {
  struct Case {
    const char* name;
    std::function<void()> work;
    QString shown;
  };
  const Case cases[] = {
      {"standard exception", [] { throw std::runtime_error("'MaxSize' の設定に失敗しました"); },
       QStringLiteral("'MaxSize' の設定に失敗しました.")},
      {"anything else", [] { throw 42; }, QStringLiteral("予期しないエラーが発生しました.")},
  };
  for (const Case& c : cases) {
    // A fresh NextBox in each round, so each case is checked against its own box only.
    const NextBox box(QMessageBox::Ok);
    bool after = false;
    EXPECT_FALSE(Guarded([&] {
      c.work();
      after = true;
    })) << c.name;
    EXPECT_FALSE(after) << c.name;
    ASSERT_TRUE(box.Box().has_value()) << c.name;
    EXPECT_EQ(box.Box()->text, c.shown) << c.name;
    EXPECT_EQ(box.Box()->icon, QMessageBox::Critical) << c.name;
  }
}

}  // namespace
}  // namespace kestrow::qt
