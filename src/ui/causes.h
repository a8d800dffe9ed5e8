// The Chinese words for why something failed. Engines and the catalogue
// report a code (an errno, an SQLite result code); the window shows what
// the code means, never the system's or SQLite's English sentence.
#pragma once

#include <exception>
#include <string>

namespace ui {

// What a system error number means, e.g. "磁盘空间已满".
std::string errno_cause(int e);
// What an SQLite result code (primary or extended) means.
std::string sqlite_cause(int code);
// What an exception that reached the window means: a catalogue error by its
// code, a system error by its errno, anything else as an internal failure.
std::string exception_cause(const std::exception& e);

}  // namespace ui
