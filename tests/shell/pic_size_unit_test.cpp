// The picture-size dialog: its controls, texts and hints, its fixed frame and its focus order, and
// that no text in it is cut off.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <vector>

#include "shell/qt/PicSizeUnit.h"
#include "tests/shell/offscreen_app.h"
#include "tests/shell/window_checks.h"

namespace kestrow::qt {
namespace {

using kestrow::test::FocusChain;
using kestrow::test::TextFits;

// The frame counts as fixed when the minimum and maximum sizes are equal. Of the title-bar
// buttons, only the close box may be asked for; the maximize and minimize hints must both be
// absent.
TEST(PicSizeFormTest, FrameIsFixedWithTitleAndCloseBoxOnly) {
  TPicSizeForm form;
  EXPECT_EQ(form.objectName(), QStringLiteral("PicSizeForm"));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("画像ﾌｧｲﾙｻｲｽﾞ設定"));
  EXPECT_EQ(form.size(), QSize(307, 83));
  EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "the dialog cannot be resized";
  EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
}

// The form is const, so the shared check from window_checks.h gets it only for reading.
TEST(PicSizeFormTest, TextIsInPointsInAFaceWithJapaneseCharacters) {
  const TPicSizeForm form;
  kestrow::test::ExpectTextInPointsFromOneFace(form);
}

// Labels must show their text and carry no hint. The check box and the four edit boxes each carry
// a hint, shown for 10000 ms, since toolTipDuration is in milliseconds.
TEST(PicSizeFormTest, ControlsShowTheirTextsAndHints) {
  TPicSizeForm form;
  EXPECT_EQ(form.PicSizeCheckBox->text(),
            QStringLiteral("画像ファイル（JPEGとGIF）の画像サイズの制限を行う"));
  // Pairs each label with its expected text so one loop covers all six. The object name in each
  // failure message tells which label failed.
  struct Labelled {
    const QLabel* label;
    QString text;
  };
  for (const Labelled& l : {Labelled{form.WidthSizeLabel, QStringLiteral("画像横サイズ")},
                            Labelled{form.WidthKaraLabel, QStringLiteral("～")},
                            Labelled{form.WidthPicLabel, QStringLiteral("ピクセル")},
                            Labelled{form.HeightSizeLabel, QStringLiteral("画像縦サイズ")},
                            Labelled{form.HeightKaraLabel, QStringLiteral("～")},
                            Labelled{form.HeightPicLabel, QStringLiteral("ピクセル")}}) {
    EXPECT_EQ(l.label->text(), l.text) << l.label->objectName().toStdString();
    EXPECT_TRUE(l.label->toolTip().isEmpty()) << l.label->objectName().toStdString();
  }
  // A plain QWidget pointer is enough here, because only toolTip and toolTipDuration are read.
  struct Hinted {
    const QWidget* control;
    QString hint;
  };
  for (const Hinted& h :
       {Hinted{form.PicSizeCheckBox,
               QStringLiteral("コピーする画像ファイル（JPEGとGIF）の画像サイズの制限を行います。")},
        Hinted{form.WidthMinSizeEdit,
               QStringLiteral("コピーする画像ファイルの最小横サイズを設定します。")},
        Hinted{form.WidthMaxSizeEdit,
               QStringLiteral("コピーする画像ファイルの最大横サイズを設定します。")},
        Hinted{form.HeightMinSizeEdit,
               QStringLiteral("コピーする画像ファイルの最小縦サイズを設定します。")},
        Hinted{form.HeightMaxSizeEdit,
               QStringLiteral("コピーする画像ファイルの最大縦サイズを設定します。")}}) {
    // Built once, as both checks in the loop report it.
    const std::string name = h.control->objectName().toStdString();
    EXPECT_EQ(h.control->toolTip(), h.hint) << name;
    EXPECT_EQ(h.control->toolTipDuration(), 10000) << name;
  }
}

// Going to true and then back to false means at least one of the two calls changes the state,
// whatever the form starts with. Any reaction to the toggle therefore runs before the boxes are
// checked.
TEST(PicSizeFormTest, TheSwitchLeavesTheBoxesEnabled) {
  TPicSizeForm form;
  for (const bool checked : {true, false}) {
    form.PicSizeCheckBox->setChecked(checked);
    for (const QLineEdit* edit : {form.WidthMinSizeEdit, form.WidthMaxSizeEdit,
                                  form.HeightMinSizeEdit, form.HeightMaxSizeEdit})
      EXPECT_TRUE(edit->isEnabled())
          << edit->objectName().toStdString() << " with the switch " << checked;
  }
}

TEST(PicSizeFormTest, RowsRunTopToBottomAndLeftToRight) {
  TPicSizeForm form;
  // Each inner list is one row, named left to right, and the rows are listed from top to bottom.
  const std::vector<std::vector<const QWidget*>> rows = {
      {form.PicSizeCheckBox},
      {form.WidthSizeLabel, form.WidthMinSizeEdit, form.WidthKaraLabel, form.WidthMaxSizeEdit,
       form.WidthPicLabel},
      {form.HeightSizeLabel, form.HeightMinSizeEdit, form.HeightKaraLabel, form.HeightMaxSizeEdit,
       form.HeightPicLabel},
  };
  kestrow::test::ExpectRows(rows);
}

TEST(PicSizeFormTest, FocusMovesThroughTheSwitchAndTheFourBoxes) {
  TPicSizeForm form;
  // The labels are not in this chain; only the check box and the four edit boxes take focus, in
  // this order, starting from the check box.
  const std::vector<const QWidget*> expected = {form.PicSizeCheckBox, form.WidthMinSizeEdit,
                                                form.WidthMaxSizeEdit, form.HeightMinSizeEdit,
                                                form.HeightMaxSizeEdit};
  EXPECT_EQ(FocusChain(form.PicSizeCheckBox), expected);
}

TEST(PicSizeFormTest, NoTextIsCutOff) {
  TPicSizeForm form;
  // Shown first, so the layout has been applied and the widgets have their real sizes before any
  // text is measured.
  form.show();
  kestrow::test::ExpectEveryTextFits(form);
}

}  // namespace
}  // namespace kestrow::qt
