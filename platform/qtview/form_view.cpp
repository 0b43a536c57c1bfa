/*
 * Shows a forms::Form as a Qt window and keeps the two in step. The constructor builds one Binding
 * per model control, pairing a widget with an update function, and a 100 ms timer calls refresh,
 * which re-applies window placement, look and cursor when the form's revision changed and reruns a
 * binding only when its control's revision changed. User input never touches the models directly:
 * clicks, edits, keys and mouse moves are wrapped in closures and handed to `post_`. Placement
 * flows both ways, and pendingReports_ counts reports still on their way so refresh does not apply
 * placement the form has not yet taken.
 */
#include "platform/qtview/form_view.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/forms/grid.h"
#include "platform/forms/list_box.h"
#include "platform/forms/memo.h"
#include "platform/forms/page_control.h"
#include "platform/forms/symbols.h"
#include "platform/forms/text_controls.h"

namespace vyr4::qtview {

namespace {

QString q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

void place(QWidget* widget, const forms::Bounds& b) {
  widget->setGeometry(b.left, b.top, b.width, b.height);
}

// The smallest font a text is shrunk to so that it fits its control.
constexpr double kSmallestPoints = 6.0;

// Shrinks the widget's font (not below kSmallestPoints) until its whole text fits `width`.
void fitWidth(QWidget* widget, int width) {
  // Resetting first makes each call start from full size, so a text that later gets shorter is
  // shown large again; steps are half a point, e.g. 9 pt can fall to 8.5, 8, ... 6 but never 5.5.
  widget->setFont(QFont());  // back to the font it inherits
  QFont font = widget->font();
  while (widget->sizeHint().width() > width && font.pointSizeF() - 0.5 >= kSmallestPoints) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
    widget->setFont(font);
  }
}

// The width of the widest word of the label's text at its font.
int widestWord(const QLabel* label) {
  const QFontMetrics metrics = label->fontMetrics();
  int widest = 0;
  // Words are split at single spaces only, so a long run without spaces counts as one word.
  for (const QString& word : label->text().split(QLatin1Char(' ')))
    widest = std::max(widest, metrics.horizontalAdvance(word));
  return widest;
}

// A label shows its whole text: on one line where it fits, running on to the right up to the
// next control where that is enough, else wrapped at its words over that room (a word wider than
// the room set smaller) and as many lines downwards as the text needs (over what lies below it,
// rather than cut).
void fitLabel(QLabel* label, const forms::Bounds& bounds, int room) {
  label->setWordWrap(false);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setFont(QFont());  // back to the font it inherits
  const int oneLine = label->sizeHint().width();
  if (oneLine <= bounds.width) {
    place(label, bounds);
    return;
  }
  if (oneLine <= room) {
    label->setGeometry(bounds.left, bounds.top, oneLine, bounds.height);
    return;
  }
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont font = label->font();
  // Both margins and 2 more pixels are kept free so the widest word fits one line; e.g. room 100
  // with margin 0 leaves 98 pixels for a word.
  while (widestWord(label) > room - 2 * label->margin() - 2 &&
         font.pointSizeF() - 0.5 >= kSmallestPoints) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
    label->setFont(font);
  }
  // The height grows to what the wrapped text needs at this width, never below the model's height;
  // raise puts the label above the controls it may now cover.
  label->setGeometry(bounds.left, bounds.top, room,
                     std::max(bounds.height, label->heightForWidth(room)));
  label->raise();
}

// The height of the caption above a labelled edit.
constexpr int kCaptionHeight = 16;

// Room a table cell needs beside its text (margins and the grid line).
constexpr int kCellPadding = 12;

// A column as wide as the program asks, and wider where a cell's text needs it at the
// table's font, so that no text is cut.
int columnWidth(const QFontMetrics& metrics, const std::vector<std::vector<std::u16string>>& rows,
                int col, int modelWidth) {
  // A column is never narrower than the model asks; e.g. model 60 and a text 70 pixels wide give
  // 82 with the padding.
  int width = modelWidth;
  for (const auto& row : rows) {
    // Each row is indexed without a bound check, so each must hold a cell for `col`.
    const auto& text = row[static_cast<std::size_t>(col)];
    if (!text.empty()) width = std::max(width, metrics.horizontalAdvance(q(text)) + kCellPadding);
  }
  return width;
}

// The form's move and resize cursors map to Qt's shapes; kDefault falls back to the arrow.
Qt::CursorShape shape(forms::Cursor cursor) {
  switch (cursor) {
    case forms::Cursor::kMove:
      return Qt::SizeAllCursor;
    case forms::Cursor::kSizeWE:
      return Qt::SizeHorCursor;
    case forms::Cursor::kSizeNS:
      return Qt::SizeVerCursor;
    case forms::Cursor::kSizeNWSE:
      return Qt::SizeFDiagCursor;
    case forms::Cursor::kSizeNESW:
      return Qt::SizeBDiagCursor;
    case forms::Cursor::kDefault:
      break;
  }
  return Qt::ArrowCursor;
}

QColor rgb(std::uint32_t value) {
  // Reads 0xRRGGBB from the low 24 bits; the top byte is ignored and the colour is opaque.
  return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

// An image symbol, drawn simply: opaque or transparent, with its clicks and the mouse
// entering and leaving posted to the model.
class SymbolWidget : public QWidget {
 public:
  SymbolWidget(QWidget* parent, forms::Image& model, FormView::Post& post)
      : QWidget(parent), model_(model), post_(post) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A transparent symbol paints only its strokes; an opaque one first lays a translucent white
    // fill.
    if (!model_.transparent()) painter.fillRect(rect(), QColor(255, 255, 255, 90));
    painter.setPen(QPen(Qt::white, 2));
    // The strokes sit inside the widget inset by a quarter of its size on each side.
    const QRect r = rect().adjusted(width() / 4, height() / 4, -width() / 4, -height() / 4);
    switch (model_.symbol()) {
      case forms::Symbol::kClose:
        painter.drawLine(r.topLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomLeft());
        break;
      case forms::Symbol::kMinimize:
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        break;
      case forms::Symbol::kMaximize:
        painter.drawRect(r);
        break;
      case forms::Symbol::kRestore:
        painter.drawRect(r.adjusted(0, 3, -3, 0));
        painter.drawLine(r.left() + 3, r.top(), r.right(), r.top());
        painter.drawLine(r.right(), r.top(), r.right(), r.bottom() - 3);
        break;
      case forms::Symbol::kOptions:
        painter.drawEllipse(r);
        painter.drawEllipse(r.center(), r.width() / 6, r.height() / 6);
        break;
      case forms::Symbol::kPicture:
        painter.fillRect(rect(), QColor(255, 255, 255, 40));
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
        break;
    }
  }
  void mousePressEvent(QMouseEvent* event) override {
    // The closures hold the model by reference and post_ runs them later, so the model must
    // outlive every posted call.
    if (event->button() == Qt::LeftButton) post_([&model = model_] { model.click(); });
  }
  void enterEvent(QEnterEvent*) override {
    post_([&model = model_] { model.mouseEnter(); });
  }
  void leaveEvent(QEvent*) override {
    post_([&model = model_] { model.mouseLeave(); });
  }

 private:
  forms::Image& model_;
  FormView::Post& post_;
};

}  // namespace

// One model and the widget(s) that show it.
struct FormView::Binding {
  forms::Control* control = nullptr;
  // Starts at 0, so any control whose revision differs from 0 is applied on the first refresh.
  std::uint64_t revision = 0;
  QWidget* widget = nullptr;
  QLabel* caption = nullptr;  // the label of a labelled edit
  // Pushes the model's content into the widget; placement, enabled state and visibility are done
  // by refresh.
  std::function<void()> update;
};

// refresh runs once at once so the window holds content before the first 100 ms tick.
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
      // textEdited fires only for user edits, not for the setText in update, so text written from
      // the model is not posted back.
      connect(edit, &QLineEdit::textEdited, this, [this, &model](const QString& text) {
        post_([&model, text = text.toStdU16String()] { model.setText(text); });
      });
      b.widget = edit;
      b.update = [edit, &model, caption = b.caption] {
        const QString text = q(model.text());
        // Set only on change, so the cursor position is kept while the user types.
        if (edit->text() != text) edit->setText(text);
        if (caption == nullptr) return;
        auto& labeled = static_cast<forms::LabeledEdit&>(model);
        caption->setText(q(labeled.label()));
        edit->setEchoMode(labeled.masked() ? QLineEdit::Password : QLineEdit::Normal);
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
        // The whole text is rebuilt and the view scrolled to the last line on each change of the
        // control.
        memo->setPlainText(all);
        memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
      };
      break;
    }
    case forms::ControlKind::kListBox: {
      auto& model = static_cast<forms::ListBox&>(control);
      auto* list = new QListWidget(this);
      list->setSelectionMode(QAbstractItemView::NoSelection);
      b.widget = list;
      b.update = [list, &model] {
        list->clear();
        // Rebuilt from scratch on each change; the list never shows a selection.
        for (const auto& item : model.items()) list->addItem(q(item));
      };
      break;
    }
    case forms::ControlKind::kGrid: {
      auto& model = static_cast<forms::Grid&>(control);
      auto* table = new QTableWidget(this);
      table->horizontalHeader()->hide();
      table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      table->verticalHeader()->hide();
      table->verticalHeader()->setDefaultSectionSize(18);
      table->setEditTriggers(QAbstractItemView::NoEditTriggers);
      b.widget = table;
      b.update = [this, table, &model, scrolled = -1]() mutable {
        const auto rows = model.rows();
        const int cols = model.colCount();
        // A fixed header row is the table's header: it stays in view while the rows scroll.
        const int fixed = std::min({model.fixedRows(), 1, static_cast<int>(rows.size())});
        table->horizontalHeader()->setVisible(fixed == 1);
        table->setRowCount(static_cast<int>(rows.size()) - fixed);
        table->setColumnCount(cols);
        const QFontMetrics metrics = table->fontMetrics();
        for (int c = 0; c < cols; ++c) {
          const int width = columnWidth(metrics, rows, c, model.colWidth(c));
          if (table->columnWidth(c) != width) table->setColumnWidth(c, width);
          if (fixed == 0) continue;
          const QString head = q(rows.front()[static_cast<std::size_t>(c)]);
          QTableWidgetItem* item = table->horizontalHeaderItem(c);
          if (item == nullptr) {
            table->setHorizontalHeaderItem(c, new QTableWidgetItem(head));
          } else if (item->text() != head) {
            item->setText(head);
          }
        }
        for (int r = 0; r < table->rowCount(); ++r) {
          // Table row r shows model row r + fixed, skipping the header row.
          const auto& row = rows[static_cast<std::size_t>(r + fixed)];
          for (int c = 0; c < cols; ++c) {
            const QString text = q(row[static_cast<std::size_t>(c)]);
            QTableWidgetItem* item = table->item(r, c);
            if (item == nullptr) {
              item = new QTableWidgetItem(text);
              item->setToolTip(text);
              table->setItem(r, c, item);
            } else if (item->text() != text) {
              item->setText(text);
              item->setToolTip(text);
            }
          }
        }
        const auto buttons = model.buttons();
        for (int r = 0; r < table->rowCount(); ++r) {
          for (int c = 0; c < cols; ++c) {
            const int modelRow = r + fixed;
            // Buttons are keyed by model row and column, so the header offset is added back.
            const auto it = buttons.find({modelRow, c});
            auto* button = qobject_cast<QPushButton*>(table->cellWidget(r, c));
            if (it == buttons.end()) {
              if (button != nullptr) table->removeCellWidget(r, c);
              continue;
            }
            if (button == nullptr) {
              button = new QPushButton(table);
              button->setFocusPolicy(Qt::NoFocus);
              // The captured row and column are the model's; clickButton takes the column first.
              connect(button, &QPushButton::clicked, this, [this, &model, modelRow, c] {
                post_([&model, modelRow, c] { model.clickButton(c, modelRow); });
              });
              table->setCellWidget(r, c, button);
            }
            button->setText(q(it->second));
          }
        }
        // scrolled remembers the last target (-1 at start, so row 0 can be a target), so each new
        // target scrolls once and later updates leave the user's scrolling alone.
        const int target = model.scrollTarget() - fixed;
        if (target != scrolled && target >= 0 && target < table->rowCount() && cols > 0) {
          scrolled = target;
          table->scrollToItem(table->item(target, 0), QAbstractItemView::PositionAtCenter);
        }
      };
      break;
    }
    case forms::ControlKind::kButton: {
      auto& model = static_cast<forms::Button&>(control);
      auto* button = new QPushButton(this);
      connect(button, &QPushButton::clicked, this,
              [this, &model] { post_([&model] { model.click(); }); });
      b.widget = button;
      b.update = [button, &model] {
        button->setText(q(model.text()));
        // The text shrinks to the button's current width, which refresh has set with place before
        // update runs.
        fitWidth(button, button->width());
      };
      break;
    }
    case forms::ControlKind::kCheckBox: {
      auto& model = static_cast<forms::CheckBox&>(control);
      auto* box = new QCheckBox(this);
      connect(box, &QCheckBox::clicked, this,
              [this, &model] { post_([&model] { model.toggle(); }); });
      b.widget = box;
      b.update = [box, &model] {
        box->setText(q(model.text()));
        box->setChecked(model.checked());
      };
      break;
    }
    case forms::ControlKind::kRadioButton: {
      auto& model = static_cast<forms::RadioButton&>(control);
      auto* radio = new QRadioButton(this);
      // Auto-exclusion is off, so only the model decides which radio buttons are checked.
      radio->setAutoExclusive(false);
      connect(radio, &QRadioButton::clicked, this,
              [this, &model] { post_([&model] { model.toggle(); }); });
      b.widget = radio;
      b.update = [radio, &model] {
        radio->setText(q(model.text()));
        radio->setChecked(model.checked());
      };
      break;
    }
    case forms::ControlKind::kPanel: {
      auto& model = static_cast<forms::Panel&>(control);
      auto* panel = new QFrame(this);
      panel->setFrameShape(QFrame::StyledPanel);
      auto* caption = new QLabel(panel);
      caption->setAlignment(Qt::AlignCenter);
      (new QVBoxLayout(panel))->addWidget(caption);
      // lower keeps the panel behind every sibling, so controls placed over it stay visible and
      // clickable.
      panel->lower();
      b.widget = panel;
      b.update = [caption, &model] { caption->setText(q(model.text())); };
      break;
    }
    case forms::ControlKind::kPageControl: {
      auto& model = static_cast<forms::PageControl&>(control);
      auto* tabs = new QTabBar(this);
      for (int i = 0; i < model.sheetCount(); ++i) tabs->addTab(QString());
      connect(tabs, &QTabBar::tabBarClicked, this,
              [this, &model](int index) { post_([&model, index] { model.selectTab(index); }); });
      b.widget = tabs;
      b.update = [tabs, &model] {
        for (int i = 0; i < model.sheetCount(); ++i) {
          tabs->setTabText(i, q(model.caption(i)));
          tabs->setTabVisible(i, model.tabVisible(i));
        }
        // The blocker stops the programmatic index change from emitting currentChanged; selection
        // reaches the model only through tabBarClicked.
        const QSignalBlocker quiet(tabs);
        tabs->setCurrentIndex(model.activeSheet());
      };
      break;
    }
    case forms::ControlKind::kImage: {
      auto* symbol = new SymbolWidget(this, static_cast<forms::Image&>(control), post_);
      b.widget = symbol;
      b.update = [symbol] { symbol->update(); };
      break;
    }
    case forms::ControlKind::kSpinButton: {
      auto& model = static_cast<forms::SpinButton&>(control);
      auto* spin = new QWidget(this);
      auto* layout = new QVBoxLayout(spin);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(0);
      auto* up = new QToolButton(spin);
      auto* down = new QToolButton(spin);
      up->setArrowType(Qt::UpArrow);
      down->setArrowType(Qt::DownArrow);
      layout->addWidget(up);
      layout->addWidget(down);
      connect(up, &QToolButton::clicked, this,
              [this, &model] { post_([&model] { model.clickUp(); }); });
      connect(down, &QToolButton::clicked, this,
              [this, &model] { post_([&model] { model.clickDown(); }); });
      b.widget = spin;
      // No model state is shown; only its clicks are posted.
      b.update = [] {};
      break;
    }
  }
  b.widget->setObjectName(QString::fromStdString(control.name()));
  watchMouse(b.widget, control);
  bindings_.push_back(std::move(binding));
}

void FormView::watchMouse(QWidget* widget, forms::Control& control) {
  // Every child widget (a panel's caption, a spin button's arrows) maps to the same control, so a
  // press on any part reports that control; tracking lets moves without a button reach the filter.
  const bool drags = forms::carriesDrag(control);
  QList<QWidget*> widgets = widget->findChildren<QWidget*>();
  widgets.push_back(widget);
  for (QWidget* w : widgets) {
    mouseOwners_[w] = &control;
    w->installEventFilter(this);
    if (drags) w->setMouseTracking(true);
  }
}

bool FormView::eventFilter(QObject* watched, QEvent* event) {
  // Until followForm the view reports no mouse events.
  if (!followsForm_) return false;
  const auto owner = mouseOwners_.find(watched);
  if (owner == mouseOwners_.end()) return false;
  forms::Control* control = owner->second;
  if (event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // Presses are only reported; returning false lets the widget still handle the click.
    post_([&form = form_, control] { form.mouseDown(control); });
  } else if (event->type() == QEvent::MouseMove && forms::carriesDrag(*control)) {
    // Taken here: the window must not see the same move again as one of its own surface.
    postMouseMove(control, *static_cast<QMouseEvent*>(event));
    return true;
  }
  return false;
}

void FormView::postMouseMove(forms::Control* sender, const QMouseEvent& event) {
  const bool left = (event.buttons() & Qt::LeftButton) != 0;
  // Global coordinates, since the move may come from any child widget.
  const QPoint at = event.globalPosition().toPoint();
  post_(
      [&form = form_, sender, left, at] { form.mouseMoveOnScreen(sender, left, at.x(), at.y()); });
}

void FormView::refresh() {
  followFrame();
  const std::uint64_t formRevision = form_.revision();
  // While a move or frame report is still on its way the form still holds the old placement, and
  // applying it would move the window back; the revision stays unrecorded so a later tick applies
  // it once every report is taken.
  if (formRevision != formRevision_ && pendingReports_->load(std::memory_order_acquire) == 0) {
    formRevision_ = formRevision;
    applyPlacement();
    applyLook();
    applyCursor();
  }
  for (auto& binding : bindings_) {
    const std::uint64_t revision = binding->control->revision();
    if (revision == binding->revision) continue;
    binding->revision = revision;
    forms::Bounds bounds = binding->control->bounds();
    // Order matters: place sets the size that update (a button's fitWidth) and fitLabel then
    // measure against.
    place(binding->widget, bounds);
    binding->widget->setEnabled(binding->control->enabled());
    binding->update();
    if (binding->control->kind() == forms::ControlKind::kLabel) {
      // The room is at least the label's own width, even when another control starts inside it.
      fitLabel(static_cast<QLabel*>(binding->widget), bounds,
               std::max(bounds.width, roomRightOf(*binding->control, bounds)));
    }
    if (binding->caption != nullptr) {
      // The caption (its text set just now) stands above its edit, as wide as its text, and may
      // run past the edit's width up to the next control; a text wider than that is set
      // smaller, never cut.
      const forms::Bounds area{bounds.left, bounds.top - kCaptionHeight, bounds.width,
                               kCaptionHeight};
      const int room = std::max(bounds.width, roomRightOf(*binding->control, area));
      fitWidth(binding->caption, room);
      binding->caption->setGeometry(
          area.left, area.top, std::min(room, binding->caption->sizeHint().width()), area.height);
    }
  }
  // Visibility and front requests are checked on every tick, not only on revision changes.
  applyVisibility();
  applyFrontRequests();
}

void FormView::applyCursor() {
  const Qt::CursorShape wanted = shape(form_.cursor());
  if (cursor().shape() != wanted) setCursor(wanted);
}

void FormView::applyFrontRequests() {
  const std::uint64_t requests = form_.frontRequests();
  // Any change of the count raises the window once, however many requests it holds.
  if (requests == frontRequests_) return;
  frontRequests_ = requests;
  if (followsForm_ && isVisible()) raise();
}

int FormView::roomRightOf(const forms::Control& owner, const forms::Bounds& area) const {
  // The room ends 4 pixels before the nearest control on the same container and page that overlaps
  // the area vertically and starts right of its left edge, else at the form's width; e.g. area
  // left 10 and a neighbour at 120 give 106.
  constexpr int kGap = 4;
  int right = form_.bounds().width;
  for (const forms::Control* other : form_.controls()) {
    if (other == &owner || other->container() != owner.container() ||
        other->containerPage() != owner.containerPage())
      continue;
    forms::Bounds b = other->bounds();
    // A labelled edit's caption stands above it: a row of labelled edits has its captions
    // side by side.
    if (other->kind() == forms::ControlKind::kLabeledEdit) {
      b.top -= kCaptionHeight;
      b.height += kCaptionHeight;
    }
    // Half-open ranges: controls that only touch edges are not beside each other.
    const bool beside = b.top < area.top + area.height && area.top < b.top + b.height;
    if (beside && b.left > area.left) right = std::min(right, b.left - kGap);
  }
  return right - area.left;
}

// Shown only when the control and every container up its chain are visible and each page control
// on the way has the control's page active.
bool FormView::shown(const forms::Control& control) const {
  if (!control.visible()) return false;
  const forms::Control* container = control.container();
  if (container == nullptr) return true;
  if (container->kind() == forms::ControlKind::kPageControl &&
      static_cast<const forms::PageControl*>(container)->activeSheet() != control.containerPage()) {
    return false;
  }
  return shown(*container);
}

void FormView::applyVisibility() {
  for (auto& binding : bindings_) {
    const bool visible = shown(*binding->control);
    if (binding->widget->isVisibleTo(this) != visible) binding->widget->setVisible(visible);
    // The caption follows its edit's visibility.
    if (binding->caption != nullptr && binding->caption->isVisibleTo(this) != visible) {
      binding->caption->setVisible(visible);
    }
  }
  if (!followsForm_) return;
  const bool visible = form_.visible();
  if (visible == isVisible()) return;
  if (visible) {
    // Modality is set before show, as Qt takes it when the window is shown.
    setWindowModality(form_.modal() ? Qt::ApplicationModal : Qt::NonModal);
    show();
    raise();
    activateWindow();
  } else {
    hide();
  }
}

void FormView::applyLook() {
  if (!followsForm_) return;
  QPalette look = palette();
  look.setColor(QPalette::Window, rgb(form_.color()));
  setPalette(look);
  setAutoFillBackground(true);
  if (form_.borderless() != borderless_ || form_.stayOnTop() != stayOnTop_) {
    borderless_ = form_.borderless();
    stayOnTop_ = form_.stayOnTop();
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::FramelessWindowHint, borderless_);
    setWindowFlag(Qt::WindowStaysOnTopHint, stayOnTop_);
    // Changing window flags hides a top-level widget in Qt, so a visible window is shown again.
    if (wasVisible) show();
  }
  update();
}

// Turns the view into the form's own window: children lose keyboard focus so every key reaches
// keyPressEvent and is posted to the form, and the view tracks the mouse over its surface.
void FormView::followForm() {
  followsForm_ = true;
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  for (QWidget* child : findChildren<QWidget*>()) child->setFocusPolicy(Qt::NoFocus);
  applyLook();
  refresh();
}

void FormView::keyPressEvent(QKeyEvent* event) {
  if (!followsForm_) {
    QWidget::keyPressEvent(event);
    return;
  }
  forms::ShiftState shift;
  shift.shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  shift.ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
  shift.alt = (event->modifiers() & Qt::AltModifier) != 0;
  std::vector<forms::KeyEvent> keys;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      keys.push_back({forms::key::kReturn, shift, u'\r'});
      break;
    case Qt::Key_Escape:
      keys.push_back({forms::key::kEscape, shift, u'\x1b'});
      break;
    case Qt::Key_Backspace:
      keys.push_back({forms::key::kBack, shift, u'\b'});
      break;
    case Qt::Key_Tab:
      keys.push_back({forms::key::kTab, shift, u'\t'});
      break;
    case Qt::Key_F1:
      keys.push_back({forms::key::kF1, shift, 0});
      break;
    default:
      // Other keys are posted as their typed UTF-16 units, dropping control characters below 0x20;
      // a key with no text posts nothing.
      for (char16_t unit : event->text().toStdU16String()) {
        if (unit >= 0x20) keys.push_back({forms::key::kNone, shift, unit});
      }
  }
  // Accepted even when nothing is posted, so the key does not go on to a parent.
  event->accept();
  for (const auto& key : keys) post_([&form = form_, key] { form.typeKey(key); });
}

void FormView::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  // A null sender marks a move over the window's own surface rather than over a control.
  if (followsForm_) postMouseMove(nullptr, *event);
}

void FormView::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  const auto frame = form_.frameColor();
  if (!frame) return;
  QPainter painter(this);
  painter.setPen(rgb(*frame));
  // Shrunk by one so the right and bottom lines lie inside the widget.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void FormView::applyPlacement() {
  const forms::Bounds b = form_.bounds();
  const forms::WindowState state = form_.windowState();
  // applying_ makes reportPlacement ignore the move and resize events these calls cause, so the
  // form's own placement is not posted back to it.
  applying_ = true;
  setWindowTitle(q(form_.caption()));
  // A top-level window moves by its frame's corner, whether the frame is known yet or not; the
  // client area is the outer size less the frame.
  if (!testAttribute(Qt::WA_Moved) || pos() != QPoint(b.left, b.top)) move(b.left, b.top);
  // The form holds outer bounds; e.g. 800x600 with a frame of 1, 30, 1, 1 gives a client of
  // 798x569, never below 1x1.
  const QSize client(std::max(b.width - frame_.left() - frame_.right(), 1),
                     std::max(b.height - frame_.top() - frame_.bottom(), 1));
  if (size() != client) resize(client);
  // kNormal sets no state, so a maximized window is not restored here.
  if (state == forms::WindowState::kMaximized) {
    setWindowState(Qt::WindowMaximized);
  } else if (state == forms::WindowState::kMinimized) {
    setWindowState(Qt::WindowMinimized);
  }
  applying_ = false;
  // Recording what was applied keeps reportPlacement from posting the same bounds back.
  reportedBounds_ = b;
  reportedState_ = state;
}

bool FormView::followFrame() {
  // The frame is measured only on a shown normal window, never while minimized or maximized.
  if (!isVisible() || (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) return false;
  const QRect outer = frameGeometry();
  const QRect client = geometry();
  // e.g. outer at 100,70 and client at 101,100 give left 1 and top 30.
  const QMargins frame(client.left() - outer.left(), client.top() - outer.top(),
                       outer.right() - client.right(), outer.bottom() - client.bottom());
  if (frame == frame_) return false;
  frame_ = frame;
  formRevision_ = 0;  // placed again once the form has taken the frame
  // Counted before posting and released when the form has run the closure, so refresh holds off
  // placing the window until then.
  pendingReports_->fetch_add(1, std::memory_order_acq_rel);
  post_([&form = form_, pending = pendingReports_, frame] {
    form.setFrame({frame.left(), frame.top(), frame.right(), frame.bottom()});
    pending->fetch_sub(1, std::memory_order_acq_rel);
  });
  return true;
}

void FormView::reportPlacement() {
  if (applying_ || !isVisible()) return;  // the user moves only a shown window
  // The window manager framed the window (or framed it anew): nothing the user did.
  if (followFrame()) return;
  const Qt::WindowStates qtState = windowState();
  // Minimized wins when both flags are set.
  const forms::WindowState state = (qtState & Qt::WindowMinimized) ? forms::WindowState::kMinimized
                                   : (qtState & Qt::WindowMaximized)
                                       ? forms::WindowState::kMaximized
                                       : forms::WindowState::kNormal;
  // A maximised or minimised window keeps its normal placement in the form.
  const QRect g = frameGeometry();
  const forms::Bounds bounds = state == forms::WindowState::kNormal
                                   ? forms::Bounds{g.x(), g.y(), g.width(), g.height()}
                                   : reportedBounds_;
  // Events that end in the placement already reported post nothing.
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
  // closeAllowed_ lets a close through; otherwise the close button only asks the form, and the
  // window stays until the form hides it.
  if (closeAllowed_) {
    event->accept();
    return;
  }
  event->ignore();
  post_([this] { form_.requestClose(); });
}

}  // namespace vyr4::qtview
