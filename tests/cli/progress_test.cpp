#include "cli/progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

namespace tarmelin::cli {
namespace {

using namespace std::chrono_literals;
using Clock = ProgressSetup::Clock;

// What takes a line of `columns` columns off the screen.
std::string Erase(std::size_t columns) {
  std::string text(columns + 2, ' ');
  text.front() = text.back() = '\r';
  return text;
}

// A bar on a string stream with a clock the test moves by hand.
struct Fixture {
  std::ostringstream out;
  Clock::time_point now{};
  ProgressSetup setup;

  explicit Fixture(std::size_t width = 70, bool enabled = true) {
    setup.enabled = enabled;
    setup.width = width;
    setup.clock = [this] { return now; };
  }

  // What the stream got since the last call.
  std::string Taken() {
    std::string text = out.str();
    out.str("");
    return text;
  }
};

TEST(ProgressBar, ShowsNothingBeforeTheDelayThenRedrawsOneLineAndClearsIt) {
  Fixture f;
  ProgressBar bar(f.out, f.setup);
  bar.Page(0, 2, "site/a.htm");
  bar.Step(0, 3, "delete");
  bar.Items(1, 4);
  f.now += 499ms;
  bar.Items(2, 4);
  EXPECT_EQ(f.Taken(), "");

  f.now += 1ms;
  bar.Items(3, 4);
  EXPECT_EQ(f.Taken(), "\rpage 1/2 site/a.htm: step 1/3 delete [###############     ]  75%");

  // no redraw sooner than the interval, then the latest state at once
  f.now += 50ms;
  bar.Items(4, 4);
  EXPECT_EQ(f.Taken(), "");
  f.now += 50ms;
  bar.Poll();
  const std::string full = "page 1/2 site/a.htm: step 1/3 delete [####################] 100%";
  EXPECT_EQ(f.Taken(), "\r" + full);

  // a shorter line blanks what is left of the longer one
  f.now += 100ms;
  bar.Stage("saving");
  const std::string saving = "page 1/2 site/a.htm: saving";
  EXPECT_EQ(f.Taken(), "\r" + saving + std::string(full.size() - saving.size(), ' '));

  f.now += 100ms;
  bar.Page(1, 2, "b.htm");
  bar.Stage("reading");
  f.now += 100ms;
  bar.Lines(1200);
  const std::string reading = "page 2/2 b.htm: reading (1200 lines)";
  EXPECT_EQ(f.Taken(), "\rpage 2/2 b.htm" + std::string(saving.size() - 14, ' ') + "\r" + reading);

  bar.Finish();
  EXPECT_EQ(f.Taken(), Erase(reading.size()));
  f.now += 1s;
  bar.Items(1, 2);
  bar.Poll();
  bar.Finish();
  EXPECT_EQ(f.Taken(), "");
}

TEST(ProgressBar, DisabledWritesNothingButTheLinesItIsGiven) {
  Fixture f(70, false);
  {
    ProgressBar bar(f.out, f.setup);
    bar.Page(0, 1, "a.htm");
    f.now += 10s;
    bar.Step(0, 1, "replace");
    bar.Items(5, 10);
    bar.PagesDone(1, 3);
    bar.Poll();
    bar.Print("a.htm: 2 empty pairs removed\n");
    bar.Hidden([&] { f.out << "<B>x\r\n"; });
  }
  EXPECT_EQ(f.Taken(), "a.htm: 2 empty pairs removed\n<B>x\r\n");
}

TEST(ProgressBar, PrintsLinesAboveTheBar) {
  Fixture f(40);
  ProgressBar bar(f.out, f.setup);
  f.now += 1s;
  bar.Page(0, 1, "a.htm");
  EXPECT_EQ(f.Taken(), "\rpage 1/1 a.htm");
  bar.Print("a.htm: 2 empty pairs removed\n");
  // the bar comes back with the next change, without waiting for the interval
  bar.Stage("saving");
  EXPECT_EQ(f.Taken(), Erase(14) + "a.htm: 2 empty pairs removed\n\rpage 1/1 a.htm: saving");
  bar.Hidden([&] { f.out << "<page>"; });
  EXPECT_EQ(f.Taken(), Erase(22) + "<page>");
}

// A long pass may report nothing for seconds: the ticker brings the bar up
// all the same.
TEST(ProgressBar, TheTickerDrawsWhileTheWorkIsSilent) {
  std::ostringstream out;
  ProgressSetup setup;
  setup.enabled = true;
  setup.ticker = true;
  setup.interval = 1ms;
  std::atomic<bool> late{false};
  setup.clock = [&late] { return Clock::time_point{} + (late ? 1s : 0s); };
  ProgressBar bar(out, setup);
  bar.Page(0, 1, "a.htm");
  late = true;
  std::string seen;
  for (int i = 0; i < 10000 && seen.empty(); ++i) {
    bar.Hidden([&] { seen = out.str(); });
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(seen, "\rpage 1/1 a.htm" + Erase(14));
  bar.Finish();
}

TEST(ProgressBar, CountsPagesWhenTheyAreDoneAtOnce) {
  Fixture f;
  ProgressBar bar(f.out, f.setup);
  f.now += 1s;
  bar.PagesDone(3, 8);
  EXPECT_EQ(f.Taken(), "\rpages done 3/8 [#######             ]  37%");
}

// The line keeps off the terminal's last column: a long name loses its front
// down to 16 columns, then the bar goes, then the rest of the name.
TEST(ProgressBar, FitsTheLineToTheTerminal) {
  struct Case {
    std::size_t width;
    std::string name;
    std::string text;
  };
  const std::string longName =
      "site/archive/2003/\xd0\xbd\xd0\xbe\xd0\xb2\xd0\xbe\xd1\x81\xd1\x82\xd0"
      "\xb8-\xd0\xbc\xd0\xb0\xd1\x80\xd1\x82.htm";  // новости-март
  const Case cases[] = {
      {80, "a.htm", "page 3/9 a.htm: step 2/2 empty pairs [#####               ]  25%"},
      {50, "a.htm", "page 3/9 a.htm: step 2/2 empty pairs  25%"},
      {100, longName,
       "page 3/9 site/archive/2003/\xd0\xbd\xd0\xbe\xd0\xb2\xd0\xbe\xd1\x81\xd1\x82\xd0\xb8-"
       "\xd0\xbc\xd0\xb0\xd1\x80\xd1\x82.htm: step 2/2 empty pairs [#####               ]  25%"},
      {81, longName,
       "page 3/9 ...3/\xd0\xbd\xd0\xbe\xd0\xb2\xd0\xbe\xd1\x81\xd1\x82\xd0\xb8-"
       "\xd0\xbc\xd0\xb0\xd1\x80\xd1\x82.htm: step 2/2 empty pairs [#####               ]  25%"},
      {60, longName,
       "page 3/9 ...003/\xd0\xbd\xd0\xbe\xd0\xb2\xd0\xbe\xd1\x81\xd1\x82\xd0\xb8-"
       "\xd0\xbc\xd0\xb0\xd1\x80\xd1\x82.htm: step 2/2 empty pairs  25%"},
      {40, longName, "page 3/9 : step 2/2 empty pairs  25%"},
      {20, longName, "page 3/9 : step 2/2"},
      {80, "two\nlines\\.htm",
       "page 3/9 two\\nlines\\\\.htm: step 2/2 empty pairs [#####   "
       "            ]  25%"},
  };
  for (const Case& c : cases) {
    Fixture f(c.width);
    ProgressBar bar(f.out, f.setup);
    bar.Page(2, 9, c.name);
    bar.Step(1, 2, "empty pairs");
    bar.Items(25, 100);
    EXPECT_EQ(bar.Text(), c.text) << c.width;
    EXPECT_LT(Columns(bar.Text()), c.width) << c.width;
  }
}

TEST(Columns, CountsCharactersAndStrayBytes) {
  EXPECT_EQ(Columns(""), 0u);
  EXPECT_EQ(Columns("a.htm"), 5u);
  EXPECT_EQ(Columns("\xd0\xbd\xd0\xbe"), 2u);              // но
  EXPECT_EQ(Columns("\xed\xee\xe2\xee\xf1\xf2\xe8"), 7u);  // новости in windows-1251
  EXPECT_EQ(Columns("\xe2\x80\xa6!"), 2u);
  EXPECT_EQ(Columns("\xe2\x80"), 2u);  // cut short
}

}  // namespace
}  // namespace tarmelin::cli
