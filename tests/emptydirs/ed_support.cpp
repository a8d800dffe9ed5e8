#include "ed_support.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace ed_support {

namespace {
const std::string kPiece(200, 'd');
}

std::string make_unlistable_folder(const std::string& base) {
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) throw std::runtime_error("cannot open " + base);
  std::string path = base;
  while (path.size() <= PATH_MAX) {
    if (mkdirat(fd, kPiece.c_str(), 0755) != 0) throw std::runtime_error("mkdirat failed");
    int next = openat(fd, kPiece.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    if (next < 0) throw std::runtime_error("openat failed");
    fd = next;
    path += "/" + kPiece;
  }
  ::close(fd);
  return path;
}

namespace {
void remove_below(int fd) {
  int child = openat(fd, kPiece.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (child < 0) return;
  remove_below(child);
  ::close(child);
  unlinkat(fd, kPiece.c_str(), AT_REMOVEDIR);
}
}  // namespace

void remove_chain(const std::string& base) {
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  remove_below(fd);
  ::close(fd);
}

}  // namespace ed_support

#include <algorithm>

#include "browse/browse.h"
#include "catalog/catalog.h"
#include "catalog/statuslog.h"
#include "emptydirs/neighbours.h"
#include "tk/tk.h"

namespace ed_support {

void mark_folders(const std::vector<std::string>& paths) {
  auto st = catalog::conn.prepare("insert into target_path (pathname) values (?)");
  for (const auto& p : paths) {
    st.bind(1, p);
    st.run();
    st.reset();
  }
  catalog::conn.commit();
  browse::DBMark_reload();
  if (tk::exists(browse::tv_DB)) return;
  // Until the folder-selection subsystem builds the list: a list of the same
  // shape, in the order its reload gives unscanned folders (path descending).
  tk::make_list(browse::frame_DB_Mark, browse::tv_DB,
                {{"目录容量", 75, "e"}, {"文件数量", 75, "e"}, {"已生成校验码", 95, "e"}, {"▼重复容量", 80, "e"},
                 {"重复项", 60, "e"}, {"文件重复率", 80, "e"}, {"目录数量", 75, "e"}, {"目录", 400, "w"}},
                23);
  std::vector<std::string> sorted = paths;
  std::sort(sorted.rbegin(), sorted.rend());
  for (const auto& p : sorted) tk::tv_insert(browse::tv_DB, {"0 B", "0", "0", "0 B", "0", "0%", "0", p});
}

std::vector<std::string> marked_rows() {
  std::vector<std::string> out;
  for (const auto& item : tk::tv_children(browse::tv_DB)) out.push_back(tk::tv_values(browse::tv_DB, item).at(7));
  return out;
}

void StatusRecorder::install() {
  tk::command("ed_test_status_written", [this](const std::vector<std::string>&) {
    texts.push_back(catalog::label_Status_BarVar.get());
    if (on_text) on_text(texts.back());
  });
  tk::call({"trace", "add", "variable", catalog::label_Status_BarVar.name(), "write", "ed_test_status_written"});
}

}  // namespace ed_support
