#include "support/TestWatchdog.h"

#include <pthread.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace TestSupport {
namespace {

namespace stdfs = std::filesystem;

std::string firstLine(const stdfs::path& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The fields of a /proc stat line after the command name, which may hold
// spaces and parentheses: state, parent, ... (field 3 of the line is [0]).
std::vector<std::string> statFields(const std::string& line)
{
    std::vector<std::string> fields;
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
        return fields;
    }
    std::istringstream rest(line.substr(close + 1));
    for (std::string field; rest >> field;) {
        fields.push_back(field);
    }
    return fields;
}

std::string commandName(const std::string& statLine)
{
    const auto open = statLine.find('(');
    const auto close = statLine.rfind(')');
    return open == std::string::npos || close == std::string::npos ? "?" : statLine.substr(open + 1, close - open - 1);
}

// One line per thread of a process: id, name, state, kernel wait channel and
// CPU seconds.
void describeProcess(const stdfs::path& process, std::ostream& out)
{
    const std::string command = firstLine(process / "cmdline");
    out << "[ watchdog ] process " << process.filename().string() << ": "
        << (command.empty() ? commandName(firstLine(process / "stat")) : command.substr(0, command.find('\0'))) << '\n';
    const long ticks = sysconf(_SC_CLK_TCK);
    std::error_code error;
    for (const auto& task : stdfs::directory_iterator(process / "task", error)) {
        const std::string stat = firstLine(task.path() / "stat");
        const auto fields = statFields(stat);
        const double cpu =
            fields.size() > 12 ? double(std::stoll(fields[11]) + std::stoll(fields[12])) / double(ticks) : -1.0;
        out << "[ watchdog ]   thread " << task.path().filename().string() << " " << commandName(stat) << " state "
            << (fields.empty() ? "?" : fields[0]) << " waits in " << firstLine(task.path() / "wchan") << ", cpu " << cpu
            << " s\n";
    }
}

void describe(const std::string& test, double seconds, std::ostream& out)
{
    out << "[ watchdog ] " << test << " still running after " << seconds
        << " s; load average: " << firstLine("/proc/loadavg") << '\n';
    const std::string self = std::to_string(getpid());
    describeProcess("/proc/" + self, out);
    std::error_code error;
    for (const auto& entry : stdfs::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const auto fields = statFields(firstLine(entry.path() / "stat"));
        if (fields.size() > 1 && fields[1] == self) {
            describeProcess(entry.path(), out);
        }
    }
    out << std::flush;
}

// The watchdogs' threads do nothing (no allocation, no output) without this
// lock, and a fork takes it first: a test that forks (many do, to run code in
// a child of its own) never copies a watchdog thread in the middle of a
// malloc, whose allocator lock the child would then wait on for ever. The C
// library's allocator takes care of this itself; the sanitizers' allocator
// of this toolchain does not.
std::mutex& watchMutex()
{
    static std::mutex lock;
    return lock;
}

void holdWatchdogsAcrossForks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ::pthread_atfork([] { watchMutex().lock(); }, [] { watchMutex().unlock(); }, [] { watchMutex().unlock(); });
    });
}

// Every test of the suite is watched: the listener is added before gtest's
// main runs the tests (the listener list owns it).
const bool kWatched = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(
        new TestWatchdog(std::chrono::seconds(RIDIZOVE_TEST_TIMEOUT_SECONDS - 30)));
    return true;
}();

}  // namespace

TestWatchdog::TestWatchdog(std::chrono::seconds patience) : patience_(patience) {}

TestWatchdog::~TestWatchdog()
{
    {
        const std::lock_guard<std::mutex> lock(watchMutex());
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void TestWatchdog::OnTestStart(const ::testing::TestInfo& test)
{
    {
        const std::lock_guard<std::mutex> lock(watchMutex());
        current_ = std::string(test.test_suite_name()) + "." + test.name();
        started_ = std::chrono::steady_clock::now();
        if (!thread_.joinable()) {
            holdWatchdogsAcrossForks();
            thread_ = std::thread([this] { watch(); });
        }
    }
    changed_.notify_all();
    // A new thread allocates as it starts, outside the lock: the test runs
    // once the thread is waiting under it.
    std::unique_lock<std::mutex> lock(watchMutex());
    changed_.wait(lock, [this] { return watching_; });
}

void TestWatchdog::OnTestEnd(const ::testing::TestInfo&)
{
    {
        const std::lock_guard<std::mutex> lock(watchMutex());
        current_.clear();
    }
    changed_.notify_all();
}

void TestWatchdog::watch()
{
    std::unique_lock<std::mutex> lock(watchMutex());
    watching_ = true;
    changed_.notify_all();
    while (!stopping_) {
        if (current_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const std::string test = current_;
        const auto started = started_;
        const bool changed = changed_.wait_until(lock, started + patience_,
                                                 [&] { return stopping_ || current_ != test || started_ != started; });
        if (changed) {
            continue;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        describe(test, seconds, std::cerr);
        // Said once per test: wait for the next one.
        changed_.wait(lock, [&] { return stopping_ || current_ != test || started_ != started; });
    }
}

}  // namespace TestSupport
