// Jobs in worker processes on Windows: each worker is this test program started again, which
// serves the services registered below; their answers, deaths and ends as the parent sees them.
#include "services/system/worker_processes.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

// Where the marks service writes, named in the environment that every worker inherits.
constexpr char MARKS_VARIABLE[] = "WORKER_TEST_MARKS";

// Work that answers "request:pid" after a pause of the request's length in milliseconds, and
// ends its process without an answer for a request of "die".
Outcome TimedWork(const WorkerRequest& request) {
    if (request.source == "die") ExitProcess(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(request.source)));
    return Outcome::Failed(request.source + ":" + std::to_string(GetCurrentProcessId()));
}

// Writes a file for each start and each stop of a worker, named by the worker's process id.
void Mark(const char* what) {
    const char* folder = std::getenv(MARKS_VARIABLE);
    if (folder != nullptr)
        std::ofstream(std::filesystem::path(folder) /
                      (std::string(what) + "-" + std::to_string(GetCurrentProcessId())));
}

const bool SERVICES_REGISTERED = RegisterWorkerService("timed", [] { return WorkerService{.work = TimedWork}; }) &&
                                 RegisterWorkerService("refusing",
                                                       [] {
                                                           return WorkerService{
                                                               .start = [] { return Outcome::Failed("no display"); },
                                                               .work = TimedWork};
                                                       }) &&
                                 RegisterWorkerService("marks", [] {
                                     return WorkerService{.start =
                                                              [] {
                                                                  Mark("start");
                                                                  return Outcome();
                                                              },
                                                          .work = TimedWork,
                                                          .stop = [] { Mark("stop"); }};
                                 });

// A process held open from while it runs, so that its id cannot go to another process (of
// another test running beside this one) before it is looked at.
class HeldProcess {
public:
    explicit HeldProcess(int pid) : m_handle(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid))) {}
    ~HeldProcess() {
        if (m_handle != nullptr) CloseHandle(m_handle);
    }
    HeldProcess(const HeldProcess&) = delete;
    HeldProcess& operator=(const HeldProcess&) = delete;

    bool Running() const { return m_handle != nullptr && WaitForSingleObject(m_handle, 0) == WAIT_TIMEOUT; }
    // Whether it has ended within the time given.
    bool EndsWithin(DWORD milliseconds) const {
        return m_handle != nullptr && WaitForSingleObject(m_handle, milliseconds) == WAIT_OBJECT_0;
    }

private:
    HANDLE m_handle;
};

// What became of a job: its outcome's reason, or nullopt when its worker ended on it.
using Answer = std::optional<std::string>;

struct PoolRun {
    std::size_t collected = 0;
    std::vector<std::size_t> order;  // the jobs in the order collect saw them
    std::vector<Answer> answers;  // by job
    std::set<int> workers;  // every worker that was handed a job
    std::vector<std::unique_ptr<HeldProcess>> held;  // each of them, held from its first job
};

PoolRun RunJobs(const std::vector<std::string>& requests, WorkerSetup setup) {
    if (setup.service.empty()) setup.service = "timed";
    std::vector<WorkerJob> jobs;
    for (const std::string& request : requests) jobs.push_back({WorkerRequest{0, request, ""}, 0});
    PoolRun run;
    run.answers.resize(jobs.size());
    const auto answered = setup.answered;
    setup.answered = [&](std::size_t job, const std::optional<Outcome>& outcome) {
        if (outcome) run.answers[job] = outcome->Reason();
        if (answered) answered(job, outcome);
    };
    const auto handedOut = setup.handedOut;
    setup.handedOut = [&](std::size_t job, int pid) {
        if (run.workers.insert(pid).second) run.held.push_back(std::make_unique<HeldProcess>(pid));
        if (handedOut) handedOut(job, pid);
    };
    run.collected = RunJobsInWorkers(jobs, setup, [&](std::size_t job) { run.order.push_back(job); });
    WaitForEndingWorkers();
    for (const auto& worker : run.held) EXPECT_FALSE(worker->Running()) << "a worker was left behind";
    return run;
}

int PidOf(const Answer& answer) { return std::stoi(answer->substr(answer->find(':') + 1)); }

// Jobs that end in another order than they began are still collected in their own order, and
// the workers share them, none of them this process.
TEST(WorkerProcesses, AnswersComeInTheOrderOfTheJobs) {
    const std::vector<std::string> requests = {"400", "5", "5", "30", "5", "5", "5", "5"};
    const PoolRun run = RunJobs(requests, {.workers = 3});

    ASSERT_EQ(run.collected, 8u);
    EXPECT_EQ(run.order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    std::set<int> answeredBy;
    for (std::size_t i = 0; i < 8; ++i) {
        ASSERT_TRUE(run.answers[i]) << "job " << i;
        EXPECT_EQ(run.answers[i]->substr(0, run.answers[i]->find(':')), requests[i]);
        answeredBy.insert(PidOf(run.answers[i]));
    }
    EXPECT_GE(answeredBy.size(), 2u);
    EXPECT_LE(answeredBy.size(), 3u);
    EXPECT_EQ(answeredBy.count(static_cast<int>(GetCurrentProcessId())), 0u);
}

// A worker that ends on its job, by itself or killed from outside as it is handed the job, costs
// only that job: another worker takes its place and the rest, those it was handed ahead among
// them. The killed job would take ten seconds, so that the kill finds the worker on it however
// late it comes.
TEST(WorkerProcesses, AWorkerThatEndsOnItsJobCostsOnlyThatJob) {
    const auto terminateOnSecond = [](std::size_t job, int pid) {
        if (job != 1) return;
        const HANDLE worker = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
        ASSERT_NE(worker, nullptr);
        TerminateProcess(worker, 9);
        CloseHandle(worker);
    };
    const struct {
        const char* name;
        std::vector<std::string> requests;
        std::uint64_t shortJobBytes;
        std::function<void(std::size_t, int)> handedOut;
        std::set<std::size_t> lost;
    } cases[] = {
        {"it exits, one job at a time", {"5", "die", "5", "die", "5", "5", "5", "5"}, 0, nullptr, {1, 3}},
        {"it exits, short jobs handed ahead", {"5", "die", "5", "die", "5", "5", "5", "5"}, 10, nullptr, {1, 3}},
        {"it is terminated", {"5", "10000", "5", "5"}, 0, terminateOnSecond, {1}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto started = std::chrono::steady_clock::now();
        const PoolRun run = RunJobs(test.requests,
                                    {.workers = 2, .shortJobBytes = test.shortJobBytes, .handedOut = test.handedOut});

        ASSERT_EQ(run.collected, test.requests.size());
        for (std::size_t i = 0; i < test.requests.size(); ++i)
            EXPECT_EQ(!run.answers[i], test.lost.count(i) == 1) << "job " << i;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    }
}

// A stop from another thread ends the workers in the middle of their jobs: the run returns long
// before the jobs would have ended, and no worker is left.
TEST(WorkerProcesses, EndingTheWorkersStopsTheRun) {
    std::atomic<bool> stopped{false};
    std::thread stopper;
    const auto started = std::chrono::steady_clock::now();
    const PoolRun run = RunJobs({"10000", "10000", "10000", "10000"}, {.workers = 2,
                                                                       .handedOut =
                                                                           [&](std::size_t job, int) {
                                                                               if (job != 1) return;
                                                                               stopper = std::thread([&] {
                                                                                   std::this_thread::sleep_for(200ms);
                                                                                   stopped = true;
                                                                                   EndWorkerProcesses();
                                                                               });
                                                                           },
                                                                       .stopped = [&] { return stopped.load(); }});
    if (stopper.joinable()) stopper.join();

    EXPECT_TRUE(stopped);
    EXPECT_EQ(run.collected, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// Workers that cannot start take no job, whether their start fails or the program has no such
// service: the caller is told that it has them all to do.
TEST(WorkerProcesses, WhenNoWorkerCanStartNoJobIsDone) {
    for (const char* service : {"refusing", "unknown"}) {
        SCOPED_TRACE(service);
        const PoolRun run = RunJobs({"5", "5", "5"}, {.workers = 2, .service = service});

        EXPECT_EQ(run.collected, 0u);
        EXPECT_TRUE(run.order.empty());
    }
}

// Each worker runs its service's start once before its first job and its stop once after its
// last, as its parent closes its pipe.
TEST(WorkerProcesses, EachWorkerStartsAndStopsOnce) {
    const TempFolder marks;
    ASSERT_TRUE(SetEnvironmentVariableA(MARKS_VARIABLE, marks.Path().string().c_str()));
    const PoolRun run = RunJobs({"30", "30", "30", "30", "30", "30"}, {.workers = 3, .service = "marks"});
    SetEnvironmentVariableA(MARKS_VARIABLE, nullptr);

    ASSERT_EQ(run.collected, 6u);
    std::set<std::string> expected;
    for (const int pid : run.workers) {
        expected.insert("start-" + std::to_string(pid));
        expected.insert("stop-" + std::to_string(pid));
    }
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(marks.Path()))
        found.insert(entry.path().filename().string());
    EXPECT_EQ(found, expected);
}

// The parent that the next test kills: it hands long jobs to two workers and writes the process
// id of each as a file into the folder once the worker is on its job.
constexpr char PARENT_SWITCH[] = "--parent-of-workers";

int ParentOfWorkers(const std::filesystem::path& folder) {
    RunJobs({"60000", "60000"},
            {.workers = 2, .handedOut = [&](std::size_t, int pid) { std::ofstream(folder / std::to_string(pid)); }});
    return 0;
}

// A run killed half-way stops writing: its workers end with it, in the middle of their jobs,
// as the job object that holds them is closed with the parent.
TEST(WorkerProcesses, WorkersEndWithAParentThatIsKilled) {
    const TempFolder folder;
    wchar_t program[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\" --parent-of-workers \"" + folder.Path().wstring() +
                               L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION parent{};
    ASSERT_TRUE(
        CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &parent));
    CloseHandle(parent.hThread);
    std::vector<int> workers;
    for (const auto giveUp = std::chrono::steady_clock::now() + 20s;
         workers.size() < 2 && std::chrono::steady_clock::now() < giveUp; std::this_thread::sleep_for(20ms)) {
        workers.clear();
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            workers.push_back(std::stoi(entry.path().filename().string()));
    }
    ASSERT_EQ(workers.size(), 2u) << "the parent's workers did not come to their jobs";
    std::vector<std::unique_ptr<HeldProcess>> held;
    for (const int pid : workers) {
        held.push_back(std::make_unique<HeldProcess>(pid));
        EXPECT_TRUE(held.back()->Running());
    }

    TerminateProcess(parent.hProcess, 9);
    WaitForSingleObject(parent.hProcess, INFINITE);
    CloseHandle(parent.hProcess);
    for (const auto& worker : held) EXPECT_TRUE(worker->EndsWithin(10000)) << "a worker outlived its parent";
}

TEST(WorkerProcesses, TheProcessorsAreKnown) {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    EXPECT_GE(UsableProcessors(), 1);
    EXPECT_LE(UsableProcessors(), static_cast<int>(system.dwNumberOfProcessors));
}

}  // namespace

// Started again as a worker, the program serves; else it runs the tests.
int main(int argc, char** argv) {
    if (const std::optional<int> code = RunAsWorkerIfAsked()) return *code;
    if (argc == 3 && std::string(argv[1]) == PARENT_SWITCH) return ParentOfWorkers(argv[2]);
    EXPECT_TRUE(SERVICES_REGISTERED);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
