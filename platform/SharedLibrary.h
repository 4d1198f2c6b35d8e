#pragma once
// Loading a shared library at run time, and the folder of the running program, through the
// system's calls (dlopen on POSIX, LoadLibraryW on Windows).

#include <filesystem>
#include <string>

namespace sorivanta {

// The folder that holds the running program's file; empty when the system cannot say.
std::filesystem::path runningProgramFolder();

// A library loaded for the life of the process (it is never unloaded, so what it gave stays valid).
class SharedLibrary {
  public:
    // Loads path; on failure isLoaded() is false and problem() says the system's reason.
    explicit SharedLibrary(const std::filesystem::path& path);

    bool isLoaded() const { return m_handle != nullptr; }
    const std::string& problem() const { return m_problem; }
    // The address of an exported symbol, or null when the library has none of that name.
    void* symbol(const char* name) const;

  private:
    void* m_handle = nullptr;
    std::string m_problem;
};

}  // namespace sorivanta
