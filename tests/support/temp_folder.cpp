// TempFolder: names that a death-test child can compute again, and removal by the maker only.
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace {

// Children inherit the environment, so the first process of a run names it for all of them.
constexpr const char* RUN_VARIABLE = "OSTREL_TEST_RUN";

const std::string& RunId() {
    static const std::string id = [] {
        if (const char* inherited = std::getenv(RUN_VARIABLE)) return std::string(inherited);
        std::string own = std::to_string(getpid());
#ifdef _WIN32
        _putenv((std::string(RUN_VARIABLE) + "=" + own).c_str());
#else
        setenv(RUN_VARIABLE, own.c_str(), 1);
#endif
        return own;
    }();
    return id;
}

// The run's first process names the run before any test forks, and at its end removes the
// folders that death-test children made inside their statements and left when they ended.
struct RunSweep {
    RunSweep() { RunId(); }
    ~RunSweep() {
        if (RunId() != std::to_string(getpid())) return;
        namespace fs = std::filesystem;
        std::error_code error;
        const std::string mark = "-" + RunId() + "-";
        for (const fs::directory_entry& entry :
             fs::directory_iterator(fs::temp_directory_path(error), error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("ostrel-", 0) == 0 && name.find(mark) != std::string::npos)
                fs::remove_all(entry.path(), error);
        }
    }
} sweep;

// The running test's name and how many folders it has asked for before: the same in a child
// that runs the test again up to its death statement.
std::string PlaceInTest() {
    static std::string lastTest;
    static int count = 0;
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "";
    if (test != lastTest) {
        lastTest = test;
        count = 0;
    }
    for (char& c : test)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    return test + "-" + std::to_string(count++);
}

} // namespace

TempFolder::TempFolder(const std::string& tag) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("ostrel-" + tag + "-" + RunId() + "-" + PlaceInTest());
    path_ = folder.string();
    const bool child = RunId() != std::to_string(getpid());
    std::error_code error;
    if (child && fs::is_directory(folder, error)) return;
    fs::remove_all(folder, error); // left over by a run that was stopped, or by a child
    if (!fs::create_directory(folder, error)) {
        fprintf(stderr, "cannot make the test folder %s: %s\n", path_.c_str(),
                error.message().c_str());
        std::abort();
    }
    owner_ = getpid();
}

TempFolder::~TempFolder() {
    if (owner_ != getpid()) return; // found, or a forked child's copy
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::File(const std::string& name) const {
    return (std::filesystem::path(path_) / name).string();
}
