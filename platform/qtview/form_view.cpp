#include "platform/qtview/form_view.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>

#include "platform/forms/grid.h"
#include "platform/forms/memo.h"
#include "platform/forms/text_controls.h"

namespace vyr4::qtview {

namespace {

QString q(const std::u16string& text) { return QString::fromStdU16String(text); }

void place(QWidget* widget, const forms::Bounds& b) { widget->setGeometry(b.left, b.top, b.width, b.height); }

}  // namespace

// One model and the widget(s) that show it.
struct FormView::Binding {
  forms::Control* control = nullptr;
  std::uint64_t revision = 0;
  QWidget* widget = nullptr;
  QLabel* caption = nullptr;  // the label of a labelled edit
  std::function<void()> update;
};

FormView::FormView(forms::Form& form, Post post) : form_(form), post_(std::move(post)) {
  for (forms::Control* control : form_.controls()) bind(*control);
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] { refresh(); });
  timer_->start(100);
  refresh();
}

FormView::~FormView() = default;

void FormView::bind(forms::Control& control) {
  auto binding = std::make_unique<Binding>();
  Binding& b = *binding;
  b.control = &control;
  switch (control.kind()) {
    case forms::ControlKind::kLabel: {
      auto& model = static_cast<forms::TextControl&>(control);
      auto* label = new QLabel(this);
      b.widget = label;
      b.update = [label, &model] { label->setText(q(model.text())); };
      break;
    }
    case forms::ControlKind::kEdit:
    case forms::ControlKind::kLabeledEdit: {
      auto& model = static_cast<forms::TextControl&>(control);
      auto* edit = new QLineEdit(this);
      if (control.kind() == forms::ControlKind::kLabeledEdit) {
        b.caption = new QLabel(q(static_cast<forms::LabeledEdit&>(control).label()), this);
      }
      connect(edit, &QLineEdit::textEdited, this, [this, &model](const QString& text) {
        post_([&model, text = text.toStdU16String()] { model.setText(text); });
      });
      b.widget = edit;
      b.update = [edit, &model] {
        const QString text = q(model.text());
        if (edit->text() != text) edit->setText(text);
      };
      break;
    }
    case forms::ControlKind::kMemo: {
      auto& model = static_cast<forms::Memo&>(control);
      auto* memo = new QPlainTextEdit(this);
      memo->setReadOnly(true);
      b.widget = memo;
      b.update = [memo, &model] {
        QString all;
        for (const auto& line : model.lines()) {
          all += q(line);
          all += QLatin1Char('\n');
        }
        memo->setPlainText(all);
        memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
      };
      break;
    }
    case forms::ControlKind::kGrid: {
      auto& model = static_cast<forms::Grid&>(control);
      auto* table = new QTableWidget(this);
      table->horizontalHeader()->hide();
      table->verticalHeader()->hide();
      table->verticalHeader()->setDefaultSectionSize(18);
      table->setEditTriggers(QAbstractItemView::NoEditTriggers);
      b.widget = table;
      b.update = [table, &model] {
        const auto rows = model.rows();
        const int cols = model.colCount();
        table->setRowCount(static_cast<int>(rows.size()));
        table->setColumnCount(cols);
        for (int c = 0; c < cols; ++c) table->setColumnWidth(c, model.colWidth(c));
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
          for (int c = 0; c < cols; ++c) {
            const QString text = q(rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
            QTableWidgetItem* item = table->item(r, c);
            if (item == nullptr) {
              table->setItem(r, c, new QTableWidgetItem(text));
            } else if (item->text() != text) {
              item->setText(text);
            }
          }
        }
      };
      break;
    }
    case forms::ControlKind::kButton: {
      auto& model = static_cast<forms::Button&>(control);
      auto* button = new QPushButton(this);
      connect(button, &QPushButton::clicked, this, [this, &model] { post_([&model] { model.click(); }); });
      b.widget = button;
      b.update = [button, &model] { button->setText(q(model.text())); };
      break;
    }
    case forms::ControlKind::kCheckBox: {
      auto& model = static_cast<forms::CheckBox&>(control);
      auto* box = new QCheckBox(this);
      connect(box, &QCheckBox::clicked, this, [this, &model] { post_([&model] { model.toggle(); }); });
      b.widget = box;
      b.update = [box, &model] {
        box->setText(q(model.text()));
        box->setChecked(model.checked());
      };
      break;
    }
  }
  bindings_.push_back(std::move(binding));
}

void FormView::refresh() {
  const std::uint64_t formRevision = form_.revision();
  if (formRevision != formRevision_ && pendingReports_->load(std::memory_order_acquire) == 0) {
    formRevision_ = formRevision;
    applyPlacement();
  }
  for (auto& binding : bindings_) {
    const std::uint64_t revision = binding->control->revision();
    if (revision == binding->revision) continue;
    binding->revision = revision;
    forms::Bounds bounds = binding->control->bounds();
    if (binding->caption != nullptr) {
      binding->caption->setGeometry(bounds.left, bounds.top - 16, bounds.width, 16);
    }
    place(binding->widget, bounds);
    binding->widget->setEnabled(binding->control->enabled());
    binding->update();
  }
}

void FormView::applyPlacement() {
  const forms::Bounds b = form_.bounds();
  const forms::WindowState state = form_.windowState();
  applying_ = true;
  setWindowTitle(q(form_.caption()));
  if (geometry() != QRect(b.left, b.top, b.width, b.height))
    setGeometry(b.left, b.top, b.width, b.height);
  if (state == forms::WindowState::kMaximized) {
    setWindowState(Qt::WindowMaximized);
  } else if (state == forms::WindowState::kMinimized) {
    setWindowState(Qt::WindowMinimized);
  }
  applying_ = false;
  reportedBounds_ = b;
  reportedState_ = state;
}

void FormView::reportPlacement() {
  if (applying_) return;
  const Qt::WindowStates qtState = windowState();
  const forms::WindowState state = (qtState & Qt::WindowMinimized) ? forms::WindowState::kMinimized
                                   : (qtState & Qt::WindowMaximized)
                                       ? forms::WindowState::kMaximized
                                       : forms::WindowState::kNormal;
  // A maximised or minimised window keeps its normal placement in the form.
  const QRect g = geometry();
  const forms::Bounds bounds = state == forms::WindowState::kNormal
                                   ? forms::Bounds{g.x(), g.y(), g.width(), g.height()}
                                   : reportedBounds_;
  if (bounds == reportedBounds_ && state == reportedState_) return;
  reportedBounds_ = bounds;
  reportedState_ = state;
  pendingReports_->fetch_add(1, std::memory_order_acq_rel);
  post_([&form = form_, pending = pendingReports_, bounds, state] {
    form.setBounds(bounds);
    form.setWindowState(state);
    pending->fetch_sub(1, std::memory_order_acq_rel);
  });
}

void FormView::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  reportPlacement();
}

void FormView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  reportPlacement();
}

void FormView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) reportPlacement();
}

void FormView::closeEvent(QCloseEvent* event) {
  if (closeAllowed_) {
    event->accept();
    return;
  }
  event->ignore();
  post_([this] { form_.requestClose(); });
}

}  // namespace vyr4::qtview
