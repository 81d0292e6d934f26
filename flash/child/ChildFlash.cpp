// SPDX-License-Identifier: GPL-3.0-or-later
#include "flash/child/ChildFlash.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "flash/child/FlashReport.h"
#include "flash/child/SealedImage.h"
#include "platform/system/StandardError.h"
#include "platform/winapi/Event.h"

extern char** environ;

namespace {

// Where the flasher finds its two descriptors: pkexec keeps only these (and standard error) open
// for the program it runs.
constexpr int ChildImageFd = STDIN_FILENO;
constexpr int ChildReportFd = STDOUT_FILENO;
// A report line is a few words; anything longer is not one.
constexpr std::size_t MaxReportLine = 256;

constexpr std::array<int, 5> StopSignals = {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGTSTP};

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd; }
    void Reset() {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }

  private:
    int fd;
};

// While the flasher runs, what would stop this program (a closed terminal, Ctrl+C, logout) is
// ignored: the window must stay to show the outcome. The flasher does not need the window.
class StopSignalsIgnored {
  public:
    StopSignalsIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (std::size_t i = 0; i < StopSignals.size(); ++i) {
            ::sigaction(StopSignals[i], &ignore, &before[i]);
        }
    }
    ~StopSignalsIgnored() {
        for (std::size_t i = 0; i < StopSignals.size(); ++i) {
            ::sigaction(StopSignals[i], &before[i], nullptr);
        }
    }
    StopSignalsIgnored(const StopSignalsIgnored&) = delete;
    StopSignalsIgnored& operator=(const StopSignalsIgnored&) = delete;

  private:
    std::array<struct sigaction, StopSignals.size()> before{};
};

std::string ExitText(int status) {
    if (WIFSIGNALED(status)) {
        return std::string("was ended by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               ::strsignal(WTERMSIG(status)) + ")";
    }
    return "ended with status " + std::to_string(WEXITSTATUS(status));
}

// Starts the flasher (through pkexec when one is given) in a session of its own, with the signals
// this program ignores back at their defaults, the image on standard input and the report pipe on
// standard output.
pid_t StartFlasher(const std::filesystem::path& flasher, const std::filesystem::path& pkexec,
                   const std::vector<std::string>& args, int imageFd, int reportFd,
                   std::string& fault) {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : StopSignals) {
        sigaddset(&defaults, signal);
    }
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_adddup2(&actions, imageFd, ChildImageFd);
    posix_spawn_file_actions_adddup2(&actions, reportFd, ChildReportFd);

    const std::filesystem::path& program = pkexec.empty() ? flasher : pkexec;
    std::vector<std::string> all = {program.string()};
    if (!pkexec.empty()) {
        all.push_back(flasher.string());
    }
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(all.size() + 1);
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int error =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        fault = program.string() + ": " + std::strerror(error);
        return -1;
    }
    return pid;
}

// Reads the flasher's report lines on a thread of its own and hands them to the waiting
// user-interface thread through the event the drive requests use, so that the wait keeps the
// window painted the same way. After the last line it collects the flasher's exit. What the two
// threads share lives as long as the last of them needs it: once the outcome is in, the window
// need not wait for the flasher to end (it may still be writing its history).
class ReportReader {
  public:
    ReportReader(int fd, pid_t pid) : shared(std::make_shared<Shared>()) {
        std::thread([state = shared, fd, pid] { Read(*state, fd, pid); }).detach();
    }
    ReportReader(const ReportReader&) = delete;
    ReportReader& operator=(const ReportReader&) = delete;

    // The next line, or nothing once the flasher has closed its end of the pipe.
    std::optional<std::string> Next() {
        Shared& state = *shared;
        const auto guard =
            state.AwaitLocked([&state] { return !state.lines.empty() || state.endOfFile; });
        if (state.lines.empty()) {
            return std::nullopt;
        }
        std::string line = std::move(state.lines.front());
        state.lines.pop_front();
        return line;
    }

    // How the flasher ended, once it has; waits for that.
    int ExitStatus() {
        Shared& state = *shared;
        const auto guard = state.AwaitLocked([&state] { return state.reaped; });
        return state.exitStatus;
    }

  private:
    struct Shared {
        Shared() : event(winapi::CreateEventA()) {}
        ~Shared() { winapi::CloseHandle(event); }
        Shared(const Shared&) = delete;
        Shared& operator=(const Shared&) = delete;

        // Waits until ready is true, keeping the window painted meanwhile; returns with the
        // lock held.
        template <typename Ready>
        std::unique_lock<std::mutex> AwaitLocked(Ready ready) {
            for (;;) {
                std::unique_lock<std::mutex> guard(lock);
                if (ready()) {
                    return guard;
                }
                winapi::ResetEvent(event);
                guard.unlock();
                winapi::WaitForSingleObject(event, winapi::INFINITE);
            }
        }
        void Deliver(std::string line) {
            std::lock_guard<std::mutex> guard(lock);
            lines.push_back(std::move(line));
            winapi::SetEvent(event);
        }

        winapi::HANDLE event;
        std::mutex lock;
        std::deque<std::string> lines;
        bool endOfFile = false;
        bool reaped = false;
        int exitStatus = 0;
    };

    static void Read(Shared& state, int fd, pid_t pid) {
        std::string pending;
        std::array<char, 512> buffer{};
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            pending.append(buffer.data(), static_cast<std::size_t>(n));
            std::size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                state.Deliver(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
            if (pending.size() > MaxReportLine) {
                state.Deliver(pending);  // not a report; the reader's check says so
                pending.clear();
            }
        }
        if (!pending.empty()) {
            state.Deliver(pending);  // a line cut off by the flasher's end is no report either
        }
        {
            std::lock_guard<std::mutex> guard(state.lock);
            state.endOfFile = true;
            winapi::SetEvent(state.event);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::lock_guard<std::mutex> guard(state.lock);
        state.exitStatus = status;
        state.reaped = true;
        winapi::SetEvent(state.event);
    }

    std::shared_ptr<Shared> shared;
};

FlasherFailure FailureOf(FlasherRefusal refusal) {
    switch (refusal) {
        case FlasherRefusal::NoAspi:
            return FlasherFailure::NoAspi;
        case FlasherRefusal::NoDrive:
            return FlasherFailure::NoDrive;
        case FlasherRefusal::Emulated:
            return FlasherFailure::Emulated;
        case FlasherRefusal::NotCompatible:
            return FlasherFailure::NotCompatible;
        case FlasherRefusal::BadImage:
            break;
    }
    return FlasherFailure::NotStarted;
}

// Takes the reports in the order the flash procedure makes its steps, passing each on; a report
// out of that order means the flasher cannot be trusted, and only its end is waited for.
class ReportCheck {
  public:
    // expectedBlocks: the blocks of the image the window verified and handed over; a flasher
    // that counts otherwise is not to be believed.
    ReportCheck(FlashObserver& observer, std::uint32_t expectedBlocks)
        : observer(observer), expectedBlocks(expectedBlocks) {}

    bool HasOutcome() const { return !broken && (outcome || refusal != FlasherFailure::None); }

    void Take(const std::optional<FlashReport>& report) {
        taken = true;
        if (broken || outcome || refusal != FlasherFailure::None || !report) {
            broken = true;
            return;
        }
        switch (report->kind) {
            case ReportKind::ImageAccepted:
                broken = accepted || report->count != expectedBlocks;
                accepted = true;
                blockCount = report->count;
                if (!broken) {
                    observer.ImageAccepted(blockCount);
                }
                return;
            case ReportKind::WritesBegin:
                broken = !accepted || writing;
                writing = true;
                return;
            case ReportKind::BlockWritten:
                broken =
                    !writing || report->count != blocksWritten + 1 || report->count > blockCount;
                if (!broken) {
                    blocksWritten = report->count;
                    observer.BlockWritten(blocksWritten);
                }
                return;
            case ReportKind::Outcome:
                broken = !Fits(report->outcome);
                if (!broken) {
                    outcome = report->outcome;
                }
                return;
            case ReportKind::Refused:
                broken = accepted;
                if (!broken) {
                    refusal = FailureOf(report->refusal);
                }
                return;
        }
    }

    // throughPkexec: the flasher was started through pkexec, which ends so when it ran nothing:
    // with 126 when the administrator's dialog was dismissed, 127 when no one agreed or it could
    // not ask.
    ChildFlashOutcome End(int exitStatus, bool throughPkexec) {
        if (throughPkexec && !taken && WIFEXITED(exitStatus) &&
            (WEXITSTATUS(exitStatus) == 126 || WEXITSTATUS(exitStatus) == 127)) {
            return {{}, FlasherFailure::NoConsent, "pkexec " + ExitText(exitStatus)};
        }
        if (!broken && outcome) {
            return {*outcome, FlasherFailure::None, {}};
        }
        if (!broken && refusal != FlasherFailure::None) {
            return {{}, refusal, "the flasher refused the image it was handed"};
        }
        const std::string how = "the flasher " + ExitText(exitStatus) +
                                (broken ? " after a report out of order" : " without an outcome");
        if (writing || broken) {
            // A block write may have been sent and not reported (and a flasher that reports out
            // of order may have sent anything): the drive may hold part of the new firmware,
            // which is what a failed block means to the user.
            SayOnStandardError(how + ", after " + std::to_string(blocksWritten) + " of " +
                               std::to_string(blockCount) + " blocks.");
            return {{FlashResult::BlockFailed, blocksWritten, 0}, FlasherFailure::None, how};
        }
        return {{}, FlasherFailure::EndedEarly, how};
    }

  private:
    // An outcome agrees with the steps reported before it.
    bool Fits(const FlashOutcome& flash) const {
        switch (flash.result) {
            case FlashResult::Flashed:
                return writing && blocksWritten == blockCount && flash.blocksWritten == blockCount;
            case FlashResult::BlockFailed:
                return writing && flash.blocksWritten == blocksWritten;
            case FlashResult::LastBlockUnanswered:
                return writing && flash.blocksWritten == blocksWritten &&
                       blocksWritten + 1 == blockCount;
            case FlashResult::ReadyToWrite:
                return false;  // the window's flashes are never dry runs
            case FlashResult::NotHeld:
            case FlashResult::DriveChanged:
            case FlashResult::NotReady:
            case FlashResult::NotCompatible:
                return accepted && !writing;
            case FlashResult::NoFirmware:
            case FlashResult::ChecksumMismatch:
            case FlashResult::TooLarge:
                return !accepted;
        }
        return false;
    }

    FlashObserver& observer;
    const std::uint32_t expectedBlocks;
    bool taken = false;  // a line of any kind came
    bool accepted = false;
    bool writing = false;
    bool broken = false;
    std::uint32_t blockCount = 0;
    std::uint32_t blocksWritten = 0;
    std::optional<FlashOutcome> outcome;
    FlasherFailure refusal = FlasherFailure::None;
};

// A copy of fd numbered above standard error, so that handing the two over cannot clash.
int AboveChildFds(int fd) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

}  // namespace

std::filesystem::path FlasherBesideProgram() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return program.parent_path() / MORVELLAN_FLASHER_FROM_PROGRAM;
}

ChildFlashOutcome FlashInChild(const std::filesystem::path& flasher, const std::string& file,
                               const FirmwareImage& image, const DriveAddress& drive,
                               const DriveIdentity& identity, bool disableDriveChecking,
                               FlashObserver& observer, const FlasherStart& start) {
    if (!image.imageBytes || !image.blockTable) {
        return {{FlashResult::NoFirmware, 0, 0}, FlasherFailure::None, {}};
    }
    std::string fault;
    const int copy = SealImage(image.imageBytes.get(), image.imageSize, fault);
    const Descriptor sealed(copy < 0 ? -1 : AboveChildFds(copy));
    if (sealed.Get() < 0) {
        return {{},
                FlasherFailure::NotStarted,
                fault.empty() ? std::string("image copy: ") + std::strerror(errno) : fault};
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return {{}, FlasherFailure::NotStarted, std::string("pipe: ") + std::strerror(errno)};
    }
    const Descriptor reading(AboveChildFds(ends[0]));
    Descriptor writing(AboveChildFds(ends[1]));
    if (reading.Get() < 0 || writing.Get() < 0) {
        return {{}, FlasherFailure::NotStarted, std::string("pipe: ") + std::strerror(errno)};
    }

    FlasherRequest request;
    request.drive = drive;
    request.identity = identity;
    request.storedChecksum = image.storedChecksum;
    request.disableDriveChecking = disableDriveChecking;
    request.identifyDrive = start.identifyDrive && !disableDriveChecking;
    request.file = file;
    if (image.headerBytes) {
        request.header.assign(image.headerBytes.get(), image.headerBytes.get() + image.headerSize);
    }
    request.imageFd = ChildImageFd;
    request.reportFd = ChildReportFd;

    const StopSignalsIgnored ignored;
    const pid_t pid = StartFlasher(flasher, start.pkexec, FlasherArguments(request), sealed.Get(),
                                   writing.Get(), fault);
    if (pid < 0) {
        return {{}, FlasherFailure::NotStarted, fault};
    }
    writing.Reset();  // the flasher's end of the pipe is the only one: its end is our end of file

    ReportCheck check(observer, image.blockCount);
    ReportReader reader(reading.Get(), pid);
    while (const std::optional<std::string> line = reader.Next()) {
        check.Take(DecodeReport(*line));
    }
    // With its outcome told, the flasher's end (after its history line) is not waited for.
    return check.End(check.HasOutcome() ? 0 : reader.ExitStatus(), !start.pkexec.empty());
}
