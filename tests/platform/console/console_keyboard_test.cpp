/*
 * Feeds bytes through a pipe into a ConsoleKeyboard and checks the key events it delivers on the
 * event loop. Each test pumps the loop until a condition holds or the hang deadline passes. The
 * first test checks that no byte is lost or reordered across split writes and end of input. The
 * second checks that destroying the keyboard stops delivery while the pipe is still open.
 */
#include "platform/console/console_keyboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "tests/fixtures/hang_deadline.h"

namespace vyr4::plat {
namespace {

using namespace std::chrono_literals;

// Runs the loop in 5 ms slices and returns false once kHangDeadline passes, so a stuck reader
// fails the assertion rather than hanging the test.
bool pumpUntil(EventLoop& loop, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + test::kHangDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    loop.runFor(5ms);
  }
  return true;
}

// -1 marks an end that is already closed, so the destructor never closes the same descriptor
// twice.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(fd), 0); }
  ~Pipe() {
    for (int f : fd) {
      if (f >= 0) ::close(f);
    }
  }
  void write(const std::string& bytes) {
    EXPECT_EQ(::write(fd[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void closeWriter() {
    ::close(fd[1]);
    fd[1] = -1;
  }
  int fd[2] = {-1, -1};
};

TEST(ConsoleKeyboard, TypesEveryByteInOrderUntilEndOfInput) {
  EventLoop loop;
  Pipe input;
  std::u16string typed;
  ConsoleKeyboard keyboard(
      loop,
      [&](const forms::KeyEvent& key) { typed += key.key == forms::key::kReturn ? u'|' : key.ch; },
      input.fd[0]);
  std::string all;
  for (int i = 0; i < 200; ++i) all += "STS" + std::to_string(i) + "\r\n";
  // 301 bytes cover the ten 6-byte lines, which take 60 bytes, plus 241 bytes of 7-byte lines,
  // which is 34 whole lines and 3 bytes. The first write therefore ends inside the line STS44.
  input.write(all.substr(0, 301));
  input.write(all.substr(301));
  input.closeWriter();
  std::u16string expected;
  for (int i = 0; i < 200; ++i) {
    const std::string line = "STS" + std::to_string(i) + "|";
    expected += std::u16string(line.begin(), line.end());
  }
  ASSERT_TRUE(pumpUntil(loop, [&] { return typed.size() == expected.size(); }));
  EXPECT_EQ(typed, expected);
}

TEST(ConsoleKeyboard, StopsWhileInputStaysOpen) {
  EventLoop loop;
  Pipe input;
  int keys = 0;
  auto keyboard = std::make_unique<ConsoleKeyboard>(
      loop, [&](const forms::KeyEvent&) { ++keys; }, input.fd[0]);
  input.write("ab");
  ASSERT_TRUE(pumpUntil(loop, [&] { return keys == 2; }));
  keyboard.reset();  // joins the reader blocked on the open pipe
  input.write("cd");
  loop.runFor(20ms);
  // The count stays at 2 because bytes written after the keyboard is destroyed reach no handler.
  EXPECT_EQ(keys, 2);
}

}  // namespace
}  // namespace vyr4::plat
