/*
 * Wraps one Tcl/Tk interpreter for the rest of the program. init makes it, and nearly everything
 * after goes through call, which turns Words into a Tcl command, runs it and throws Error when Tcl
 * reports one. Control comes back the other way through trampoline, which Tcl invokes for names
 * registered with command and which keeps C++ exceptions out of Tcl's C frames. Interpreter,
 * handlers, pending after calls and hooks are shared globals without a lock, so the interface
 * thread alone may use them. List, dialog and font helpers build on call; the two dialog hooks can
 * answer in place of Tk.
 */
#include "tk/tk.h"

#include <tcl.h>
#include <tk.h>

#include <poll.h>

#include <cassert>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

namespace tk {
namespace {

// Null before init, after a failed init and from the start of shutdown; require turns that state
// into an Error.
Tcl_Interp* g_interp = nullptr;
// The interface thread: the one that made the interpreter. Tcl and Tk are not
// thread-safe, so every call below is checked against it (debug builds).
std::thread::id g_ui_thread;
MessageBoxHook g_box_hook;
DirectoryHook g_dir_hook;
// Maps a requested font family to the one to use; while empty, font() passes the family through
// unchanged.
std::function<std::string(const std::string&)> g_font_resolver;
// Moved on only by update(), after its pass has finished, so since_update() leaves out the time
// the pass itself took.
std::chrono::steady_clock::time_point g_last_update = std::chrono::steady_clock::now();
FailureHook g_failure_hook;
// The calls `after` still owes, by the number its Tcl command carries.
std::map<unsigned long long, std::function<void()>> g_after_calls;
// Counts up and is not reset by shutdown, so a number is not reused for a different call. The
// first one handed out is 1.
unsigned long long g_after_next = 0;

// Handlers live as long as the interpreter; the Tcl command holds a pointer.
std::map<std::string, std::unique_ptr<Handler>>& handlers() {
  static std::map<std::string, std::unique_ptr<Handler>> h;
  return h;
}

// Writes to stderr before trying the hook, so the message survives a hook that is unset or throws.
// It must not throw on account of the hook: trampoline calls it from inside its catch blocks.
void report_failure(const char* where, const std::exception& e) {
  std::cerr << "error in " << where << ": " << e.what() << std::endl;
  if (!g_failure_hook) return;
  try {
    g_failure_hook(e);
  } catch (...) {
    // The hook's own failure has nowhere further to go; the main loop goes on.
  }
}

// The one C entry point behind every command made here; data is the Handler that command()
// registered. Failures end in report_failure and Tcl still gets TCL_OK, so a script or binding
// goes on and the same error is not raised a second time as a background error.
int trampoline(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto* handler = static_cast<Handler*>(data);
  std::vector<std::string> args;
  args.reserve(objc > 0 ? objc - 1 : 0);
  // objv[0] is the command's own name, so a handler sees its arguments from index 0: "tamsel_after
  // 7" arrives as the single string "7".
  for (int i = 1; i < objc; ++i) {
    int len = 0;
    const char* s = Tcl_GetStringFromObj(objv[i], &len);
    args.emplace_back(s, static_cast<size_t>(len));
  }
  try {
    (*handler)(args);
  } catch (const std::exception& e) {
    report_failure(Tcl_GetString(objv[0]), e);
  } catch (...) {
    report_failure(Tcl_GetString(objv[0]), std::runtime_error("unknown exception"));
  }
  // Calls made by the handler leave their results in the interpreter; without the reset the last
  // of them would pass for this command's result.
  Tcl_ResetResult(interp);
  return TCL_OK;
}

Tcl_Obj* new_string(std::string_view s) {
  return Tcl_NewStringObj(s.data(), static_cast<int>(s.size()));
}

// Used inside assert alone, which NDEBUG removes; hence maybe_unused.
[[maybe_unused]] bool on_ui_thread() { return std::this_thread::get_id() == g_ui_thread; }

void require() {
  if (!g_interp) throw Error("Tk is not initialised");
  assert(on_ui_thread() && "Tk is called from the interface thread only");
}

}  // namespace

// Takes a reference of its own. A fresh Tcl object starts at count 0, so the constructors that
// delegate here end up as sole owner, and the destructor's decrement frees it.
Word::Word(Tcl_Obj* o) : obj_(o) { Tcl_IncrRefCount(obj_); }
Word::Word(const char* s) : Word(new_string(s)) {}
Word::Word(const std::string& s) : Word(new_string(s)) {}
Word::Word(std::string_view s) : Word(new_string(s)) {}
Word::Word(int v) : Word(Tcl_NewWideIntObj(v)) {}
Word::Word(long v) : Word(Tcl_NewWideIntObj(v)) {}
Word::Word(long long v) : Word(Tcl_NewWideIntObj(v)) {}
Word::Word(unsigned v) : Word(Tcl_NewWideIntObj(v)) {}
Word::Word(unsigned long v) : Word(Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(v))) {}
Word::Word(unsigned long long v) : Word(Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(v))) {}
Word::Word(double v) : Word(Tcl_NewDoubleObj(v)) {}
// Tcl allows appending only to an unshared list object. That holds here, as the delegated
// constructor has just made it with a count of 1; the list then takes its own reference to each
// element.
Word::Word(const std::vector<std::string>& list) : Word(Tcl_NewListObj(0, nullptr)) {
  for (const auto& s : list) Tcl_ListObjAppendElement(nullptr, obj_, new_string(s));
}
Word::Word(std::initializer_list<Word> list) : Word(Tcl_NewListObj(0, nullptr)) {
  for (const auto& w : list) Tcl_ListObjAppendElement(nullptr, obj_, w.obj());
}
Word::Word(const Word& other) : obj_(other.obj_) { Tcl_IncrRefCount(obj_); }
Word& Word::operator=(const Word& other) {
  if (this != &other) {
    Tcl_IncrRefCount(other.obj_);
    Tcl_DecrRefCount(obj_);
    obj_ = other.obj_;
  }
  return *this;
}
Word::~Word() { Tcl_DecrRefCount(obj_); }

// Does nothing while an interpreter exists. If Tcl_Init or Tk_Init fails, the interpreter is
// deleted and g_interp set back to null before the throw, so a later call starts afresh. The error
// text is copied first because it belongs to the interpreter.
void init(const std::string& app_name) {
  if (g_interp) return;
  static bool found = false;
  if (!found) {
    Tcl_FindExecutable(app_name.c_str());
    found = true;
  }
  // With LANG unset or C, Tcl would take iso8859-1 and Chinese texts would break.
  Tcl_SetSystemEncoding(nullptr, "utf-8");
  g_ui_thread = std::this_thread::get_id();
  g_interp = Tcl_CreateInterp();
  if (Tcl_Init(g_interp) != TCL_OK) {
    std::string msg = Tcl_GetStringResult(g_interp);
    Tcl_DeleteInterp(g_interp);
    g_interp = nullptr;
    throw Error("Tcl_Init: " + msg);
  }
  // Must come before Tk_Init, which takes the application's name from argv0.
  Tcl_SetVar2Ex(g_interp, "argv0", nullptr, new_string(app_name), TCL_GLOBAL_ONLY);
  if (Tk_Init(g_interp) != TCL_OK) {
    std::string msg = Tcl_GetStringResult(g_interp);
    Tcl_DeleteInterp(g_interp);
    g_interp = nullptr;
    throw Error("Tk_Init: " + msg);
  }
  // Tk's default background-error handler opens its own modal dialog in
  // English; the failure hook tells the user instead.
  command("tamsel_bgerror", [](const std::vector<std::string>& args) {
    report_failure("background", Error(args.empty() ? std::string() : args[0]));
  });
  // The empty path means this interpreter. Tcl appends the message and an options dictionary to
  // the command; the handler above uses just the message, args[0].
  call({"interp", "bgerror", "", "tamsel_bgerror"});
  command("tamsel_after", [](const std::vector<std::string>& args) {
    if (args.empty()) return;
    auto it = g_after_calls.find(std::stoull(args[0]));
    if (it == g_after_calls.end()) return;
    // Out of the table before it runs: it may schedule the next call.
    std::function<void()> fn = std::move(it->second);
    // Erased before the call, so an entry is gone even when fn throws; the exception then reaches
    // trampoline and is reported under "tamsel_after".
    g_after_calls.erase(it);
    fn();
  });
}

void shutdown() {
  if (!g_interp) return;
  assert(on_ui_thread());
  // g_interp is cleared first, so a handler run by the windows' destruction gets an Error from
  // require() instead of using a dying interpreter. The handlers are freed only after the
  // deletion, because Tcl's commands hold plain pointers to them.
  Tcl_Interp* i = g_interp;
  g_interp = nullptr;
  if (!Tcl_InterpDeleted(i)) Tcl_DeleteInterp(i);
  handlers().clear();
  g_after_calls.clear();
  g_box_hook = nullptr;
  g_dir_hook = nullptr;
}

bool initialised() { return g_interp != nullptr; }
Tcl_Interp* interp() { return g_interp; }

// Runs the words as one command at global level. They go to Tcl as finished objects and are not
// parsed again, so spaces, brackets or dollar signs in a path need no quoting. The words keep
// their references until the command returns, even if it runs other handlers meanwhile.
std::string call(const Words& words) {
  require();
  std::vector<Tcl_Obj*> objs;
  objs.reserve(words.size());
  for (const auto& w : words) objs.push_back(w.obj());
  int rc = Tcl_EvalObjv(g_interp, static_cast<int>(objs.size()), objs.data(), TCL_EVAL_GLOBAL);
  int len = 0;
  // Copied at once: the next command run in the interpreter replaces its result.
  const char* r = Tcl_GetStringFromObj(Tcl_GetObjResult(g_interp), &len);
  std::string result(r, static_cast<size_t>(len));
  if (rc != TCL_OK) {
    std::string cmd;
    // Names at most the first three words, enough to find the call: a bad state for .b reads ".b
    // configure -state: " and then Tcl's message.
    for (size_t i = 0; i < words.size() && i < 3; ++i) cmd += std::string(i ? " " : "") + Tcl_GetString(words[i].obj());
    throw Error(cmd + ": " + result);
  }
  return result;
}

std::vector<std::string> split_list(const std::string& list) {
  require();
  // The element pointers belong to this object, so it is released only after the strings have been
  // copied out.
  Tcl_Obj* o = new_string(list);
  Tcl_IncrRefCount(o);
  int n = 0;
  Tcl_Obj** elems = nullptr;
  if (Tcl_ListObjGetElements(g_interp, o, &n, &elems) != TCL_OK) {
    Tcl_DecrRefCount(o);
    throw Error(std::string("not a list: ") + Tcl_GetStringResult(g_interp));
  }
  std::vector<std::string> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    int len = 0;
    const char* s = Tcl_GetStringFromObj(elems[i], &len);
    out.emplace_back(s, static_cast<size_t>(len));
  }
  Tcl_DecrRefCount(o);
  return out;
}

std::vector<std::string> call_list(const Words& words) { return split_list(call(words)); }

// Reads the leading integer, so "12.5" gives 12. A result without one raises
// std::invalid_argument, not Error.
long long call_int(const Words& words) { return std::stoll(call(words)); }

void command(const std::string& name, Handler handler) {
  require();
  auto h = std::make_unique<Handler>(std::move(handler));
  // Tcl is pointed at the new Handler before the table drops an old one of the same name, so the
  // command does not refer to a freed handler in between.
  Tcl_CreateObjCommand(g_interp, name.c_str(), trampoline, h.get(), nullptr);
  handlers()[name] = std::move(h);
}

void set_failure_hook(FailureHook hook) { g_failure_hook = std::move(hook); }

void after(int ms, std::function<void()> fn) {
  require();
  unsigned long long id = ++g_after_next;
  // The timer can fire only in a later pass of the event loop on this same thread, so storing fn
  // afterwards is early enough; if call throws, no orphaned entry stays behind. The inner Word is
  // a two-element list, which Tcl runs as "tamsel_after 7".
  call({"after", ms, Word{Word("tamsel_after"), Word(id)}});
  g_after_calls[id] = std::move(fn);
}

// Runs everything pending, idle redraws included, so handlers may be entered again from inside
// this call.
void update() {
  assert(!g_interp || on_ui_thread());
  call({"update"});
  g_last_update = std::chrono::steady_clock::now();
}

namespace {

// Whether anything may wait that only a pass of the event loop brings in: a
// timer, or data from the display server not yet read.
bool may_have_input() {
  // Lists timers that are not yet due as well, so a single pending after call is enough to make
  // this true.
  if (call({"after", "info"}) != "") return true;
  Tk_Window main = Tk_MainWindow(g_interp);
  if (!main) return true;
  Display* display = Tk_Display(main);
  if (QLength(display) > 0) return true;
  // A zero timeout only looks. An error from poll is also nonzero and counts as possible input,
  // which costs a pass of the loop but misses nothing.
  pollfd fd{ConnectionNumber(display), POLLIN, 0};
  return ::poll(&fd, 1, 0) != 0;
}

}  // namespace

void handle_input() {
  require();
  // Idle events are left out, so redraws that Tk defers to idle time wait for update() or the main
  // loop.
  constexpr int kInput = TCL_WINDOW_EVENTS | TCL_FILE_EVENTS | TCL_TIMER_EVENTS;
  // Events already queued (generated ones, virtual events) are served as
  // they are; a pass of the event loop costs a round trip to Tcl's notifier
  // thread, so it runs only when something may be waiting outside the queue.
  while (Tcl_ServiceEvent(kInput) != 0) {
  }
  if (!may_have_input()) return;
  while (Tcl_DoOneEvent(TCL_DONT_WAIT | kInput) != 0) {
  }
}

std::chrono::steady_clock::duration since_update() { return std::chrono::steady_clock::now() - g_last_update; }

void main_loop() {
  assert(g_interp && on_ui_thread());
  Tk_MainLoop();
}

void Var::set(const std::string& value) const {
  require();
  Tcl_SetVar2Ex(g_interp, name_.c_str(), nullptr, new_string(value), TCL_GLOBAL_ONLY);
}

std::string Var::get() const {
  require();
  Tcl_Obj* o = Tcl_GetVar2Ex(g_interp, name_.c_str(), nullptr, TCL_GLOBAL_ONLY);
  // An unset variable reads as empty, the same as one set to an empty string.
  if (!o) return {};
  int len = 0;
  const char* s = Tcl_GetStringFromObj(o, &len);
  return std::string(s, static_cast<size_t>(len));
}

void set_state(const std::string& widget, const std::string& state) {
  call({widget, "configure", "-state", state});
}

std::string cget(const std::string& widget, const std::string& option) {
  return call({widget, "cget", option});
}

bool exists(const std::string& widget) { return call({"winfo", "exists", widget}) == "1"; }

void set_font_resolver(std::function<std::string(const std::string&)> resolver) {
  g_font_resolver = std::move(resolver);
}

// Builds a Tcl list, so a family name with spaces stays one element: "Noto Sans", 10, "bold"
// becomes {Noto Sans} 10 bold.
Word font(const std::string& family, int size, const std::string& weight) {
  std::string f = g_font_resolver ? g_font_resolver(family) : family;
  if (weight.empty()) return Word{Word(f), Word(size)};
  return Word{Word(f), Word(size), Word(weight)};
}

std::string tv_insert(const std::string& tv, const std::vector<std::string>& values) {
  return call({tv, "insert", "", "end", "-values", Word(values)});
}

std::vector<std::string> tv_children(const std::string& tv) { return call_list({tv, "children", ""}); }

std::vector<std::string> tv_values(const std::string& tv, const std::string& item) {
  return call_list({tv, "item", item, "-values"});
}

std::vector<std::string> tv_selection(const std::string& tv) { return call_list({tv, "selection"}); }

void tv_delete_all(const std::string& tv) {
  auto items = tv_children(tv);
  if (!items.empty()) call({tv, "delete", Word(items)});
}

// Remembers a key that need not appear in the row. With an empty id the treeview picks the item
// name; an id already in use makes call throw before keys_ is touched.
std::string RowKeys::insert(const std::string& tv, const std::vector<std::string>& shown, std::string key,
                            const std::string& id) {
  std::string item =
      id.empty() ? tv_insert(tv, shown) : call({tv, "insert", "", "end", "-id", id, "-values", Word(shown)});
  keys_[item] = std::move(key);
  return item;
}

// The pointer leads into keys_ and ends with the entry, at delete_rows or delete_all. Null means
// no key is known for the item.
const std::string* RowKeys::find(const std::string& item) const {
  auto it = keys_.find(item);
  return it == keys_.end() ? nullptr : &it->second;
}

// Items without a key are skipped, so the result can be shorter than items and positions need not
// match.
std::vector<std::string> RowKeys::values_of(const std::vector<std::string>& items) const {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const auto& item : items)
    if (const std::string* k = find(item)) out.push_back(*k);
  return out;
}

// Drops the keys whatever tv was named, so one RowKeys should serve one treeview; generated item
// names also repeat from one treeview to another.
void RowKeys::delete_all(const std::string& tv) {
  tv_delete_all(tv);
  keys_.clear();
}

void RowKeys::delete_rows(const std::string& tv, const std::vector<std::string>& items) {
  if (items.empty()) return;
  // Rows go before keys: if the treeview rejects an item, the throw leaves the keys as they were.
  call({tv, "delete", Word(items)});
  for (const auto& item : items) keys_.erase(item);
}

void make_list(const std::string& frame, const std::string& tv, const std::vector<Column>& cols,
               int height_rows, const std::string& selectmode, const std::string& vsb_name,
               const std::string& hsb_name) {
  call({"ttk::frame", frame, "-relief", "sunken"});
  std::vector<std::string> names;
  // Column names count from 1: three columns become c1, c2 and c3.
  for (size_t i = 0; i < cols.size(); ++i) names.push_back("c" + std::to_string(i + 1));
  const std::string vsb = vsb_name.empty() ? frame + ".vsb" : vsb_name;
  const std::string hsb = hsb_name.empty() ? frame + ".hsb" : hsb_name;
  // The scrollbars are named before they exist; Tk runs these commands only once the view has
  // something to report. The scrollbars' -command options below close the loop in the other
  // direction.
  call({"ttk::treeview", tv, "-columns", Word(names), "-show", "headings", "-height", height_rows,
        "-selectmode", selectmode, "-style", "Treeview", "-yscrollcommand", Word{Word(vsb), Word("set")},
        "-xscrollcommand", Word{Word(hsb), Word("set")}});
  for (size_t i = 0; i < cols.size(); ++i) {
    call({tv, "heading", names[i], "-text", cols[i].heading});
    call({tv, "column", names[i], "-width", cols[i].width, "-anchor", cols[i].anchor});
  }
  call({"ttk::scrollbar", vsb, "-orient", "vertical", "-command", Word{Word(tv), Word("yview")}});
  call({"ttk::scrollbar", hsb, "-orient", "horizontal", "-command", Word{Word(tv), Word("xview")}});
  call({"grid", tv, "-row", 0, "-column", 0, "-sticky", "nsew"});
  call({"grid", vsb, "-row", 0, "-column", 1, "-sticky", "ns"});
  call({"grid", hsb, "-row", 1, "-column", 0, "-sticky", "ew"});
}

// Returns the name of the button pressed, such as "ok" or "yes". A set hook answers first and Tk
// is not touched. "showinfo" has no branch below because icon and type start out with its values.
std::string message_box(const MessageBox& box) {
  if (g_box_hook) return g_box_hook(box);
  std::string icon = "info";
  std::string type = "ok";
  if (box.kind == "showwarning") icon = "warning";
  else if (box.kind == "showerror") icon = "error";
  else if (box.kind == "askyesno") { icon = "question"; type = "yesno"; }
  Words w{"tk_messageBox", "-title", box.title, "-message", box.message, "-icon", icon, "-type", type};
  if (tk::exists(".")) { w.push_back("-parent"); w.push_back("."); }
  return call(w);
}

bool ask_yes_no(const std::string& title, const std::string& message) {
  return message_box({"askyesno", title, message}) == "yes";
}

void show_warning(const std::string& title, const std::string& message) {
  message_box({"showwarning", title, message});
}

void show_info(const std::string& title, const std::string& message) {
  message_box({"showinfo", title, message});
}

// Returns an empty string when the user cancels, so callers must check before using the path.
std::string choose_directory(const std::string& title, const std::string& initial_dir) {
  if (g_dir_hook) return g_dir_hook(title, initial_dir);
  Words w{"tk_chooseDirectory", "-title", title, "-mustexist", 1};
  if (!initial_dir.empty()) { w.push_back("-initialdir"); w.push_back(initial_dir); }
  return call(w);
}

// An empty hook brings Tk's own dialog back.
void set_message_box_hook(MessageBoxHook hook) { g_box_hook = std::move(hook); }
void set_directory_hook(DirectoryHook hook) { g_dir_hook = std::move(hook); }

}  // namespace tk
