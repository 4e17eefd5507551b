#include "services/system/worker_launch.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "services/system/picture_memory.h"
#include "services/system/worker_socket.h"

// A worker is this program started again with the switch below, the name of the service it is to
// serve, and the values of the two pipe handles it inherits: the one it reads requests from and
// the one it writes its messages to.
//
//     Pictrim.exe --worker convert 124 128
//
// Channels are named by their worker's process id.
namespace {

constexpr wchar_t WORKER_SWITCH[] = L"--worker";

int AsInt(HANDLE handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }

// --- The worker's side. ---

// Says whether it could start, then answers each request until the parent closes its pipe: the
// exit code. A worker whose parent has died finds the end of its pipe too (and the job object
// has most often ended it before that).
int ServeAsWorker(const std::string& name, int requests, int messages) {
    KeepFreedMemoryInWorker();
    const std::optional<WorkerService> service = MakeWorkerService(name);
    const Outcome started = !service         ? Outcome::Failed("no worker service is named " + name)
                            : service->start ? service->start()
                                             : Outcome();
    if (!SendToWorkerSocket(messages, EncodeWorkerMessage(WorkerGreeting{started})) || !started.Done()) return 1;
    while (const std::optional<WorkerMessage> message = ReceiveWorkerMessage(requests)) {
        const auto* request = std::get_if<WorkerRequest>(&*message);
        if (request == nullptr) break;
        const WorkerAnswer answer{request->job, service->work(*request)};
        if (!SendToWorkerSocket(messages, EncodeWorkerMessage(answer))) break;
    }
    if (service->stop) service->stop();
    return 0;
}

// An argument of ASCII digits as a number; -1 when it is none.
int HandleArgument(const wchar_t* text) {
    long long value = 0;
    if (*text == L'\0') return -1;
    for (; *text != L'\0'; ++text) {
        if (*text < L'0' || *text > L'9' || value > INT32_MAX / 10) return -1;
        value = value * 10 + (*text - L'0');
    }
    return static_cast<int>(value);
}

// --- The parent's side. ---

// One worker as the parent runs it: its process, the pipe it reads requests from, and what the
// reader thread has read from the pipe it writes to. The inbox ends with nullopt once that pipe
// has ended (the worker has gone) or brought what is no message.
struct RunningWorker {
    int pid = -1;
    HANDLE process = nullptr;
    HANDLE requests = nullptr;  // the parent's end; nullptr once closed
    HANDLE messages = nullptr;  // the parent's end, which the reader thread reads and closes
    std::deque<std::optional<WorkerMessage>> inbox;
    std::thread reader;
};

// The workers of every run, so that a stop from another thread finds them all, and the messages
// that their reader threads bring in, under one lock. A worker is started under the lock, so that
// a stop either finds it here or is seen before the start; its pipe ends are inheritable only
// then, so that no other worker inherits them.
struct RunningWorkers {
    std::mutex lock;
    std::condition_variable arrived;  // a reader has put something in an inbox
    std::vector<std::unique_ptr<RunningWorker>> workers;
    // Workers of runs that are over, told to end and not yet waited for: listed in workers too.
    std::vector<int> ending;
    // Made with the first worker: ends every worker when this process ends, however it ends.
    HANDLE job = nullptr;
};

RunningWorkers& AllWorkers() {
    static auto* workers = new RunningWorkers;
    return *workers;
}

// Under the lock.
RunningWorker* Find(RunningWorkers& running, int pid) {
    for (const auto& worker : running.workers)
        if (worker->pid == pid) return worker.get();
    return nullptr;
}

// A job object that kills its processes once its last handle, this process's, is closed: as the
// process ends. nullptr when the system gives none; the workers then end at the end of their pipe.
HANDLE KillingJob() {
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// The program's own file, as the system started it.
std::wstring ProgramFile() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// A pipe whose one end the worker inherits: that end is inheritable, the parent's is not.
struct InheritedPipe {
    HANDLE parentEnd = nullptr;
    HANDLE workerEnd = nullptr;
};

std::optional<InheritedPipe> MakePipe(bool workerReads) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inheritable, 0)) return std::nullopt;
    InheritedPipe pipe = workerReads ? InheritedPipe{write, read} : InheritedPipe{read, write};
    SetHandleInformation(pipe.parentEnd, HANDLE_FLAG_INHERIT, 0);
    return pipe;
}

void Close(InheritedPipe& pipe) {
    if (pipe.parentEnd != nullptr) CloseHandle(pipe.parentEnd);
    if (pipe.workerEnd != nullptr) CloseHandle(pipe.workerEnd);
    pipe = {};
}

void ReadMessages(RunningWorker* worker);

// One worker as it is started: its two pipes, and its process once it is made.
struct StartingWorker {
    std::optional<InheritedPipe> requests;
    std::optional<InheritedPipe> messages;
    std::optional<PROCESS_INFORMATION> process;
};

// Starts the program as a worker, suspended until it is in the job. It inherits its own two pipe
// ends and nothing else (PROC_THREAD_ATTRIBUTE_HANDLE_LIST), so that workers may be started side
// by side: one that held the ends of another would keep that one's pipes open after it died.
void StartProcess(StartingWorker& worker, const std::wstring& program, const std::string& service, HANDLE job) {
    if (program.empty() || !worker.requests || !worker.messages) return;
    HANDLE inherited[] = {worker.requests->workerEnd, worker.messages->workerEnd};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> listBytes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                  nullptr)) {
        std::wstring commandLine = L"\"" + program + L"\" " + WORKER_SWITCH + L" " +
                                   std::wstring(service.begin(), service.end()) + L" " +
                                   std::to_wstring(AsInt(inherited[0])) + L" " + std::to_wstring(AsInt(inherited[1]));
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        startup.lpAttributeList = list;
        PROCESS_INFORMATION started{};
        if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                           CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                           &started)) {
            if (job != nullptr) AssignProcessToJobObject(job, started.hProcess);
            ResumeThread(started.hThread);
            CloseHandle(started.hThread);
            worker.process = started;
        }
    }
    DeleteProcThreadAttributeList(list);
}

// The workers' processes made side by side, each from a thread of its own but the first; one
// whose thread cannot be had is made here after the others.
void StartProcesses(std::vector<StartingWorker>& workers, const std::string& service, HANDLE job) {
    const std::wstring program = ProgramFile();
    std::vector<std::thread> starters;
    std::size_t alone = 1;  // workers[0] and those from here on are started on this thread
    for (; alone < workers.size(); ++alone) {
        try {
            starters.emplace_back(StartProcess, std::ref(workers[alone]), std::cref(program), std::cref(service), job);
        } catch (const std::system_error&) {
            break;
        }
    }
    StartProcess(workers[0], program, service, job);
    for (std::size_t i = alone; i < workers.size(); ++i) StartProcess(workers[i], program, service, job);
    for (std::thread& starter : starters) starter.join();
}

// The worker is listed, with a thread that reads its messages; false, with the worker ended and
// its pipes closed, when no thread can be had.
bool ListWorker(RunningWorkers& running, StartingWorker& started) {
    auto worker = std::make_unique<RunningWorker>();
    worker->pid = static_cast<int>(started.process->dwProcessId);
    worker->process = started.process->hProcess;
    worker->requests = started.requests->parentEnd;
    worker->messages = started.messages->parentEnd;
    try {
        worker->reader = std::thread(ReadMessages, worker.get());
    } catch (const std::system_error&) {
        TerminateProcess(worker->process, 1);
        WaitForSingleObject(worker->process, INFINITE);
        CloseHandle(worker->process);
        Close(*started.requests);
        Close(*started.messages);
        return false;
    }
    running.workers.push_back(std::move(worker));
    return true;
}

// Reads the worker's messages whole into its inbox until its pipe ends.
void ReadMessages(RunningWorker* worker) {
    RunningWorkers& running = AllWorkers();
    for (;;) {
        std::optional<WorkerMessage> message = ReceiveWorkerMessage(AsInt(worker->messages));
        const bool ended = !message;
        {
            const std::lock_guard<std::mutex> hold(running.lock);
            worker->inbox.push_back(std::move(message));
        }
        running.arrived.notify_all();
        if (ended) break;
    }
    CloseHandle(worker->messages);
}

// Waits until the worker has ended and its reader with it, and takes it off the running ones.
void WaitForWorker(int pid) {
    RunningWorkers& running = AllWorkers();
    RunningWorker* worker = nullptr;
    {
        const std::lock_guard<std::mutex> hold(running.lock);
        worker = Find(running, pid);
    }
    if (worker == nullptr) return;
    WaitForSingleObject(worker->process, INFINITE);
    if (worker->reader.joinable()) worker->reader.join();
    const std::lock_guard<std::mutex> hold(running.lock);
    if (worker->requests != nullptr) CloseHandle(worker->requests);
    CloseHandle(worker->process);
    std::erase_if(running.workers, [&](const auto& listed) { return listed.get() == worker; });
}

}  // namespace

std::vector<WorkerLink> StartWorkers(const WorkerSetup& setup, int wanted, const std::vector<int>&) {
    RunningWorkers& running = AllWorkers();
    const std::lock_guard<std::mutex> hold(running.lock);
    if (wanted < 1 || (setup.stopped && setup.stopped())) return {};
    if (running.job == nullptr) running.job = KillingJob();
    std::vector<StartingWorker> starting(static_cast<std::size_t>(wanted));
    for (StartingWorker& worker : starting) {
        worker.requests = MakePipe(true);
        worker.messages = MakePipe(false);
    }
    StartProcesses(starting, setup.service, running.job);
    std::vector<WorkerLink> links;
    for (StartingWorker& worker : starting) {
        // The worker has its own copies now; this process's would keep its pipes open after it died.
        if (worker.requests) CloseHandle(std::exchange(worker.requests->workerEnd, nullptr));
        if (worker.messages) CloseHandle(std::exchange(worker.messages->workerEnd, nullptr));
        if (worker.process && ListWorker(running, worker)) {
            const int pid = static_cast<int>(worker.process->dwProcessId);
            links.push_back({.pid = pid, .channel = pid});
            continue;
        }
        if (worker.requests) Close(*worker.requests);
        if (worker.messages) Close(*worker.messages);
    }
    return links;
}

// The pipe is written without the lock: a worker that is busy writing its answer waits for its
// reader, which needs the lock to hand the answer over.
bool SendToWorker(int channel, std::string_view bytes) {
    RunningWorkers& running = AllWorkers();
    HANDLE requests = nullptr;
    {
        const std::lock_guard<std::mutex> hold(running.lock);
        if (const RunningWorker* worker = Find(running, channel)) requests = worker->requests;
    }
    return requests != nullptr && SendToWorkerSocket(AsInt(requests), bytes);
}

std::vector<int> ChannelsToRead(const std::vector<int>& channels, bool wait) {
    RunningWorkers& running = AllWorkers();
    std::unique_lock<std::mutex> hold(running.lock);
    for (;;) {
        std::vector<int> readable;
        for (const int channel : channels) {
            const RunningWorker* worker = Find(running, channel);
            if (worker == nullptr || !worker->inbox.empty()) readable.push_back(channel);
        }
        if (!readable.empty() || !wait) return readable;
        running.arrived.wait(hold);
    }
}

// The inbox's last nullopt stays, so that the channel reads as ended from then on.
std::optional<WorkerMessage> ReceiveFromWorker(int channel) {
    RunningWorkers& running = AllWorkers();
    std::unique_lock<std::mutex> hold(running.lock);
    RunningWorker* worker = Find(running, channel);
    if (worker == nullptr) return std::nullopt;
    running.arrived.wait(hold, [&] { return !worker->inbox.empty(); });
    std::optional<WorkerMessage> message = worker->inbox.front();
    if (message) worker->inbox.pop_front();
    return message;
}

void EndWorker(const WorkerLink& link) {
    RunningWorkers& running = AllWorkers();
    {
        const std::lock_guard<std::mutex> hold(running.lock);
        RunningWorker* worker = Find(running, link.pid);
        if (worker == nullptr) return;
        if (worker->requests != nullptr) CloseHandle(std::exchange(worker->requests, nullptr));
    }
    WaitForWorker(link.pid);
}

void LetWorkersEnd(const std::vector<WorkerLink>& links) {
    RunningWorkers& running = AllWorkers();
    const std::lock_guard<std::mutex> hold(running.lock);
    for (const WorkerLink& link : links) {
        RunningWorker* worker = link.pid > 0 ? Find(running, link.pid) : nullptr;
        if (worker == nullptr) continue;
        if (worker->requests != nullptr) CloseHandle(std::exchange(worker->requests, nullptr));
        running.ending.push_back(link.pid);
    }
}

void WaitForEndingWorkers() {
    RunningWorkers& running = AllWorkers();
    std::vector<int> ending;
    {
        const std::lock_guard<std::mutex> hold(running.lock);
        ending.swap(running.ending);
    }
    for (const int pid : ending) WaitForWorker(pid);
}

// The process handles stay open until each worker has been waited for, so none of them can name
// another process yet.
void EndWorkerProcesses() {
    RunningWorkers& running = AllWorkers();
    const std::lock_guard<std::mutex> hold(running.lock);
    for (const auto& worker : running.workers) TerminateProcess(worker->process, 1);
}

std::optional<int> RunAsWorkerIfAsked() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) return std::nullopt;
    const bool asked = count == 5 && std::wstring(arguments[1]) == WORKER_SWITCH;
    std::string service;
    int requests = -1;
    int messages = -1;
    if (asked) {
        // Services are named in ASCII by the program itself.
        for (const wchar_t* c = arguments[2]; *c != L'\0'; ++c) service.push_back(static_cast<char>(*c));
        requests = HandleArgument(arguments[3]);
        messages = HandleArgument(arguments[4]);
    }
    LocalFree(arguments);
    if (!asked) return std::nullopt;
    if (requests < 0 || messages < 0) return 1;
    return ServeAsWorker(service, requests, messages);
}

int UsableProcessors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
    return std::popcount(static_cast<std::uintptr_t>(process));
}
