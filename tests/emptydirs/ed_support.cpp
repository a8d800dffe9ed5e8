/*
 * Supports the empty-folder tests from two sides: it builds and removes a chain of folders too
 * deep to be reached by path, and it drives the marked-folder list and the status line through the
 * application's own widgets. The chain is walked one level at a time from an open folder, because
 * its full path is too long for the system.
 */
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
  // Each round adds 201 characters to `path`. mkdirat and openat get only the short last name, so
  // they still work where the full path would fail.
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
  // Deepest first: a folder can only be removed once it is empty.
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

#include "ui/tab_db.h"
#include "ui/browse.h"
#include "catalog/catalog.h"
#include "fixtures/fixtures.h"
#include "ui/statuslog.h"
#include "tk/tk.h"

namespace ed_support {

void mark_folders(const std::vector<std::string>& paths) {
  auto st = fixtures::conn().prepare("insert into target_path (pathname) values (?)");
  for (const auto& p : paths) {
    st.bind(1, p);
    st.run();
    // Needed before the next path can be bound.
    st.reset();
  }
  fixtures::conn().commit();
  ui::DBMark_reload(fixtures::ui_state());
  tk::update();
}

std::vector<std::string> marked_rows() {
  std::vector<std::string> out;
  for (const auto& item : tk::tv_children(ui::tv_DB)) out.push_back(tk::tv_values(ui::tv_DB, item).at(7));
  return out;
}

void select_marked(const std::vector<std::string>& paths) {
  std::vector<std::string> items;
  for (const auto& item : tk::tv_children(ui::tv_DB))
    for (const auto& p : paths)
      if (tk::tv_values(ui::tv_DB, item).at(7) == p) items.push_back(item);
  tk::call({ui::tv_DB, "selection", "set", tk::Word(items)});
  tk::update();
}

// The callback keeps a pointer to this recorder, which must therefore stay alive and in place
// while the status text can still change.
void StatusRecorder::install() {
  tk::command("ed_test_status_written", [this](const std::vector<std::string>&) {
    texts.push_back(ui::label_Status_BarVar.get());
    if (on_text) on_text(texts.back());
  });
  tk::call({"trace", "add", "variable", ui::label_Status_BarVar.name(), "write", "ed_test_status_written"});
}

}  // namespace ed_support
