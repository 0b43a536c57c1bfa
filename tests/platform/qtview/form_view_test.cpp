#include "platform/qtview/form_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <tuple>

#include "platform/forms/grid.h"
#include "platform/forms/memo.h"
#include "platform/forms/page_control.h"
#include "platform/forms/symbols.h"
#include "platform/forms/text_controls.h"

namespace vyr4::qtview {
namespace {

class SampleForm : public forms::Form {
 public:
  SampleForm() : forms::Form("Main", u"Sample", {10, 10, 400, 300}) {
    addControl(count);
    addControl(log);
    addControl(grid);
    addControl(button);
  }
  forms::LabeledEdit count{"LabeledEdit1", {8, 24, 121, 21}, u"Connections:"};
  forms::Memo log{"Memo1", {140, 8, 200, 100}};
  forms::Grid grid{"AdvStringGrid1", {8, 120, 300, 100}, 2, 2};
  forms::Button button{"Button1", {8, 230, 121, 25}, u"Start"};
};

// One application per test, ended before the process tears down Qt's own statics.
std::unique_ptr<QApplication> app() {
  static int argc = 1;
  static char name[] = "qtview_tests";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return std::make_unique<QApplication>(argc, argv);
}

TEST(FormView, ShowsWhatTheModelsHoldAndPostsInput) {
  const auto qt = app();
  SampleForm form;
  std::vector<std::function<void()>> posted;
  FormView view(form, [&](std::function<void()> work) { posted.push_back(std::move(work)); });
  view.show();
  view.refresh();
  for (auto& work : posted) work();  // the frame the window got
  posted.clear();

  form.count.setText(u"3");
  form.log.add(u"CS-init #1");
  form.grid.setCell(1, 1, u"127.0.0.1");
  view.refresh();

  EXPECT_EQ(view.windowTitle(), QString("Sample"));
  EXPECT_EQ(view.findChild<QLineEdit*>()->text(), QString("3"));
  EXPECT_TRUE(view.findChild<QPlainTextEdit*>()->toPlainText().contains("CS-init #1"));
  EXPECT_EQ(view.findChild<QTableWidget*>()->item(1, 1)->text(), QString("127.0.0.1"));
  EXPECT_FALSE(view.grab().isNull());

  int clicks = 0;
  form.button.setOnClick([&] { ++clicks; });
  view.findChild<QPushButton*>()->click();
  EXPECT_EQ(clicks, 0);  // input goes through the program's loop
  ASSERT_EQ(posted.size(), 1u);
  posted[0]();
  EXPECT_EQ(clicks, 1);

  bool closeRequested = false;
  form.setOnCloseRequest([&] { closeRequested = true; });
  view.close();
  EXPECT_TRUE(view.isVisible());
  posted.back()();
  EXPECT_TRUE(closeRequested);
}

TEST(FormView, AWindowStaysOnTopAndShowsItsFormsCursor) {
  const auto qt = app();
  SampleForm form;
  form.setStayOnTop(true);
  form.setCursor(forms::Cursor::kSizeWE);
  FormView view(form, [](std::function<void()> work) { work(); });
  view.followForm();
  ASSERT_TRUE(view.isVisible());
  EXPECT_TRUE(view.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(view.cursor().shape(), Qt::SizeHorCursor);
  EXPECT_EQ(view.findChild<QPushButton*>()->cursor().shape(), Qt::SizeHorCursor);  // inherited

  form.setCursor(forms::Cursor::kDefault);
  form.setStayOnTop(false);
  view.refresh();
  EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
  EXPECT_FALSE(view.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(view.isVisible());
}

// The offscreen platform frames a window with 2 pixels on every side: the form's bounds are the
// outer edge, the frame included, both where the window is put and where it is saved.
TEST(FormView, AWindowIsPlacedAndSavedByItsOuterEdge) {
  const auto qt = app();
  SampleForm form;
  std::vector<std::function<void()>> posted;
  const auto run = [&] {
    for (auto& work : posted) work();
    posted.clear();
  };
  FormView view(form, [&](std::function<void()> work) { posted.push_back(std::move(work)); });
  view.show();
  view.refresh();
  run();  // the frame the window got
  view.refresh();
  const QMargins frame(2, 2, 2, 2);
  EXPECT_EQ(view.geometry(), QRect(12, 12, 400, 300));  // the built size is the client area
  EXPECT_EQ(form.bounds(), (forms::Bounds{10, 10, 404, 304}));
  EXPECT_EQ(form.frame(), (forms::FrameMargins{2, 2, 2, 2}));

  view.setGeometry(50, 60, 500, 400);  // the user moves and resizes it
  QApplication::processEvents();
  view.setGeometry(70, 80, 520, 420);
  QApplication::processEvents();
  ASSERT_FALSE(posted.empty());
  posted.front()();  // the program has taken only the first placement yet
  view.refresh();
  EXPECT_EQ(view.geometry(), QRect(70, 80, 520, 420));  // not pulled back to an older one
  for (std::size_t i = 1; i < posted.size(); ++i) posted[i]();
  posted.clear();
  view.refresh();
  const forms::Bounds saved = form.bounds();
  EXPECT_EQ(saved, (forms::Bounds{68, 78, 524, 424}));
  EXPECT_EQ(view.geometry(), QRect(70, 80, 520, 420));

  form.setBounds({5, 6, 300, 200});  // the program places it
  view.refresh();
  EXPECT_EQ(view.frameGeometry(), QRect(5, 6, 300, 200));
  EXPECT_EQ(view.geometry(), QRect(5, 6, 300, 200) - frame);

  // The saved placement restored in the next run: the window comes back where it was left,
  // and what it reports back is what was saved.
  SampleForm next;
  next.setBounds(saved);
  FormView restored(next, [](std::function<void()> work) { work(); });
  restored.show();
  restored.refresh();
  QApplication::processEvents();
  restored.refresh();
  EXPECT_EQ(restored.frameGeometry(), QRect(68, 78, 524, 424));
  EXPECT_EQ(restored.geometry(), QRect(70, 80, 520, 420));
  EXPECT_EQ(next.bounds(), saved);
}

class StationForm : public forms::Form {
 public:
  StationForm() : forms::Form("Main", u"Station", {10, 10, 400, 300}) {
    addControl(input);
    addControl(pages);
    addControl(onFirst);
    addControl(grid);
    addControl(symbol);
    onFirst.setContainer(pages, 0);
    setFocus(&input);
    input.setText(u"");
  }
  forms::Edit input{"Edit1", {8, 8, 40, 21}};
  forms::PageControl pages{"PageControl1", {8, 40, 300, 20}, {"TabSheet1", "TabSheet2"}};
  forms::Label onFirst{"Label7", {8, 70, 100, 16}, u"carrier"};
  forms::Grid grid{"AdvStringGrid2", {8, 100, 300, 100}, 3, 3};
  forms::Image symbol{"Image1", {370, 0, 27, 27}, forms::Symbol::kClose};
};

TEST(FormView, KeysReachTheFormInTypingOrderAndContainersHideTheirControls) {
  const auto qt = app();
  StationForm form;
  std::u16string scans;
  form.setOnKeyDown([&](int& key, forms::ShiftState) {
    if (key != forms::key::kReturn) return;
    scans += form.input.text() + u"|";
    form.input.setText(u"");
  });
  std::vector<std::function<void()>> posted;
  FormView view(form, [&](std::function<void()> work) { posted.push_back(std::move(work)); });
  view.followForm();
  QApplication::processEvents();

  const auto press = [&](int key, const QString& text) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&view, &event);
  };
  for (const QChar c : QString("STS00A1")) press(0, QString(c));
  press(Qt::Key_Return, "\r");
  for (const QChar c : QString("BAG7")) press(0, QString(c));
  press(Qt::Key_Enter, "\r");
  for (auto& work : posted) work();
  posted.clear();
  EXPECT_EQ(scans, u"STS00A1|BAG7|");

  view.refresh();
  auto* label = view.findChildren<QLabel*>().front();
  EXPECT_TRUE(label->isVisibleTo(&view));
  form.pages.setActiveSheet(1);
  view.refresh();
  EXPECT_FALSE(label->isVisibleTo(&view));  // on the sheet that is not active

  form.grid.setCellButton(2, 1, u"OK");
  view.refresh();
  auto* button = qobject_cast<QPushButton*>(view.findChild<QTableWidget*>()->cellWidget(1, 2));
  ASSERT_NE(button, nullptr);
  std::pair<int, int> clicked{-1, -1};
  form.grid.setOnButtonClick([&](int col, int row) { clicked = {col, row}; });
  button->click();
  for (auto& work : posted) work();
  EXPECT_EQ(clicked, (std::pair<int, int>{2, 1}));

  form.setVisible(false);  // the view follows the form
  view.refresh();
  EXPECT_FALSE(view.isVisible());
  form.setVisible(true);
  view.refresh();
  EXPECT_TRUE(view.isVisible());
  EXPECT_FALSE(view.grab().isNull());
}

class CaptionForm : public forms::Form {
 public:
  CaptionForm() : forms::Form("Main", u"Sample", {0, 0, 600, 400}) {
    for (forms::Control* control :
         std::initializer_list<forms::Control*>{&roomy, &narrow, &grid, &button}) {
      addControl(*control);
    }
  }
  forms::LabeledEdit roomy{"LabeledEdit1", {8, 24, 121, 21}, u"CAN-Server-Connections:"};
  forms::LabeledEdit narrow{"LabeledEdit2", {8, 72, 121, 21}, u"Vyr-Server-Connections:"};
  forms::Grid grid{"AdvStringGrid1", {135, 24, 300, 200}, 3, 2};
  forms::Button button{"Button1", {8, 300, 110, 25}, u"Connect last System"};
};

// Texts an operator must read are never cut: grid columns grow to their widest cell (whole text
// also as a tool tip), a caption runs past its edit up to the next control and is set smaller
// only when even that room is too narrow, a button's text likewise.
TEST(FormView, GridCellsCaptionsAndButtonsShowTheirWholeText) {
  const auto qt = app();
  CaptionForm form;
  forms::Grid& grid = form.grid;
  grid.setColWidth(0, 20);
  grid.setColWidth(1, 200);
  grid.setColWidth(2, 20);
  grid.setCell(0, 1, u"192.168.100.234");
  grid.setCell(1, 1, u"1");
  grid.setCell(2, 1, u"Ovano Settings - Host");
  FormView view(form, [](std::function<void()> work) { work(); });
  view.show();
  view.refresh();

  auto* table = view.findChild<QTableWidget*>();
  const QFontMetrics metrics = table->fontMetrics();
  EXPECT_GT(table->columnWidth(0), metrics.horizontalAdvance("192.168.100.234"));
  EXPECT_EQ(table->columnWidth(1), 200);  // wide enough as the program set it
  EXPECT_GT(table->columnWidth(2), metrics.horizontalAdvance("Ovano Settings - Host"));
  EXPECT_EQ(table->item(1, 2)->toolTip(), QString("Ovano Settings - Host"));
  grid.setCell(2, 1, u"Ovano Settings - Host, a much longer type text");
  view.refresh();
  EXPECT_EQ(table->item(1, 2)->toolTip(),
            QString("Ovano Settings - Host, a much longer type text"));
  EXPECT_GT(table->columnWidth(2),
            metrics.horizontalAdvance("Ovano Settings - Host, a much longer type text"));

  for (QLabel* caption : view.findChildren<QLabel*>()) {
    SCOPED_TRACE(caption->text().toStdString());
    EXPECT_GE(caption->width(), caption->sizeHint().width());  // whole text shown
    // Above the grid's top there is room for the default font; beside the grid there is not.
    const bool besideGrid = caption->text().startsWith("Vyr");
    if (besideGrid) {
      EXPECT_LT(caption->geometry().right(), grid.bounds().left);
    }
    EXPECT_EQ(caption->font().pointSizeF() < view.font().pointSizeF(), besideGrid);
  }
  auto* shownButton = view.findChild<QPushButton*>();
  EXPECT_LE(shownButton->sizeHint().width(), shownButton->width());
}

// The options dialog's row of three prefixes: each caption as wide as its text, changed after
// the view was built, and apart from the next one.
TEST(FormView, CaptionsAreSizedToTheTextTheyShowNow) {
  const auto qt = app();
  class Prefixes : public forms::Form {
   public:
    Prefixes() : forms::Form("ScanOpt", u"ScanOpt", {0, 0, 319, 191}) {
      for (forms::Control* c : std::initializer_list<forms::Control*>{&carrier, &sub, &content})
        addControl(*c);
    }
    forms::LabeledEdit carrier{"LabeledEdit1", {8, 80, 96, 21}, u"LabeledEdit1"};
    forms::LabeledEdit sub{"LabeledEdit2", {112, 80, 96, 21}, u"LabeledEdit2"};
    forms::LabeledEdit content{"LabeledEdit3", {216, 80, 96, 21}, u"LabeledEdit3"};
  } form;
  FormView view(form, [](std::function<void()> work) { work(); });
  view.show();
  view.refresh();
  form.carrier.setLabel(u"Carrier prefix");
  form.sub.setLabel(u"Sub-carrier prefix");
  form.content.setLabel(u"Content prefix");
  view.refresh();
  QList<QLabel*> captions = view.findChildren<QLabel*>();
  ASSERT_EQ(captions.size(), 3);
  std::sort(captions.begin(), captions.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
  for (qsizetype i = 0; i < captions.size(); ++i) {
    SCOPED_TRACE(captions[i]->text().toStdString());
    EXPECT_EQ(captions[i]->width(), captions[i]->sizeHint().width());
    if (i + 1 < captions.size()) {
      EXPECT_LT(captions[i]->geometry().right() + 1, captions[i + 1]->x());
    }
  }
}

TEST(FormView, AFixedHeaderRowIsTheTablesHeaderAndStaysInView) {
  const auto qt = app();
  StationForm form;
  forms::Grid& grid = form.grid;
  grid.setFixedRows(1);
  grid.setRowCount(60);
  for (int c = 0; c < 3; ++c) grid.setCell(c, 0, u"head" + std::u16string(1, char16_t(u'0' + c)));
  grid.setCell(1, 59, u"last");
  grid.setCellButton(2, 59, u"OK");
  std::vector<std::function<void()>> posted;
  FormView view(form, [&](std::function<void()> work) { posted.push_back(std::move(work)); });
  view.followForm();
  grid.scrollInView(59);
  view.refresh();
  auto* table = view.findChild<QTableWidget*>();
  EXPECT_TRUE(table->horizontalHeader()->isVisibleTo(&view));
  EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QString("head1"));
  ASSERT_EQ(table->rowCount(), 59);
  EXPECT_EQ(table->item(58, 1)->text(), QString("last"));
  EXPECT_GT(table->verticalScrollBar()->value(), 0);  // scrolled; the header stays
  std::pair<int, int> clicked{-1, -1};
  grid.setOnButtonClick([&](int col, int row) { clicked = {col, row}; });
  qobject_cast<QPushButton*>(table->cellWidget(58, 2))->click();
  for (auto& work : posted) work();
  EXPECT_EQ(clicked, (std::pair<int, int>{2, 59}));  // the model's own row
}

// The view hands on a press on a field (the form moves the keyboard there) and the mouse moves
// over a passive control with their screen position (a drag may start there).
TEST(FormView, PressesOnFieldsAndMovesOverLabelsReachTheForm) {
  const auto qt = app();
  class Sample : public forms::Form {
   public:
    Sample() : forms::Form("ScanOpt", u"ScanOpt", {40, 50, 319, 191}) {
      addControl(title);
      addControl(location);
      addControl(prefix);
      setFocus(&location);
    }
    forms::Label title{"Label1", {8, 4, 200, 20}, u"Options"};
    forms::LabeledEdit location{"LabeledEdit4", {8, 40, 300, 21}, u"Location"};
    forms::LabeledEdit prefix{"LabeledEdit3", {216, 80, 96, 21}, u"Content prefix"};
  } dialog;
  std::vector<std::function<void()>> posted;
  FormView view(dialog, [&](std::function<void()> work) { posted.push_back(std::move(work)); });
  view.followForm();
  QApplication::processEvents();
  const auto run = [&] {
    for (auto& work : posted) work();
    posted.clear();
  };
  run();
  dialog.setBounds({40, 50, 319, 191});

  QLineEdit* prefixField = nullptr;
  for (QLineEdit* edit : view.findChildren<QLineEdit*>()) {
    if (edit->x() == 216) prefixField = edit;
  }
  ASSERT_NE(prefixField, nullptr);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(500, 500), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(prefixField, &press);
  run();
  EXPECT_EQ(dialog.focusedControl(), &dialog.prefix);

  std::vector<std::tuple<forms::Control*, bool, int, int>> moves;
  dialog.setOnMouseMove([&](forms::Control* sender, bool left, int x, int y) {
    moves.emplace_back(sender, left, x, y);
  });
  QLabel* title = nullptr;
  for (QLabel* label : view.findChildren<QLabel*>()) {
    if (label->text() == "Options") title = label;
  }
  ASSERT_NE(title, nullptr);
  // Where the screen puts the label depends on the frame the form has taken by now (the window
  // gets it from the platform whenever that comes round).
  const forms::FrameMargins edge = dialog.frame();
  QMouseEvent move(QEvent::MouseMove, QPointF(3, 3),
                   QPointF(40 + edge.left + 8 + 30, 50 + edge.top + 4 + 10), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(title, &move);
  run();
  ASSERT_EQ(moves.size(), 1u);  // once, as the label's, not again as the window's
  EXPECT_EQ(moves[0], std::make_tuple(static_cast<forms::Control*>(&dialog.title), true, 30, 10));
}

}  // namespace
}  // namespace vyr4::qtview
