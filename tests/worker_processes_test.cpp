#include "services/system/worker_processes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "services/system/worker_protocol.h"
#include "services/system/worker_socket.h"
#include "tests/support/export_process.h"

namespace {

using namespace std::chrono_literals;

// The processes that this test program has started and not yet waited for.
std::vector<pid_t> ChildProcesses() {
    std::vector<pid_t> children;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;) children.push_back(child);
    }
    return children;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Work that tells, as its outcome's reason, "request:pid:start:end" after a pause of the request's
// length in milliseconds, and ends its process without an answer for a request of "die".
std::string TimedText(const std::string& request) {
    const double start = Now();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(request)));
    return request + ":" + std::to_string(getpid()) + ":" + std::to_string(start) + ":" + std::to_string(Now());
}

Outcome TimedWork(const WorkerRequest& request) {
    if (request.source == "die") _exit(3);
    return Outcome::Failed(TimedText(request.source));
}

struct Answered {
    std::string request;
    pid_t pid = 0;
    double start = 0, end = 0;
};

Answered Parse(const std::string& answer) {
    Answered parsed;
    std::size_t a = answer.find(':'), b = answer.find(':', a + 1), c = answer.find(':', b + 1);
    parsed.request = answer.substr(0, a);
    parsed.pid = std::stoi(answer.substr(a + 1, b - a - 1));
    parsed.start = std::stod(answer.substr(b + 1, c - b - 1));
    parsed.end = std::stod(answer.substr(c + 1));
    return parsed;
}

// What became of a job: its outcome's reason, or nullopt when its worker ended on it.
using Answer = std::optional<std::string>;

struct PoolRun {
    std::size_t collected = 0;
    std::vector<std::size_t> order;  // the jobs in the order collect saw them
    std::vector<Answer> answers;  // by job
};

PoolRun RunJobs(const std::vector<WorkerJob>& jobs, WorkerSetup setup) {
    if (!setup.work) setup.work = TimedWork;
    PoolRun run;
    run.answers.resize(jobs.size());
    const auto told = setup.answered;
    setup.answered = [&](std::size_t job, const std::optional<Outcome>& outcome) {
        if (outcome) run.answers[job] = outcome->Reason();
        if (told) told(job, outcome);
    };
    run.collected = RunJobsInWorkers(jobs, setup, [&](std::size_t job) { run.order.push_back(job); });
    WaitForEndingWorkers();
    EXPECT_EQ(ChildProcesses(), std::vector<pid_t>{}) << "a worker process was left behind";
    return run;
}

WorkerJob Job(const std::string& request, std::uint64_t memory = 0) { return {WorkerRequest{0, request, ""}, memory}; }

std::vector<WorkerJob> Jobs(const std::vector<std::string>& requests, std::uint64_t memory = 0) {
    std::vector<WorkerJob> jobs;
    for (const std::string& request : requests) jobs.push_back(Job(request, memory));
    return jobs;
}

// Jobs that end in another order than they began are still collected in their own order, and
// the workers share them: while the first job takes its time, the others go to other workers.
TEST(WorkerProcesses, AnswersComeInTheOrderOfTheJobs) {
    const PoolRun run = RunJobs(Jobs({"150", "5", "5", "30", "5", "5", "5", "5"}), {.workers = 3});

    ASSERT_EQ(run.collected, 8u);
    EXPECT_EQ(run.order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    std::set<pid_t> workers;
    for (std::size_t i = 0; i < 8; ++i) {
        ASSERT_TRUE(run.answers[i]);
        workers.insert(Parse(*run.answers[i]).pid);
    }
    EXPECT_GE(workers.size(), 2u);
    EXPECT_LE(workers.size(), 3u);
    EXPECT_EQ(workers.count(getpid()), 0u);
}

// Each job's memory is the whole budget beside the workers: they run one at a time.
TEST(WorkerProcesses, JobsThatFillTheMemoryBudgetRunOneAtATime) {
    const PoolRun run = RunJobs(Jobs({"20", "20", "20", "20"}, 100),
                                {.workers = 4, .memoryBudget = 140, .memoryPerWorker = 10});

    ASSERT_EQ(run.collected, 4u);
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_LE(Parse(*run.answers[i - 1]).end, Parse(*run.answers[i]).start) << "job " << i << " overlapped";
}

// A job of more than the whole budget still runs, alone.
TEST(WorkerProcesses, AJobLargerThanTheBudgetRunsAlone) {
    const PoolRun run = RunJobs(Jobs({"10", "10"}, 1000), {.workers = 2, .memoryBudget = 100});

    ASSERT_EQ(run.collected, 2u);
    EXPECT_LE(Parse(*run.answers[0]).end, Parse(*run.answers[1]).start);
}

// Whether this is the first process to ask, among those that ask with the same mark: the file of
// that name is made by one of them only.
bool FirstToAsk(const std::filesystem::path& mark) {
    const int file = open(mark.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (file < 0) return false;
    close(file);
    return true;
}

// A worker keeps the memory of its job after answering, for its next: another worker that becomes
// ready later takes no job that would not fit beside it, so every job goes to the first worker,
// while the other, slowed in its start, stands by.
TEST(WorkerProcesses, AJobThatWouldNotFitBesideWhatAWorkerKeepsGoesToThatWorker) {
    const std::filesystem::path mark = std::filesystem::temp_directory_path() /
                                       ("worker-slow-" + std::to_string(getpid()));
    const PoolRun run = RunJobs(Jobs({"60", "60", "60", "60", "60", "60", "60", "60"}, 100),
                                {.workers = 2, .memoryBudget = 140, .memoryPerWorker = 10, .start = [&] {
                                     if (FirstToAsk(mark)) std::this_thread::sleep_for(150ms);
                                     return Outcome();
                                 }});
    std::filesystem::remove(mark);

    ASSERT_EQ(run.collected, 8u);
    const pid_t first = Parse(*run.answers[0]).pid;
    for (std::size_t i = 1; i < 8; ++i) EXPECT_EQ(Parse(*run.answers[i]).pid, first) << "job " << i;
}

// Two workers keep 60 each of jobs that ran side by side; the next job, of 100, fits beside
// neither: one of them is ended to make room, and the job runs on the other.
TEST(WorkerProcesses, IdleWorkersKeepingMemoryInTheWayOfAJobAreEndedForIt) {
    std::vector<WorkerJob> jobs = {Job("300", 60), Job("300", 60), Job("5", 100)};
    const PoolRun run = RunJobs(jobs, {.workers = 2, .memoryBudget = 150, .memoryPerWorker = 10});

    ASSERT_EQ(run.collected, 3u);
    const Answered a = Parse(*run.answers[0]), b = Parse(*run.answers[1]), last = Parse(*run.answers[2]);
    EXPECT_NE(a.pid, b.pid) << "the first two fit side by side";
    EXPECT_TRUE(last.pid == a.pid || last.pid == b.pid) << "no new worker is needed for it";
    EXPECT_LE(std::max(a.end, b.end), last.start);
}

// A worker that dies costs only the job it was working on; another takes the rest, those it was
// handed ahead among them.
TEST(WorkerProcesses, AWorkerThatDiesCostsOnlyItsJob) {
    for (const std::uint64_t shortJobBytes : {0, 10}) {
        SCOPED_TRACE(shortJobBytes == 0 ? "one job at a time" : "short jobs handed ahead");
        const PoolRun run = RunJobs(Jobs({"5", "die", "5", "die", "5", "5", "5", "5"}, 10),
                                    {.workers = 2, .shortJobBytes = shortJobBytes});

        ASSERT_EQ(run.collected, 8u);
        for (std::size_t i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            if (i == 1 || i == 3)
                EXPECT_FALSE(run.answers[i]);
            else
                EXPECT_TRUE(run.answers[i]);
        }
    }
}

// A worker is handed short jobs ahead of the one it works on, so that it need not wait for the
// parent between them; a long job is handed alone, and nothing waits behind one. The parent
// takes its time over each answer here: a job that its worker had been handed ahead starts
// right after the one before it ends, any other only once the parent has got round to it.
TEST(WorkerProcesses, OnlyShortJobsAreHandedAhead) {
    const struct {
        const char* name;
        std::vector<std::uint64_t> memory;  // of each job
        std::vector<bool> handedAhead;  // of each job after the first
    } cases[] = {
        {"all short", {10, 10, 10}, {true, true}},
        {"all long", {100, 100, 100}, {false, false}},
        {"a long one first", {100, 10, 10}, {false, true}},
        {"a long one after a short one", {10, 100, 10}, {false, false}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<WorkerJob> jobs;
        for (const std::uint64_t memory : test.memory) jobs.push_back(Job("20", memory));
        std::vector<std::size_t> comesTo;
        const PoolRun run = RunJobs(
            jobs, {.workers = 1,
                   .shortJobBytes = 10,
                   .handedOut = [&](std::size_t job, pid_t) { comesTo.push_back(job); },
                   .answered = [](std::size_t, const std::optional<Outcome>&) { std::this_thread::sleep_for(200ms); }});

        ASSERT_EQ(run.collected, jobs.size());
        for (std::size_t i = 1; i < jobs.size(); ++i) {
            const double waited = Parse(*run.answers[i]).start - Parse(*run.answers[i - 1]).end;
            EXPECT_EQ(waited < 0.1, test.handedAhead[i - 1]) << "job " << i << " waited " << waited << " s";
        }
        // Told as the worker comes to each job, in turn, whether it was handed ahead or not.
        EXPECT_EQ(comesTo, (std::vector<std::size_t>{0, 1, 2}));
    }
}

// Killed from outside as it is handed its job, as a crash would end it. The job would take ten
// seconds, so that the kill finds the worker on it however late it comes.
TEST(WorkerProcesses, AWorkerKilledOnItsJobCostsOnlyThatJob) {
    const PoolRun run = RunJobs(Jobs({"5", "10000", "5", "5"}),
                                {.workers = 2, .handedOut = [](std::size_t job, pid_t worker) {
                                     if (job == 1) kill(worker, SIGKILL);
                                 }});

    ASSERT_EQ(run.collected, 4u);
    EXPECT_TRUE(run.answers[0]);
    EXPECT_FALSE(run.answers[1]);
    EXPECT_TRUE(run.answers[2]);
    EXPECT_TRUE(run.answers[3]);
}

// Workers that cannot start take no job: the caller is told that it has them all to do.
TEST(WorkerProcesses, WhenNoWorkerCanStartNoJobIsDone) {
    const PoolRun run = RunJobs(Jobs({"5", "5", "5"}),
                                {.workers = 2, .start = [] { return Outcome::Failed("no display"); }});

    EXPECT_EQ(run.collected, 0u);
    EXPECT_TRUE(run.order.empty());
}

// Workers that cannot be made at all (no process left to the user, as with ulimit -u 1) leave
// every job to the caller at once, instead of being tried again for ever.
TEST(WorkerProcesses, WhenNoWorkerCanBeMadeTheCallerIsToldAtOnce) {
    // Root is not held to the process limit: the pool runs as a user that is.
    const int answer = RunAsNobody([] {
        const rlimit one{1, 1};
        if (setrlimit(RLIMIT_NPROC, &one) != 0) return 2;
        const std::vector<WorkerJob> jobs = Jobs({"5", "5", "5"});
        const std::size_t collected = RunJobsInWorkers(jobs, {.workers = 3, .work = TimedWork}, [](std::size_t) {});
        return collected == 0 ? 0 : 1;
    });
    EXPECT_EQ(answer, 0) << "1: jobs were collected; 2: no limit; -1: the child did not end normally";
}

// The stop function runs in each worker after its last job, before it ends.
TEST(WorkerProcesses, EachWorkerStartsAndStopsOnce) {
    const std::filesystem::path marks = std::filesystem::temp_directory_path() /
                                        ("worker-marks-" + std::to_string(getpid()));
    std::filesystem::create_directories(marks);
    const PoolRun run = RunJobs(Jobs({"5", "5", "5", "5"}),
                                {.workers = 2,
                                 .start =
                                     [&] {
                                         std::ofstream(marks / ("start-" + std::to_string(getpid())));
                                         return Outcome();
                                     },
                                 .stop = [&] { std::ofstream(marks / ("stop-" + std::to_string(getpid()))); }});

    ASSERT_EQ(run.collected, 4u);
    int starts = 0, stops = 0;
    for (const auto& entry : std::filesystem::directory_iterator(marks)) {
        const std::string name = entry.path().filename().string();
        starts += name.starts_with("start-");
        stops += name.starts_with("stop-");
        if (name.starts_with("start-")) {
            EXPECT_TRUE(std::filesystem::exists(marks / ("stop-" + name.substr(6)))) << name;
        }
    }
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(stops, 2);
    std::filesystem::remove_all(marks);
}

// The run is over once the answers are in: workers still ending (here, held in their stop
// function until the test lets them go) are waited for by WaitForEndingWorkers.
TEST(WorkerProcesses, TheRunDoesNotWaitForItsWorkersToEnd) {
    const std::filesystem::path marks = std::filesystem::temp_directory_path() /
                                        ("worker-ends-" + std::to_string(getpid()));
    std::filesystem::create_directories(marks);
    const std::filesystem::path gate = marks / "gate";
    const auto waitAtGate = [&] {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!std::filesystem::exists(gate) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        std::ofstream(marks / ((std::filesystem::exists(gate) ? "let-go-" : "timed-out-") + std::to_string(getpid())));
    };

    const std::size_t collected = RunJobsInWorkers(
        Jobs({"5", "5", "5", "5"}), {.workers = 2, .work = TimedWork, .stop = waitAtGate}, [](std::size_t) {});
    const std::size_t ending = ChildProcesses().size();
    std::ofstream{gate};
    WaitForEndingWorkers();

    EXPECT_EQ(collected, 4u);
    EXPECT_EQ(ending, 2u) << "the run waited for its workers to end";
    EXPECT_EQ(ChildProcesses(), std::vector<pid_t>{}) << "a worker process was left behind";
    int letGo = 0, timedOut = 0;
    for (const auto& entry : std::filesystem::directory_iterator(marks)) {
        letGo += entry.path().filename().string().starts_with("let-go-");
        timedOut += entry.path().filename().string().starts_with("timed-out-");
    }
    EXPECT_EQ(letGo, 2);
    EXPECT_EQ(timedOut, 0);
    std::filesystem::remove_all(marks);
}

// A run killed half-way stops writing: its workers end with it, in the middle of their jobs.
TEST(WorkerProcesses, WorkersEndWithAParentThatIsKilled) {
    // The workers, orphaned, come to this process, which can then wait for them.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t parent = fork();
    if (parent == 0) {
        close(ends[0]);
        RunJobsInWorkers(Jobs({"5000", "5000"}),
                         {.workers = 2,
                          .work = TimedWork,
                          .handedOut =
                              [&](std::size_t, pid_t worker) {
                                  if (write(ends[1], &worker, sizeof worker) != sizeof worker) _exit(1);
                              }},
                         [](std::size_t) {});
        _exit(0);
    }
    close(ends[1]);
    pid_t workers[2] = {0, 0};
    for (pid_t& worker : workers) ASSERT_EQ(read(ends[0], &worker, sizeof worker), static_cast<ssize_t>(sizeof worker));
    close(ends[0]);

    kill(parent, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(parent, &status, 0), parent);

    for (pid_t worker : workers) {
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        pid_t waited = 0;
        while ((waited = waitpid(worker, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(waited, worker) << "worker " << worker << " outlived its parent";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The descriptor of the worker's socket to its parent: the one socket that the worker holds.
int ParentSocket() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code failed;
        const std::string target = std::filesystem::read_symlink(entry.path(), failed).string();
        if (!failed && target.starts_with("socket:")) return std::stoi(entry.path().filename().string());
    }
    return -1;
}

// A worker that says what no worker says on a job ends on it as one that died would: that job
// has no outcome, and the others are done by the workers after it.
TEST(WorkerProcesses, AWorkerThatAnswersOutOfTurnIsTakenForOneThatDiedOnItsJob) {
    const struct {
        const char* what;
        std::string said;  // on the "odd" job, after which the worker ends
    } cases[] = {
        {"an answer cut short", EncodeWorkerMessage(WorkerAnswer{1, {}}).substr(0, 12)},
        {"an answer for a job not asked", EncodeWorkerMessage(WorkerAnswer{1000, {}})},
        {"a greeting in place of an answer", EncodeWorkerMessage(WorkerGreeting{})},
        {"a request in place of an answer", EncodeWorkerMessage(WorkerRequest{1, "a", "b"})},
        {"nothing: gone before its answer", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<WorkerJob> jobs;
        for (const char* name : {"a", "odd", "b", "c"}) jobs.push_back({WorkerRequest{0, name, ""}, 0});
        WorkerSetup setup{.workers = 2};
        setup.work = [&](const WorkerRequest& request) {
            if (request.source == "odd") {
                if (!c.said.empty()) SendToWorkerSocket(ParentSocket(), c.said);
                _exit(0);
            }
            return Outcome::Failed("done " + request.source);
        };
        std::vector<std::optional<std::optional<Outcome>>> outcomes(jobs.size());
        setup.answered = [&](std::size_t job, const std::optional<Outcome>& outcome) { outcomes[job] = outcome; };
        const std::size_t collected = RunJobsInWorkers(jobs, setup, [](std::size_t) {});
        WaitForEndingWorkers();

        EXPECT_EQ(collected, 4u);
        ASSERT_TRUE(outcomes[1].has_value());
        EXPECT_EQ(*outcomes[1], std::nullopt) << "the odd job was taken as answered";
        for (const std::size_t job : {0, 2, 3}) {
            ASSERT_TRUE(outcomes[job].has_value() && outcomes[job]->has_value()) << "job " << job;
            EXPECT_EQ((*outcomes[job])->Reason(), "done " + jobs[job].request.source);
        }
    }
}

TEST(WorkerProcesses, TheProcessorsAreKnown) { EXPECT_GE(UsableProcessors(), 1); }

}  // namespace
