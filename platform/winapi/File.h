// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace winapi {

// A read-only firmware file: what the loaders need of the platform's file object.
// Nothing here throws; every failure is a false or empty result with the reason in LastError().
class CFile {
  public:
    CFile() = default;
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens a regular file for reading. A directory, FIFO, socket or device node is refused, so
    // that opening one can neither block nor read forever.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd >= 0; }

    // The length as it was when the file was opened; 0 while none is open.
    std::uint64_t GetLength() const { return length; }

    bool Seek(std::uint64_t offset);

    // Reads up to count bytes at the current position. Returns how many were read (fewer only at
    // the end of the file), or -1 on an error.
    std::int64_t Read(void* buffer, std::size_t count);

    // Reads up to count bytes at offset without using or moving the current position, so that
    // several threads may read one file at once. Returns how many were read (fewer only at the
    // end of the file), or -1 with the cause in error; LastError() changes only when that cause
    // is handed to NoteReadError.
    std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count, int& error) const;
    void NoteReadError(int error);

    const std::string& LastError() const { return lastError; }

  private:
    void Fail(const std::string& what, int error);

    int fd = -1;
    std::uint64_t length = 0;
    std::string path;
    std::string lastError;
};

}  // namespace winapi
