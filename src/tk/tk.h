// Thin C++ layer over the Tcl/Tk C API.
//
// Every command is a list of words evaluated with Tcl_EvalObjv, never a script
// put together from strings: a path or text with blanks, braces, brackets, "$",
// backslashes or Chinese characters reaches Tk as one unchanged word.
// Tk may be called from the interface thread only (the thread that called
// init); debug builds assert it on every call.
//
// Layer: system. Owns the one interpreter and the C++ face of Tcl/Tk; it has
// no project includes and knows nothing of the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

struct Tcl_Interp;
struct Tcl_Obj;

namespace tk {

// A Tcl error raised by a command, carrying Tcl's message.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One word of a command: a text, a number, or a list (nested words).
class Word {
 public:
  Word(const char* s);
  Word(const std::string& s);
  Word(std::string_view s);
  Word(int v);
  Word(long v);
  Word(long long v);
  Word(unsigned v);
  Word(unsigned long v);
  Word(unsigned long long v);
  Word(double v);
  Word(const std::vector<std::string>& list);
  Word(std::initializer_list<Word> list);  // a Tcl list
  Word(const Word& other);
  Word& operator=(const Word& other);
  ~Word();
  Tcl_Obj* obj() const { return obj_; }

 private:
  explicit Word(Tcl_Obj* o);
  Tcl_Obj* obj_;
};

using Words = std::vector<Word>;

// Creates the one interpreter with Tk loaded (needs a display). `app_name`
// becomes argv0 and names the window class.
void init(const std::string& app_name);
// Deletes the interpreter and its windows (tests start each case afresh).
void shutdown();
bool initialised();
Tcl_Interp* interp();

// Evaluates one command; returns its result as text. Throws tk::Error.
std::string call(const Words& words);
// Evaluates one command and splits its result as a Tcl list.
std::vector<std::string> call_list(const Words& words);
long long call_int(const Words& words);
// Splits a Tcl list given as text.
std::vector<std::string> split_list(const std::string& list);

// Registers `name` as a Tcl command. The handler gets the words after the
// command name. Every exception it lets through is written to standard error,
// handed to the failure hook and swallowed, so the main loop goes on.
using Handler = std::function<void(const std::vector<std::string>& args)>;
void command(const std::string& name, Handler handler);

// Tells the user of a handler that failed (and of a Tcl background error, as
// a tk::Error). This layer cannot say why in the user's words; the program
// installs the hook. It is kept across init and shutdown; whatever it throws
// is dropped.
using FailureHook = std::function<void(const std::exception& e)>;
void set_failure_hook(FailureHook hook);  // empty function: standard error only

// Runs `fn` once from the event loop, about `ms` milliseconds from now (Tk's
// `after`). Pending calls die with the interpreter.
void after(int ms, std::function<void()> fn);

// Processes all pending events (Tk's `update`): input, timers, redraws and
// other idle tasks, then waits for the display server to catch up.
void update();
// The part of update() that cannot wait: pending input, timer and file
// events, so a click runs its command here. Redraws and other idle tasks,
// and the round trip to the display server, are left to the next update().
// About a microsecond when nothing waits.
void handle_input();
// Time since the last update() ended (since start-up before the first).
std::chrono::steady_clock::duration since_update();
void main_loop();

// A global Tcl variable, usable as -textvariable / -variable of widgets.
class Var {
 public:
  Var() = default;
  explicit Var(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  void set(const std::string& value) const;
  std::string get() const;

 private:
  std::string name_;
};

// Widget helpers.
void set_state(const std::string& widget, const std::string& state);
std::string cget(const std::string& widget, const std::string& option);
bool exists(const std::string& widget);
// A font description for -font / ttk::style. The family goes through the
// resolver (the platform layer maps Windows family names to installed ones).
Word font(const std::string& family, int size, const std::string& weight = "");
void set_font_resolver(std::function<std::string(const std::string&)> resolver);

// Tree-view helpers.
std::string tv_insert(const std::string& tv, const std::vector<std::string>& values);
std::vector<std::string> tv_children(const std::string& tv);
std::vector<std::string> tv_values(const std::string& tv, const std::string& item);
std::vector<std::string> tv_selection(const std::string& tv);
void tv_delete_all(const std::string& tv);

// The exact value each row of a tree view stands for, kept beside the rows by
// item id. A row's text may differ from it (a name that is not valid UTF-8 is
// shown escaped), so handlers look the value up here and never read it back
// out of the row's text.
class RowKeys {
 public:
  // Appends a row showing `shown` that stands for `key`; returns its item id,
  // `id` when one is given, else the one Tk chose.
  std::string insert(const std::string& tv, const std::vector<std::string>& shown, std::string key,
                     const std::string& id = {});
  // The value of `item`, or nullptr for a row that is not one of these.
  const std::string* find(const std::string& item) const;
  // The values of `items`, in their order; rows not kept here are passed over.
  std::vector<std::string> values_of(const std::vector<std::string>& items) const;
  // Deletes the rows of `tv` (all of them, or the given ones) with their values.
  void delete_all(const std::string& tv);
  void delete_rows(const std::string& tv, const std::vector<std::string>& items);

 private:
  std::unordered_map<std::string, std::string> keys_;
};
// Lays out a sunken frame with the tree view and its two scroll bars, each
// tied both ways to the list. Returns nothing; `frame` and `tv` are created.
// The scroll bars are `frame`.vsb and `frame`.hsb unless named.
struct Column {
  std::string heading;
  int width;
  std::string anchor;  // "w", "center", "e"
};
void make_list(const std::string& frame, const std::string& tv, const std::vector<Column>& cols,
               int height_rows, const std::string& selectmode = "extended", const std::string& vsb_name = {},
               const std::string& hsb_name = {});

// Modal dialogs. Each goes through one function so that tests can answer it
// without a nested event loop.
struct MessageBox {
  std::string kind;   // "showwarning", "showinfo", "showerror", "askyesno"
  std::string title;
  std::string message;
};
// Returns "ok" for the show* kinds, "yes" or "no" for askyesno.
std::string message_box(const MessageBox& box);
bool ask_yes_no(const std::string& title, const std::string& message);
void show_warning(const std::string& title, const std::string& message);
void show_info(const std::string& title, const std::string& message);
// Returns the chosen folder or the empty text when the user cancels.
std::string choose_directory(const std::string& title, const std::string& initial_dir);

using MessageBoxHook = std::function<std::string(const MessageBox&)>;
using DirectoryHook = std::function<std::string(const std::string& title, const std::string& initial_dir)>;
void set_message_box_hook(MessageBoxHook hook);  // empty function: real dialogs
void set_directory_hook(DirectoryHook hook);

}  // namespace tk
