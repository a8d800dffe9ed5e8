// Phase 1/4: the folder walk.
#include <system_error>

#include "catalog/format.h"
#include "platform/mounts.h"
#include "platform/platform.h"
#include "scan/engine.h"

namespace scan {

namespace {

// A link to a folder is no file, and a link into a kernel interface leads to
// no content; a link to a file, or a broken one, is listed by its target.
bool listed_link(const std::string& path) {
  auto target = platform::stat_path(path);
  if (!target) return true;
  return !target->is_folder && !platform::is_pseudo_filesystem(path);
}

}  // namespace

void Fn_scandirdeep(const std::string& folder, WalkList& out, const Context& ctx) {
  // Kernel interfaces (proc, sysfs, ...) hold no files: nothing in them is
  // walked or listed, also when a bind mount puts one inside the folder.
  if (platform::is_pseudo_filesystem(folder)) return;
  // Throws when the folder cannot be listed: the caller decides what that means.
  std::vector<platform::DirEntry> entries = platform::list_dir(folder);
  std::string path;
  for (const auto& e : entries) {
    if (ctx.stop_requested()) return;
    // The real path of an entry that is no link is its folder's real path
    // plus its name: no resolution per file.
    path = platform::join(folder, e.name);
    if (e.type == platform::EntryType::Folder) {
      try {
        Fn_scandirdeep(path, out, ctx);
      } catch (const std::exception&) {
        ctx.progress.log({"扫描目录", "失败", path});
      }
    } else if (e.type != platform::EntryType::Link) {
      out.paths.insert(path);
      ++out.listed;
    } else if (listed_link(path)) {
      out.paths.insert(platform::real_path(path));
      ++out.listed;
    }
    if (out.listed % 1000 == 0)
      ctx.progress.status(ctx.status_prefix + "1/4 扫描目录。已扫描 " + catalog::Fn_FormatComma(out.listed) + "个文件 ...");
    else
      ctx.progress.keep_alive();
  }
}

}  // namespace scan
