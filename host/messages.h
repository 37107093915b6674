// Every text the host runtime returns in an Error, in one list. Hosts and their tests match
// them; add a new text here, never a literal at its call site.
#pragma once

namespace kiv::host::messages {

// The module loader
inline constexpr char kModuleMissing[] = "module file '{}' does not exist";
inline constexpr char kCannotLoad[] = "cannot load '{}': {}";
inline constexpr char kExportMissing[] = "'{}' is not a kiv module: export {} is missing";
inline constexpr char kNoModuleInterface[] = "'{}' offers no kiv::IModule version 2";
inline constexpr char kNoDriverModuleInterface[] = "'{}' offers no kiv::IDriverModule version 1";
inline constexpr char kNoDriverOfKind[] = "'{}' offers no driver of kind {}";
inline constexpr char kNoDriverNamed[] = "'{}' offers no driver of kind {} named '{}'";
inline constexpr char kNoFactory[] = "driver '{}' of '{}' has no factory";
inline constexpr char kDriverNotCreated[] = "driver '{}' of '{}' could not be created";
inline constexpr char kWindowsError[] = "Windows error {}";
inline constexpr char kUnknownLoadError[] = "unknown error";
// The settings registry
inline constexpr char kCannotReadConfiguration[] = "cannot read configuration file '{}'";
inline constexpr char kExpectedKeyValue[] = "{}:{}: expected 'key = value', found '{}'";
inline constexpr char kEmptyKey[] = "{}:{}: empty key";
inline constexpr char kExpectedAssignment[] = "expected group.key=value, found '{}'";
inline constexpr char kGroupRegistered[] = "settings group '{}' is already registered";
inline constexpr char kUnknownSetting[] = "unknown setting '{}'";
inline constexpr char kInvalidValue[] = "invalid value '{}' for setting '{}.{}'";

}  // namespace kiv::host::messages
