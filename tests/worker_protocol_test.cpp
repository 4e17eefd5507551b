// What workers and their parent say to each other: every message as it was sent, and nothing
// taken for a message that is not one, also from a worker that speaks out of turn.
#include "services/system/worker_protocol.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "services/system/worker_processes.h"

namespace {

TEST(WorkerProtocol, EveryMessageReadsBackAsItWasWritten) {
    const WorkerMessage messages[] = {
        WorkerGreeting{},
        WorkerGreeting{Outcome::Failed("no display connection of its own could be opened")},
        WorkerRequest{7, "/p/images/logo.bmp", "/d/images/logo.jpeg"},
        WorkerRequest{0, "", ""},
        WorkerRequest{~std::uint64_t{0}, std::string("a\0b\n\xff", 5), "\u65e5\u672c.jpeg"},
        WorkerAnswer{3, {}},
        WorkerAnswer{4, Outcome::Failed("cannot save: File too large")},
        WorkerAnswer{5, Outcome::Failed("")},
    };
    for (const WorkerMessage& message : messages) {
        const std::string bytes = EncodeWorkerMessage(message);
        ASSERT_GE(bytes.size(), 8u);
        EXPECT_EQ(DecodeWorkerMessage(std::string_view(bytes).substr(8)), message) << "message kind " << message.index();
    }
}

// A message cut short anywhere, with bytes left over, or of a kind that none is, is no message.
TEST(WorkerProtocol, WhatIsNoMessageIsNotTakenForOne) {
    const std::string request = EncodeWorkerMessage(WorkerRequest{7, "/p/a.bmp", "/d/a.jpeg"}).substr(8);
    const std::string answer = EncodeWorkerMessage(WorkerAnswer{7, Outcome::Failed("cannot save: x")}).substr(8);
    for (const std::string& whole : {request, answer})
        for (std::size_t cut = 0; cut < whole.size(); ++cut)
            EXPECT_EQ(DecodeWorkerMessage(std::string_view(whole).substr(0, cut)), std::nullopt) << "cut at " << cut;
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a byte too many", request + "x"},
        {"an unknown kind", std::string(1, '\x09') + request.substr(1)},
        {"a flag that is neither done nor failed", EncodeWorkerMessage(WorkerAnswer{1, {}}).substr(8, 9) + std::string("\x02\0\0\0\0\0\0\0", 8) + std::string(8, '\0')},
        {"a text longer than the message", std::string(1, '\x02') + std::string(8, '\0') + std::string("\xff\0\0\0\0\0\0\0", 8) + "abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeWorkerMessage(c.bytes), std::nullopt) << c.what;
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
TEST(WorkerProtocol, AWorkerThatAnswersOutOfTurnIsTakenForOneThatDiedOnItsJob) {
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

}  // namespace
