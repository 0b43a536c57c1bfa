// The central server's main window rendered offscreen shows what its models hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <cstdlib>

#include "platform/qtview/form_view.h"
#include "server/core/main/main_form.h"

namespace vyr4 {
namespace {

TEST(MainWindowView, RendersTheMainFormOffscreen) {
  // The platform plugin is chosen when QApplication is constructed, so this must come first;
  // offscreen lets the test run without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "main_view_tests";
  char* argv[] = {name, nullptr};
  // QApplication keeps references to argc and argv, so both must outlive it; here they live for
  // the whole test body.
  QApplication app(argc, argv);

  MainForm form;
  form.setCaption(u"Kelvo IV - Communicator   V 4.0.0.0 Rel12/2/17/417");
  form.LabeledEdit2.setText(u"3");
  form.Memo1.add(u"CS-init #1");
  // setCell takes the column first: cell (1, 31) of the third grid is read back below as row 31,
  // column 1.
  form.AdvStringGrid1.setRowCount(2);
  form.AdvStringGrid1.setCell(0, 0, u"Connection-ID");
  form.AdvStringGrid1.setCell(1, 1, u"127.0.0.1");
  form.AdvStringGrid3.setCell(1, 31, u"4242");

  // Each piece of work handed to this lambda runs at once on the calling thread, so refresh
  // updates the widgets without an event loop.
  qtview::FormView view(form, [](std::function<void()> work) { work(); });
  view.show();
  view.refresh();

  EXPECT_EQ(view.windowTitle().toStdU16String(), form.caption());
  // size() is the client area without the window frame, which is why it matches the form's client
  // constants.
  EXPECT_EQ(view.size(), QSize(MainForm::kClientWidth, MainForm::kClientHeight));
  // Placed by its outer edge: the frame's corner, not the client area's, at the form's Top/Left.
  const forms::Bounds outer = form.bounds();
  EXPECT_EQ(view.frameGeometry(), QRect(outer.left, outer.top, outer.width, outer.height));
  // The client area's corner differs from the frame's, so the placement check above really
  // concerns the outer frame.
  EXPECT_NE(view.geometry().topLeft(), view.frameGeometry().topLeft());
  bool labelled = false;
  // The test never sets this text, so it must come from the form's own defaults.
  for (QLabel* label : view.findChildren<QLabel*>()) labelled |= label->text() == "Vyr-Server-Connections:";
  EXPECT_TRUE(labelled);
  bool countShown = false;
  for (QLineEdit* edit : view.findChildren<QLineEdit*>()) countShown |= edit->text() == "3";
  EXPECT_TRUE(countShown);
  const auto memos = view.findChildren<QPlainTextEdit*>();
  ASSERT_EQ(memos.size(), 2);
  EXPECT_TRUE(memos[0]->toPlainText().contains("CS-init #1"));
  // The second memo is left untouched and still shows its default text.
  EXPECT_EQ(memos[1]->toPlainText().trimmed(), "Memo2");
  const auto grids = view.findChildren<QTableWidget*>();
  ASSERT_EQ(grids.size(), 3);
  EXPECT_EQ(grids[0]->item(1, 1)->text(), "127.0.0.1");
  // Nothing here sets the third grid's row count, so 256 rows is the form's default.
  EXPECT_EQ(grids[2]->rowCount(), 256);
  EXPECT_EQ(grids[2]->item(31, 1)->text(), "4242");
  const auto buttons = view.findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 2);
  EXPECT_FALSE(buttons[1]->isEnabled());  // "Connect last System" until start-up step 6

  const QImage shot = view.grab().toImage();
  // grab() renders only the client area, so the image has the client width and no frame; the file
  // is kept for inspection.
  EXPECT_EQ(shot.width(), MainForm::kClientWidth);
  EXPECT_TRUE(shot.save(QString::fromStdString(::testing::TempDir() + "main_window.png")));
}

}  // namespace
}  // namespace vyr4
