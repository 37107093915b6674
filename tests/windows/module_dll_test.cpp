// The module as a Windows DLL: loaded by the host with the wide-character call from a folder
// whose name no ANSI code page can spell, its export table, and the host's conformance check.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "host/check.h"
#include "host/module_loader.h"

namespace kiv::host {
namespace {

std::filesystem::path ProgramDir() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, n)).parent_path();
}

// A copy of the module in a fresh folder named in Greek, Cyrillic and Japanese.
std::filesystem::path CopyToWideFolder() {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / (L"κιβ-модуль-モジュール-" + std::to_wstring(GetCurrentProcessId()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path copy = dir / L"kivui-sdl3.dll";
  std::filesystem::copy_file(ProgramDir() / L"kivui-sdl3.dll", copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

// The names in the export table of a loaded image.
std::set<std::string> ExportedNames(HMODULE module, DWORD* function_count) {
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  std::set<std::string> names;
  *function_count = 0;
  if (entry.VirtualAddress == 0) return names;
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  const auto* name_rvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) names.insert(reinterpret_cast<const char*>(base + name_rvas[i]));
  *function_count = exports->NumberOfFunctions;
  return names;
}

TEST(WindowsModule, HostLoadsTheDllThroughTheWideCall) {
  const std::filesystem::path file = CopyToWideFolder();
  Result<LoadedModule> module = LoadedModule::Load(file);
  ASSERT_TRUE(module) << module.error().message;
  // The very file was loaded, not a namesake found on the search path.
  EXPECT_NE(GetModuleHandleW(file.c_str()), nullptr);
  EXPECT_TRUE(std::regex_match(module.value().Exports().build_identity(),
                               std::regex(R"(\d+\.\d+\.\d+\.\d+-dev\.g[0-9a-f]{8})")));
  EXPECT_EQ(module.value().Module().Name().view(), "kivui-sdl3");
  Result<std::unique_ptr<ui::IUIDriver>> driver = module.value().CreateUIDriver("sdl3");
  ASSERT_TRUE(driver) << driver.error().message;
  EXPECT_EQ(driver.value()->Name().view(), "sdl3");
}

TEST(WindowsModule, ExportsExactlyTheThreeUndecoratedEntryPoints) {
  Result<LoadedModule> module = LoadedModule::Load(ProgramDir() / L"kivui-sdl3.dll");
  ASSERT_TRUE(module) << module.error().message;
  const HMODULE handle = GetModuleHandleW((ProgramDir() / L"kivui-sdl3.dll").c_str());
  ASSERT_NE(handle, nullptr);
  DWORD functions = 0;
  EXPECT_EQ(ExportedNames(handle, &functions),
            (std::set<std::string>{"KivBuildIdentity", "KivCreateInterface", "KivEnumerateInterfaces"}));
  EXPECT_EQ(functions, 3u);
}

TEST(WindowsModule, HostConformanceCheckPasses) {
  const std::vector<CheckLine> lines = CheckModule(CopyToWideFolder());
  ASSERT_FALSE(lines.empty());
  for (const CheckLine& line : lines) EXPECT_TRUE(line.passed) << line.what << ": " << line.detail;
}

}  // namespace
}  // namespace kiv::host
