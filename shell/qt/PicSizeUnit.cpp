// The picture-size dialog: a fixed little window with the picture switch and four pixel boxes.
#include "shell/qt/PicSizeUnit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "shell/core/MainFormLogic.h"
#include "shell/core/Texts.inc"
#include "shell/qt/ShellLook.h"

namespace kestrow::qt {

namespace {

// The switch's text is nearly as wide as the dialog. The Gothic face it was laid out for set kana
// and brackets proportionally; Noto Sans CJK JP sets them at full width, so the letters are drawn
// a little closer together to keep the whole sentence inside the dialog.
constexpr qreal kSwitchLetterSpacingPercent = 92;

}  // namespace

TPicSizeForm::TPicSizeForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("PicSizeForm"));
  setWindowTitle(QStringLiteral(KT_PIC_SIZE_CAPTION));
  setFont(KestrowFont());
  setFixedSize(shell::kPicSizeClientWidth, shell::kPicSizeClientHeight);

  PicSizeCheckBox = Hinted<QCheckBox>(
      QStringLiteral(KT_PIC_SIZE_CHECK_BOX_HINT),
      QStringLiteral(KT_PIC_SIZE_CHECK_BOX), this);
  QFont tighter = font();
  tighter.setLetterSpacing(QFont::PercentageSpacing, kSwitchLetterSpacingPercent);
  PicSizeCheckBox->setFont(tighter);
  WidthSizeLabel = new QLabel(QStringLiteral(KT_WIDTH_SIZE_LABEL), this);
  WidthMinSizeEdit =
      Hinted<QLineEdit>(QStringLiteral(KT_WIDTH_MIN_SIZE_EDIT_HINT), this);
  WidthKaraLabel = new QLabel(QStringLiteral(KT_KARA_LABEL), this);
  WidthMaxSizeEdit =
      Hinted<QLineEdit>(QStringLiteral(KT_WIDTH_MAX_SIZE_EDIT_HINT), this);
  WidthPicLabel = new QLabel(QStringLiteral(KT_PIXEL_LABEL), this);
  HeightSizeLabel = new QLabel(QStringLiteral(KT_HEIGHT_SIZE_LABEL), this);
  HeightMinSizeEdit =
      Hinted<QLineEdit>(QStringLiteral(KT_HEIGHT_MIN_SIZE_EDIT_HINT), this);
  HeightKaraLabel = new QLabel(QStringLiteral(KT_KARA_LABEL), this);
  HeightMaxSizeEdit =
      Hinted<QLineEdit>(QStringLiteral(KT_HEIGHT_MAX_SIZE_EDIT_HINT), this);
  HeightPicLabel = new QLabel(QStringLiteral(KT_PIXEL_LABEL), this);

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

}  // namespace kestrow::qt
