// Helpers of the empty-folder tests.
#pragma once

#include <string>

namespace ed_support {

// Builds a chain of nested folders below `base` until the full path of the
// next one is longer than the system accepts, and returns that path: a
// folder that exists but cannot be listed by its path, even by root.
std::string make_unlistable_folder(const std::string& base);
// Removes such a chain (a plain recursive removal fails on it).
void remove_chain(const std::string& base);

}  // namespace ed_support

#include <functional>
#include <vector>

namespace ed_support {

// Marks folders (paths with trailing separator) in the catalogue and shows
// them in the marked-folder list.
void mark_folders(const std::vector<std::string>& paths);
// Stored paths of the marked-folder list's rows, top to bottom.
std::vector<std::string> marked_rows();
// Selects the rows of these marked folders, as a user's clicks would.
void select_marked(const std::vector<std::string>& paths);

// Records every text the status line shows, in order. `on_text` runs for
// each one, inside the status update (the moment a click would be handled).
struct StatusRecorder {
  std::vector<std::string> texts;
  std::function<void(const std::string&)> on_text;
  void install();
};

}  // namespace ed_support
