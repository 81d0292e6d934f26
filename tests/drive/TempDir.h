#pragma once

#include <string>

// A fresh directory under the system's temporary directory, removed with everything in it when
// the object goes; tests run in parallel, so each takes its own.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path; }
    std::string File(const std::string& name) const { return path + "/" + name; }

  private:
    std::string path;
};

// The whole file, or an empty text when it does not exist.
std::string ReadTextFile(const std::string& path);
void WriteTextFile(const std::string& path, const std::string& text);
