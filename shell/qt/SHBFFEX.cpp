// The folder chooser behind TSHBrowseForFolderEx: a modal Qt dialog over the file system that keeps
// the component's contract for the root, the initial selection, the placement, the status line, the
// OK button and the two results.
#include "shell/qt/SHBFFEX.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <optional>
#include <utility>

#include "shell/core/Texts.inc"
#include "shell/qt/ErrorBox.h"

namespace kestrow::qt {

namespace {

// The initial selection and the root name their special folders by the same ordinals.
static_assert(int{sfDesktop} == int{rfDesktop} && int{sfManual} == int{rfManual} &&
              int{sfDrives} == int{rfDrives} && int{sfDesktopDir} == int{rfDesktopDir} &&
              int{sfTemplates} == int{rfTemplates});

// Large enough for a readable tree when the layout alone would ask for less.
constexpr QSize kSmallestDialog{360, 420};

std::optional<QString> ExistingFolder(const QString& path) {
  const QFileInfo info(path);
  if (path.isEmpty() || !info.isDir()) return std::nullopt;
  return QDir::cleanPath(info.absoluteFilePath());
}

// The desktop and the drives are both the top of the namespace, which on Linux is "/". Only the
// desktop folder and the templates have a Linux counterpart, the XDG user folders, and only when
// the folder exists; favourites, programs, recent, send-to, start menu and startup have none.
std::optional<QString> SpecialFolder(std::uint8_t ordinal) {
  switch (ordinal) {
    case sfDesktop:
    case sfManual:
    case sfDrives:
      return QStringLiteral("/");
    case sfDesktopDir:
      return ExistingFolder(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    case sfTemplates:
      return ExistingFolder(QStandardPaths::writableLocation(QStandardPaths::TemplatesLocation));
    default:
      return std::nullopt;
  }
}

// A manual name counts only when it names an existing folder; otherwise the special folder of the
// ordinal, which for the manual kind is the top.
std::optional<QString> FolderFor(std::uint8_t ordinal, bool manual, const QString& name) {
  if (manual) {
    if (std::optional<QString> folder = ExistingFolder(name)) return folder;
  }
  return SpecialFolder(ordinal);
}

bool IsWithin(const QString& path, const QString& folder) {
  return folder == QLatin1String("/") || path == folder ||
         path.startsWith(folder + QLatin1Char('/'));
}

QWidget* OwnerForm(QObject* owner) {
  auto* form = qobject_cast<QWidget*>(owner);
  return form != nullptr && form->isWindow() ? form : nullptr;
}

// The size with the window frame, as the native dialog measures itself. Before the first showing
// Qt reports no frame, but the platform can tell it once the native window exists.
QSize OuterSize(QWidget& window) {
  window.winId();
  const QWindow* handle = window.windowHandle();
  return handle == nullptr ? window.size() : window.size().grownBy(handle->frameMargins());
}

bool HasStatusLine(TSHBrowseOptions options) {
  return (options & (OptionBit(sboStatusText) | OptionBit(sboStatusTextAndShowPath))) != 0;
}

// Makes the root the one top node of the tree: above the root only its ancestors pass, so the view
// can reach it, and below it everything passes.
class RootedFolders final : public QSortFilterProxyModel {
 public:
  RootedFolders(QFileSystemModel& folders, QString root)
      : folders_(folders), root_(std::move(root)) {
    setSourceModel(&folders_);
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    const QString path = folders_.filePath(folders_.index(row, 0, parent));
    return IsWithin(path, root_) || IsWithin(root_, path);
  }

 private:
  QFileSystemModel& folders_;
  QString root_;
};

// One showing of the chooser. Its two notifications mirror the native dialog's: one when the dialog
// is set up, one at every change of selection.
class FolderChooser {
 public:
  FolderChooser(TSHBrowseForFolderEx& browser, const QString& root,
                std::optional<QString> selection);

  // Shows the chooser modally; true when the user closed it with OK.
  bool Run();
  QString SelectedPath() const;
  QString SelectedDisplayName() const;

 private:
  void BuildWidgets();
  void Initialize();
  void SelectInitialFolder();
  void KeepInitialFolderInView(const QString& loadedFolder);
  void KeepInitialFolderInViewOnceSorted();
  bool InitialFolderSelected() const;
  void Place();
  void FitWorkArea();
  void CenterOnWorkArea();
  void KeepInWorkArea();
  void SelectionChanged();
  void ShowOutcome(const QString& path, QString showText, TOKButtonState okButtonState);

  TSHBrowseForFolderEx& browser_;
  const QString root_;
  const std::optional<QString> selection_;
  const bool show_path_;
  QFileSystemModel folders_;
  RootedFolders rooted_;
  // Declared last so that the widgets go before the models they show.
  QDialog dialog_;
  QTreeView* tree_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPersistentModelIndex initial_;
  bool listing_unsorted_ = false;
};

FolderChooser::FolderChooser(TSHBrowseForFolderEx& browser, const QString& root,
                             std::optional<QString> selection)
    : browser_(browser),
      root_(root),
      selection_(std::move(selection)),
      show_path_((browser.Options & OptionBit(sboStatusTextAndShowPath)) != 0),
      rooted_(folders_, root),
      dialog_(OwnerForm(browser.parent())) {
  // Hidden folders are shown: browser caches usually live below one.
  folders_.setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  folders_.setRootPath(root_);
  BuildWidgets();
}

void FolderChooser::BuildWidgets() {
  dialog_.setWindowTitle(QString::fromUtf8(KT_FOLDER_BROWSER_CAPTION));
  auto* layout = new QVBoxLayout(&dialog_);

  // Both lines show text from outside, such as folder names, which must never be taken for markup.
  auto* caption = new QLabel(browser_.Caption, &dialog_);
  caption->setObjectName(QStringLiteral("captionLabel"));
  caption->setTextFormat(Qt::PlainText);
  caption->setWordWrap(true);
  layout->addWidget(caption);

  tree_ = new QTreeView(&dialog_);
  tree_->setObjectName(QStringLiteral("folderTree"));
  tree_->setModel(&rooted_);
  tree_->setHeaderHidden(true);
  for (int column = 1; column < rooted_.columnCount(); ++column) tree_->hideColumn(column);
  tree_->setRootIndex(rooted_.mapFromSource(folders_.index(root_).parent()));
  layout->addWidget(tree_);

  status_ = new QLabel(&dialog_);
  status_->setObjectName(QStringLiteral("statusLabel"));
  status_->setTextFormat(Qt::PlainText);
  status_->setHidden(!HasStatusLine(browser_.Options));
  layout->addWidget(status_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog_);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setObjectName(QStringLiteral("okButton"));
  ok_->setText(QStringLiteral("OK"));
  QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  cancel->setText(QString::fromUtf8(KT_FOLDER_BROWSER_CANCEL));
  layout->addWidget(buttons);

  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog_, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog_, &QDialog::reject);
  QObject::connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, &dialog_,
                   [this] { SelectionChanged(); });
  QObject::connect(&folders_, &QFileSystemModel::directoryLoaded, &dialog_,
                   [this](const QString& folder) { KeepInitialFolderInView(folder); });
  QObject::connect(&rooted_, &QAbstractItemModel::layoutChanged, &dialog_,
                   [this] { KeepInitialFolderInViewOnceSorted(); });
  dialog_.resize(dialog_.sizeHint().expandedTo(kSmallestDialog));
}

bool FolderChooser::Run() {
  Initialize();
  QTimer::singleShot(0, &dialog_, [this] { emit browser_.dialogOpened(&dialog_); });
  return dialog_.exec() == QDialog::Accepted;
}

QString FolderChooser::SelectedPath() const {
  const QModelIndex current = tree_->currentIndex();
  return current.isValid() ? folders_.filePath(rooted_.mapToSource(current)) : QString();
}

QString FolderChooser::SelectedDisplayName() const {
  return tree_->currentIndex().data(Qt::DisplayRole).toString();
}

// Selecting the initial folder raises its own change of selection first; the status line then
// starts empty, as the native dialog leaves it.
void FolderChooser::Initialize() {
  SelectInitialFolder();
  Place();
  ShowOutcome(QString(), QString(), obsUnchanged);
}

// Without an initial folder inside the root, the top node is selected, as the native dialog does.
void FolderChooser::SelectInitialFolder() {
  QModelIndex initial;
  if (selection_ && IsWithin(*selection_, root_))
    initial = rooted_.mapFromSource(folders_.index(*selection_));
  if (!initial.isValid()) initial = rooted_.index(0, 0, tree_->rootIndex());
  tree_->setCurrentIndex(initial);
  tree_->scrollTo(initial);
  initial_ = initial;
}

// The folders around the initial one arrive after it is selected, a listing at a time, and push it
// out of view; the model sorts a listing a moment after it reports it loaded. Until the user moves
// the selection, every listing of a folder on its way brings it back into view, once sorted too.
void FolderChooser::KeepInitialFolderInView(const QString& loadedFolder) {
  if (!InitialFolderSelected() || !IsWithin(SelectedPath(), loadedFolder)) return;
  tree_->scrollTo(initial_);
  listing_unsorted_ = true;
}

void FolderChooser::KeepInitialFolderInViewOnceSorted() {
  if (std::exchange(listing_unsorted_, false) && InitialFolderSelected()) tree_->scrollTo(initial_);
}

bool FolderChooser::InitialFolderSelected() const {
  return initial_.isValid() && tree_->currentIndex() == initial_;
}

void FolderChooser::Place() {
  FitWorkArea();
  switch (browser_.ShowStyle) {
    case ssNone:
      return;
    case ssCenterScreen:
      CenterOnWorkArea();
      return;
    case ssClient:
      if (QWidget* owner = OwnerForm(browser_.parent())) {
        dialog_.move(owner->mapToGlobal(QPoint(0, 0)));
        KeepInWorkArea();
      }
      return;
  }
}

// However large the text and the screen's scale make the layout, the dialog with its frame is no
// larger than the work area, so that its buttons stay on screen.
void FolderChooser::FitWorkArea() {
  const QScreen* screen = dialog_.screen();
  if (screen == nullptr) return;
  const QSize frame = OuterSize(dialog_) - dialog_.size();
  dialog_.resize(dialog_.size().boundedTo(screen->availableGeometry().size() - frame));
}

// An owner near the screen's edge would push the dialog past it: it moves back as far as needed.
void FolderChooser::KeepInWorkArea() {
  const QScreen* screen = dialog_.screen();
  if (screen == nullptr) return;
  const QRect workArea = screen->availableGeometry();
  QRect placed(dialog_.pos(), OuterSize(dialog_));
  placed.moveRight(std::min(placed.right(), workArea.right()));
  placed.moveBottom(std::min(placed.bottom(), workArea.bottom()));
  placed.moveLeft(std::max(placed.left(), workArea.left()));
  placed.moveTop(std::max(placed.top(), workArea.top()));
  dialog_.move(placed.topLeft());
}

// Half of the free width and a third of the free height, counted from the screen's top-left corner
// (the work area's own left and top are not added); a dialog that its smallest layout keeps larger
// than the work area gets a negative position.
void FolderChooser::CenterOnWorkArea() {
  const QScreen* screen = dialog_.screen();
  if (screen == nullptr) return;
  const QRect workArea = screen->availableGeometry();
  const QSize size = OuterSize(dialog_);
  dialog_.move((workArea.width() - size.width()) / 2, (workArea.height() - size.height()) / 3);
}

void FolderChooser::SelectionChanged() {
  const QString path = SelectedPath();
  QString showText;
  TOKButtonState okButtonState = obsUnchanged;
  // The handler is the owner's code: an error in it is shown in the error box and ends this
  // notification, leaving the status line and the OK button as they were.
  if (!Guarded([&] { browser_.SelectionChanged(&dialog_, path, showText, okButtonState); })) return;
  ShowOutcome(path, showText, okButtonState);
}

void FolderChooser::ShowOutcome(const QString& path, QString showText,
                                TOKButtonState okButtonState) {
  if (show_path_) showText = path;
  status_->setText(showText);
  if (okButtonState != obsUnchanged) ok_->setEnabled(okButtonState == obsEnabled);
}

}  // namespace

TSHBrowseForFolderEx::TSHBrowseForFolderEx(QObject* owner) : QObject(owner) {}

bool TSHBrowseForFolderEx::Execute() {
  folder_name_.clear();
  display_name_.clear();
  const std::optional<QString> root = FolderFor(RootFolder, RootFolder == rfManual, RootFolderName);
  if (!root) return false;
  FolderChooser chooser(*this, *root,
                        FolderFor(SelectFolder, SelectFolder == sfManual, SelectFolderName));
  if (!chooser.Run()) return false;
  folder_name_ = chooser.SelectedPath();
  display_name_ = chooser.SelectedDisplayName();
  return true;
}

void TSHBrowseForFolderEx::SelectionChanged(QWidget* wnd, const QString& path, QString& showText,
                                            TOKButtonState& okButtonState) {
  if (OnSelectionChanged) OnSelectionChanged(this, wnd, path, showText, okButtonState);
}

}  // namespace kestrow::qt
