// Every text the host runtime returns in an Error, in one list. Hosts and their tests match
// them; add a new text here, never a literal at its call site.
#pragma once

namespace kiv::host::messages {

// The module loader
inline constexpr char kModuleMissing[] = "module file '{}' does not exist";
// The first argument is the shown path, the second a reason. It serves a path whose status cannot
// be read as well as a library the system refused.
inline constexpr char kCannotLoad[] = "cannot load '{}': {}";
// Used in place of kCannotLoad when the file and the host are both recognised and differ; the
// middle argument is the text made from kOtherMachine.
inline constexpr char kCannotLoadOther[] = "cannot load '{}': {}; the system loader says: {}";
// The file's machine comes first, the host's second. Both carry format and word size, as in
// "AArch64 (ELF, 64-bit)".
inline constexpr char kOtherMachine[] = "it is built for {}, and kivhost for {}";
inline constexpr char kExportMissing[] = "'{}' is not a kiv module: export {} is missing";
// Here the symbol exists but is not code; kExportMissing covers the one that is not found.
inline constexpr char kExportNotCode[] = "'{}' is not a kiv module: export {} is not a function";
inline constexpr char kInterfaceCount[] = "'{}' lists {} interfaces (a module lists 1 to {})";
// Reported ahead of kInterfaceCountChanged when a module does both.
inline constexpr char kInterfaceOverrun[] = "'{}' writes past the array it is given to list its interfaces";
inline constexpr char kInterfaceCountChanged[] = "'{}' lists {} interfaces, then {}";
// A null name gives this text too. The limit printed is 256, without the terminator.
inline constexpr char kInterfaceName[] = "'{}' lists an interface without a name of at most {} bytes";
// The version is written out here while the request uses IModule::kId, so a new interface version
// needs this text changed with it. The same holds for kNoDriverModuleInterface.
inline constexpr char kNoModuleInterface[] = "'{}' offers no kiv::IModule version 2";
inline constexpr char kNoDriverModuleInterface[] = "'{}' offers no kiv::IDriverModule version 1";
// With a null address this text is chosen even if the count is also over the limit.
inline constexpr char kDriversAtNull[] = "'{}' lists {} drivers at a null address";
inline constexpr char kTooManyDrivers[] = "'{}' lists {} drivers, more than {}";
// The kind is printed as its number. It means no driver of that kind was listed; kNoDriverNamed
// means some were, under other names.
inline constexpr char kNoDriverOfKind[] = "'{}' offers no driver of kind {}";
inline constexpr char kNoDriverNamed[] = "'{}' offers no driver of kind {} named '{}'";
inline constexpr char kNoFactory[] = "driver '{}' of '{}' has no factory";
// The factory returned null without throwing.
inline constexpr char kDriverNotCreated[] = "driver '{}' of '{}' could not be created";
inline constexpr char kFactoryThrew[] = "driver '{}' of '{}' could not be created: the factory threw an exception";
// The last argument is the exception's own text, escaped; kFactoryThrew serves what is not a
// std::exception and so has no text to show.
inline constexpr char kFactoryThrewWhat[] =
    "driver '{}' of '{}' could not be created: the factory threw an exception: {}";
inline constexpr char kWindowsError[] = "Windows error {}";
// Stands in when dlerror has nothing to report.
inline constexpr char kUnknownLoadError[] = "unknown error";

// The configuration: a file or --set
inline constexpr char kCannotReadConfiguration[] = "cannot read configuration file '{}': {}";
inline constexpr char kNoSuchFile[] = "no such file";
inline constexpr char kIsDirectory[] = "it is a directory";
inline constexpr char kNotRegular[] = "it is not a regular file";
inline constexpr char kFileTooLarge[] = "it is larger than {} bytes";
inline constexpr char kLineError[] = "{}:{}: {}, found '{}'";
inline constexpr char kLineTooLong[] = "{}:{}: the line is longer than {} bytes";
inline constexpr char kBadSection[] = "{}:{}: the section name is empty or not UTF-8 text, found '{}'";
inline constexpr char kSetAgain[] = "{}:{}: '{}' is set again (first on line {})";
inline constexpr char kTextHasNul[] = "the text contains a NUL byte";
inline constexpr char kTextNotUTF8[] = "the text is not valid UTF-8";
inline constexpr char kExpectedKeyValue[] = "expected group.key = value";
inline constexpr char kExpectedAssignment[] = "expected group.key=value";
inline constexpr char kSetError[] = "--set: {}, found '{}'";
inline constexpr char kSetTooLong[] = "--set: the assignment is longer than {} bytes";
inline constexpr char kSetTwice[] = "--set: '{}' is set twice";

// The settings registry
inline constexpr char kGroupRegistered[] = "settings group '{}' is already registered";
inline constexpr char kGroupAtAddress[] =
    "settings group '{}' comes at the address of group '{}', which is still registered: a group must be "
    "unregistered before it is destroyed";
inline constexpr char kUnknownSetting[] = "unknown setting {}";
inline constexpr char kUnknownSettings[] = "unknown settings {}";
inline constexpr char kInvalidValue[] = "invalid value '{}' for setting '{}': {}";
inline constexpr char kValueHasNul[] = "it contains a NUL byte";
inline constexpr char kValueNotUTF8[] = "it is not valid UTF-8";
inline constexpr char kValueRefused[] = "the setting refuses it";

}  // namespace kiv::host::messages
