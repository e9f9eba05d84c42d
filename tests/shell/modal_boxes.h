// For window tests: acting on a modal window (a message box, a dialog) once its own event loop is
// running, from a queued call that looks for QApplication::activeModalWidget().
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kestrow::test {

// Acts on the next modal window once it is up. Stops looking when it goes out of scope, and after
// a bounded number of event-loop rounds, so a window that never comes cannot hang a test and a
// leftover look cannot touch a later test's window.
class NextModal {
 public:
  explicit NextModal(std::function<void(QWidget*)> act)
      : state_(std::make_shared<State>(State{std::move(act)})) {
    Look(state_);
  }
  ~NextModal() { state_->cancelled = true; }
  NextModal(const NextModal&) = delete;
  NextModal& operator=(const NextModal&) = delete;

  bool Seen() const { return state_->seen; }

 private:
  struct State {
    std::function<void(QWidget*)> act;
    bool seen = false;
    bool cancelled = false;
    int roundsLeft = 10000;
  };

  static void Look(std::shared_ptr<State> state) {
    QTimer::singleShot(0, [state] {
      if (state->cancelled) return;
      if (QWidget* modal = QApplication::activeModalWidget()) {
        state->seen = true;
        state->act(modal);
        return;
      }
      if (--state->roundsLeft > 0) Look(state);
    });
  }

  std::shared_ptr<State> state_;
};

// What a message box showed.
struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  Qt::TextFormat textFormat = Qt::AutoText;
};

// Answers the next message box with `answer` and keeps what it showed. Any other modal window is
// closed unanswered and shows up as no box at all.
class NextBox {
 public:
  explicit NextBox(QMessageBox::StandardButton answer)
      : seen_(std::make_shared<std::optional<SeenBox>>()),
        modal_([seen = seen_, answer](QWidget* widget) {
          auto* box = qobject_cast<QMessageBox*>(widget);
          if (box == nullptr) {
            widget->close();
            return;
          }
          *seen = SeenBox{box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                          box->standardButton(box->defaultButton()), box->textFormat()};
          if (QAbstractButton* button = box->button(answer))
            button->click();
          else
            box->done(QMessageBox::Cancel);
        }) {}

  const std::optional<SeenBox>& Box() const { return *seen_; }

 private:
  std::shared_ptr<std::optional<SeenBox>> seen_;
  NextModal modal_;
};

}  // namespace kestrow::test

namespace kestrow::test {

// Ends the running event loop with `code` after a bounded number of rounds, so that a program
// that fails to end cannot hang its test. Stops counting when it goes out of scope.
class LoopDeadline {
 public:
  LoopDeadline(int rounds, int code) : state_(std::make_shared<State>(State{rounds, code})) {
    Count(state_);
  }
  ~LoopDeadline() { state_->cancelled = true; }
  LoopDeadline(const LoopDeadline&) = delete;
  LoopDeadline& operator=(const LoopDeadline&) = delete;

 private:
  struct State {
    int roundsLeft;
    int code;
    bool cancelled = false;
  };

  static void Count(std::shared_ptr<State> state) {
    QTimer::singleShot(0, [state] {
      if (state->cancelled) return;
      if (--state->roundsLeft > 0) return Count(state);
      QCoreApplication::exit(state->code);
    });
  }

  std::shared_ptr<State> state_;
};

// Lets the event loop run until `done` answers true, for a bounded number of rounds.
template <typename Done>
bool ProcessEventsUntil(Done&& done, int rounds = 1000) {
  for (int round = 0; round < rounds && !done(); ++round) QCoreApplication::processEvents();
  return done();
}

}  // namespace kestrow::test
