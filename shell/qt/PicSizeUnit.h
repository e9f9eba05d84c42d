// The picture-size dialog: the switch and the four pixel limits of the picture filter. It only
// holds what the user types; the main window reads and fills its boxes.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace kestrow::qt {

class TPicSizeForm : public QDialog {
  Q_OBJECT

 public:
  explicit TPicSizeForm(QWidget* owner = nullptr);

  QCheckBox* PicSizeCheckBox;
  QLabel* WidthSizeLabel;
  QLineEdit* WidthMinSizeEdit;
  QLabel* WidthKaraLabel;
  QLineEdit* WidthMaxSizeEdit;
  QLabel* WidthPicLabel;
  QLabel* HeightSizeLabel;
  QLineEdit* HeightMinSizeEdit;
  QLabel* HeightKaraLabel;
  QLineEdit* HeightMaxSizeEdit;
  QLabel* HeightPicLabel;
};

}  // namespace kestrow::qt
