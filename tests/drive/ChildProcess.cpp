// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/drive/ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Reads until the pipe reports its end, which comes only once no process holds a write end open. A
// read interrupted by a signal is repeated; on another error the text gathered so far is returned.
std::string ReadAll(int fd) {
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            text.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return text;
        }
    }
}

// Drains the pipe before waiting. In the other order, a child that prints more than the pipe holds
// would block in its write while the parent blocks in waitpid.
ChildResult Collect(pid_t child, int readEnd) {
    ChildResult result;
    result.output = ReadAll(readEnd);
    ::close(readEnd);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace

std::string ChildResult::Describe() const {
    std::string text = signal != 0 ? "child ended by signal " + std::to_string(signal) +
                                         (signal == SIGALRM ? " (hung)" : "")
                                   : "child exit code " + std::to_string(exitCode);
    return text + "; output:\n" + output;
}

ChildResult RunChecksInChild(const std::function<void()>& checks) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    // Text still buffered here would be copied by fork and come out a second time, at the head of
    // the child's output.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (child == 0) {
        ::close(pipeEnds[0]);
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[1]);
        ::alarm(ChildTimeLimitSeconds);
        try {
            checks();
        } catch (const std::exception& error) {
            std::printf("exception: %s\n", error.what());
            // _exit does not flush stdio buffers, so without this the message would be lost.
            std::fflush(stdout);
            ::_exit(2);
        }
        std::fflush(stdout);
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    ::close(pipeEnds[1]);
    // The parent's own write end had to be closed first, or ReadAll would wait forever for the end
    // of the pipe.
    return Collect(child, pipeEnds[0]);
}
