// Keyboard, focus, modal dialogs, containers and cell buttons of the form models.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/console_keys.h"
#include "platform/forms/form.h"
#include "platform/forms/grid.h"
#include "platform/forms/key_router.h"
#include "platform/forms/page_control.h"
#include "platform/forms/symbols.h"
#include "platform/forms/text_controls.h"

namespace vyr4::forms {
namespace {

// The edit has focus from construction, so keys typed into the form reach it.
class ScanForm : public Form {
 public:
  ScanForm() : Form("Main", u"Scan", {0, 0, 400, 300}) {
    addControl(edit);
    setFocus(&edit);
  }
  Edit edit{"Edit1", {}};
};

TEST(FormKeys, TheFormSeesKeysBeforeTheFocusedEdit) {
  ScanForm form;
  form.edit.setText(u"");
  std::vector<std::string> seen;
  form.setOnKeyDown([&](int& key, ShiftState) {
    const std::u16string text = form.edit.text();
    seen.push_back("down " + std::to_string(key) + " text " +
                   std::string(text.begin(), text.end()));
    // Clearing on Return shows that the down handler runs before the edit acts on the key.
    if (key == key::kReturn) form.edit.setText(u"");
  });
  form.setOnKeyPress([&](char16_t& ch) {
    if (ch == u'x') ch = 0;  // consumed: the edit never gets it
  });
  form.setOnKeyUp([&](int& key, ShiftState) { seen.push_back("up " + std::to_string(key)); });

  // The press handler zeroes 'x', so only A and B reach the edit. These character keys add no down
  // or up entries to seen; only Enter does, as the expected list below shows.
  for (char16_t ch : std::u16string(u"AxB")) form.typeKey(charKey(ch));
  EXPECT_EQ(form.edit.text(), u"AB");
  form.typeKey(enterKey());
  EXPECT_EQ(form.edit.text(), u"");  // Enter's character types nothing into an edit
  EXPECT_EQ(seen, (std::vector<std::string>{"down 13 text AB", "up 13"}));

  form.edit.setText(u"old name");
  // After selectAll, the first typed character replaces the whole selection.
  form.edit.selectAll();
  form.typeKey(charKey(u'N'));
  form.typeKey(charKey(u'e'));
  EXPECT_EQ(form.edit.text(), u"Ne");  // the first character replaced the selection
  // Backspace with its '\b' character deletes the last character.
  form.typeKey({key::kBack, {}, u'\b'});
  EXPECT_EQ(form.edit.text(), u"N");
  // A disabled edit takes no typed text.
  form.edit.setEnabled(false);
  form.typeKey(charKey(u'z'));
  EXPECT_EQ(form.edit.text(), u"N");
}

TEST(FormModal, TheContinuationRunsOnceWhenTheDialogClosesAndNeverWhenAbandoned) {
  ScanForm main;
  ScanForm dialog;
  ScanForm second;
  dialog.setVisible(false);
  second.setVisible(false);
  // The router follows the modal dialogs: its target is the dialog shown last, and the main form
  // when none is open.
  KeyRouter router(main);
  router.add(dialog);
  router.add(second);

  int activated = 0;
  dialog.setOnActivate([&] { ++activated; });
  int continued = 0;
  // ShowModal makes the dialog visible and fires onActivate once. The continuation waits until the
  // dialog closes.
  dialog.ShowModal([&] { ++continued; });
  EXPECT_TRUE(dialog.visible());
  EXPECT_EQ(activated, 1);
  EXPECT_EQ(&router.target(), &dialog);
  second.ShowModal([] {});
  EXPECT_EQ(&router.target(), &second);  // the dialog shown last has the keyboard
  second.CloseModal();
  EXPECT_EQ(&router.target(), &dialog);

  // The dialog's edit still shows its name, so the typed 'k' is appended to it.
  router.type(charKey(u'k'));
  EXPECT_EQ(dialog.edit.text(), u"Edit1k");
  EXPECT_EQ(continued, 0);
  dialog.CloseModal();
  // A second CloseModal does nothing, so the continuation has run only once.
  dialog.CloseModal();
  EXPECT_EQ(continued, 1);
  EXPECT_FALSE(dialog.visible());
  EXPECT_EQ(&router.target(), &main);

  dialog.ShowModal([&] { ++continued; });
  // Abandoning drops the continuation, so the following CloseModal hides the dialog without
  // running it.
  dialog.AbandonModal();
  dialog.CloseModal();
  EXPECT_EQ(continued, 1);
  EXPECT_FALSE(dialog.visible());
}

TEST(FormMouse, AClickOnAFieldMovesTheKeyboardThere) {
  class OptionsForm : public Form {
   public:
    OptionsForm() : Form("ScanOpt", u"ScanOpt", {0, 0, 319, 191}) {
      // All six controls are added, but only the two labelled edits are both enabled and visible
      // text fields.
      for (Control* c : std::initializer_list<Control*>{&location, &content, &disabled, &hidden,
                                                        &apply, &title}) {
        addControl(*c);
      }
      disabled.setEnabled(false);
      hidden.setVisible(false);
      setFocus(&location);
    }
    LabeledEdit location{"LabeledEdit4", {8, 40, 300, 21}, u"Location"};
    LabeledEdit content{"LabeledEdit3", {216, 80, 96, 21}, u"Content prefix"};
    Edit disabled{"Edit1", {}};
    Edit hidden{"Edit2", {}};
    Button apply{"Button1", {}, u"Apply"};
    Label title{"Label1", {}, u"Options"};
  };
  struct Case {
    const char* what;
    // Function pointers select the member on each fresh form, because every case builds its own
    // form.
    Control* (*clicked)(OptionsForm&);
    Control* (*focused)(OptionsForm&);
  };
  const auto location = [](OptionsForm& f) -> Control* { return &f.location; };
  const auto content = [](OptionsForm& f) -> Control* { return &f.content; };
  // Only a click on an enabled, visible text field moves focus. A disabled or hidden field, a
  // button, a label or the bare surface leaves focus on location.
  const Case cases[] = {
      {"another field", content, content},
      {"the focused field", location, location},
      {"a disabled field", [](OptionsForm& f) -> Control* { return &f.disabled; }, location},
      {"a hidden field", [](OptionsForm& f) -> Control* { return &f.hidden; }, location},
      {"a button", [](OptionsForm& f) -> Control* { return &f.apply; }, location},
      {"a label", [](OptionsForm& f) -> Control* { return &f.title; }, location},
      {"the form's surface", [](OptionsForm&) -> Control* { return nullptr; }, location},
  };
  for (const Case& c : cases) {
    // A fresh form per case stops focus from one case carrying into the next.
    OptionsForm form;
    // Both edits would otherwise start with their names, and then "Q" could not be compared alone.
    form.location.setText(u"");
    form.content.setText(u"");
    form.mouseDown(c.clicked(form));
    EXPECT_EQ(form.focusedControl(), c.focused(form)) << c.what;
    form.typeKey(charKey(u'Q'));
    // focused always names location or content, so the cast reaches a text field.
    EXPECT_EQ(static_cast<TextControl*>(c.focused(form))->text(), u"Q") << c.what;
  }
}

TEST(PageControl, ProgramActivationIsQuietAndOnlyVisibleTabsTakeClicks) {
  PageControl pages("PageControl1", {}, {"TabSheet1", "TabSheet2", "TabSheet3"});
  int changes = 0;
  pages.setOnChange([&] { ++changes; });
  // Setting the sheet from the program does not fire onChange.
  pages.setActiveSheet(2);
  EXPECT_EQ(changes, 0);
  pages.setTabVisible(1, false);
  // Tab 1 is hidden, so the click is ignored and sheet 2 stays active.
  pages.selectTab(1);
  EXPECT_EQ(pages.activeSheet(), 2);
  // Only a user selection of a visible tab fires onChange, once.
  pages.selectTab(0);
  EXPECT_EQ(pages.activeSheet(), 0);
  EXPECT_EQ(changes, 1);
  // Sheet 7 does not exist, so the request is ignored.
  pages.setActiveSheet(7);
  EXPECT_EQ(pages.activeSheet(), 0);
  EXPECT_EQ(pages.caption(0), u"TabSheet1");
}

TEST(Symbols, HiddenOrDisabledControlsTakeNoInput) {
  Image image("Image5", {}, Symbol::kOptions);
  int clicks = 0;
  image.setOnClick([&] { ++clicks; });
  // Only the click made while the image is visible is counted.
  image.click();
  image.setVisible(false);
  image.click();
  EXPECT_EQ(clicks, 1);

  SpinButton spin("SpinButton1", {});
  int up = 0;
  int down = 0;
  spin.setOnUpClick([&] { ++up; });
  spin.setOnDownClick([&] { ++down; });
  spin.clickUp();
  spin.clickDown();
  // Once disabled, the spin button ignores the up click.
  spin.setEnabled(false);
  spin.clickUp();
  EXPECT_EQ(up, 1);
  EXPECT_EQ(down, 1);
}

TEST(Grid, CellButtonsReportColumnAndRowAndGoWithTheirRows) {
  // The grid has 9 columns and 4 rows, so the button at column 6, row 3 sits in the last row.
  Grid grid("AdvStringGrid2", {}, 9, 4);
  std::vector<std::pair<int, int>> clicks;
  grid.setOnButtonClick([&](int col, int row) { clicks.emplace_back(col, row); });
  grid.setCellButton(6, 3, u"OK");
  grid.clickButton(6, 3);
  grid.clickButton(6, 2);  // no button there
  EXPECT_EQ(clicks, (std::vector<std::pair<int, int>>{{6, 3}}));
  // Shrinking to three rows removes row 3 along with its button.
  grid.setRowCount(3);
  EXPECT_FALSE(grid.cellButton(6, 3).has_value());
  grid.scrollInView(2);
  EXPECT_EQ(grid.scrollTarget(), 2);
}

TEST(ConsoleKeys, BytesBecomeKeysInOrder) {
  // Return is shown as '|' and Escape as '!', so the expected strings can show both keys.
  const auto text = [](const std::vector<KeyEvent>& keys) {
    std::u16string out;
    for (const auto& k : keys)
      out += k.key == key::kReturn ? u'|' : k.key == key::kEscape ? u'!' : k.ch;
    return out;
  };
  struct Case {
    std::vector<std::string> chunks;
    std::u16string typed;
  };
  // Each case lists the chunks in the order they are fed. Several chunks test sequences cut
  // between reads.
  const std::vector<Case> cases = {
      {{"STS00A1\n"}, u"STS00A1|"},
      {{"a\r\nb\rc\n\n"}, u"a|b|c||"},  // CR LF is one Enter, LF LF two
      {{"a\r", "\nb"}, u"a|b"},         // CR LF cut between reads
      {{"\x1b"
        "x"},
       u"!x"},
      {{"J\xC3", "\xBCrgen"}, u"J\u00fcrgen"},                  // UTF-8 cut between reads
      {{"\xF0\x9F\x98\x80"}, u"\U0001F600"},                    // beyond the basic plane: two units
      {{"\xC3(", "\xFF", "\xC0\xAF"}, u"\uFFFD(\uFFFD\uFFFD"},  // malformed and overlong
      {{"\x01\x1e"}, u""},                                      // other control bytes type nothing
      {{std::string("A\x1d" "B\tC\0", 6)}, std::u16string(u"A\x1d" u"B\tC\0", 6)},  // text
      {{"ab\x7f"}, u"ab\b"},
  };
  for (const auto& c : cases) {
    // A fresh decoder per case stops a partial sequence left over from one case from joining the
    // next.
    ConsoleKeyDecoder decoder;
    std::vector<KeyEvent> keys;
    for (const auto& chunk : c.chunks) {
      const auto more = decoder.feed(chunk);
      keys.insert(keys.end(), more.begin(), more.end());
    }
    // A failure is labelled with the case's first chunk.
    EXPECT_EQ(text(keys), c.typed) << c.chunks.front();
  }
}

}  // namespace
}  // namespace vyr4::forms
