#include "emptydirs/walk.h"

#include <exception>

#include "platform/folder_listing.h"
#include "platform/mounts.h"
#include "platform/platform.h"

namespace emptydirs {

namespace {

// `real` is the folder's real path: below the marked folder no link is ever
// followed, so each child's real path is its parent's plus its name.
void walk_listed(const std::string& real, const platform::FolderListing& listing, std::vector<EmptyDir>& found,
                 int64_t& visited, const WalkEvents& events) {
  for (const auto& entry : listing.entries) {
    if (events.stop_requested && events.stop_requested()) break;
    if (entry.type == platform::EntryType::Folder) {
      std::string child = platform::join(real, entry.name);
      // Kernel interfaces (proc, sysfs, ...) are no user folders: nothing in
      // them is walked, listed as empty or removed.
      if (platform::is_pseudo_filesystem(child)) continue;
      try {
        walk_listed(child, platform::list_folder_nofollow(child), found, visited, events);
      } catch (const std::exception&) {
        if (events.failed) events.failed(child);
      }
    }
    // Counted after its sub-tree: events run only once this folder has an
    // entry, so a stop can never make a folder with content look empty.
    ++visited;
    if (visited % 1000 == 0 && events.progress) events.progress(visited);
  }
  // Emptiness is decided by the listing, not by how far the loop got.
  if (listing.entries.empty()) found.push_back({real, listing.mtime});
}

}  // namespace

void walk_empty_folders(const std::string& folder, std::vector<EmptyDir>& found, int64_t& visited,
                        const WalkEvents& events) {
  // Listed first by the given path, so a marked folder that has become a
  // link fails here instead of being resolved and walked.
  platform::FolderListing listing = platform::list_folder_nofollow(folder);
  if (platform::is_pseudo_filesystem(folder)) return;
  walk_listed(platform::real_path(platform::without_trailing_separator(folder)), listing, found, visited, events);
}

}  // namespace emptydirs
