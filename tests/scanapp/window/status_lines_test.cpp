// The scan station's captions and status lines as the window shows them (Qt, offscreen, at the
// shipped window size): every text the station puts into one, in English and in German and with the
// widest carrier or name it can hold, is shown whole, on one line or wrapped at its words,
// inside the window; never cut.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/qtview/form_view.h"
#include "scanapp/main/main_form.h"
#include "scanapp/main/scan_main.h"
#include "tools/defaultdata/site/language_texts.h"

namespace vyr4 {
namespace {

std::unique_ptr<QApplication> app() {
  static int argc = 1;
  static char name[] = "scan_window_tests";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return std::make_unique<QApplication>(argc, argv);
}

// A shipped text: German with `german`, else English.
std::u16string shipped(int number, bool german) {
  for (const demo::ShippedText& text : demo::ShippedTexts()) {
    if (text.number == number) return german ? text.german : text.english;
  }
  ADD_FAILURE() << "no shipped text " << number;
  return {};
}

// Where a text is shown whole: on one line within the label, or wrapped with every word within
// its width and every line within its height; and the label within the window.
std::string cut(const QLabel& label, const QWidget& window) {
  const QRect r = label.geometry();
  if (r.right() >= window.width() || r.bottom() >= window.height()) return "outside the window";
  const QFontMetrics metrics = label.fontMetrics();
  if (!label.wordWrap()) {
    return metrics.horizontalAdvance(label.text()) <= label.contentsRect().width()
               ? ""
               : "cut at the label's end";
  }
  for (const QString& word : label.text().split(' ')) {
    if (metrics.horizontalAdvance(word) > label.contentsRect().width()) return "a word cut";
  }
  return label.heightForWidth(r.width()) <= r.height() ? "" : "lines cut";
}

TEST(StationWindow, EveryStatusTextIsShownWholeInEnglishAndGerman) {
  const auto qt = app();
  TMainForm form;
  qtview::FormView view(form, [](std::function<void()>) {});
  view.resize(form.bounds().width, form.bounds().height);
  view.show();
  ASSERT_GT(view.fontMetrics().horizontalAdvance("Carrier"), 20);  // a font that draws

  for (const bool german : {false, true}) {
    SCOPED_TRACE(german ? "German" : "English");
    const auto t = [german](int number) { return shipped(number, german); };
    const std::u16string carrier = u"FFFFFFFF";
    const std::u16string refused = u" - " + t(TMain::kTextLinkRefused);
    const std::u16string hint = t(666) + u" 1:" + t(667) + u" 2:" + t(668) + u" 3:" + t(669);
    const struct {
      forms::Label* label;
      std::u16string text;
    } lines[] = {
        // Captions.
        {&form.Label1, t(630)},
        {&form.Label1, t(659)},
        {&form.Label2, t(661)},
        {&form.Label4, t(660)},
        {&form.Label7, t(670)},
        {&form.Label9, t(671)},
        {&form.Label11, t(672)},
        {&form.Label17, t(672)},
        // The check-in tab.
        {&form.Label12, hint},
        {&form.Label12, t(TMain::kTextSaving)},
        {&form.Label12, t(TMain::kTextSaved) + u" " + carrier},
        {&form.Label12, t(TMain::kTextUnsaved) + u" " + carrier},
        {&form.Label12, t(TMain::kTextUnknown) + u" " + carrier},
        {&form.Label12, t(TMain::kTextUnknown) + u" " + carrier + refused},
        {&form.Label12, t(TMain::kTextTooLong) + u" 64: " + std::u16string(64, u'X')},
        {&form.Label12, TMain::kCheckinFailedText},
        {&form.Label12, t(TMain::kTextMissingColumn) + u" CheckoutLocation"},
        {&form.Label12, t(TMain::kTextNeedsValue) + u" " + std::u16string(64, u'w')},
        {&form.Label12, t(TMain::kTextNoTransactions) + u" MyISAM"},
        // The check-out tab.
        {&form.Label13, t(TMain::kTextUnknown) + u" " + carrier},
        {&form.Label13, t(TMain::kTextCheckoutSaved) + u" " + carrier + TMain::kSettledSeparator +
                            t(TMain::kTextUnknown) + u" " + carrier + refused},
        {&form.Label13, t(TMain::kTextCheckoutNotSaved) + u" " + carrier +
                            TMain::kSettledSeparator + TMain::kCheckoutFailedText},
        {&form.Label13,
         t(TMain::kTextCheckoutSaved) + u" " + carrier + TMain::kSettledSeparator + t(689)},
        {&form.Label13, t(TMain::kTextNoMatch)},
        {&form.Label13, t(674) + u" ---"},
        {&form.Label13, t(TMain::kTextTooLong) + u" 64"},
        {&form.Label13, t(TMain::kTextNoTransactions) + u" MyISAM"},
        {&form.Label13, t(TMain::kTextUnapplied) + u" K1 K22 K333 K4444 K55555 K666666 K7777777 "
                                                   u"K88888888 K999999999 K1010101010"},
        // The data tab.
        {&form.Label14, t(703)},
        {&form.Label14, t(TMain::kTextUnknown)},
        {&form.Label14, t(TMain::kTextCheckoutNotSaved) + u" " + carrier},
        {&form.Label14, TMain::kCheckoutFailedText},
    };
    for (const auto& line : lines) {
      SCOPED_TRACE(line.label->name() + ": " + QString::fromStdU16String(line.text).toStdString());
      line.label->setText(line.text);
      view.refresh();
      const auto* label = view.findChild<QLabel*>(QString::fromStdString(line.label->name()));
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text().toStdU16String(), line.text);
      EXPECT_EQ(cut(*label, view), "");
    }
  }
}

}  // namespace
}  // namespace vyr4
