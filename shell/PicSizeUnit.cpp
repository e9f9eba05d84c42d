// The picture-size dialog: a fixed little window with the picture switch and four pixel boxes.
#include "shell/PicSizeUnit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "shell/ShellLook.h"

namespace {

constexpr int kClientWidth = 307;
constexpr int kClientHeight = 83;

// The switch's text is nearly as wide as the dialog. The Gothic face it was laid out for set kana
// and brackets proportionally; Noto Sans CJK JP sets them at full width, so the letters are drawn
// a little closer together to keep the whole sentence inside the dialog.
constexpr qreal kSwitchLetterSpacingPercent = 92;

}  // namespace

TPicSizeForm::TPicSizeForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("PicSizeForm"));
  setWindowTitle(QStringLiteral("画像ﾌｧｲﾙｻｲｽﾞ設定"));
  setFont(KestrowFont());
  setFixedSize(kClientWidth, kClientHeight);

  PicSizeCheckBox = Hinted<QCheckBox>(
      QStringLiteral("コピーする画像ファイル（JPEGとGIF）の画像サイズの制限を行います。"),
      QStringLiteral("画像ファイル（JPEGとGIF）の画像サイズの制限を行う"), this);
  QFont tighter = font();
  tighter.setLetterSpacing(QFont::PercentageSpacing, kSwitchLetterSpacingPercent);
  PicSizeCheckBox->setFont(tighter);
  WidthSizeLabel = new QLabel(QStringLiteral("画像横サイズ"), this);
  WidthMinSizeEdit =
      Hinted<QLineEdit>(QStringLiteral("コピーする画像ファイルの最小横サイズを設定します。"), this);
  WidthKaraLabel = new QLabel(QStringLiteral("～"), this);
  WidthMaxSizeEdit =
      Hinted<QLineEdit>(QStringLiteral("コピーする画像ファイルの最大横サイズを設定します。"), this);
  WidthPicLabel = new QLabel(QStringLiteral("ピクセル"), this);
  HeightSizeLabel = new QLabel(QStringLiteral("画像縦サイズ"), this);
  HeightMinSizeEdit =
      Hinted<QLineEdit>(QStringLiteral("コピーする画像ファイルの最小縦サイズを設定します。"), this);
  HeightKaraLabel = new QLabel(QStringLiteral("～"), this);
  HeightMaxSizeEdit =
      Hinted<QLineEdit>(QStringLiteral("コピーする画像ファイルの最大縦サイズを設定します。"), this);
  HeightPicLabel = new QLabel(QStringLiteral("ピクセル"), this);

  Place(PicSizeCheckBox, QStringLiteral("PicSizeCheckBox"), 2, 2, 303, 24);
  Place(WidthSizeLabel, QStringLiteral("WidthSizeLabel"), 8, 29, 76, 24);
  Place(WidthMinSizeEdit, QStringLiteral("WidthMinSizeEdit"), 88, 29, 60, 24);
  Place(WidthKaraLabel, QStringLiteral("WidthKaraLabel"), 152, 29, 14, 24);
  Place(WidthMaxSizeEdit, QStringLiteral("WidthMaxSizeEdit"), 170, 29, 60, 24);
  Place(WidthPicLabel, QStringLiteral("WidthPicLabel"), 234, 29, 52, 24);
  Place(HeightSizeLabel, QStringLiteral("HeightSizeLabel"), 8, 56, 76, 24);
  Place(HeightMinSizeEdit, QStringLiteral("HeightMinSizeEdit"), 88, 56, 60, 24);
  Place(HeightKaraLabel, QStringLiteral("HeightKaraLabel"), 152, 56, 14, 24);
  Place(HeightMaxSizeEdit, QStringLiteral("HeightMaxSizeEdit"), 170, 56, 60, 24);
  Place(HeightPicLabel, QStringLiteral("HeightPicLabel"), 234, 56, 52, 24);

  setTabOrder(PicSizeCheckBox, WidthMinSizeEdit);
  setTabOrder(WidthMinSizeEdit, WidthMaxSizeEdit);
  setTabOrder(WidthMaxSizeEdit, HeightMinSizeEdit);
  setTabOrder(HeightMinSizeEdit, HeightMaxSizeEdit);
  CentreOnScreen(this);
}
