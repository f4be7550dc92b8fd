// A run that ends while a save writes (a signal, the display's end): the
// end leaves the file whole, with its old bytes put back where the in-place
// road had written over them, and removes the save's temporary file and its
// copy of the old bytes. The end comes at a report, as a signal does, or
// from another thread while a slice is written, as a lost Wayland display
// does. Each run ends in a child process of its own, as a run would.
#include "sandbox.h"

#include "editor/filelayer.h"
#include "tests/support/long_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace files_test {
namespace {

enum class From { TheReport, AnotherThread };

// Ends the run at the report of the given number.
class EndAtReport : public editor::WorkProgress {
public:
    EndAtReport(int report, From from) : report_(report), from_(from) {}
    bool Progress(double) override {
        ++reports_;
        // Time for the other thread to come in, while the save lets it.
        if (reports_ > report_)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (reports_ != report_)
            return true;
        if (from_ == From::TheReport) {
            editor::EndSaveUnderWay();
            ::_exit(0);
        }
        // The save goes on with its next slice; the end waits for it.
        std::thread([] {
            editor::EndSaveUnderWay();
            ::_exit(0);
        }).detach();
        return true;
    }

private:
    int report_;
    From from_;
    int reports_ = 0;
};

TEST(EndOfRunTest, ASaveUnderWayLeavesTheFileWholeAndNothingOfItsOwn) {
    const std::string old = support::SeveralSlicesOfText();
    const struct {
        const char* what;
        bool secondName;
        std::string text;
        int report;
        From from;
    } cases[] = {
        {"in place, at the first report", true, "longer\r\n" + old, 1, From::TheReport},
        {"in place, shorter, at the first report", true, "short\r\n", 1, From::TheReport},
        {"in place, at the last report", true, "more\r\n" + old, 4, From::TheReport},
        {"in place, from another thread", true, "longer\r\n" + old, 1, From::AnotherThread},
        {"rename, at the first report", false, "longer\r\n" + old, 1, From::TheReport},
        {"rename, from another thread", false, "longer\r\n" + old, 2, From::AnotherThread},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        TempFolder cache;
        const std::string doc = dir / "doc.txt";
        RawWrite(doc, old);
        if (c.secondName) {
            ASSERT_EQ(::link(doc.c_str(), (dir / "second name").c_str()), 0);
        }
        const std::set<std::string> entries = Entries(dir.Path());
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Where the in-place road keeps the old bytes when the folder refuses.
            ::setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1);
            EndAtReport progress(c.report, c.from);
            editor::FileHandle handle;
            const std::string_view text = c.text;
            try {
                editor::ReplaceFileContents(doc, editor::Pieces(&text, 1), handle, &progress);
            } catch (...) {
                ::_exit(2);
            }
            // Only a save that outruns the other thread gets here.
            ::_exit(c.from == From::AnotherThread ? 3 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 3) {
            EXPECT_TRUE(RawRead(doc) == c.text) << "the save ended, the file is new";
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0) << "the run did not end at the report";
            EXPECT_TRUE(RawRead(doc) == old) << "the file is not its old bytes";
        }
        if (c.secondName) {
            EXPECT_TRUE(RawRead(dir / "second name") == RawRead(doc));
        }
        EXPECT_EQ(Entries(dir.Path()), entries);
        EXPECT_TRUE(Entries(cache.Path()).empty());
    }
}

} // namespace
} // namespace files_test
